// Face by face, one item that carries the writer's tessellation beside its compressed body:
// each face meshed alone (with the whole body's deflection), its surface and loops, how far its
// mesh lies from the writer's, and which faces lie nearest the writer's points that our mesh of
// the whole body misses. For the report tool.
#pragma once
#include <cstdio>
#include <map>
#include <string>

#include "writer_comparison.h"

namespace writercmp {

// Names the curve under a co-edge's edge for the loop listing. A co-edge without an edge, or an
// edge without a curve, prints as "none". A curve type outside the four listed prints as "other".
inline const char* CurveName(const CoEdge& c) {
  if (c.edge == nullptr || c.edge->curve == nullptr) return "none";
  switch (c.edge->curve->type) {
    case kCurveLine: return "line";
    case kCurveCircle: return "circle";
    case kCurveEllipse: return "ellipse";
    case kCurveNurbs: return "nurbs";
    default: return "other";
  }
}

// Handles only the first item that has the given part and item indices, a tessellation and a body.
// Context and body indices count from 1, so 0 or a value past the list skips the item. It prints
// one line per face, then the writer's points our whole mesh misses, grouped by nearest face, and
// returns. "no item" prints only when no item qualifies.
inline void ReportFaces(const prc::ModelFile& model, uint32_t partIndex, uint32_t itemIndex) {
  for (const auto& fs : model.fileStructures) {
    for (const auto& part : fs->parts) {
      if (part->index != partIndex) continue;
      for (const prc::RepresentationItem* item : part->flatItems) {
        if (item->indexInPart != itemIndex || item->tess == nullptr || item->brepBody == 0) continue;
        const GeometrySection& g = fs->geometry;
        if (item->brepContext == 0 || item->brepContext > g.contexts.size()) continue;
        const Context& context = *g.contexts[item->brepContext - 1];
        if (item->brepBody > context.bodies.size()) continue;
        const Body& body = context.bodies[item->brepBody - 1];
        const meshmeasure::Soup theirs = FromTessellation(*item->tess);
        const BodyMesh whole = TessellateBody(context, body);
        const meshmeasure::Soup ours = FromBodyMesh(whole);
        // The whole body's deflection is reused for every single-face mesh below and sets the miss
        // threshold, so faces are meshed as finely as in the whole mesh.
        const double d = whole.linearDeflection;
        std::printf("item %u of part %u: deflection %.4g, scale %g, %zu of our triangles\n", itemIndex, partIndex, d,
                    context.scale, ours.triangles.size());
        // Both lookups are built once, before the face loop, and queried point by point below.
        const meshmeasure::Distances toTheirs(theirs, 1000 * d), toOurs(ours, 1000 * d);
        // Faces one by one.
        std::vector<std::vector<meshmeasure::Point>> faceEdges;
        // Counts faces across all connexes and shells in walk order, so a printed face number is
        // also that face's position in faceEdges, which the missed-point grouping reports.
        size_t index = 0;
        for (const Connex* c : body.connexes) {
          for (const Shell* s : c->shells) {
            for (const Shell::Use& u : s->faces) {
              // Each face is wrapped in a local shell, connex and body of the original body's
              // type, so TessellateBody meshes it alone. These locals point at one another and
              // last only for this iteration.
              Shell shell;
              shell.faces.push_back(u);
              Connex connex;
              connex.shells.push_back(&shell);
              Body one;
              one.type = body.type;
              one.connexes.push_back(&connex);
              MeshOptions options;
              options.linearDeflection = d;
              const BodyMesh mesh = TessellateBody(context, one, options);
              const meshmeasure::Soup soup = FromBodyMesh(mesh);
              // The largest distance from this face's mesh points to the writer's mesh; it stays 0
              // when the face yields no points.
              double worst = 0;
              for (const auto& p : soup.points) worst = std::max(worst, toTheirs.To(p));
              std::string loops;
              for (const Loop* loop : u.face->loops) {
                // A loop reads "[+" or "[-" by its sense against the surface, then each co-edge's
                // curve, primed when it runs against its edge, e.g. " [+ line circle' line]".
                loops += loop->sameSenseAsSurface ? " [+" : " [-";
                for (const CoEdge* ce : loop->coEdges) loops += std::string(" ") + CurveName(*ce) + (ce->sameSenseAsEdge ? "" : "'");
                loops += "]";
              }
              // Only the first failure is shown; the temporary string lives to the end of the full
              // expression, so its c_str lasts through printf.
              std::printf("  face %zu %s in-shell %d: %zu triangles, ours on theirs max %.3g%s%s\n", index,
                          TypeName(u.face->surface->type).c_str(), u.orientation, soup.triangles.size(), worst,
                          mesh.failures.empty() ? "" : (" FAILED: " + mesh.failures[0].reason).c_str(), loops.c_str());
              std::vector<meshmeasure::Point> edges;
              for (const Loop* loop : u.face->loops) {
                for (const CoEdge* ce : loop->coEdges) {
                  // Uses 33 samples per co-edge, or its two ends when it has no curve, scaled by
                  // the context's scale into the item's unit as EdgePoints does.
                  for (const auto& p : Trace(*ce, 32)) edges.push_back({p[0] * context.scale, p[1] * context.scale, p[2] * context.scale});
                }
              }
              faceEdges.push_back(edges);
              ++index;
            }
          }
        }
        // The writer's points our whole mesh misses, by the face whose edges lie nearest.
        std::map<size_t, std::pair<size_t, double>> missed;
        // Points within twice the deflection of our mesh count as covered; far counts the rest.
        size_t far = 0;
        for (const auto& p : theirs.points) {
          const double distance = toOurs.To(p);
          if (distance <= 2 * d) continue;
          ++far;
          // Brute force over every traced point of every face. Only a strictly closer point
          // replaces best, so ties keep the lower face. With no faces, a point is credited to face
          // 0.
          size_t best = 0;
          double bestDistance = 1e300;
          for (size_t f = 0; f < faceEdges.size(); ++f) {
            for (const auto& q : faceEdges[f]) {
              const double e = meshmeasure::Norm(meshmeasure::Sub(p, q));
              if (e < bestDistance) {
                bestDistance = e;
                best = f;
              }
            }
          }
          // The map is keyed by face, so faces print in order. first counts the face's missed
          // points; second holds the farthest of them from our mesh.
          auto& m = missed[best];
          ++m.first;
          m.second = std::max(m.second, distance);
        }
        std::printf("  %zu of the writer's %zu points lie more than twice the deflection off our mesh\n", far,
                    theirs.points.size());
        for (const auto& [f, m] : missed) std::printf("    nearest face %zu: %zu points, up to %.3g off\n", f, m.first, m.second);
        return;
      }
    }
  }
  std::printf("no item %u in part %u\n", itemIndex, partIndex);
}

}  // namespace writercmp
