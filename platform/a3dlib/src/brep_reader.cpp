/*
 * Reads a file structure's geometry section, bit by bit, into the brep records: a GeometrySection
 * holding Contexts, each with its bodies and the vertices, edges, loops, faces, curves and
 * surfaces they use. GeometryReader walks the contexts and each body in order. Topology, curve and
 * surface pointers either read an entity inline, recursively, or resolve a back-reference through
 * one of three per-context Slot tables. Create numbers each entity before its nested ones are
 * read, and every record and array is charged against the value budget before it is allocated.
 * Level and Finish bound how deeply curves and surfaces nest, and Finish also keeps references to
 * them from forming cycles. When a ParseError is thrown, ReadGeometrySection keeps what was read,
 * records where the reading stopped, and MarkUnread empties that body and the later bodies of its
 * context.
 */
#include "brep_reader.h"

#include <algorithm>
#include <memory>
#include <string>

#include "brep_compressed.h"
#include "prc_reader.h"
#include "schema.h"
#include "section_reader.h"

namespace prc {
namespace brep {

// Used in every error text of the reader. The cases follow the type codes one by one; any code not
// listed, such as 0 being the only value below the curves, falls to "type N", so a reason stays
// readable for codes this reader does not know.
std::string TypeName(uint32_t type) {
  switch (type) {
    case kTypeNull: return "null entity";
    case kCurveBlend02Boundary: return "blend boundary curve";
    case kCurveNurbs: return "NURBS curve";
    case kCurveCircle: return "circle";
    case kCurveComposite: return "composite curve";
    case kCurveOnSurface: return "curve on surface";
    case kCurveEllipse: return "ellipse";
    case kCurveEquation: return "equation curve";
    case kCurveHelix: return "helix";
    case kCurveHyperbola: return "hyperbola";
    case kCurveIntersection: return "intersection curve";
    case kCurveLine: return "line";
    case kCurveOffset: return "offset curve";
    case kCurveParabola: return "parabola";
    case kCurvePolyLine: return "polyline";
    case kCurveTransform: return "transformed curve";
    case kSurfaceBlend01: return "Blend01 surface";
    case kSurfaceBlend02: return "Blend02 surface";
    case kSurfaceBlend03: return "Blend03 surface";
    case kSurfaceNurbs: return "NURBS surface";
    case kSurfaceCone: return "cone";
    case kSurfaceCylinder: return "cylinder";
    case kSurfaceCylindrical: return "cylindrical surface";
    case kSurfaceOffset: return "offset surface";
    case kSurfacePipe: return "pipe surface";
    case kSurfacePlane: return "plane";
    case kSurfaceRuled: return "ruled surface";
    case kSurfaceSphere: return "sphere";
    case kSurfaceRevolution: return "surface of revolution";
    case kSurfaceExtrusion: return "extrusion surface";
    case kSurfaceFromCurves: return "surface from curves";
    case kSurfaceTorus: return "torus";
    case kSurfaceTransform: return "transformed surface";
    case kSurfaceBlend04: return "Blend04 surface";
    case kTopoContext: return "topological context";
    case kTopoMultipleVertex: return "multiple vertex";
    case kTopoUniqueVertex: return "vertex";
    case kTopoWireEdge: return "wire edge";
    case kTopoEdge: return "edge";
    case kTopoCoEdge: return "co-edge";
    case kTopoLoop: return "loop";
    case kTopoFace: return "face";
    case kTopoShell: return "shell";
    case kTopoConnex: return "connex";
    case kTopoSingleWireBody: return "wire body";
    case kTopoBrepData: return "B-rep body";
    case kTopoSingleWireBodyCompressed: return "compressed wire body";
    case kTopoBrepDataCompressed: return "compressed B-rep body";
    default: return "type " + std::to_string(type);
  }
}

namespace {

// The fewest bits one element of a counted list can occupy. Each count is read or checked with one
// of these, so a huge declared count is measured against the bits that remain before anything is
// reserved.
constexpr size_t kMinDoubleBits = 2;   // the shortest Double code ("01", zero)
constexpr size_t kMinPointerBits = 2;  // a reference bit and an index, or a type code
constexpr size_t kMinBodyBits = 10;    // a body's type code
constexpr size_t kMinContextBits = 27; // type code, base, behaviour, doubles, flags, count

// Values charged against the model's limit for one entity record: its size in doubles, so that
// the limit bounds the memory of many small entities as it bounds that of large arrays.
template <class T>
constexpr size_t Cost() {
  // One record costs its size in doubles plus one, so even a record smaller than a double costs
  // something. For example, a 40-byte record costs 40 / 8 + 1 = 6 values.
  return sizeof(T) / sizeof(double) + 1;
}

// These ranges rely on the codes being contiguous: curves run from 12 to 26 and surfaces from 77
// to 94. Codes inside a range that the reader cannot handle (equation, helix, transformed curve,
// transformed surface, Blend04) pass here and fail later in ReadCurve or ReadSurface.
bool IsCurveType(uint32_t type) { return type >= kCurveBlend02Boundary && type <= kCurveTransform; }
bool IsSurfaceType(uint32_t type) { return type >= kSurfaceBlend01 && type <= kSurfaceBlend04; }

// Topology kinds allowed at a pointer, one bit per type code from 143 on.
constexpr unsigned Bit(uint32_t type) { return 1u << (type - kTopoMultipleVertex); }
// A vertex pointer accepts both vertex kinds, and an edge pointer accepts both a wire edge and an
// edge.
constexpr unsigned kVertexKinds = Bit(kTopoMultipleVertex) | Bit(kTopoUniqueVertex);
constexpr unsigned kEdgeKinds = Bit(kTopoWireEdge) | Bit(kTopoEdge);

// Type codes whose fields a schema could extend; the reader does not run schemas inside bodies.
const uint32_t kGeometryTypes[] = {
    kCurveBlend02Boundary, kCurveNurbs, kCurveCircle, kCurveComposite, kCurveOnSurface,
    kCurveEllipse, kCurveHyperbola, kCurveIntersection, kCurveLine, kCurveOffset, kCurveParabola,
    kCurvePolyLine, kSurfaceBlend01, kSurfaceBlend02, kSurfaceBlend03, kSurfaceNurbs,
    kSurfaceCone, kSurfaceCylinder, kSurfaceCylindrical, kSurfaceOffset, kSurfacePipe,
    kSurfacePlane, kSurfaceRuled, kSurfaceSphere, kSurfaceRevolution, kSurfaceExtrusion,
    kSurfaceFromCurves, kSurfaceTorus, kTopoContext, kTopoMultipleVertex, kTopoUniqueVertex,
    kTopoWireEdge, kTopoEdge, kTopoCoEdge, kTopoLoop, kTopoFace, kTopoShell, kTopoConnex,
    kTopoSingleWireBody, kTopoBrepData};

// One entry of a context's reference tables: what a back-reference to it finds.
struct Slot {
  uint32_t type = kTypeNull;
  const void* entity = nullptr;
  // Set only by Finish. A back-reference to a curve or surface whose slot is not yet done fails,
  // which is how a curve or surface can never refer to itself or to something still enclosing it.
  bool done = false;      // read to its end (curves and surfaces)
  bool is3d = true;       // curves
  // A curve or surface that refers to nothing has depth 1. Each level of reference adds one.
  unsigned depth = 0;     // curves and surfaces: levels of curves and surfaces, itself included
  // Lets ReadFace tell a surface stored earlier and reused (surfaceShared) from one read inline.
  bool reference = false; // set on the value a pointer read returns: it was a back-reference
};

// No entity of the geometry section this reader reads changes with the authoring version.
constexpr uint32_t kAnyVersion = 0;

// Reads one geometry section. Three reference tables per context (topological items, curves,
// surfaces), each numbered from 1 in the order type codes are read, an entity before the ones
// nested in it; null entities and bodies take no number. Names, attributes, entity bases, user
// data and the value limit are the section readers' own; the exact geometry counts its values
// against a budget of its own.
class GeometryReader : public SectionReader {
 public:
  // valuesUsed belongs to the caller and is handed to SectionReader, so the values charged here
  // add to those of the other sections sharing the same counter.
  GeometryReader(BitReader& in, Schemas& schemas, const ReadLimits& limits, size_t& valuesUsed)
      : SectionReader(in, kAnyVersion, limits, schemas, valuesUsed, "geometry") {}

  // Runs the steps in the order the section stores them: the schema check, the type code, the
  // content base, the contexts, then the user data. context_ and body_ are updated before each
  // step, so a throw at any point reports where it happened.
  void Section(GeometrySection& out) {
    for (uint32_t type : kGeometryTypes) {
      if (schemas_.Has(type)) {
        // Bodies are read without running schemas, so a schema that adds fields to one of these
        // types would leave every later bit misread. The whole section is refused before anything
        // is read.
        throw ParseError("a schema extends " + TypeName(type) + " (type " + std::to_string(type) +
                         "), which this reader does not run");
      }
    }
    Expect(kGeometrySection, "geometry section");
    ReadContentBase();
    const uint32_t contexts = in_.ReadCount(kMinContextBits);
    out.contextsDeclared = contexts;
    for (uint32_t c = 0; c < contexts; ++c) {
      context_ = c;
      body_ = 0;
      // The context is charged and pushed before it is read, so a context that fails partway stays
      // in out.contexts at index stopContext, where MarkUnread can find it.
      Charge(Cost<Context>());
      out.contexts.push_back(std::make_unique<Context>());
      ReadContext(*out.contexts.back());
    }
    // Past the last context: if the user data fails, stopContext equals the number of contexts and
    // MarkUnread leaves every body as it was read.
    context_ = contexts;
    body_ = 0;
    ReadUserData(kGeometrySection);
    out.trailingBits = in_.BitsLeft();
  }

  uint32_t context() const { return context_; }
  uint32_t body() const { return body_; }

 private:
  // --- primitives ----------------------------------------------------------------------------

  void ReadDoubles(double* out, size_t n) {
    // Fills a fixed array the caller owns, so nothing is charged. The count is at most 4 at every
    // use.
    for (size_t i = 0; i < n; ++i) out[i] = in_.ReadDouble();
  }
  void AppendDoubles(std::vector<double>& out, uint64_t n) {
    // The count is bounded and charged before the reserve, so a declared count larger than the
    // input fails without allocating. The check on the 64-bit count also comes before it is
    // narrowed to size_t.
    CheckFits(n, kMinDoubleBits);
    const auto count = static_cast<size_t>(n);
    Charge(count);
    out.reserve(out.size() + count);
    for (size_t i = 0; i < count; ++i) out.push_back(in_.ReadDouble());
  }

  // BaseTopology and BaseGeometry: the same optional attributes, name and identifier.
  void BaseInformation() {
    // When the leading flag is false, none of the attributes, name or identifier are stored.
    if (!in_.ReadBoolean()) return;
    ReadAttributes();
    ReadName();
    in_.ReadUnsignedInteger();  // identifier (not the reference index)
  }

  // A transformation of a curve or surface: the flags, then the fields they select.
  void ReadTransform(Transform& t, bool is3d) {
    const unsigned flags = in_.ReadCharacter();
    const bool allAxes = (flags & kTransformAllAxes) != 0;
    // Bit 0x80 is outside the flags this reader knows; it is refused rather than guessed, since
    // its fields would shift everything after it.
    if (flags & 0x80) Fail("transformation with unknown flags " + std::to_string(flags));
    // These cases fail because the Transform record cannot hold them (see its comment). The
    // failure stops the section and does not skip the entity.
    if (flags & kTransformHomogeneous) Fail("homogeneous transformation not read");
    if ((flags & kTransformScale) && (flags & kTransformUniformScale)) {
      Fail("transformation with both a uniform and a non-uniform scale not read");
    }
    if ((flags & kTransformMirror) && !allAxes) Fail("mirror transformation without its axes not read");
    // A 2D curve stores two components per vector. The third components keep their identity
    // defaults.
    const size_t dim = is3d ? 3 : 2;
    if (flags & kTransformOrigin) ReadDoubles(t.origin, dim);
    if (allAxes) {
      ReadDoubles(t.x, dim);
      ReadDoubles(t.y, dim);
      if (is3d) ReadDoubles(t.z, dim);
    } else if (flags & kTransformAxes) {
      ReadDoubles(t.x, dim);
      if (is3d) {
        ReadDoubles(t.y, dim);
        t.z[0] = t.x[1] * t.y[2] - t.x[2] * t.y[1];
        t.z[1] = t.x[2] * t.y[0] - t.x[0] * t.y[2];
        t.z[2] = t.x[0] * t.y[1] - t.x[1] * t.y[0];
      } else {
        t.y[0] = -t.x[1];
        t.y[1] = t.x[0];
      }
    }
    // Applied after the axes are known, so the factors fold into given or derived axes alike. For
    // example, factors (2,3,1) turn X (1,0,0) into (2,0,0). In 2D only two factors are read, and
    // s[2] stays 1, so Z is unchanged.
    if (flags & kTransformScale) {
      double s[3] = {1, 1, 1};
      ReadDoubles(s, dim);
      for (int a = 0; a < 3; ++a) {
        t.x[a] *= s[0];
        t.y[a] *= s[1];
        t.z[a] *= s[2];
      }
    }
    // Kept apart from the axes, in Transform::scale.
    if (flags & kTransformUniformScale) t.scale = in_.ReadDouble();
  }

  // --- pointers ------------------------------------------------------------------------------

  // Bounds the nesting of curve and surface reads (each one a level of recursion).
  struct Level {
    // ReadCurve and ReadSurface each hold one Level for their whole read. The 17th nested level
    // fails. The destructor brings the counter back down even when a nested Fail throws, so a
    // later body starts at level 0.
    explicit Level(GeometryReader& r) : r_(r) {
      if (++r_.level_ > kMaxGeometryDepth) r_.Fail("curves and surfaces nested too deeply");
    }
    ~Level() { --r_.level_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    GeometryReader& r_;
  };

  // A reference index into one of the tables, checked.
  const Slot& Referenced(const std::vector<Slot>& table, const char* kind) {
    // Indices count from 1 in table order. 0, or anything past the entries stored so far, fails:
    // with 3 entries, index 3 gives the third slot and index 4 fails.
    const uint32_t index = in_.ReadUnsignedInteger();
    if (index == 0 || index > table.size()) {
      Fail(std::string("reference ") + std::to_string(index) + " to a " + kind + " out of range (" +
               std::to_string(table.size()) + " stored)");
    }
    return table[index - 1];
  }

  // A leading true bit means a back-reference index follows. A false bit means a type code
  // follows, then the entity inline. The returned Slot is a copy, so marking it as a reference
  // leaves the table entry unchanged.
  Slot TopologyPointer(unsigned allowed, const char* what) {
    // The range test comes first so that Bit is only applied to codes from 143 on.
    auto isAllowed = [&](uint32_t type) {
      return type >= kTopoMultipleVertex && type <= kTopoConnex && (allowed & Bit(type)) != 0;
    };
    if (in_.ReadBoolean()) {
      Slot s = Referenced(topology_, "topological item");
      if (!isAllowed(s.type)) Fail("reference to a " + TypeName(s.type) + " where " + what + " is expected");
      s.reference = true;
      return s;
    }
    const uint32_t type = in_.ReadUnsignedInteger();
    // An empty Slot has a null entity. List readers skip it, and pointer fields stay null.
    if (type == kTypeNull) return Slot{};
    if (!isAllowed(type)) Fail("found " + TypeName(type) + " where " + what + " is expected");
    switch (type) {
      case kTopoMultipleVertex:
      case kTopoUniqueVertex: return ReadVertex(type);
      case kTopoWireEdge:
      case kTopoEdge: return ReadEdge(type);
      case kTopoCoEdge: return ReadCoEdge();
      case kTopoLoop: return ReadLoop();
      case kTopoFace: return ReadFace();
      case kTopoShell: return ReadShell();
      // isAllowed limits the code to 143..151, and every other code in that range has its own
      // case, so only a connex reaches this line.
      default: return ReadConnex();
    }
  }

  // A curve pointer: `dim` 2 or 3 requires a 2D or a 3D curve, 0 takes either. `below` collects
  // the depth of what the caller refers to.
  Slot CurvePointer(int dim, unsigned& below, const char* what) {
    // Same layout as a topology pointer. A back-reference must name a finished curve, and the
    // 2D/3D check applies to references and inline curves alike.
    Slot s;
    if (in_.ReadBoolean()) {
      s = Referenced(curves_, "curve");
      if (!s.done) Fail(std::string("reference to a curve still being read, as ") + what);
      s.reference = true;
    } else {
      const uint32_t type = in_.ReadUnsignedInteger();
      if (type == kTypeNull) return Slot{};
      if (!IsCurveType(type)) Fail("found " + TypeName(type) + " where " + what + " is expected");
      s = ReadCurve(type);
    }
    if (dim != 0 && s.is3d != (dim == 3)) {
      Fail(std::string(s.is3d ? "3D" : "2D") + " curve where " + what + " is expected");
    }
    // For example, a composite whose members have depths 1 and 3 ends with below 3, and Finish
    // gives the composite depth 4.
    below = std::max(below, s.depth);
    return s;
  }
  const Curve* CurveAt(int dim, unsigned& below, const char* what) {
    return static_cast<const Curve*>(CurvePointer(dim, below, what).entity);
  }

  // Like CurvePointer, without a dimension check, since every surface is 3D.
  Slot SurfacePointer(unsigned& below, const char* what) {
    Slot s;
    if (in_.ReadBoolean()) {
      s = Referenced(surfaces_, "surface");
      if (!s.done) Fail(std::string("reference to a surface still being read, as ") + what);
      s.reference = true;
    } else {
      const uint32_t type = in_.ReadUnsignedInteger();
      if (type == kTypeNull) return Slot{};
      if (!IsSurfaceType(type)) Fail("found " + TypeName(type) + " where " + what + " is expected");
      s = ReadSurface(type);
    }
    below = std::max(below, s.depth);
    return s;
  }
  const Surface* SurfaceAt(unsigned& below, const char* what) {
    return static_cast<const Surface*>(SurfacePointer(below, what).entity);
  }

  // Creates an entity owned by the context and numbers it in its table.
  template <class T>
  T* Create(std::vector<std::unique_ptr<T>>& owner, std::vector<Slot>& table, uint32_t type) {
    // Charged before allocating. The slot is pushed before the caller reads anything nested, so
    // the entity takes its number ahead of the entities inside it. Its slot stays not done until
    // Finish.
    Charge(Cost<T>() + Cost<Slot>());
    owner.push_back(std::make_unique<T>());
    T* entity = owner.back().get();
    Slot s;
    s.type = type;
    s.entity = entity;
    table.push_back(s);
    return entity;
  }

  // Ends a curve or surface: its depth, and from now on references to it are allowed.
  Slot Finish(std::vector<Slot>& table, size_t index, unsigned below) {
    // Takes an index rather than a reference kept from Create, because nested reads push onto the
    // same table and may move its storage.
    Slot& s = table[index];
    s.depth = below + 1;
    if (s.depth > kMaxGeometryDepth) Fail("curves and surfaces refer to each other too deeply");
    s.done = true;
    return s;
  }

  // --- topology ------------------------------------------------------------------------------

  Slot ReadVertex(uint32_t type) {
    // The slot is copied at once, because nested pointers read below push more slots and change
    // topology_.back().
    Vertex* v = Create(context_record_->vertices, topology_, type);
    const Slot s = topology_.back();
    BaseInformation();
    if (type == kTopoUniqueVertex) {
      ReadDoubles(v->point, 3);
      if (in_.ReadBoolean()) v->tolerance = in_.ReadDouble();
    } else {
      // The stored points are averaged: (0,0,0) and (2,0,0) give (1,0,0). A count of zero is
      // refused, since it would divide by zero.
      const uint32_t n = in_.ReadCount(3 * kMinDoubleBits);
      if (n == 0) Fail("multiple vertex without points");
      double sum[3] = {0, 0, 0};
      for (uint32_t i = 0; i < n; ++i) {
        for (double& c : sum) c += in_.ReadDouble();
      }
      for (int a = 0; a < 3; ++a) v->point[a] = sum[a] / n;
    }
    return s;
  }

  Slot ReadEdge(uint32_t type) {
    Edge* e = Create(context_record_->edges, topology_, type);
    const Slot s = topology_.back();
    e->wireEdge = type == kTopoWireEdge;
    BaseInformation();
    unsigned below = 0;
    // The edge's curve must be 3D. below is only filled because CurveAt requires it, since
    // topology has no depth.
    e->curve = CurveAt(3, below, "the 3D curve of an edge");
    if (in_.ReadBoolean()) {
      e->hasTrim = true;
      e->trimMin = in_.ReadDouble();
      e->trimMax = in_.ReadDouble();
    }
    // A wire edge stops after its trim: it has no vertices and no tolerance.
    if (type == kTopoEdge) {
      e->start = static_cast<const Vertex*>(TopologyPointer(kVertexKinds, "a vertex").entity);
      e->end = static_cast<const Vertex*>(TopologyPointer(kVertexKinds, "a vertex").entity);
      if (in_.ReadBoolean()) e->tolerance = in_.ReadDouble();
    }
    return s;
  }

  Slot ReadCoEdge() {
    CoEdge* c = Create(context_record_->coEdges, topology_, kTopoCoEdge);
    const Slot s = topology_.back();
    BaseInformation();
    c->edge = static_cast<const Edge*>(TopologyPointer(kEdgeKinds, "an edge").entity);
    unsigned below = 0;
    c->uvCurve = CurveAt(2, below, "the UV curve of a co-edge");
    // Any nonzero character counts as true.
    c->sameSenseAsEdge = in_.ReadCharacter() != 0;
    c->uvSameSenseAsLoop = in_.ReadCharacter() != 0;
    return s;
  }

  Slot ReadLoop() {
    Loop* l = Create(context_record_->loops, topology_, kTopoLoop);
    const Slot s = topology_.back();
    BaseInformation();
    l->sameSenseAsSurface = in_.ReadCharacter() != 0;
    // The minimum per co-edge counts its pointer and the integer naming the other co-edge, which
    // is read and dropped below so the next pointer starts where it should.
    const uint32_t n = in_.ReadCount(kMinPointerBits + 1);
    Charge(n);
    l->coEdges.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      const Slot coEdge = TopologyPointer(Bit(kTopoCoEdge), "a co-edge");
      if (coEdge.entity != nullptr) l->coEdges.push_back(static_cast<const CoEdge*>(coEdge.entity));
      in_.ReadUnsignedInteger();  // the other co-edge of the edge, or 0
    }
    return s;
  }

  Slot ReadFace() {
    Face* f = Create(context_record_->faces, topology_, kTopoFace);
    const Slot s = topology_.back();
    BaseInformation();
    unsigned below = 0;
    const Slot surface = SurfacePointer(below, "the surface of a face");
    f->surface = static_cast<const Surface*>(surface.entity);
    f->surfaceShared = surface.reference;
    if (in_.ReadBoolean()) {
      f->hasTrimDomain = true;
      ReadDoubles(f->trimDomain, 4);
    }
    if (in_.ReadBoolean()) f->tolerance = in_.ReadDouble();
    // The loop count comes before the outer loop's index, the loops after both.
    const uint32_t n = in_.ReadCount(kMinPointerBits);
    // The outer loop's index counts the file's list, nulls included, and is remapped to the
    // position among kept loops. For example, loops [null, A, B] with outer 2 give outerLoop 1
    // (B). If the index names a null loop or lies outside the list, outerLoop stays -1.
    const int32_t outer = in_.ReadInteger();
    Charge(n);
    f->loops.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      const Slot loop = TopologyPointer(Bit(kTopoLoop), "a loop");
      if (loop.entity == nullptr) continue;
      if (outer >= 0 && static_cast<uint32_t>(outer) == i) f->outerLoop = static_cast<int>(f->loops.size());
      f->loops.push_back(static_cast<const Loop*>(loop.entity));
    }
    return s;
  }

  Slot ReadShell() {
    Shell* sh = Create(context_record_->shells, topology_, kTopoShell);
    const Slot s = topology_.back();
    BaseInformation();
    sh->closed = in_.ReadBoolean();
    // The minimum per face counts a pointer and the 8-bit orientation. Each Use is charged as two
    // values. The orientation is read even for a null face, to keep the bit position.
    const uint32_t n = in_.ReadCount(kMinPointerBits + 8);
    Charge(2 * static_cast<size_t>(n));
    sh->faces.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      const Slot face = TopologyPointer(Bit(kTopoFace), "a face");
      const uint8_t orientation = in_.ReadCharacter();
      if (face.entity != nullptr) sh->faces.push_back({static_cast<const Face*>(face.entity), orientation});
    }
    return s;
  }

  Slot ReadConnex() {
    Connex* c = Create(context_record_->connexes, topology_, kTopoConnex);
    const Slot s = topology_.back();
    BaseInformation();
    const uint32_t n = in_.ReadCount(kMinPointerBits);
    Charge(n);
    c->shells.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      const Slot shell = TopologyPointer(Bit(kTopoShell), "a shell");
      if (shell.entity != nullptr) c->shells.push_back(static_cast<const Shell*>(shell.entity));
    }
    return s;
  }

  // --- curves --------------------------------------------------------------------------------

  void ReadNurbsCurve(Curve& c) {
    // Counts are stored minus one and are widened to 64 bits before adding one, so the largest
    // stored value cannot wrap. The knot check rejects mismatches early: 4 points of degree 3 need
    // 8 knots.
    c.rational = in_.ReadBoolean();
    c.degree = in_.ReadUnsignedInteger();
    const uint64_t points = uint64_t{in_.ReadUnsignedInteger()} + 1;
    const uint64_t knots = uint64_t{in_.ReadUnsignedInteger()} + 1;
    if (knots != points + c.degree + 1) Fail("NURBS curve whose knots do not match its points and degree");
    const size_t perPoint = (c.is3d ? 3 : 2) + (c.rational ? 1 : 0);
    // The whole record (points times their width, plus the knots) is bounded at once. A rational
    // 2D curve has 3 doubles per point.
    CheckFits(points * perPoint + knots, kMinDoubleBits);
    AppendDoubles(c.controlPoints, points * perPoint);
    AppendDoubles(c.knots, knots);
    in_.ReadUnsignedInteger();  // knot type
    in_.ReadUnsignedInteger();  // curve form
  }

  // The curve is created and numbered before its fields, so the curves nested in it get later
  // numbers. A NURBS curve stores no transformation, interval or coefficients, and returns right
  // after its arrays.
  Slot ReadCurve(uint32_t type) {
    const Level level(*this);
    Curve* c = Create(context_record_->curves, curves_, type);
    const size_t index = curves_.size() - 1;
    c->type = type;
    unsigned below = 0;
    BaseInformation();
    in_.ReadUnsignedInteger();  // extend type
    c->is3d = in_.ReadBoolean();
    // Copied into the slot, so that later references to this curve can be checked against the
    // dimension their caller requires.
    curves_[index].is3d = c->is3d;
    const size_t dim = c->is3d ? 3 : 2;
    if (type == kCurveNurbs) {
      ReadNurbsCurve(*c);
      return Finish(curves_, index, below);
    }
    if (in_.ReadBoolean()) ReadTransform(c->transform, c->is3d);
    c->tMin = in_.ReadDouble();
    c->tMax = in_.ReadDouble();
    c->coeffA = in_.ReadDouble();
    c->coeffB = in_.ReadDouble();
    // Members of a composite and the base of an offset curve must have the curve's own dimension.
    const int sameDim = c->is3d ? 3 : 2;
    switch (type) {
      case kCurveLine:
        break;
      case kCurveCircle:
        c->radius = in_.ReadDouble();
        break;
      case kCurveEllipse:
        c->radiusX = in_.ReadDouble();
        c->radiusY = in_.ReadDouble();
        break;
      case kCurvePolyLine: {
        // n points of dim doubles each, for example 5 3D points giving 15 doubles.
        const uint32_t n = in_.ReadCount(dim * kMinDoubleBits);
        AppendDoubles(c->points, uint64_t{n} * dim);
        break;
      }
      case kCurveComposite: {
        const uint32_t n = in_.ReadCount(kMinPointerBits + 1);
        Charge(n);
        // The sense is read even when the member is null, to keep the bit position. It is only
        // kept alongside a member that is kept.
        for (uint32_t i = 0; i < n; ++i) {
          const Curve* member = CurveAt(sameDim, below, "a member of a composite curve");
          const bool sameSense = in_.ReadBoolean();
          if (member == nullptr) continue;
          c->members.push_back(member);
          c->memberSameSense.push_back(sameSense);
        }
        in_.ReadBoolean();  // closed
        break;
      }
      case kCurveIntersection: {
        c->supports[0] = SurfaceAt(below, "a surface of an intersection curve");
        c->supports[1] = SurfaceAt(below, "a surface of an intersection curve");
        for (int i = 0; i < 3; ++i) in_.ReadBoolean();  // senses
        // Per crossing: position, two UV points, tangent, parameter, scale (12 Doubles), flags.
        const uint32_t n = in_.ReadCount(12 * kMinDoubleBits + 8);
        Charge(6 * static_cast<size_t>(n));
        c->crossingPoints.reserve(3 * static_cast<size_t>(n));
        c->crossingTangents.reserve(3 * static_cast<size_t>(n));
        for (uint32_t i = 0; i < n; ++i) {
          for (int a = 0; a < 3; ++a) c->crossingPoints.push_back(in_.ReadDouble());
          SkipDoubles(4);
          for (int a = 0; a < 3; ++a) c->crossingTangents.push_back(in_.ReadDouble());
          SkipDoubles(2);
          in_.ReadCharacter();
        }
        ReadDoubles(c->startLimit, 3);
        in_.ReadUnsignedInteger();
        ReadDoubles(c->endLimit, 3);
        in_.ReadUnsignedInteger();
        SkipDoubles(2);     // chord and angle error
        in_.ReadBoolean();  // parameterisation respected
        break;
      }
      // The chord and angle errors lie between the crossing points and the bound surface, so the
      // reads follow the stored order and not the order of the Curve fields.
      case kCurveBlend02Boundary: {
        c->supports[0] = SurfaceAt(below, "the blend surface of a blend boundary curve");
        in_.ReadInteger();  // bound
        const uint32_t n = in_.ReadCount(3 * kMinDoubleBits);
        AppendDoubles(c->crossingPoints, 3 * uint64_t{n});
        SkipDoubles(2);  // chord and angle error
        c->supports[1] = SurfaceAt(below, "the bound surface of a blend boundary curve");
        for (int i = 0; i < 3; ++i) in_.ReadBoolean();
        SkipDoubles(2);  // base parameter and scale
        ReadDoubles(c->startLimit, 3);
        in_.ReadUnsignedInteger();
        ReadDoubles(c->endLimit, 3);
        in_.ReadUnsignedInteger();
        break;
      }
      // The UV curve and surface are read only to move past them and to count their depth; nothing
      // is kept.
      case kCurveOnSurface:
        in_.ReadDouble();  // tolerance
        CurvePointer(2, below, "the UV curve of a curve on surface");
        SurfacePointer(below, "the surface of a curve on surface");
        SkipDoubles(4);
        break;
      case kCurveOffset:
        CurvePointer(sameDim, below, "the base of an offset curve");
        SkipDoubles(3 + 1);  // plane normal, offset
        break;
      case kCurveHyperbola:
        SkipDoubles(2);
        in_.ReadCharacter();
        break;
      case kCurveParabola:
        in_.ReadDouble();
        in_.ReadCharacter();
        break;
      // Any curve code in the range with no case above ends up here, so the section stops at this
      // curve.
      default:  // equation, helix, transformed curve: they need math functions
        Fail(TypeName(type) + " (type " + std::to_string(type) + ") not read");
    }
    return Finish(curves_, index, below);
  }

  // --- surfaces ------------------------------------------------------------------------------

  void ReadNurbsSurface(Surface& s) {
    s.rational = in_.ReadBoolean();
    s.degreeU = in_.ReadUnsignedInteger();
    s.degreeV = in_.ReadUnsignedInteger();
    const uint64_t countU = uint64_t{in_.ReadUnsignedInteger()} + 1;
    const uint64_t countV = uint64_t{in_.ReadUnsignedInteger()} + 1;
    const uint64_t knotsU = uint64_t{in_.ReadUnsignedInteger()} + 1;
    const uint64_t knotsV = uint64_t{in_.ReadUnsignedInteger()} + 1;
    if (knotsU != countU + s.degreeU + 1 || knotsV != countV + s.degreeV + 1) {
      Fail("NURBS surface whose knots do not match its points and degrees");
    }
    const size_t perPoint = s.rational ? 4 : 3;
    // countU · countV points, compared by division: the product of two counts may not fit.
    if (countU > in_.BitsLeft() / (kMinDoubleBits * perPoint) / countV) Fail("count larger than the bits left");
    CheckFits(countU * countV * perPoint + knotsU + knotsV, kMinDoubleBits);
    s.countU = static_cast<uint32_t>(countU);
    s.countV = static_cast<uint32_t>(countV);
    AppendDoubles(s.controlPoints, countU * countV * perPoint);
    AppendDoubles(s.knotsU, knotsU);
    AppendDoubles(s.knotsV, knotsV);
    in_.ReadUnsignedInteger();  // knot type
    in_.ReadUnsignedInteger();  // surface form
  }

  // A Blend03 surface: per section its parameter and multiplicity (the quintic pieces' knots),
  // three points (the contacts on rail 1 and rail 2, the ball's centre) and the angle between the
  // contacts, then the same fields' first and second derivatives; rail 2's parameter v and the
  // trim of v; reserved fields.
  void ReadBlend03(Surface& s) {
    // Each section's parameter is kept. Its multiplicity is read and dropped. Then come three
    // blocks, one each for the values, first derivatives and second derivatives: each holds 9
    // doubles per section that are kept and one angle per section that is skipped.
    const uint32_t n = in_.ReadCount(30 * kMinDoubleBits + 1);
    AppendDoubles(s.blendParams, n);
    for (uint32_t i = 0; i < n; ++i) in_.ReadInteger();
    std::vector<double>* blocks[3] = {&s.blendPoints, &s.blendTangents, &s.blendSeconds};
    for (std::vector<double>* block : blocks) {
      AppendDoubles(*block, 9 * static_cast<uint64_t>(n));
      SkipDoubles(n);  // the angle and its derivatives: the points give them
    }
    s.blendRail2V = in_.ReadDouble();
    SkipDoubles(2);  // trim v
    for (int i = 0; i < 6; ++i) in_.ReadInteger();
    for (int i = 0; i < 3; ++i) in_.ReadCharacter();
    // The reserved list ends the record. Its count is read first, and its doubles are skipped.
    SkipDoubles(in_.ReadCount(kMinDoubleBits));
  }

  // The structure is the same as in ReadCurve: a Level for the whole read, numbering before the
  // fields, and NURBS returning early because it has no transformation, swap flag, domain or
  // coefficients.
  Slot ReadSurface(uint32_t type) {
    const Level level(*this);
    Surface* s = Create(context_record_->surfaces, surfaces_, type);
    const size_t index = surfaces_.size() - 1;
    s->type = type;
    unsigned below = 0;
    BaseInformation();
    in_.ReadUnsignedInteger();  // extend type
    if (type == kSurfaceNurbs) {
      ReadNurbsSurface(*s);
      return Finish(surfaces_, index, below);
    }
    if (type == kSurfacePlane) {
      // No has_transformation bit and no swap bit: the transformation's flags always follow.
      ReadTransform(s->transform, true);
    } else {
      if (in_.ReadBoolean()) ReadTransform(s->transform, true);
      s->swapUV = in_.ReadBoolean();
    }
    s->uMin = in_.ReadDouble();
    s->vMin = in_.ReadDouble();
    s->uMax = in_.ReadDouble();
    s->vMax = in_.ReadDouble();
    // The file stores both factors and then both offsets, so the four values are not read as (a,
    // b) pairs.
    s->uCoeffA = in_.ReadDouble();  // both factors, then both offsets
    s->vCoeffA = in_.ReadDouble();
    s->uCoeffB = in_.ReadDouble();
    s->vCoeffB = in_.ReadDouble();
    switch (type) {
      case kSurfacePlane:
        break;
      case kSurfaceCylinder:
      case kSurfaceSphere:
        s->radius = in_.ReadDouble();
        break;
      case kSurfaceCone:
        s->radius = in_.ReadDouble();
        s->semiAngle = in_.ReadDouble();
        break;
      case kSurfaceTorus:
        s->majorRadius = in_.ReadDouble();
        s->minorRadius = in_.ReadDouble();
        break;
      case kSurfaceExtrusion:
        ReadDoubles(s->sweep, 3);
        s->baseCurve = CurveAt(3, below, "the base curve of an extrusion surface");
        break;
      case kSurfaceRevolution:
        in_.ReadDouble();  // tolerance
        ReadDoubles(s->axisOrigin, 3);
        ReadDoubles(s->axisX, 3);
        ReadDoubles(s->axisY, 3);
        s->profile = CurveAt(3, below, "the profile of a surface of revolution");
        break;
      case kSurfaceBlend01:
        s->blendCenter = CurveAt(3, below, "the center curve of a Blend01 surface");
        s->blendOrigin = CurveAt(3, below, "the origin curve of a Blend01 surface");
        s->blendTangent = CurveAt(3, below, "the tangent curve of a Blend01 surface");
        break;
      case kSurfaceBlend02:
        // Of the bound surfaces and curves, only the first surface and the centre curve are kept.
        // The others are read for their position and their depth.
        s->base = SurfaceAt(below, "a bound surface of a Blend02 surface");
        CurvePointer(0, below, "a bound curve of a Blend02 surface");
        SurfacePointer(below, "a bound surface of a Blend02 surface");
        CurvePointer(0, below, "a bound curve of a Blend02 surface");
        s->blendCenter = CurveAt(0, below, "the center curve of a Blend02 surface");
        for (int i = 0; i < 3; ++i) in_.ReadBoolean();  // senses
        s->blendRadius[0] = in_.ReadDouble();
        s->blendRadius[1] = in_.ReadDouble();
        SurfacePointer(below, "a cliff surface of a Blend02 surface");
        SurfacePointer(below, "a cliff surface of a Blend02 surface");
        in_.ReadCharacter();  // parameterisation type
        break;
      case kSurfaceBlend03:
        ReadBlend03(*s);
        break;
      case kSurfaceCylindrical:
        s->base = SurfaceAt(below, "the base of a cylindrical surface");
        in_.ReadDouble();  // tolerance
        break;
      case kSurfaceOffset:
        s->base = SurfaceAt(below, "the base of an offset surface");
        s->offset = in_.ReadDouble();
        break;
      case kSurfacePipe:
        CurvePointer(0, below, "the center curve of a pipe surface");
        CurvePointer(0, below, "the origin curve of a pipe surface");
        in_.ReadDouble();  // radius
        break;
      case kSurfaceRuled:
        s->ruledFirst = CurveAt(3, below, "the first curve of a ruled surface");
        s->ruledSecond = CurveAt(3, below, "the second curve of a ruled surface");
        break;
      case kSurfaceFromCurves:
        SkipDoubles(3);
        CurvePointer(0, below, "a curve of a surface from curves");
        CurvePointer(0, below, "a curve of a surface from curves");
        break;
      // Any other surface code in the range stops the section here.
      default:  // transformed surface (math functions), Blend04 (layout unknown)
        Fail(TypeName(type) + " (type " + std::to_string(type) + ") not read");
    }
    return Finish(surfaces_, index, below);
  }

  // --- bodies and contexts -------------------------------------------------------------------

  void ReadBody(Body& body) {
    // A body takes no number in the reference tables; its records are created on their own.
    const uint32_t type = in_.ReadUnsignedInteger();
    body.type = type;
    switch (type) {
      case kTopoBrepData: {
        BaseInformation();
        const uint8_t boxBehaviour = in_.ReadCharacter();
        const uint32_t n = in_.ReadCount(kMinPointerBits);
        Charge(n);
        body.connexes.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
          const Slot connex = TopologyPointer(Bit(kTopoConnex), "a connex");
          if (connex.entity != nullptr) body.connexes.push_back(static_cast<const Connex*>(connex.entity));
        }
        // When either of the behaviour's two low bits is set, a six-double box follows and is
        // skipped.
        if (boxBehaviour & 0x03) SkipDoubles(6);  // bounding box
        break;
      }
      case kTopoSingleWireBody:
        BaseInformation();
        in_.ReadCharacter();  // bounding box behaviour; no box follows
        body.wire = static_cast<const Edge*>(TopologyPointer(kEdgeKinds, "a wire edge").entity);
        break;
      case kTopoSingleWireBodyCompressed:
      case kTopoBrepDataCompressed: {
        // No length precedes them: a body that cannot be decoded stops the section.
        CompressedBodyOptions options;
        // The compressed decoder reads base information and charges its allocations through this
        // reader, so both draw on the same input and the same budget. Bytes are converted to
        // values as, for example, 100 bytes → 100 / 8 + 1 = 13.
        options.readBase = [this] { BaseInformation(); };
        options.charge = [this](size_t bytes) { Charge(bytes / sizeof(double) + 1); };
        ReadCompressedBody(in_, type, *context_record_, body, options);
        break;
      }
      default:
        // Any other code stops the section at this body.
        Fail("expected a body (153..156), found " + TypeName(type));
    }
  }

  void ReadContext(Context& context) {
    Expect(kTopoContext, "topological context");
    ReadContentBase();
    context.behaviour = in_.ReadCharacter();
    context.granularity = in_.ReadDouble();
    context.tolerance = in_.ReadDouble();
    if (in_.ReadBoolean()) context.smallestFaceThickness = in_.ReadDouble();
    if (in_.ReadBoolean()) context.scale = in_.ReadDouble();
    const uint32_t n = in_.ReadCount(kMinBodyBits);
    // All bodies are charged before resize allocates them. Bodies never reached keep type
    // kTypeNull.
    Charge(static_cast<size_t>(n) * Cost<Body>());
    context.bodies.resize(n);
    // References reach back within the context only.
    topology_.clear();
    curves_.clear();
    surfaces_.clear();
    // Every Create that follows puts its entity into this context. The Context is held by
    // unique_ptr in the section, so the pointer stays valid while later contexts are pushed.
    context_record_ = &context;
    for (uint32_t b = 0; b < n; ++b) {
      body_ = b;
      ReadBody(context.bodies[b]);
    }
    body_ = n;
  }

  unsigned level_ = 0;
  uint32_t context_ = 0, body_ = 0;  // where the reading is, for the stop reason
  Context* context_record_ = nullptr;
  std::vector<Slot> topology_, curves_, surfaces_;
};

// Marks the body where the reading stopped and the later bodies of its context as unread.
void MarkUnread(GeometrySection& out) {
  // Nothing is marked when the stop lies outside the contexts read (user data, or a context count
  // that failed).
  if (out.stopContext >= out.contexts.size()) return;
  Context& context = *out.contexts[out.stopContext];
  // Example: a stop at body 2 of 5 gives body 2 the stop reason and bodies 3 and 4 the "not
  // reached" text. Entities already created remain owned by the context, but no body points to
  // them any more.
  for (size_t b = out.stopBody; b < context.bodies.size(); ++b) {
    Body& body = context.bodies[b];
    body.connexes.clear();
    body.wire = nullptr;
    body.unreadReason = b == out.stopBody ? out.stopReason
                                          : "not reached: the geometry section stopped at body " +
                                                std::to_string(out.stopBody) + " of context " +
                                                std::to_string(out.stopContext) + ": " + out.stopReason;
  }
}

}  // namespace

// present is set before reading, so a section that fails at once still counts as there. Only
// ParseError is caught; everything read before it stays in out, and the position comes from the
// reader.
void ReadGeometrySection(BitReader& in, Schemas& schemas, const ReadLimits& limits, size_t& valuesUsed,
                         GeometrySection& out) {
  out.present = true;
  GeometryReader reader(in, schemas, limits, valuesUsed);
  try {
    reader.Section(out);
  } catch (const ParseError& e) {
    out.stopReason = e.what();
    out.stopContext = reader.context();
    out.stopBody = reader.body();
    MarkUnread(out);
  }
}

// If inflating fails, the section is marked present with no contexts and no position beyond 0; no
// bits are read. bytes outlives the BitReader made over it.
void ReadGeometrySection(const std::function<std::vector<uint8_t>()>& inflate, Schemas& schemas,
                         const ReadLimits& limits, size_t& valuesUsed, GeometrySection& out) {
  std::vector<uint8_t> bytes;
  try {
    bytes = inflate();
  } catch (const ParseError& e) {
    out.present = true;
    out.stopReason = std::string("geometry section cannot be inflated: ") + e.what();
    return;
  }
  BitReader in(bytes.data(), bytes.size());
  ReadGeometrySection(in, schemas, limits, valuesUsed, out);
}

}  // namespace brep
}  // namespace prc
