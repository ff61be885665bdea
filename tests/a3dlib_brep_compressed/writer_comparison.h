// Items that carry both a compressed body and the writer's own tessellation of it: the decoded
// edges are traced onto the writer's mesh, the body is meshed and the two meshes are sampled
// onto each other. Shared by the sample tests (on a bounded sample of points) and the report
// tool (on every point).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "brep_model.h"
#include "mesh_measures.h"
#include "prc_model.h"
#include "record_geometry.h"

namespace writercmp {

using namespace prc::brep;

inline recordgeom::Point At(const Vertex* v) { return {v->point[0], v->point[1], v->point[2]}; }

// Points along a co-edge in loop order (its ends included).
inline std::vector<recordgeom::Point> Trace(const CoEdge& c, int samples) {
  std::vector<recordgeom::Point> points;
  const Edge& e = *c.edge;
  if (e.curve == nullptr) return {At(c.sameSenseAsEdge ? e.start : e.end), At(c.sameSenseAsEdge ? e.end : e.start)};
  double t0, t1;
  recordgeom::EdgeRange(e, t0, t1);
  for (int k = 0; k <= samples; ++k) {
    const double f = double(k) / samples;
    points.push_back(recordgeom::CurvePoint(*e.curve, c.sameSenseAsEdge ? t0 + f * (t1 - t0) : t1 - f * (t1 - t0)));
  }
  return points;
}

inline meshmeasure::Soup FromBodyMesh(const BodyMesh& mesh) {
  meshmeasure::Soup soup;
  for (size_t i = 0; i + 2 < mesh.points.size(); i += 3) soup.points.push_back({mesh.points[i], mesh.points[i + 1], mesh.points[i + 2]});
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    soup.triangles.push_back({mesh.triangles[t], mesh.triangles[t + 1], mesh.triangles[t + 2]});
  }
  return soup;
}

inline meshmeasure::Soup FromTessellation(const prc::Tessellation& tess) {
  meshmeasure::Soup soup;
  for (size_t i = 0; i + 2 < tess.coords.size(); i += 3) soup.points.push_back({tess.coords[i], tess.coords[i + 1], tess.coords[i + 2]});
  for (size_t c = 0; c + 5 < tess.triangulated.size(); c += 6) {
    soup.triangles.push_back({tess.triangulated[c + 1] / 3, tess.triangulated[c + 3] / 3, tess.triangulated[c + 5] / 3});
  }
  return soup;
}

inline double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  const size_t k = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

// The points along a body's edges (its loops' co-edges traced), in the item's unit.
inline std::vector<meshmeasure::Point> EdgePoints(const Body& body, double scale) {
  std::vector<meshmeasure::Point> points;
  for (const Connex* c : body.connexes) {
    for (const Shell* s : c->shells) {
      for (const Shell::Use& u : s->faces) {
        for (const Loop* loop : u.face->loops) {
          for (const CoEdge* ce : loop->coEdges) {
            for (const auto& p : Trace(*ce, 8)) points.push_back({p[0] * scale, p[1] * scale, p[2] * scale});
          }
        }
      }
    }
  }
  return points;
}

// At most `limit` of the points, evenly spread over the list (all of them when limit is 0).
inline std::vector<meshmeasure::Point> Spread(std::vector<meshmeasure::Point> points, size_t limit) {
  if (limit == 0 || points.size() <= limit) return points;
  std::vector<meshmeasure::Point> kept;
  kept.reserve(limit);
  for (size_t k = 0; k < limit; ++k) kept.push_back(points[k * points.size() / limit]);
  return kept;
}

struct Item {
  uint32_t part = 0, item = 0;  // the part's index and the item's index in it
  size_t faces = 0;             // faces in the body's shells
  double writer = 0;            // the writer's deflection (see Compare)
  double tolerance = 0;         // the larger of the two meshes' deflections
  double edgesOnTheirs = 0;     // 95 % of the decoded edges' points lie this close to the writer's mesh
  double oursOnTheirs = 0, theirsOnOurs = 0;  // the same for the meshes, both ways
  std::vector<FaceFailure> failures;          // faces the tessellator left out
  bool agree = false;                         // both ways within the tolerance
  // Where the meshes part (items that do not agree): of the writer's edges between two of its
  // triangles, the share where those triangles turn by more than 120° (a fold, which a mesh of
  // smooth faces within its deflection does not have), among the edges with an end off our
  // mesh by more than twice the tolerance, and among the others.
  double foldsWhereApart = 0, foldsElsewhere = 0;
};

// The shares of folded edges of `theirs` (see Item) off and on `ours`.
inline void Folds(const meshmeasure::Soup& theirs, const meshmeasure::Distances& toOurs, double far, double* apart,
                  double* elsewhere) {
  std::map<std::pair<uint32_t, uint32_t>, std::vector<size_t>> edges;
  for (size_t t = 0; t < theirs.triangles.size(); ++t) {
    const auto& tri = theirs.triangles[t];
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = tri[k], b = tri[(k + 1) % 3];
      edges[{std::min(a, b), std::max(a, b)}].push_back(t);
    }
  }
  auto normal = [&](size_t t) {
    const auto& tri = theirs.triangles[t];
    return meshmeasure::Cross(meshmeasure::Sub(theirs.points[tri[1]], theirs.points[tri[0]]),
                              meshmeasure::Sub(theirs.points[tri[2]], theirs.points[tri[0]]));
  };
  std::vector<int> off(theirs.points.size(), -1);
  auto isOff = [&](uint32_t i) {
    if (off[i] < 0) off[i] = toOurs.To(theirs.points[i]) > far ? 1 : 0;
    return off[i] == 1;
  };
  size_t counts[2] = {0, 0}, folds[2] = {0, 0};
  for (const auto& [edge, triangles] : edges) {
    if (triangles.size() != 2) continue;
    const int side = isOff(edge.first) || isOff(edge.second) ? 1 : 0;
    ++counts[side];
    const meshmeasure::Point a = normal(triangles[0]), b = normal(triangles[1]);
    if (meshmeasure::Dot(a, b) < -0.5 * meshmeasure::Norm(a) * meshmeasure::Norm(b)) ++folds[side];
  }
  *apart = counts[1] > 0 ? double(folds[1]) / double(counts[1]) : 0;
  *elsewhere = counts[0] > 0 ? double(folds[0]) / double(counts[0]) : 0;
}

// Compares every item of the model that has a compressed body and a tessellation of its own.
// The writer's deflection is its quantisation step or, since it does not state its chordal one,
// 0.2 % of the item's size; never below the body's own tolerance, within which its writer fitted
// the curves. `limit` bounds the points sampled each way per item (0: every point).
inline std::vector<Item> Compare(const prc::ModelFile& model, size_t limit) {
  std::vector<Item> items;
  for (const auto& fs : model.fileStructures) {
    for (const auto& part : fs->parts) {
      for (const prc::RepresentationItem* item : part->flatItems) {
        const prc::Tessellation* tess = item->tess;
        // (A tessellation made of the body stands in for one the writer stored but that could not
        // be decoded: there is nothing of the writer's to compare with.)
        if (item->brepContext == 0 || item->brepBody == 0 || tess == nullptr || tess->triangulated.empty() ||
            tess->bodyDeflection > 0) {
          continue;
        }
        const GeometrySection& g = fs->geometry;
        if (item->brepContext > g.contexts.size()) continue;
        const Context& context = *g.contexts[item->brepContext - 1];
        if (item->brepBody > context.bodies.size()) continue;
        const Body& body = context.bodies[item->brepBody - 1];
        if (body.type != kTopoBrepDataCompressed || body.connexes.empty()) continue;
        Item r;
        r.part = part->index;
        r.item = item->indexInPart;
        const meshmeasure::Soup theirs = FromTessellation(*tess);
        meshmeasure::Point lo = theirs.points.front(), hi = lo;
        for (const auto& p : theirs.points) {
          for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
          }
        }
        const double size = meshmeasure::Norm(meshmeasure::Sub(hi, lo));
        double bodyTolerance = 0;
        for (const Connex* c : body.connexes) {
          for (const Shell* sh : c->shells) {
            r.faces += sh->faces.size();
            for (const Shell::Use& u : sh->faces) bodyTolerance = std::max(bodyTolerance, u.face->tolerance * context.scale);
          }
        }
        r.writer = std::max({tess->decodedTolerance, 0.002 * size, bodyTolerance});
        const meshmeasure::Distances toTheirs(theirs, 20 * r.writer);
        std::vector<double> edges;
        for (const auto& p : Spread(EdgePoints(body, context.scale), limit)) edges.push_back(toTheirs.To(p));
        r.edgesOnTheirs = Quantile(edges, 0.95);
        if (CanTessellate()) {
          const BodyMesh mesh = TessellateBody(context, body);
          r.failures = mesh.failures;
          const meshmeasure::Soup ours = FromBodyMesh(mesh);
          r.tolerance = std::max(mesh.linearDeflection, r.writer);
          const meshmeasure::Distances toOurs(ours, 20 * r.tolerance);
          std::vector<double> there, back;
          for (const auto& p : Spread(ours.points, limit)) there.push_back(toTheirs.To(p));
          for (const auto& p : Spread(theirs.points, limit)) back.push_back(toOurs.To(p));
          r.oursOnTheirs = Quantile(there, 0.95);
          r.theirsOnOurs = Quantile(back, 0.95);
          r.agree = !ours.triangles.empty() && r.oursOnTheirs <= r.tolerance && r.theirsOnOurs <= r.tolerance;
          if (!r.agree) Folds(theirs, toOurs, 2 * r.tolerance, &r.foldsWhereApart, &r.foldsElsewhere);
        }
        items.push_back(std::move(r));
      }
    }
  }
  return items;
}

inline std::string Describe(const Item& r) {
  char text[240];
  std::snprintf(text, sizeof text,
                "item %u of part %u: ours on theirs %.3g, theirs on ours %.3g (95%%), tolerance %.3g, %zu of %zu faces "
                "not meshed",
                r.item, r.part, r.oursOnTheirs, r.theirsOnOurs, r.tolerance, r.failures.size(), r.faces);
  std::string out = text;
  if (!r.agree) {
    std::snprintf(text, sizeof text, "; the writer's mesh folds at %.1f %% of its edges where they part, %.1f %% elsewhere",
                  100 * r.foldsWhereApart, 100 * r.foldsElsewhere);
    out += text;
  }
  for (const FaceFailure& f : r.failures) out += "\n    face " + std::to_string(f.face) + " (" + TypeName(f.surfaceType) + "): " + f.reason;
  return out;
}

}  // namespace writercmp
