// Exact B-rep bodies of a geometry section, as read from the file, and the tessellation the
// library makes of them when an item has no tessellation of its own.
//
// Values are kept as the file stores them: curve and surface parameters in the file's own
// parameters (with the coefficients that map them to canonical ones), NURBS control points
// homogeneous (x·w, y·w, z·w, w) as stored, lengths in the context's unit (multiply by
// Context::scale to reach the representation item's unit). Shared entities (an edge used by two
// co-edges, a surface reused by a later face) are one object, pointed to from every use.
//
// What the reader guarantees: every pointer is null or names an entity of the kind its field
// says, owned by the same context; an edge's curve is a 3D curve and a co-edge's curve a 2D one;
// references between curves and surfaces (composite members, extrusion bases, blend and
// intersection supports) never form a cycle and nest at most kMaxGeometryDepth deep; NURBS
// arrays have the sizes their degrees and counts require (knots = points + degree + 1). What it
// does not check: the values. Knots may decrease, radii may be zero or negative, doubles may be
// infinite or NaN, vertices may lie off their curves; a consumer checks what it relies on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace prc {
namespace brep {

// Type codes of the geometry section.
enum : uint32_t {
  kTypeNull = 0,
  // Curves
  kCurveBlend02Boundary = 12,
  kCurveNurbs = 13,
  kCurveCircle = 14,
  kCurveComposite = 15,
  kCurveOnSurface = 16,
  kCurveEllipse = 17,
  kCurveEquation = 18,
  kCurveHelix = 19,
  kCurveHyperbola = 20,
  kCurveIntersection = 21,
  kCurveLine = 22,
  kCurveOffset = 23,
  kCurveParabola = 24,
  kCurvePolyLine = 25,
  kCurveTransform = 26,
  // Surfaces
  kSurfaceBlend01 = 77,
  kSurfaceBlend02 = 78,
  kSurfaceBlend03 = 79,
  kSurfaceNurbs = 80,
  kSurfaceCone = 81,
  kSurfaceCylinder = 82,
  kSurfaceCylindrical = 83,
  kSurfaceOffset = 84,
  kSurfacePipe = 85,
  kSurfacePlane = 86,
  kSurfaceRuled = 87,
  kSurfaceSphere = 88,
  kSurfaceRevolution = 89,
  kSurfaceExtrusion = 90,
  kSurfaceFromCurves = 91,
  kSurfaceTorus = 92,
  kSurfaceTransform = 93,
  kSurfaceBlend04 = 94,
  // Topology
  kTopoContext = 141,
  kTopoMultipleVertex = 143,
  kTopoUniqueVertex = 144,
  kTopoWireEdge = 145,
  kTopoEdge = 146,
  kTopoCoEdge = 147,
  kTopoLoop = 148,
  kTopoFace = 149,
  kTopoShell = 150,
  kTopoConnex = 151,
  kTopoSingleWireBody = 153,
  kTopoBrepData = 154,
  kTopoSingleWireBodyCompressed = 155,
  kTopoBrepDataCompressed = 156,
  kGeometrySection = 306,
};

// Curves and surfaces refer to each other at most this deep (a surface of revolution's profile
// is one level below the surface).
constexpr unsigned kMaxGeometryDepth = 16;

// Placement of a curve or surface: world = origin + scale · (x·X + y·Y + z·Z). Identity when
// the file has none. 2D curves use the first two components of origin, X and Y. Non-uniform
// scale factors are folded into the axes (X·sx, Y·sy, Z·sz); axes given explicitly
// (non-orthogonal) are kept as given. Mirror without explicit axes and homogeneous terms are not
// read (the section stops there).
struct Transform {
  double origin[3] = {0, 0, 0};
  double x[3] = {1, 0, 0};
  double y[3] = {0, 1, 0};
  double z[3] = {0, 0, 1};
  double scale = 1;
};

struct Surface;

struct Curve {
  uint32_t type = kTypeNull;
  bool is3d = true;
  Transform transform;
  // Interval in the file's parameter t, and the map to the canonical parameter s = a·t + b.
  // NURBS curves have neither: they are evaluated at t over their knot range.
  double tMin = 0, tMax = 0;
  double coeffA = 1, coeffB = 0;

  double radius = 0;               // circle
  double radiusX = 0, radiusY = 0;  // ellipse

  // NURBS: control points as stored, (x, y[, z][, w]) per point: z when is3d, w when rational.
  bool rational = false;
  uint32_t degree = 0;
  std::vector<double> controlPoints;
  std::vector<double> knots;  // flat, with repetitions

  // PolyLine: points, 3 (or 2) doubles each; parameter i is point i.
  std::vector<double> points;

  // Intersection and blend-boundary curves: the crossing points the writer stored (3 doubles
  // each) between the start and end limits, and for intersections the tangent at each.
  std::vector<double> crossingPoints;
  std::vector<double> crossingTangents;
  double startLimit[3] = {0, 0, 0};
  double endLimit[3] = {0, 0, 0};
  // Intersection: the two surfaces it lies on; blend boundary: the blend surface and the bound
  // surface. Either may be null.
  const Surface* supports[2] = {nullptr, nullptr};

  // Composite: the member curves and whether each runs with the composite.
  std::vector<const Curve*> members;
  std::vector<bool> memberSameSense;
};

struct Surface {
  uint32_t type = kTypeNull;
  Transform transform;
  bool swapUV = false;
  // Domain in the file's parameters (u, v), and the maps to canonical parameters
  // su = uCoeffA·u + uCoeffB, sv = vCoeffA·v + vCoeffB. ±12345 marks an unbounded side.
  double uMin = 0, vMin = 0, uMax = 0, vMax = 0;
  double uCoeffA = 1, vCoeffA = 1, uCoeffB = 0, vCoeffB = 0;

  double radius = 0;                          // cylinder, sphere, cone (radius at sv = 0)
  double semiAngle = 0;                       // cone, radians
  double majorRadius = 0, minorRadius = 0;    // torus

  // NURBS: countU × countV control points, u-major (v varies fastest), (x, y, z[, w]) each.
  bool rational = false;
  uint32_t degreeU = 0, degreeV = 0;
  uint32_t countU = 0, countV = 0;
  std::vector<double> controlPoints;
  std::vector<double> knotsU, knotsV;  // flat, with repetitions

  // Extrusion: point = base(su) + sv · sweep.
  double sweep[3] = {0, 0, 0};
  const Curve* baseCurve = nullptr;

  // Revolution: the profile rotated about the line through axisOrigin along axisX × axisY.
  double axisOrigin[3] = {0, 0, 0};
  double axisX[3] = {1, 0, 0};
  double axisY[3] = {0, 1, 0};
  const Curve* profile = nullptr;

  // Blend01 (a tube, as Asymptote writes it): the cross-section at v is the circle about
  // center(v) through origin(v); tangent is usually null.
  const Curve* blendCenter = nullptr;
  const Curve* blendOrigin = nullptr;
  const Curve* blendTangent = nullptr;
  // Blend02 (a rolling-ball blend between two surfaces): the ball's centre runs along
  // blendCenter; its radius against each of the two surfaces.
  double blendRadius[2] = {0, 0};

  // Blend03 (a fillet: a ball rolled between two faces): at each section parameter u
  // (blendParams, increasing) the ball's contacts on its two rails and its centre (9 doubles per
  // section in blendPoints) with their first and second derivatives along u (blendTangents,
  // blendSeconds); between sections each runs along the quintic with those values. The section
  // at u is the arc about the centre from the first contact (v = 0) to the second
  // (v = blendRail2V).
  std::vector<double> blendParams, blendPoints, blendTangents, blendSeconds;
  double blendRail2V = 0;

  // Ruled: point = first(sv) + su · (second(sv) − first(sv)), each curve at its own parameter
  // sv (Asymptote writes a disk so: circles of radius 1 and 0, u across from the first to the
  // second, v along them, with coefficients −1 and 2π on v).
  const Curve* ruledFirst = nullptr;
  const Curve* ruledSecond = nullptr;

  // Surfaces referred to by blends, offsets and the like; kept for the reading only.
  const Surface* base = nullptr;
  double offset = 0;
};

struct Vertex {
  double point[3] = {0, 0, 0};  // a MultipleVertex (143): the average of its points
  double tolerance = 0;  // 0: none stated
};

struct Edge {
  const Curve* curve = nullptr;  // 3D curve, or null (the co-edges' UV curves define it)
  bool hasTrim = false;           // range in the curve's parameter t; else the curve's own
  double trimMin = 0, trimMax = 0;
  const Vertex* start = nullptr;  // both null on a closed edge without vertices
  const Vertex* end = nullptr;
  double tolerance = 0;
  bool wireEdge = false;  // a WireEdge (145): no vertices
};

struct CoEdge {
  const Edge* edge = nullptr;
  const Curve* uvCurve = nullptr;  // 2D curve in the face surface's (u, v), or null
  bool sameSenseAsEdge = true;     // runs from the edge's start vertex to its end vertex
  bool uvSameSenseAsLoop = true;   // the UV curve runs with the loop (meaningful with uvCurve)
};

struct Loop {
  // The stored traversal has the face on its left seen from the side the surface normal
  // points to (outer loops counter-clockwise about the normal).
  bool sameSenseAsSurface = true;
  std::vector<const CoEdge*> coEdges;
};

struct Face {
  const Surface* surface = nullptr;
  bool surfaceShared = false;  // the surface is a reference to one stored earlier
  bool hasTrimDomain = false;
  double trimDomain[4] = {0, 0, 0, 0};  // u_min, v_min, u_max, v_max
  double tolerance = 0;
  int outerLoop = -1;  // index into loops; -1 = not given (or outside the loops)
  std::vector<const Loop*> loops;  // none: the face covers its surface's whole domain
};

// Lists (a body's connexes, a connex's shells, a shell's faces, a face's loops, a loop's
// co-edges) hold no null entries: a null entity in a list is left out. Pointer fields (a face's
// surface, a co-edge's edge and curve, an edge's curve and vertices) may be null.

struct Shell {
  bool closed = false;
  struct Use {
    const Face* face = nullptr;
    // 1: the face's surface normal points out of the material; 0: into it; 2: not stated.
    uint8_t orientation = 1;
  };
  std::vector<Use> faces;
};

struct Connex {
  std::vector<const Shell*> shells;
};

// A face of a compressed body that the decoder read but could not express in these records;
// it is in no shell.
struct LeftOutFace {
  uint32_t face = 0;         // index of the face in the body (its faces in the body's order)
  uint32_t surfaceType = 0;  // the surface type its kind stands for (kTypeNull: generic)
  std::string reason;
};

struct Body {
  uint32_t type = kTypeNull;  // kTopoBrepData, kTopoSingleWireBody or a compressed type
  std::vector<const Connex*> connexes;  // BrepData and BrepDataCompress
  const Edge* wire = nullptr;           // SingleWireBody and its compressed form
  // A compressed body, or one whose reading stopped: no exact geometry here, and why.
  std::string unreadReason;
  // Compressed bodies: faces left out of the shells, and why.
  std::vector<LeftOutFace> leftOut;
};

// One topological context: its bodies and every entity they use (owned here). A body the
// reader did not reach (the section stopped before it) is listed with its unreadReason and
// type kTypeNull.
struct Context {
  uint8_t behaviour = 0;
  double granularity = 0;
  double tolerance = 0;
  double smallestFaceThickness = 0;
  double scale = 1;  // lengths of the context × scale = lengths of the items
  std::vector<Body> bodies;

  std::vector<std::unique_ptr<Vertex>> vertices;
  std::vector<std::unique_ptr<Edge>> edges;
  std::vector<std::unique_ptr<CoEdge>> coEdges;
  std::vector<std::unique_ptr<Loop>> loops;
  std::vector<std::unique_ptr<Face>> faces;
  std::vector<std::unique_ptr<Shell>> shells;
  std::vector<std::unique_ptr<Connex>> connexes;
  std::vector<std::unique_ptr<Curve>> curves;
  std::vector<std::unique_ptr<Surface>> surfaces;
};

// The geometry section of a file structure as read. Contexts past the one where the reading
// stopped are not listed.
struct GeometrySection {
  std::vector<std::unique_ptr<Context>> contexts;
  uint32_t contextsDeclared = 0;  // contexts the section announces
  // Why the section was not read to its end, and where it stopped (context and body index);
  // empty when it was.
  std::string stopReason;
  uint32_t stopContext = 0, stopBody = 0;
  // Bits after the section's user data (writers pad to the byte, some with one more byte).
  size_t trailingBits = 0;
  bool present = false;  // the section was there to be read
};

// Short name of a curve, surface or topology type code ("plane", "NURBS curve", "edge", ...);
// "type N" for codes it does not know.
std::string TypeName(uint32_t type);

// --- Tessellating a body ---------------------------------------------------------------------

struct MeshOptions {
  // Chordal and angular deflection; 0 = the library's defaults, relative to the body's size.
  double linearDeflection = 0;
  double angularDeflection = 0;
  // Work bound: a body whose mesh would exceed this many triangles keeps no mesh.
  size_t maxTriangles = size_t{1} << 24;
};

// A face left out of a body's mesh, and why.
struct FaceFailure {
  uint32_t face = 0;         // index of the face in the body: connexes, shells, faces in order
  uint32_t surfaceType = 0;  // the face's surface type code (after following reuse)
  std::string reason;
};

// A body's mesh in the item's unit (the context scale applied), in the body's own space.
// A triangle's three entries index `points` and `normals` alike (3 doubles per entry; entries
// are shared only within one face); triangles run counter-clockwise seen from outside.
struct BodyMesh {
  std::vector<double> points;
  std::vector<double> normals;
  std::vector<uint32_t> triangles;
  uint32_t faces = 0;        // faces the body has
  uint32_t facesMeshed = 0;  // faces that contributed triangles
  uint32_t facesTurned = 0;  // faces meshed against their flag: their first loop said otherwise
  // Triangles of each face in body order (0 for a face left out), the faces' triangles one
  // after the other in `triangles`; empty when nothing was meshed.
  std::vector<uint32_t> faceTriangles;
  std::vector<FaceFailure> failures;
  double linearDeflection = 0;  // the deflections used
  double angularDeflection = 0;
};

// True when this build can tessellate exact bodies.
bool CanTessellate();

// Tessellates one BrepData body of the context. Never throws for a body it cannot build: each
// face that cannot be built or meshed is reported in failures and left out. Without the
// tessellator (CanTessellate() false) every face is reported as left out.
BodyMesh TessellateBody(const Context& context, const Body& body, const MeshOptions& options = {});

}  // namespace brep
}  // namespace prc
