// Asymptote's compressed bodies (tests/data/brep_compressed, made from the .asy sources
// there): the decoded control nets against the shapes the sources draw. Asymptote writes every
// surface as its own body of untrimmed Bézier patches with delta-coded nets of step T/5, and
// rounds each difference against the points it has already rounded, so every decoded control
// point lies within half a step of the source's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mesh_measures.h"
#include "prc_model.h"
#include "prc_reader.h"
#include "record_geometry.h"

namespace {

using namespace prc::brep;
using recordgeom::Point;

struct Patches {
  std::unique_ptr<prc::ModelFile> model;
  std::vector<const Surface*> surfaces;  // the faces' surfaces, body by body
  double step = 0;                       // the control nets' quantum: tolerance / 5
};

Patches Load(const std::string& name) {
  Patches p;
  p.model = prc::ReadModelFileFromPath(std::string(TESSIVA_TEST_DATA) + "/brep_compressed/" + name);
  for (const auto& fs : p.model->fileStructures) {
    const GeometrySection& g = fs->geometry;
    EXPECT_EQ(g.stopReason, "") << name;
    EXPECT_LE(g.trailingBits, 8u) << name;  // the section read to its last byte
    for (const auto& context : g.contexts) {
      for (const Body& body : context->bodies) {
        EXPECT_EQ(body.type, kTopoBrepDataCompressed);
        EXPECT_TRUE(body.leftOut.empty()) << name;
        for (const Connex* c : body.connexes) {
          for (const Shell* s : c->shells) {
            for (const Shell::Use& u : s->faces) {
              EXPECT_TRUE(u.face->loops.empty());
              p.surfaces.push_back(u.face->surface);
              p.step = u.face->tolerance / 5;
            }
          }
        }
      }
    }
  }
  return p;
}

// Every body of the file meshed by the library's tessellator with one deflection (0: the
// library's defaults); *used receives the largest deflection the bodies were meshed with.
std::vector<meshmeasure::Soup> MeshBodies(const Patches& p, double deflection, double* used = nullptr) {
  MeshOptions options;
  options.linearDeflection = deflection;
  std::vector<meshmeasure::Soup> meshes;
  if (used != nullptr) *used = 0;
  for (const auto& fs : p.model->fileStructures) {
    for (const auto& context : fs->geometry.contexts) {
      for (const Body& body : context->bodies) {
        const BodyMesh mesh = TessellateBody(*context, body, options);
        EXPECT_TRUE(mesh.failures.empty());
        if (used != nullptr) *used = std::max(*used, mesh.linearDeflection);
        meshmeasure::Soup soup;
        for (size_t i = 0; i + 2 < mesh.points.size(); i += 3) {
          soup.points.push_back({mesh.points[i], mesh.points[i + 1], mesh.points[i + 2]});
        }
        for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
          soup.triangles.push_back({mesh.triangles[t], mesh.triangles[t + 1], mesh.triangles[t + 2]});
        }
        meshes.push_back(soup);
      }
    }
  }
  return meshes;
}

meshmeasure::Soup Union(const std::vector<meshmeasure::Soup>& meshes) {
  meshmeasure::Soup all;
  for (const meshmeasure::Soup& m : meshes) {
    const uint32_t base = static_cast<uint32_t>(all.points.size());
    all.points.insert(all.points.end(), m.points.begin(), m.points.end());
    for (const auto& t : m.triangles) all.triangles.push_back({base + t[0], base + t[1], base + t[2]});
  }
  return all;
}

// Boundary edges of one body's mesh whose middle is farther than `gap` from every other
// body's mesh: where the separately meshed patches leave a crack.
size_t Cracks(const std::vector<meshmeasure::Soup>& meshes, double gap) {
  size_t cracks = 0;
  for (size_t b = 0; b < meshes.size(); ++b) {
    std::vector<meshmeasure::Soup> others;
    for (size_t o = 0; o < meshes.size(); ++o) {
      if (o != b) others.push_back(meshes[o]);
    }
    const meshmeasure::Soup rest = Union(others);
    const meshmeasure::Distances toRest(rest, 10 * gap);
    const meshmeasure::Soup welded = meshmeasure::Weld(meshes[b], 1e-9);
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    for (const auto& t : welded.triangles) {
      for (int k = 0; k < 3; ++k) ++uses[{std::min(t[k], t[(k + 1) % 3]), std::max(t[k], t[(k + 1) % 3])}];
    }
    for (const auto& [edge, n] : uses) {
      if (n != 1) continue;
      const meshmeasure::Point& a = welded.points[edge.first];
      const meshmeasure::Point& c = welded.points[edge.second];
      if (toRest.To({(a[0] + c[0]) / 2, (a[1] + c[1]) / 2, (a[2] + c[2]) / 2}) > gap) ++cracks;
    }
  }
  return cracks;
}

// Largest coordinate difference between a control point and the expected one.
double Off(const Point& a, const Point& b) {
  return std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
}

TEST(CompressedBodyFixtures, BoxPatchesHaveTheBoxCorners) {
  const Patches p = Load("box.prc");
  ASSERT_EQ(p.surfaces.size(), 6u);
  ASSERT_GT(p.step, 0);
  const double lo[3] = {1, 2, 3}, hi[3] = {3, 5, 7};
  std::vector<int> cornersSeen(8, 0);
  for (const Surface* s : p.surfaces) {
    ASSERT_EQ(s->type, kSurfaceNurbs);
    EXPECT_EQ(s->degreeU, 1u);
    EXPECT_EQ(s->degreeV, 1u);
    ASSERT_EQ(s->countU * s->countV, 4u);
    for (size_t i = 0; i < 2; ++i) {
      for (size_t j = 0; j < 2; ++j) {
        const Point c = recordgeom::ControlPoint(*s, i, j);
        int corner = 0;
        Point nearest;
        for (int a = 0; a < 3; ++a) {
          const bool high = std::fabs(c[a] - hi[a]) < std::fabs(c[a] - lo[a]);
          nearest[a] = high ? hi[a] : lo[a];
          corner |= high ? 1 << a : 0;
        }
        EXPECT_LE(Off(c, nearest), p.step / 2 + 1e-12);
        ++cornersSeen[corner];
      }
    }
  }
  for (int n : cornersSeen) EXPECT_EQ(n, 3);  // every corner on three faces
}

TEST(CompressedBodyFixtures, BicubicAndTwistedPatchNets) {
  struct Case {
    const char* file;
    Point (*expected)(int i, int j);
  };
  const Case cases[] = {
      {"bicubic.prc",
       [](int i, int j) -> Point {
         return {double(i), double(j), (i - 1.5) * (j - 1.5) / 2 + (i == 1 && j == 2 ? 1 : 0)};
       }},
      {"twisted.prc", [](int i, int j) -> Point { return {i / 3.0, j / 3.0, i * j / 9.0}; }},
  };
  for (const Case& c : cases) {
    const Patches p = Load(c.file);
    ASSERT_EQ(p.surfaces.size(), 1u) << c.file;
    const Surface& s = *p.surfaces[0];
    ASSERT_EQ(s.countU, 4u);
    ASSERT_EQ(s.countV, 4u);
    EXPECT_EQ(s.knotsU, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        EXPECT_LE(Off(recordgeom::ControlPoint(s, size_t(i), size_t(j)), c.expected(i, j)), p.step / 2 + 1e-12)
            << c.file << " P" << i << j;
      }
    }
  }
}

// Asymptote's sphere: sixteen bicubic patches that approximate the sphere of radius 2 about
// (1, 1, 1) (a cubic arc is off the circle by 3e-4 of its radius at most), moved by the
// rounding of their control points (half a step in each coordinate), and meet edge to edge.
TEST(CompressedBodyFixtures, SpherePatchesLieOnTheSphere) {
  const Patches p = Load("sphere.prc");
  ASSERT_EQ(p.surfaces.size(), 16u);
  const Point centre{1, 1, 1};
  double worst = 0;
  std::vector<Point> boundary;
  for (const Surface* s : p.surfaces) {
    ASSERT_EQ(s->type, kSurfaceNurbs);
    for (int i = 0; i <= 8; ++i) {
      for (int j = 0; j <= 8; ++j) {
        const Point q = recordgeom::NurbsPoint(*s, i / 8.0, j / 8.0);
        worst = std::max(worst, std::fabs(recordgeom::Distance(q, centre) - 2));
        if (i == 0 || i == 8 || j == 0 || j == 8) boundary.push_back(q);
      }
    }
  }
  EXPECT_LT(worst, 3e-4 * 2 + p.step * std::sqrt(3.0) / 2);
  // Every boundary point of a patch is on another patch's boundary too (no gaps).
  size_t unmatched = 0;
  for (size_t a = 0; a < boundary.size(); ++a) {
    const size_t patch = a / 32;
    bool found = false;
    for (size_t b = 0; b < boundary.size() && !found; ++b) {
      found = b / 32 != patch && recordgeom::Distance(boundary[a], boundary[b]) <= p.step;
    }
    unmatched += found ? 0 : 1;
  }
  EXPECT_EQ(unmatched, 0u);
}

// Meshed by the library's tessellator, with one deflection given and with its defaults, the
// box and the sphere close up: each patch's mesh (a body of its own) meets the others along its
// whole border, within the deflection and the control points' rounding; their areas and
// volumes are the shapes' within 0.5 %. Asymptote states every patch's normal as out of the
// material whichever way it points (its cube's patches face inwards, its sphere's outwards):
// the triangles face one way throughout (every edge used once each way where the box's patches
// share their corners), and the volume is taken as it comes.
TEST(CompressedBodyFixtures, MeshesOfClosedShapesAreClosedWithTheirAreaAndVolume) {
  if (!CanTessellate()) GTEST_SKIP() << "built without the tessellator";
  const double pi = std::acos(-1.0);
  struct Case {
    const char* file;
    double area, volume;
  };
  const Case cases[] = {
      {"box.prc", 2 * (2 * 3 + 2 * 4 + 3 * 4), 2 * 3 * 4},
      {"sphere.prc", 4 * pi * 4, 4 * pi * 8 / 3},
  };
  for (const Case& c : cases) {
    for (const double asked : {0.002, 0.0}) {
      SCOPED_TRACE(std::string(c.file) + (asked > 0 ? ", deflection given" : ", default deflection"));
      const Patches p = Load(c.file);
      double deflection = 0;
      const std::vector<meshmeasure::Soup> meshes = MeshBodies(p, asked, &deflection);
      const meshmeasure::Soup mesh = meshmeasure::Weld(Union(meshes), 2 * p.step);
      ASSERT_FALSE(mesh.triangles.empty());
      std::printf("[ measured ] %s: deflection %g, %zu triangles, area %.6g (shape %.6g), volume %.6g (shape %.6g)\n",
                  c.file, deflection, mesh.triangles.size(), meshmeasure::Area(mesh), c.area,
                  std::fabs(meshmeasure::Volume(mesh)), c.volume);
      EXPECT_EQ(Cracks(meshes, deflection + 2 * p.step), 0u);
      EXPECT_NEAR(meshmeasure::Area(mesh), c.area, 0.005 * c.area);
      EXPECT_NEAR(std::fabs(meshmeasure::Volume(mesh)), c.volume, 0.005 * c.volume);
    }
  }
  // The box's straight borders mesh alike on both sides: closed once its corners are joined.
  const Patches box = Load("box.prc");
  EXPECT_EQ(meshmeasure::OpenEdges(meshmeasure::Weld(Union(MeshBodies(box, 0.002)), 2 * box.step)), 0u);
}

// Asymptote rounds a tube's patches to its default tolerance (0.028 here, over a quarter of
// the tube's width): the control nets zigzag by steps of 0.0057, and the patches' parameters
// run unevenly. With the library's defaults the deflection is no finer than that step, and
// each patch keeps a mesh of a few dozen triangles whose centres lie within twice the
// deflection of the patch (measured against points sampled on it, which can only overstate
// the distance). OCCT's check of triangle centres at their parameters, and a deflection set
// by the tube's size alone, had refined the first patch into 8,572 triangles and the tube
// into three million.
TEST(CompressedBodyFixtures, UnevenlyRoundedPatchesMeshWithinTheirDeflection) {
  if (!CanTessellate()) GTEST_SKIP() << "built without the tessellator";
  const Patches p = Load("bentpipe.prc");
  ASSERT_EQ(p.surfaces.size(), 236u);
  size_t body = 0, total = 0;
  for (const auto& fs : p.model->fileStructures) {
    for (const auto& context : fs->geometry.contexts) {
      for (const Body& b : context->bodies) {
        SCOPED_TRACE("body " + std::to_string(body));
        const Surface& s = *p.surfaces.at(body++);
        const BodyMesh mesh = TessellateBody(*context, b, MeshOptions{});
        EXPECT_TRUE(mesh.failures.empty());
        EXPECT_GE(mesh.linearDeflection, p.step);
        const size_t triangles = mesh.triangles.size() / 3;
        ASSERT_GT(triangles, 0u);
        EXPECT_LE(triangles, 500u);
        total += triangles;
        constexpr int kGrid = 32;
        std::vector<Point> samples;
        for (int i = 0; i <= kGrid; ++i) {
          for (int j = 0; j <= kGrid; ++j) samples.push_back(recordgeom::NurbsPoint(s, double(i) / kGrid, double(j) / kGrid));
        }
        double worst = 0;
        for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
          Point centre{0, 0, 0};
          for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 3; ++c) centre[c] += mesh.points[3 * mesh.triangles[t + k] + c] / 3;
          }
          double nearest = HUGE_VAL;
          for (const Point& q : samples) nearest = std::min(nearest, recordgeom::Distance(centre, q));
          worst = std::max(worst, nearest);
        }
        EXPECT_LE(worst, 2 * mesh.linearDeflection);
      }
    }
  }
  std::printf("[ measured ] bentpipe.prc: %zu patches, %zu triangles\n", body, total);
}

// The fuzzers' kept inputs (tests/data/prc, replayed by the fuzz targets' test) lead into the
// compressed-body decoder: one holds Asymptote's sphere, whose bodies decode whole.
TEST(CompressedBodyFixtures, AFuzzingInputHoldsCompressedBodies) {
  const auto model = prc::ReadModelFileFromPath(std::string(TESSIVA_TEST_DATA) + "/prc/brep-compressed-sphere.prc");
  size_t bodies = 0, faces = 0;
  for (const auto& fs : model->fileStructures) {
    EXPECT_EQ(fs->geometry.stopReason, "");
    for (const auto& context : fs->geometry.contexts) {
      for (const Body& body : context->bodies) {
        if (body.type != kTopoBrepDataCompressed) continue;
        ++bodies;
        EXPECT_TRUE(body.leftOut.empty());
        for (const Connex* c : body.connexes) {
          for (const Shell* s : c->shells) faces += s->faces.size();
        }
      }
    }
  }
  EXPECT_GT(bodies, 0u);
  EXPECT_EQ(faces, 16u);
}

}  // namespace
