// Prints what the reader makes of the geometry section of each PRC file named on the command
// line: bodies, faces by surface type, edges whose 3D curve misses its vertices (at two
// tolerances relative to the context's extent), where the section stopped, and the load time
// (the median of five whole-file loads); then the meshes the load made of the bodies (items,
// triangles, faces left out by reason), whether the meshes of bodies whose shells are all closed
// are closed (every edge used once each way, points welded within 1e-6 of the body's size),
// and, for items that carry their writer's tessellation beside the body, the comparison of the
// two meshes (per face with --faces). A developer's tool, not a test.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "brep_eval.h"
#include "mesh_measures.h"
#include "prc_reader.h"
#include "stored_compare.h"

namespace {

namespace brep = prc::brep;

bool g_faces = false;

// Meshes the load made (items' tessellations of bodies), left-out faces by reason, closed shells.
void ReportMeshes(const prc::ModelFile& model) {
  size_t meshes = 0, triangles = 0;
  for (const auto& fs : model.fileStructures) {
    std::vector<const prc::Tessellation*> seen;
    for (const auto& part : fs->parts) {
      for (const prc::RepresentationItem* item : part->flatItems) {
        const prc::Tessellation* t = item->tess;
        if (t == nullptr || item->brepBody == 0 || std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
        seen.push_back(t);
        ++meshes;
        triangles += t->triangulated.size() / 6;
      }
    }
  }
  std::map<std::string, int> reasons;
  for (const std::string& w : model.warnings) {
    if (g_faces) std::printf("  warning: %s\n", w.c_str());
    const size_t face = w.find(", face ");
    const size_t colon = w.find("): ", face == std::string::npos ? 0 : face);
    if (face == std::string::npos || colon == std::string::npos) {
      ++reasons[w];
      continue;
    }
    const size_t open = w.find(" (", face);
    ++reasons[w.substr(open + 2, colon - open - 2) + ": " + w.substr(colon + 3)];
  }
  // Bodies whose shells are all closed, meshed without a face left out: closed meshes?
  size_t closedBodies = 0, closedMeshes = 0, withLeftOut = 0, turned = 0;
  std::string open;
  for (const auto& fs : model.fileStructures) {
    for (size_t c = 0; c < fs->geometry.contexts.size(); ++c) {
      const brep::Context& context = *fs->geometry.contexts[c];
      for (size_t b = 0; b < context.bodies.size(); ++b) {
        const brep::Body& body = context.bodies[b];
        if (!breptest::ShellsClosed(body)) continue;
        ++closedBodies;
        const brep::BodyMesh mesh = brep::TessellateBody(context, body);
        turned += mesh.facesTurned;
        const bool leftOut = !mesh.failures.empty();
        withLeftOut += leftOut ? 1 : 0;
        const meshmeasure::Soup soup = breptest::SoupOf(mesh);
        if (soup.points.empty()) continue;
        const double size = meshmeasure::Diagonal(soup);
        const meshmeasure::Soup welded = meshmeasure::Weld(soup, 1e-6 * size);
        const size_t edges = meshmeasure::OpenEdges(welded);
        if (edges == 0) {
          ++closedMeshes;
        } else if (leftOut && meshmeasure::SameWayEdges(welded) == 0) {
          // Open where faces were left out; no face is wound against its neighbours.
        } else {
          // A closed shell's edges are each used by two co-edges; an edge the file gives to one
          // face only is discretised for that face alone, and the mesh opens along it.
          std::map<const brep::Edge*, int> uses;
          for (const brep::Connex* connex : body.connexes) {
            for (const brep::Shell* shell : connex->shells) {
              for (const brep::Shell::Use& use : shell->faces) {
                for (const brep::Loop* loop : use.face->loops) {
                  for (const brep::CoEdge* ce : loop->coEdges) ++uses[ce->edge];
                }
              }
            }
          }
          size_t once = 0;
          for (const auto& [edge, n] : uses) once += n == 1 ? 1 : 0;
          // Open edges of three kinds: along a crack (one side only), where two triangles run the
          // same way (a face wound against its neighbours), and inside a degenerate triangle.
          std::map<std::pair<uint32_t, uint32_t>, int> directed;
          size_t degenerate = 0;
          for (const auto& t : welded.triangles) {
            if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) ++degenerate;
            for (int k = 0; k < 3; ++k) ++directed[{t[k], t[(k + 1) % 3]}];
          }
          size_t oneSide = 0, sameWay = 0;
          for (const auto& [e, n] : directed) {
            if (n > 1) ++sameWay;
            if (directed.count({e.second, e.first}) == 0) ++oneSide;
          }
          // The faces (body order) whose triangles hold such edges, with their surface.
          std::map<size_t, int> facesSameWay;
          {
            size_t face = 0, left = mesh.faceTriangles.empty() ? 0 : mesh.faceTriangles[0];
            for (size_t t = 0; t < welded.triangles.size(); ++t) {
              while (left == 0 && face + 1 < mesh.faceTriangles.size()) left = mesh.faceTriangles[++face];
              const auto& tri = welded.triangles[t];
              for (int k = 0; k < 3; ++k) {
                if (directed[{tri[k], tri[(k + 1) % 3]}] > 1) {
                  ++facesSameWay[face];
                  break;
                }
              }
              if (left > 0) --left;
            }
          }
          for (const auto& [face, n] : facesSameWay) open += " face " + std::to_string(face) + ": " + std::to_string(n) + ";";
          open += " [" + std::to_string(oneSide) + " one-sided, " + std::to_string(sameWay) + " run the same way by " +
                  "several triangles, " + std::to_string(degenerate) + " degenerate triangles]";
          if (leftOut) open += " (faces left out)";
          open += " context " + std::to_string(c) + " body " + std::to_string(b) + ": " + std::to_string(edges) +
                  " open edges (" + std::to_string(once) + " of its " + std::to_string(uses.size()) +
                  " edges used by one co-edge; welded within 1e-5 and 1e-4 of its size: " +
                  std::to_string(meshmeasure::OpenEdges(meshmeasure::Weld(soup, 1e-5 * size))) + ", " +
                  std::to_string(meshmeasure::OpenEdges(meshmeasure::Weld(soup, 1e-4 * size))) + ");";
        }
      }
    }
  }
  std::printf("  meshes %zu, triangles %zu; bodies with closed shells %zu: %zu meshes closed, %zu with faces left out, "
              "%zu faces turned with their first loop;%s\n",
              meshes, triangles, closedBodies, closedMeshes, withLeftOut, turned, open.c_str());
  for (const auto& [reason, n] : reasons) std::printf("  left out %d: %s\n", n, reason.c_str());
}

void ReportStored(const char* path) {
  const auto model = prc::ReadModelFileFromPath(path, prc::ReadLimits(), prc::Undecodable::kKeepWithoutTriangles,
                                                prc::BodyMeshes::kAlsoBesideStored);
  for (const storedcompare::ItemFigures& item : storedcompare::Compare(*model)) {
    std::printf("  beside the writer's mesh: %s", storedcompare::Describe(item, g_faces).c_str());
  }
}

// One face of a body (file structure 0), in body order: its surface, tolerance, and each loop's
// co-edges with their curve, ends and the ends' distance from the surface.
void ReportFace(const char* path, uint32_t c, uint32_t b, uint32_t index) {
  const auto model = prc::ReadModelFileFromPath(path);
  const brep::Context& context = *model->fileStructures.at(0)->geometry.contexts.at(c);
  const brep::Body& body = context.bodies.at(b);
  uint32_t i = 0;
  for (const brep::Connex* connex : body.connexes) {
    for (const brep::Shell* shell : connex->shells) {
      for (const brep::Shell::Use& use : shell->faces) {
        if (i++ != index) continue;
        const brep::Face& f = *use.face;
        std::printf("face %u: %s, orientation %d, tolerance %g, scale %g, %zu loops\n", index,
                    brep::TypeName(f.surface->type).c_str(), use.orientation, f.tolerance, context.scale, f.loops.size());
        const brep::Transform& t = f.surface->transform;
        std::printf(" placement origin %g %g %g, X %g %g %g, Y %g %g %g, Z %g %g %g\n", t.origin[0], t.origin[1],
                    t.origin[2], t.x[0], t.x[1], t.x[2], t.y[0], t.y[1], t.y[2], t.z[0], t.z[1], t.z[2]);
        std::printf(" parameters u = %g t + %g, v = %g t + %g over u %g..%g, v %g..%g%s\n", f.surface->uCoeffA,
                    f.surface->uCoeffB, f.surface->vCoeffA, f.surface->vCoeffB, f.surface->uMin, f.surface->uMax,
                    f.surface->vMin, f.surface->vMax, f.surface->swapUV ? ", swapped" : "");
        if (f.surface->type == brep::kSurfaceBlend02) {
          const brep::Curve* centre = f.surface->blendCenter;
          std::printf(" rolling ball of radii %g and %g, centre along a %s\n", f.surface->blendRadius[0],
                      f.surface->blendRadius[1], centre ? brep::TypeName(centre->type).c_str() : "null curve");
        }
        for (const brep::Loop* loop : f.loops) {
          std::printf(" loop (same sense as surface %d), %zu co-edges\n", loop->sameSenseAsSurface, loop->coEdges.size());
          for (const brep::CoEdge* ce : loop->coEdges) {
            const brep::Edge& e = *ce->edge;
            std::printf("  %s%s, same sense %d, trim %d [%g, %g]", e.curve ? brep::TypeName(e.curve->type).c_str() : "no curve",
                        ce->uvCurve ? " + UV curve" : "", ce->sameSenseAsEdge, e.hasTrim, e.trimMin, e.trimMax);
            for (const brep::Vertex* v : {e.start, e.end}) {
              if (v == nullptr) continue;
              const auto d = breptest::DistanceToSurface(*f.surface, {v->point[0], v->point[1], v->point[2]});
              std::printf(" (%.6g %.6g %.6g; off %g)", v->point[0], v->point[1], v->point[2], d ? *d : -1.0);
            }
            if (e.curve != nullptr && !e.curve->crossingPoints.empty()) {
              std::printf(" %zu crossing points", e.curve->crossingPoints.size() / 3);
            }
            if (e.curve != nullptr) {
              double t0, t1;
              breptest::EdgeRange(e, t0, t1);
              const auto p0 = breptest::EvaluateCurve(*e.curve, t0), p1 = breptest::EvaluateCurve(*e.curve, t1);
              if (p0 && p1) std::printf(" curve %.6g %.6g %.6g .. %.6g %.6g %.6g", (*p0)[0], (*p0)[1], (*p0)[2], (*p1)[0], (*p1)[1], (*p1)[2]);
            }
            std::printf("\n");
          }
        }
        // The face's triangles: the normal their winding gives against the surface normals.
        const brep::BodyMesh mesh = brep::TessellateBody(context, body);
        size_t first = 0;
        for (uint32_t k = 0; k < index && k < mesh.faceTriangles.size(); ++k) first += mesh.faceTriangles[k];
        const size_t count = index < mesh.faceTriangles.size() ? mesh.faceTriangles[index] : 0;
        size_t against = 0;
        for (size_t tri = first; tri < first + count; ++tri) {
          meshmeasure::Point p[3], n = {0, 0, 0};
          for (int k = 0; k < 3; ++k) {
            const uint32_t v = mesh.triangles[3 * tri + k];
            p[k] = {mesh.points[3 * v], mesh.points[3 * v + 1], mesh.points[3 * v + 2]};
            for (int a = 0; a < 3; ++a) n[a] += mesh.normals[3 * v + a];
          }
          const meshmeasure::Point w = meshmeasure::Cross(meshmeasure::Sub(p[1], p[0]), meshmeasure::Sub(p[2], p[0]));
          against += meshmeasure::Dot(w, n) < 0 ? 1 : 0;
        }
        std::printf(" mesh: %zu triangles, %zu wound against their points' normals\n", count, against);
        return;
      }
    }
  }
}

void Report(const char* path) {
  std::vector<double> times;
  std::unique_ptr<prc::ModelFile> model;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    model = prc::ReadModelFileFromPath(path);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  size_t bodies = 0;
  int faces = 0, edges = 0, misfits6 = 0, misfits5 = 0;
  std::map<std::string, int> surfaces;
  std::string stops;
  for (const auto& fs : model->fileStructures) {
    const brep::GeometrySection& g = fs->geometry;
    if (!g.stopReason.empty()) stops += " stopped at context " + std::to_string(g.stopContext) + ", body " +
                                        std::to_string(g.stopBody) + ": " + g.stopReason + ";";
    for (const auto& c : g.contexts) {
      bodies += c->bodies.size();
      for (const brep::Body& body : c->bodies) {
        for (const brep::Connex* connex : body.connexes) {
          for (const brep::Shell* shell : connex->shells) {
            for (const brep::Shell::Use& use : shell->faces) {
              ++faces;
              ++surfaces[use.face->surfaceShared ? "reused" : brep::TypeName(use.face->surface->type)];
            }
          }
        }
      }
      const double extent = breptest::VertexExtent(*c);
      for (const auto& e : c->edges) {
        const auto gap = breptest::EdgeEndGap(*e);
        if (!gap) continue;
        ++edges;
        const double d = *gap;
        misfits6 += d > std::max(1e-6 * extent, 10 * c->tolerance);
        misfits5 += d > std::max(1e-5 * extent, 10 * c->tolerance);
      }
    }
  }
  std::printf("%s: %zu bodies, %d faces (", path, bodies, faces);
  bool first = true;
  for (const auto& [name, n] : surfaces) {
    std::printf("%s%s %d", first ? "" : ", ", name.c_str(), n);
    first = false;
  }
  std::printf("); %d edges evaluated, %d miss their vertices by more than 1e-6 of the extent, %d by 1e-5;%s "
              "load %.1f ms; %zu warnings\n",
              edges, misfits6, misfits5, stops.c_str(), times[times.size() / 2], model->warnings.size());
  ReportMeshes(*model);
  ReportStored(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--face") {
    ReportFace(argv[5], static_cast<uint32_t>(std::atoi(argv[2])), static_cast<uint32_t>(std::atoi(argv[3])),
               static_cast<uint32_t>(std::atoi(argv[4])));
    return 0;
  }
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "--faces") {
    g_faces = true;
    first = 2;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: %s [--faces] FILE.prc... | --face CONTEXT BODY FACE FILE.prc\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = first; i < argc; ++i) {
    try {
      Report(argv[i]);
    } catch (const std::exception& e) {
      std::printf("%s: not read: %s\n", argv[i], e.what());
      status = 1;
    }
  }
  return status;
}
