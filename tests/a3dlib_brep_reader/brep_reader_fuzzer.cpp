// libFuzzer target for the geometry reader alone: the input is an inflated geometry section.
// Reading never throws; whatever it keeps must hold the guarantees of brep_model.h (lists
// without nulls, pointers of the right kind inside the context, NURBS arrays of their sizes,
// curve and surface references no deeper than the bound), which the walk below checks.
// Seeds: `write_fuzz_inputs --sections DIR FILE.prc...` writes the sections of PRC files.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

#include "bit_reader.h"
#include "brep_reader.h"
#include "prc_reader.h"
#include "schema.h"

namespace {

namespace brep = prc::brep;

// Fails through __builtin_trap rather than an exception or return code, so any broken guarantee
// ends the run as a crash that the fuzzer records.
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Checks one context's bodies: `owned` is filled once by the constructor, and `depths` remembers
// each curve and surface already measured. A shared entity is therefore checked once, and on later
// visits its stored depth is returned without checking the level again.
struct Walk {
  std::set<const void*> owned;  // every entity of the context
  std::map<const void*, unsigned> depths;  // curves and surfaces walked, by their depth

  // Collects every entity pointer of the context. Owned later accepts a pointer only if it is in
  // this set, so a pointer into another context or to freed memory traps.
  explicit Walk(const brep::Context& c) {
    for (const auto& v : c.vertices) owned.insert(v.get());
    for (const auto& e : c.edges) owned.insert(e.get());
    for (const auto& e : c.coEdges) owned.insert(e.get());
    for (const auto& e : c.loops) owned.insert(e.get());
    for (const auto& e : c.faces) owned.insert(e.get());
    for (const auto& e : c.shells) owned.insert(e.get());
    for (const auto& e : c.connexes) owned.insert(e.get());
    for (const auto& e : c.curves) owned.insert(e.get());
    for (const auto& e : c.surfaces) owned.insert(e.get());
  }

  // A null pointer passes, because optional links such as an edge's vertices may be absent.
  void Owned(const void* p) { Check(p == nullptr || owned.count(p) != 0); }

  // Returns the height of the reference tree below `c`, counting a leaf as 1; a composite with one
  // line member gives 1 + 1 = 2. `level` is the depth at which `c` is reached from the first
  // reference, and it must stay within the bound.
  unsigned CurveDepth(const brep::Curve* c, unsigned level) {
    if (c == nullptr) return 0;
    const auto known = depths.find(c);
    if (known != depths.end()) return known->second;
    Owned(c);
    Check(level <= brep::kMaxGeometryDepth);
    if (c->type == brep::kCurveNurbs) {
      // Values per control point: 3D rational gives 4, 2D non-rational gives 2. The knot rule is
      // points + degree + 1; for example 3 points of degree 2 need 6 knots.
      const size_t per = (c->is3d ? 3 : 2) + (c->rational ? 1 : 0);
      Check(c->controlPoints.size() % per == 0);
      Check(c->knots.size() == c->controlPoints.size() / per + c->degree + 1);
    }
    unsigned below = 0;
    for (const brep::Curve* m : c->members) {
      // A composite's members must be non-null and of the composite's own dimension, 2D or 3D.
      Check(m != nullptr && m->is3d == c->is3d);
      below = std::max(below, CurveDepth(m, level + 1));
    }
    for (const brep::Surface* s : c->supports) below = std::max(below, SurfaceDepth(s, level + 1));
    return depths[c] = below + 1;
  }

  unsigned SurfaceDepth(const brep::Surface* s, unsigned level) {
    if (s == nullptr) return 0;
    const auto known = depths.find(s);
    if (known != depths.end()) return known->second;
    Owned(s);
    Check(level <= brep::kMaxGeometryDepth);
    if (s->type == brep::kSurfaceNurbs) {
      const size_t per = s->rational ? 4 : 3;
      // Control points are stored flat, countU × countV points; for example a 2 × 3 rational
      // surface holds 24 values.
      Check(s->controlPoints.size() == size_t{s->countU} * s->countV * per);
      Check(s->knotsU.size() == size_t{s->countU} + s->degreeU + 1);
      Check(s->knotsV.size() == size_t{s->countV} + s->degreeV + 1);
    }
    unsigned below = 0;
    // Every curve a surface refers to must be 3D; a null curve is skipped with depth 0.
    for (const brep::Curve* c : {s->baseCurve, s->profile, s->blendCenter, s->blendOrigin, s->blendTangent,
                                 s->ruledFirst, s->ruledSecond}) {
      Check(c == nullptr || c->is3d);
      below = std::max(below, CurveDepth(c, level + 1));
    }
    below = std::max(below, SurfaceDepth(s->base, level + 1));
    return depths[s] = below + 1;
  }

  void Edge(const brep::Edge* e) {
    if (e == nullptr) return;
    Owned(e);
    Check(e->curve == nullptr || e->curve->is3d);
    // An edge's curve is measured from level 1, the same start as a face's surface and a co-edge's
    // UV curve.
    Check(CurveDepth(e->curve, 1) <= brep::kMaxGeometryDepth);
    Owned(e->start);
    Owned(e->end);
  }

  // Walks the wire edge and every connex, shell, face, loop and co-edge of the body. Each list
  // entry must be non-null and owned by the context.
  void Body(const brep::Body& body) {
    Edge(body.wire);
    for (const brep::Connex* connex : body.connexes) {
      Check(connex != nullptr);
      Owned(connex);
      for (const brep::Shell* shell : connex->shells) {
        Check(shell != nullptr);
        Owned(shell);
        for (const brep::Shell::Use& use : shell->faces) {
          Check(use.face != nullptr);
          Owned(use.face);
          Check(SurfaceDepth(use.face->surface, 1) <= brep::kMaxGeometryDepth);
          // The outer-loop index is compared only against the loop count.
          Check(use.face->outerLoop < static_cast<int>(use.face->loops.size()));
          for (const brep::Loop* loop : use.face->loops) {
            Check(loop != nullptr);
            Owned(loop);
            for (const brep::CoEdge* co : loop->coEdges) {
              Check(co != nullptr);
              Owned(co);
              Edge(co->edge);
              // A co-edge's UV curve must be 2D, unlike the 3D curve of its edge.
              Check(co->uvCurve == nullptr || !co->uvCurve->is3d);
              Check(CurveDepth(co->uvCurve, 1) <= brep::kMaxGeometryDepth);
            }
          }
        }
      }
    }
  }
};

}  // namespace

// Reads the input as a bare geometry section with no schemas and default limits apart from the
// value count. It then walks every context kept, including one the reader stopped inside.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  prc::BitReader in(data, size);
  prc::Schemas schemas;
  prc::ReadLimits limits;
  // 1 << 22 is 4,194,304 values.
  limits.maxValues = size_t{1} << 22;  // keeps every run small
  size_t values = 0;
  brep::GeometrySection section;
  brep::ReadGeometrySection(in, schemas, limits, values, section);
  for (const auto& context : section.contexts) {
    Walk walk(*context);
    for (const brep::Body& body : context->bodies) walk.Body(body);
  }
  return 0;
}
