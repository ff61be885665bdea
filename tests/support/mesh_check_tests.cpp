// The mesh check itself: a sound closed mesh passes, and each fault it looks for is found, at
// the level that looks for it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mesh_check.h"

namespace {

using meshcheck::Check;

// A tetrahedron wound outwards: four points, four triangles, each edge used once each way.
const std::vector<double> kTetraPoints = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
// Each edge appears once in each direction. For example, 0→2 comes from the first triangle and 2→0
// from the third, so Surface finds no repeated directed edge.
const std::vector<std::vector<uint32_t>> kTetraTriangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};

// The callers' layout: per corner the triangle's normal entry (one normal per triangle), then
// the point entry.
std::vector<uint32_t> Entries(const std::vector<std::vector<uint32_t>>& triangles) {
  std::vector<uint32_t> entries;
  for (size_t t = 0; t < triangles.size(); ++t) {
    for (uint32_t point : triangles[t]) {
      // Triangle t's normal entry is 3*t, so four triangles need 12 normal values. The point entry
      // is 3*point, so point 2 becomes 6.
      entries.push_back(static_cast<uint32_t>(3 * t));
      entries.push_back(3 * point);
    }
  }
  return entries;
}

struct Case {
  const char* what;
  std::vector<double> coords;
  std::vector<std::vector<uint32_t>> triangles;
  // Extra values make the total length break the multiple of six; for example, 24+2 gives 26.
  std::vector<uint32_t> extraEntries;  // appended after the triangles' entries
  // Passed on as Mesh::normalCount. With 9, the fourth triangle's entry 9 needs values up to index
  // 11 and fails.
  size_t normalCount;
  const char* layoutFault;   // part of the fault at Check::Layout; empty: none
  const char* surfaceFault;  // the same at Check::Surface
};

TEST(MeshCheck, FindsEachFaultAtItsLevel) {
  const double nan = std::nan("");
  // Layout faults also appear at Surface because both levels run the same index checks.
  // Surface-only faults pass Layout: 13 coordinates still give 4 points there, and a NaN is never
  // inspected. In "edge of three triangles", the third triangle's edge 1→0 raises the edge count
  // to 3. That fault is reported before the repeated direction is checked. In "point used by no
  // triangle", 15 values make 5 points, and point 4 is never used.
  const Case cases[] = {
      {"sound", kTetraPoints, kTetraTriangles, {}, 12, "", ""},
      {"entries not in sixes", kTetraPoints, kTetraTriangles, {0, 3}, 12, "six entries", "six entries"},
      {"point beyond the points", kTetraPoints, {{0, 2, 1}, {0, 1, 4}}, {}, 12, "point entry", "point entry"},
      {"normal beyond the normals", kTetraPoints, kTetraTriangles, {}, 9, "normal entry", "normal entry"},
      {"normals not at hand", kTetraPoints, kTetraTriangles, {}, meshcheck::kNormalsUnknown, "", ""},
      {"coordinate not finite", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, nan}, kTetraTriangles, {}, 12, "",
       "non-finite"},
      {"coordinates not in triples", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 5}, kTetraTriangles, {}, 12, "",
       "triples"},
      {"corner repeated", kTetraPoints, {{0, 2, 1}, {0, 1, 1}}, {}, 12, "", "repeats a corner"},
      {"edge of three triangles", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0},
       {{0, 2, 1}, {0, 1, 3}, {1, 0, 4}}, {}, 12, "", "more than two triangles"},
      {"triangle wound against its neighbours", kTetraPoints, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 3, 2}},
       {}, 12, "", "twice in one direction"},
      {"point used by no triangle", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 7, 7}, kTetraTriangles, {}, 12,
       "", "point 4 used by no triangle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The mesh below points into this vector, which lives only for this pass of the loop.
    std::vector<uint32_t> entries = Entries(c.triangles);
    entries.insert(entries.end(), c.extraEntries.begin(), c.extraEntries.end());
    const meshcheck::Mesh mesh{c.coords.data(), c.coords.size(), entries.data(), entries.size(),
                               true, c.normalCount};
    for (Check check : {Check::Layout, Check::Surface}) {
      const std::string expected = check == Check::Layout ? c.layoutFault : c.surfaceFault;
      // windingAsStored defaults to false, so a repeated directed edge is always a fault here.
      const std::string fault = meshcheck::Fault(mesh, check);
      if (expected.empty()) {
        EXPECT_EQ(fault, "");
      } else {
        // Faults are matched by substring because most of them end with a triangle number.
        EXPECT_NE(fault.find(expected), std::string::npos) << "found: '" << fault << "'";
      }
    }
  }
}

TEST(MeshCheck, WindingAsStoredPassesAFlippedTriangleAndSaysSo) {
  // Every triangle has a single normal, so the orientation counts as stored. {1,3,2} repeats 1→3
  // from {0,1,3}, yet each undirected edge still joins only two triangles.
  const std::vector<uint32_t> flipped = Entries({{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 3, 2}});
  const meshcheck::Mesh mesh{kTetraPoints.data(), kTetraPoints.size(), flipped.data(), flipped.size(),
                             true, 12};
  bool wasFlipped = false;
  EXPECT_EQ(meshcheck::Fault(mesh, Check::Surface, true, &wasFlipped), "");
  EXPECT_TRUE(wasFlipped);

  const std::vector<uint32_t> sound = Entries(kTetraTriangles);
  const meshcheck::Mesh soundMesh{kTetraPoints.data(), kTetraPoints.size(), sound.data(), sound.size(),
                                  true, 12};
  // Reset so that a true left over from the first call cannot pass this check.
  wasFlipped = false;
  EXPECT_EQ(meshcheck::Fault(soundMesh, Check::Surface, true, &wasFlipped), "");
  EXPECT_FALSE(wasFlipped);

  // Normals per corner, not per triangle: the winding must hold.
  std::vector<uint32_t> perCorner = flipped;
  // The normal entries become 0, 3, …, 33, one per corner, so no triangle's entries match and the
  // winding is checked. The 12 corners need 36 normal values: 33+2 is 35.
  for (size_t i = 0; i < perCorner.size(); i += 2) perCorner[i] = static_cast<uint32_t>(3 * (i / 2));
  const meshcheck::Mesh cornerMesh{kTetraPoints.data(), kTetraPoints.size(), perCorner.data(),
                                   perCorner.size(), true, 36};
  EXPECT_NE(meshcheck::Fault(cornerMesh, Check::Surface, true).find("twice in one direction"),
            std::string::npos);
}

TEST(MeshCheck, PointNumbersLayout) {
  const std::vector<uint32_t> corners = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  // With entries false, each corner is a plain point number and three values make one triangle.
  meshcheck::Mesh mesh{kTetraPoints.data(), kTetraPoints.size(), corners.data(), corners.size(), false,
                       meshcheck::kNormalsUnknown};
  EXPECT_EQ(meshcheck::Fault(mesh, Check::Surface), "");
  // The tetrahedron has 4 points (0 to 3), so corner 4 is out of range.
  const std::vector<uint32_t> beyond = {0, 2, 4};
  mesh.corners = beyond.data();
  mesh.cornerValues = beyond.size();
  EXPECT_NE(meshcheck::Fault(mesh, Check::Layout).find("corner out of range"), std::string::npos);
  // A count of 2 is not a multiple of 3, so the size check fails before any corner is read.
  mesh.cornerValues = 2;
  EXPECT_NE(meshcheck::Fault(mesh, Check::Layout).find("three points per triangle"), std::string::npos);
}

}  // namespace
