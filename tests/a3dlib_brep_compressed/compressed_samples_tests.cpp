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

#include <set>

#include "mesh_measures.h"
#include "prc_model.h"
#include "prc_reader.h"
#include "record_geometry.h"
#include "writer_comparison.h"

namespace {

using namespace prc::brep;
using recordgeom::Point;

const char* const kSamples[] = {"real-c2.prc",  "real-c3.prc",  "real-c6.prc",  "real-c12.prc",
                                "real-c17.prc", "real-c20.prc", "real-c22.prc"};

// Each sample is its own test (a load decodes its highly compressed tessellations too, which
// is most of the time a sample takes), so that ctest spreads them and times each.
std::unique_ptr<prc::ModelFile> LoadSample(const char* name) {
  const std::string path = std::string(TESSIVA_COMPRESSED_SAMPLES) + "/" + name;
  if (!std::filesystem::exists(path)) return nullptr;
  return prc::ReadModelFileFromPath(path);
}

std::string SampleName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  name = name.substr(0, name.find('.'));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

class CompressedBodySamples : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(TESSIVA_COMPRESSED_SAMPLES)) GTEST_SKIP() << "no samples folder";
    model_ = LoadSample(GetParam());
    ASSERT_NE(model_, nullptr) << "sample missing: " << GetParam();
  }
  std::unique_ptr<prc::ModelFile> model_;
};

bool Compressed(const Body& body) {
  return body.type == kTopoBrepDataCompressed || body.type == kTopoSingleWireBodyCompressed;
}

using writercmp::At;
using writercmp::Trace;

struct Tally {
  size_t bodies = 0, faces = 0, built = 0;
  size_t loops = 0, loopsOpen = 0;
  size_t edgeChecks = 0, edgesOff = 0;
  size_t planeLoops = 0, planeLoopsAgainst = 0;
  std::map<std::string, size_t> leftOut;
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

TEST_P(CompressedBodySamples, SectionsReadToTheirEndAndFacesHangTogether) {
  const char* name = GetParam();
  Tally t;
  for (const auto& fs : model_->fileStructures) {
    const GeometrySection& g = fs->geometry;
    // A section may stop at an exact body the exact-body reader does not read, never at a
    // compressed one; one read to its end has at most a byte of padding left.
    if (!g.stopReason.empty()) {
      const bool atBody = g.stopContext < g.contexts.size() && g.stopBody < g.contexts[g.stopContext]->bodies.size();
      EXPECT_FALSE(atBody && Compressed(g.contexts[g.stopContext]->bodies[g.stopBody])) << g.stopReason;
    } else {
      EXPECT_LE(g.trailingBits, 8u);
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
  ASSERT_GT(t.faces, 0u) << "every sample listed carries compressed bodies";
  // What the samples gave when these rules were settled (every face decoded, every loop
  // closed, 9 of 20,255 edges off their surfaces, all in real-c22: Hermite edges whose stored
  // points sag and could not be moved onto both faces; none of 2,159 plane loops against its
  // bit), with a margin.
  EXPECT_GE(t.built, t.faces * 995 / 1000);
  EXPECT_LE(t.loopsOpen, t.loops / 200);
  EXPECT_LE(t.edgesOff, t.edgeChecks / 200);
  EXPECT_LE(t.planeLoopsAgainst, t.planeLoops / 200);
}

// Items whose meshes part because the writer's mesh is crumpled there, in real-c22 (measured
// face by face with the report tool's --faces; tolerance 0.107):
// - item 0: where the fillets (tori, faces 2 and 3) round the rim of a hole (cylinder, face 14)
//   through a plate, the writer's points stray up to 1.17 off ours: into the hole, and past the
//   fillets where the plate's flat sides run (flat within 0.014 in the writer's mesh too). No
//   surface of the body passes through them, while the decoded edges lie on the faces' surfaces
//   within 1e-6 and on the writer's mesh. The writer's triangles fold there (13 % of its edges
//   there, 1.7 % elsewhere), and its stored normals, decoded apart from the positions, disagree
//   with its own triangles at 31 % of the corners there against 2 % elsewhere: the positions of
//   its highly compressed tessellation drifted (a known trait of that encoding), not the body.
// The test checks that the writer's mesh does fold where they part.
struct Apart {
  const char* sample;
  uint32_t part, item;
};
const Apart kApart[] = {
    {"real-c22.prc", 0, 0},
};

// Points sampled each way per item: enough for the 95 % quantiles, few enough for the
// sanitizer build (the report tool samples every point).
constexpr size_t kPointsPerItem = 1500;

// Items that carry both a compressed body and the writer's own tessellation. The decoded edges
// lie on the writer's mesh, and the library's mesh of the body and the writer's lie on each
// other (their points sampled both ways), within the larger of the two meshes' deflections
// (writer_comparison.h). Every item agrees but those listed above; the library's default
// deflection stays near the writer's, which it does not when a face over an unbounded surface
// sets the body's size.
TEST_P(CompressedBodySamples, MeshesAgreeWithTheWritersTessellations) {
  const std::string name = GetParam();
  std::set<std::pair<uint32_t, uint32_t>> apart;
  for (const Apart& a : kApart) {
    if (name == a.sample) apart.insert({a.part, a.item});
  }
  const std::vector<writercmp::Item> items = writercmp::Compare(*model_, kPointsPerItem);
  ASSERT_FALSE(items.empty()) << "every sample listed has items with both";
  size_t agree = 0;
  for (const writercmp::Item& item : items) {
    SCOPED_TRACE(writercmp::Describe(item));
    EXPECT_LE(item.edgesOnTheirs, item.writer) << "decoded edges off the writer's mesh";
    if (!CanTessellate()) continue;
    EXPECT_LE(item.tolerance, 4 * item.writer) << "the default deflection is out of proportion";
    if (item.agree) ++agree;
    EXPECT_TRUE(item.agree || apart.count({item.part, item.item}) > 0) << "the meshes part";
    if (!item.agree && apart.count({item.part, item.item}) > 0) {
      EXPECT_GE(item.foldsWhereApart, std::max(0.05, 4 * item.foldsElsewhere))
          << "the writer's mesh is not crumpled where the meshes part";
    }
  }
  std::printf("%s: %zu items with a compressed body and the writer's tessellation; meshes that agree: %zu\n",
              name.c_str(), items.size(), agree);
}

// real-c22's first item has a corner fillet (its face 16) on a NURBS surface that closes on
// itself, whose loop runs along the closing line to near the surface's pole. The fillet meets
// the cylinder and the torus beside it (faces 0 and 2) along their shared edges, each edge run
// once each way; it covered the rest of its surface before, over them.
TEST(CompressedBodySample, CornerFilletAtAClosingLineMeetsItsNeighbours) {
  if (!CanTessellate()) GTEST_SKIP() << "no tessellator in this build";
  const std::unique_ptr<prc::ModelFile> model = LoadSample("real-c22.prc");
  if (model == nullptr) GTEST_SKIP() << "sample missing";
  const prc::RepresentationItem* item = nullptr;
  const prc::FileStructure* structure = nullptr;
  for (const auto& fs : model->fileStructures) {
    for (const auto& part : fs->parts) {
      for (const prc::RepresentationItem* i : part->flatItems) {
        if (part->index == 0 && i->indexInPart == 0 && i->brepBody != 0) {
          item = i;
          structure = fs.get();
        }
      }
    }
  }
  ASSERT_NE(item, nullptr);
  const Context& context = *structure->geometry.contexts.at(item->brepContext - 1);
  const BodyMesh mesh = TessellateBody(context, context.bodies.at(item->brepBody - 1));
  ASSERT_EQ(mesh.faceTriangles.size(), 25u);
  const meshmeasure::Soup all = writercmp::FromBodyMesh(mesh);
  meshmeasure::Soup three, fillet;
  three.points = fillet.points = all.points;
  size_t first = 0;
  for (size_t f = 0; f < mesh.faceTriangles.size(); ++f) {
    for (size_t t = first; t < first + mesh.faceTriangles[f]; ++t) {
      if (f == 0 || f == 2 || f == 16) three.triangles.push_back(all.triangles[t]);
      if (f == 16) fillet.triangles.push_back(all.triangles[t]);
    }
    first += mesh.faceTriangles[f];
  }
  EXPECT_GT(meshmeasure::Area(fillet), 0) << "the fillet is not meshed";
  EXPECT_LT(meshmeasure::Area(fillet), 0.2) << "the fillet is larger than its corner (0.5 across)";
  EXPECT_EQ(meshmeasure::SameWayEdges(meshmeasure::Weld(three, 1e-6)), 0u) << "the fillet overlaps its neighbours";
}

INSTANTIATE_TEST_SUITE_P(Files, CompressedBodySamples, ::testing::ValuesIn(kSamples), SampleName);

}  // namespace
