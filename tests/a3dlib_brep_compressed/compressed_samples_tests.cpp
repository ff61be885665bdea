// The real-world samples with compressed bodies (../shared/fixtures/compressed, read in place;
// skipped when absent): every geometry section reads past its compressed bodies to its end,
// the decoded faces hang together (loops close, edges lie on their faces' analytic surfaces,
// planar loops run as their bits say), and where an item carries the writer's tessellation
// beside its compressed body, the library's mesh of the body lies on the writer's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "mesh_measures.h"
#include "prc_model.h"
#include "prc_reader.h"
#include "record_geometry.h"

namespace {

using namespace prc::brep;
using recordgeom::Point;

const char* const kSamples[] = {"real-c2.prc",  "real-c3.prc",  "real-c6.prc",  "real-c12.prc",
                                "real-c17.prc", "real-c20.prc", "real-c22.prc"};

std::unique_ptr<prc::ModelFile> LoadSample(const char* name) {
  const std::string path = std::string(TESSIVA_BREP_SAMPLES) + "/" + name;
  if (!std::filesystem::exists(path)) return nullptr;
  return prc::ReadModelFileFromPath(path);
}

bool Compressed(const Body& body) {
  return body.type == kTopoBrepDataCompressed || body.type == kTopoSingleWireBodyCompressed;
}

Point At(const Vertex* v) { return {v->point[0], v->point[1], v->point[2]}; }

// Points along a co-edge in loop order (its ends included).
std::vector<Point> Trace(const CoEdge& c, int samples) {
  std::vector<Point> points;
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

struct Tally {
  size_t bodies = 0, faces = 0, built = 0;
  size_t loops = 0, loopsOpen = 0;
  size_t edgeChecks = 0, edgesOff = 0;
  size_t planeLoops = 0, planeLoopsAgainst = 0;
  std::map<std::string, size_t> leftOut;

  void Add(const Tally& t) {
    bodies += t.bodies;
    faces += t.faces;
    built += t.built;
    loops += t.loops;
    loopsOpen += t.loopsOpen;
    edgeChecks += t.edgeChecks;
    edgesOff += t.edgesOff;
    planeLoops += t.planeLoops;
    planeLoopsAgainst += t.planeLoopsAgainst;
  }
};

// Area of a loop about the unit normal n (from its edges traced in loop order).
double SignedArea(const Loop& loop, const double* n) {
  std::vector<Point> polygon;
  for (const CoEdge* c : loop.coEdges) {
    const std::vector<Point> points = Trace(*c, 16);
    polygon.insert(polygon.end(), points.begin(), points.end() - 1);
  }
  double area = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Point& a = polygon[i];
    const Point& b = polygon[(i + 1) % polygon.size()];
    area += ((a[1] * b[2] - a[2] * b[1]) * n[0] + (a[2] * b[0] - a[0] * b[2]) * n[1] + (a[0] * b[1] - a[1] * b[0]) * n[2]) / 2;
  }
  return area;
}

// A loop's orientation bit says that it has the face on its left about the surface's normal:
// on a plane, the outer loop (the largest) runs counter-clockwise, the others clockwise.
void CheckPlaneLoops(const Face& f, Tally& t) {
  if (f.surface->type != kSurfacePlane) return;
  std::vector<double> areas;
  size_t outer = 0;
  for (size_t i = 0; i < f.loops.size(); ++i) {
    areas.push_back(SignedArea(*f.loops[i], f.surface->transform.z));
    if (std::fabs(areas[i]) > std::fabs(areas[outer])) outer = i;
  }
  for (size_t i = 0; i < f.loops.size(); ++i) {
    if (areas[i] == 0) continue;  // the samples hold faces of no area
    ++t.planeLoops;
    if ((areas[i] > 0) != (f.loops[i]->sameSenseAsSurface == (i == outer))) ++t.planeLoopsAgainst;
  }
}

void CheckBody(const Body& body, Tally& t) {
  ++t.bodies;
  t.faces += body.leftOut.size();
  for (const LeftOutFace& l : body.leftOut) ++t.leftOut[l.reason];
  for (const Connex* c : body.connexes) {
    for (const Shell* s : c->shells) {
      for (const Shell::Use& u : s->faces) {
        ++t.faces;
        ++t.built;
        const Face& f = *u.face;
        const double tolerance = f.tolerance;  // the body's
        CheckPlaneLoops(f, t);
        for (const Loop* loop : f.loops) {
          ++t.loops;
          // Consecutive co-edges meet: each traced edge ends where the next one starts.
          bool open = false;
          for (size_t i = 0; i < loop->coEdges.size(); ++i) {
            const std::vector<Point> a = Trace(*loop->coEdges[i], 1);
            const std::vector<Point> b = Trace(*loop->coEdges[(i + 1) % loop->coEdges.size()], 1);
            if (recordgeom::Distance(a.back(), b.front()) > 2 * tolerance) open = true;
          }
          if (open) ++t.loopsOpen;
          // Edges lie on analytic surfaces.
          for (const CoEdge* ce : loop->coEdges) {
            if (recordgeom::SurfaceDistance(*f.surface, At(ce->edge->start)) < 0) continue;
            ++t.edgeChecks;
            for (const Point& p : Trace(*ce, 8)) {
              if (recordgeom::SurfaceDistance(*f.surface, p) > 2 * tolerance) {
                ++t.edgesOff;
                break;
              }
            }
          }
        }
      }
    }
  }
}

TEST(CompressedBodySamples, SectionsReadToTheirEndAndFacesHangTogether) {
  if (!std::filesystem::is_directory(TESSIVA_BREP_SAMPLES)) GTEST_SKIP() << "no samples folder";
  Tally all;
  for (const char* name : kSamples) {
    const auto model = LoadSample(name);
    if (model == nullptr) continue;
    Tally t;
    for (const auto& fs : model->fileStructures) {
      const GeometrySection& g = fs->geometry;
      // A section may stop at an exact body the exact-body reader does not read, never at a
      // compressed one; one read to its end has at most a byte of padding left.
      if (!g.stopReason.empty()) {
        const bool atBody = g.stopContext < g.contexts.size() && g.stopBody < g.contexts[g.stopContext]->bodies.size();
        EXPECT_FALSE(atBody && Compressed(g.contexts[g.stopContext]->bodies[g.stopBody])) << name << ": " << g.stopReason;
      } else {
        EXPECT_LE(g.trailingBits, 8u) << name;
      }
      for (const auto& context : g.contexts) {
        for (const Body& body : context->bodies) {
          if (Compressed(body) && body.unreadReason.empty()) CheckBody(body, t);
        }
      }
    }
    std::printf("%s: %zu bodies, %zu faces, %zu decoded; loops %zu (%zu open); edges on analytic surfaces %zu "
                "(%zu off); plane loops %zu (%zu against their bit)\n",
                name, t.bodies, t.faces, t.built, t.loops, t.loopsOpen, t.edgeChecks, t.edgesOff, t.planeLoops,
                t.planeLoopsAgainst);
    for (const auto& [reason, n] : t.leftOut) std::printf("  left out %zu: %s\n", n, reason.c_str());
    all.Add(t);
  }
  if (all.faces == 0) GTEST_SKIP() << "no sample with compressed bodies";
  // What the samples gave when these rules were settled (every face decoded, every loop
  // closed, 26 of 20,255 edges off their surfaces: Hermite edges whose stored points sag up to
  // seven tolerances; none of 2,159 plane loops against its bit), with a margin.
  EXPECT_GE(all.built, all.faces * 995 / 1000);
  EXPECT_LE(all.loopsOpen, all.loops / 200);
  EXPECT_LE(all.edgesOff, all.edgeChecks / 200);
  EXPECT_LE(all.planeLoopsAgainst, all.planeLoops / 200);
}

meshmeasure::Soup FromBodyMesh(const BodyMesh& mesh) {
  meshmeasure::Soup soup;
  for (size_t i = 0; i + 2 < mesh.points.size(); i += 3) soup.points.push_back({mesh.points[i], mesh.points[i + 1], mesh.points[i + 2]});
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    soup.triangles.push_back({mesh.triangles[t], mesh.triangles[t + 1], mesh.triangles[t + 2]});
  }
  return soup;
}

meshmeasure::Soup FromTessellation(const prc::Tessellation& tess) {
  meshmeasure::Soup soup;
  for (size_t i = 0; i + 2 < tess.coords.size(); i += 3) soup.points.push_back({tess.coords[i], tess.coords[i + 1], tess.coords[i + 2]});
  for (size_t c = 0; c + 5 < tess.triangulated.size(); c += 6) {
    soup.triangles.push_back({tess.triangulated[c + 1] / 3, tess.triangulated[c + 3] / 3, tess.triangulated[c + 5] / 3});
  }
  return soup;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  const size_t k = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

// The points along a body's edges (its loops' co-edges traced), in the item's unit.
std::vector<meshmeasure::Point> EdgePoints(const Body& body, double scale) {
  std::vector<meshmeasure::Point> points;
  for (const Connex* c : body.connexes) {
    for (const Shell* s : c->shells) {
      for (const Shell::Use& u : s->faces) {
        for (const Loop* loop : u.face->loops) {
          for (const CoEdge* ce : loop->coEdges) {
            for (const Point& p : Trace(*ce, 8)) points.push_back({p[0] * scale, p[1] * scale, p[2] * scale});
          }
        }
      }
    }
  }
  return points;
}

// Items that carry both a compressed body and the writer's own tessellation. The decoded edges
// lie on the writer's mesh, and the library's mesh of the body and the writer's lie on each
// other (their points sampled both ways), within the larger of the two meshes' deflections:
// the library's, and the writer's: its quantisation step or, since it does not state its
// chordal one, 0.2 % of the item's size; and never below the body's own tolerance, within which
// its writer fitted the curves. Where the tessellator leaves faces out or builds a face over
// more than its loops bound, the meshes part: that may happen to a few items, not more.
TEST(CompressedBodySamples, MeshesAgreeWithTheWritersTessellations) {
  if (!std::filesystem::is_directory(TESSIVA_BREP_SAMPLES)) GTEST_SKIP() << "no samples folder";
  size_t compared = 0, meshed = 0, meshesAgree = 0;
  for (const char* name : kSamples) {
    const auto model = LoadSample(name);
    if (model == nullptr) continue;
    size_t items = 0, agree = 0;
    std::string apart;
    for (const auto& fs : model->fileStructures) {
      for (const auto& part : fs->parts) {
        for (const prc::RepresentationItem* item : part->flatItems) {
          const prc::Tessellation* tess = item->tess;
          if (item->brepContext == 0 || item->brepBody == 0 || tess == nullptr || tess->triangulated.empty()) continue;
          const GeometrySection& g = fs->geometry;
          if (item->brepContext > g.contexts.size()) continue;
          const Context& context = *g.contexts[item->brepContext - 1];
          if (item->brepBody > context.bodies.size()) continue;
          const Body& body = context.bodies[item->brepBody - 1];
          if (body.type != kTopoBrepDataCompressed || body.connexes.empty()) continue;
          const meshmeasure::Soup theirs = FromTessellation(*tess);
          meshmeasure::Point lo = theirs.points.front(), hi = lo;
          for (const auto& p : theirs.points) {
            for (int a = 0; a < 3; ++a) {
              lo[a] = std::min(lo[a], p[a]);
              hi[a] = std::max(hi[a], p[a]);
            }
          }
          const double size = meshmeasure::Norm(meshmeasure::Sub(hi, lo));
          // The body is only as exact as its own tolerance: its writer fits curves within it.
          double bodyTolerance = 0;
          for (const Connex* c : body.connexes) {
            for (const Shell* sh : c->shells) {
              for (const Shell::Use& u : sh->faces) bodyTolerance = std::max(bodyTolerance, u.face->tolerance * context.scale);
            }
          }
          const double writer = std::max({tess->decodedTolerance, 0.002 * size, bodyTolerance});
          const meshmeasure::Distances toTheirs(theirs, 20 * writer);
          std::vector<double> edges;
          for (const auto& p : EdgePoints(body, context.scale)) edges.push_back(toTheirs.To(p));
          ++items;
          if (CanTessellate()) {
            const BodyMesh mesh = TessellateBody(context, body);
            const meshmeasure::Soup ours = FromBodyMesh(mesh);
            const double tolerance = std::max(mesh.linearDeflection, writer);
            const meshmeasure::Distances toOurs(ours, 20 * tolerance);
            std::vector<double> there, back;
            for (const auto& p : ours.points) there.push_back(toTheirs.To(p));
            for (const auto& p : theirs.points) back.push_back(toOurs.To(p));
            ++meshed;
            if (Quantile(there, 0.95) <= tolerance && Quantile(back, 0.95) <= tolerance) {
              ++meshesAgree;
              ++agree;
            } else {
              char text[240];
              std::snprintf(text, sizeof text,
                            "\n  item %u of part %u: ours on theirs %.3g, theirs on ours %.3g (95%%), tolerance %.3g, "
                            "%zu faces not meshed",
                            item->indexInPart, part->index, Quantile(there, 0.95), Quantile(back, 0.95), tolerance,
                            mesh.failures.size());
              apart += text;
            }
          }
          ++compared;
          EXPECT_LE(Quantile(edges, 0.95), writer) << name << " item " << item->indexInPart << " of part " << part->index;
        }
      }
    }
    if (items > 0) {
      std::printf("%s: %zu items with a compressed body and the writer's tessellation; meshes that agree: %zu%s\n", name,
                  items, agree, apart.c_str());
    }
  }
  if (compared == 0) GTEST_SKIP() << "no sample item with both";
  // 134 of 143 when this was written.
  EXPECT_GE(meshesAgree, meshed * 9 / 10);
}

}  // namespace
