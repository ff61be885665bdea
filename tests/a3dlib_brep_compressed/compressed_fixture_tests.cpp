// Asymptote's compressed bodies (tests/data/brep_compressed, made from the .asy sources
// there): the decoded control nets against the shapes the sources draw. Asymptote writes every
// surface as its own body of untrimmed Bézier patches with delta-coded nets of step T/5, and
// rounds each difference against the points it has already rounded, so every decoded control
// point lies within half a step of the source's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry_walk.h"
#include "record_geometry.h"

namespace {

using namespace prc::brep;
using recordgeom::Point;

struct Patches {
  std::vector<brepwalk::WalkedSection> sections;
  std::vector<const Surface*> surfaces;  // the faces' surfaces, body by body
  double step = 0;                       // the control nets' quantum: tolerance / 5
};

Patches Load(const std::string& name) {
  Patches p;
  p.sections = brepwalk::WalkGeometry(brepwalk::ReadFileBytes(std::string(TESSIVA_TEST_DATA) + "/brep_compressed/" + name));
  for (const auto& section : p.sections) {
    EXPECT_TRUE(section.stopped.empty()) << name << ": " << section.stopped;
    EXPECT_LE(section.bitsLeft, 8u) << name;  // the section read to its last byte
    for (const auto& walked : section.contexts) {
      for (const auto& b : walked.bodies) {
        EXPECT_EQ(b.type, kTopoBrepDataCompressed);
        EXPECT_EQ(b.report.faces, b.report.facesBuilt);
        p.step = b.report.tolerance / 5;
      }
      for (const Body& body : walked.context->bodies) {
        for (const Connex* c : body.connexes) {
          for (const Shell* s : c->shells) {
            for (const Shell::Use& u : s->faces) {
              EXPECT_TRUE(u.face->loops.empty());
              p.surfaces.push_back(u.face->surface);
            }
          }
        }
      }
    }
  }
  return p;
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

}  // namespace
