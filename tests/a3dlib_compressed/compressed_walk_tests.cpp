// Decoding whole hand-made type-173 entities: the seed triangle, growth through gate frames,
// every restart pattern, closed-gate skipping, stored normals, and refusal of entities whose
// arrays are not consumed exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "bit_reader.h"
#include "compressed_tess.h"
#include "support/type173_writer.h"

namespace {

using prc::BitReader;
using prc::CompressedTessMesh;
using prc::ParseError;
using type173::BitWriter;
using type173::Entity;

constexpr uint32_t kVersion = 8137;   // stores the origin
constexpr uint32_t kSentinel = 0x1A7;  // written after the entity
const double s = 1 / std::sqrt(2.0);

// Seed triangle at origin (8,0,0), tolerance 0.5: points (8,0,0), (10,0,0), (9,1,0).
Entity Seed() { return type173::SeedTriangle(); }

// One planar face whose normal is stored once, decoded at the first triangle along its frame's
// Z; no normals recalculated.
void OnOneFlatFace(Entity& e) {
  e.recalculate = false;
  e.planar = {1};
  e.normalBits = {0, 0, 0, 0};
  e.angles = {0, 1023};
}

CompressedTessMesh Decode(const Entity& e) {
  BitWriter w;
  e.Write(w);
  w.UnsignedInteger(kSentinel);
  BitReader in(w.bytes().data(), w.bytes().size());
  CompressedTessMesh mesh = prc::ReadCompressedTess(in, kVersion);
  EXPECT_EQ(in.ReadUnsignedInteger(), kSentinel) << "the decoder did not stop at the entity's end";
  return mesh;
}

// Decodes e; when the decoder finds it inconsistent, no mesh, and the reason in *why.
std::optional<CompressedTessMesh> DecodeOrRefuse(const Entity& e, std::string* why) {
  try {
    return Decode(e);
  } catch (const prc::CompressedTessInconsistent& error) {
    *why = error.what();
    return std::nullopt;
  }
}

void ExpectPoints(const CompressedTessMesh& mesh, size_t first, const std::vector<double>& expected,
                  double within = 1e-9) {
  ASSERT_GE(mesh.coords.size(), 3 * first + expected.size()) << "too few points";
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(mesh.coords[3 * first + i], expected[i], within)
        << "coordinate " << i % 3 << " of point " << first + i / 3;
  }
}

TEST(CompressedWalk, SeedTriangleIsEmittedInTheOrderItsReversalBitGives) {
  for (uint8_t reversed : {uint8_t{0}, uint8_t{1}}) {
    Entity e = Seed();
    e.reversed = {reversed};
    const CompressedTessMesh mesh = Decode(e);
    ExpectPoints(mesh, 0, {8, 0, 0, 10, 0, 0, 9, 1, 0});
    EXPECT_EQ(mesh.triangles, reversed ? std::vector<uint32_t>({0, 1, 2}) : std::vector<uint32_t>({0, 2, 1}));
    EXPECT_TRUE(mesh.normals.empty()) << "normals are to be recalculated";
    EXPECT_EQ(mesh.faces, std::vector<uint32_t>({0}));
  }
}

TEST(CompressedWalk, OriginIsAbsentBeforeVersion7031) {
  Entity e = Seed();
  e.withOrigin = false;
  BitWriter w;
  e.Write(w);
  BitReader in(w.bytes().data(), w.bytes().size());
  const CompressedTessMesh mesh = prc::ReadCompressedTess(in, 7030);
  ExpectPoints(mesh, 0, {0, 0, 0, 2, 0, 0, 1, 1, 0});
}

// Triangle 1 grows on the seed's right edge (1,2): the new point is placed in that edge's frame.
TEST(CompressedWalk, GrownPointIsPlacedInTheGateFrame) {
  for (uint8_t reversed : {uint8_t{0}, uint8_t{1}}) {
    Entity e = Seed();
    e.reversed = {0, reversed};
    e.edgeStatus = {1, 0};
    e.faces = {0, 0};
    e.isReference = {0, 0, 0, 0};
    e.points.insert(e.points.end(), {2, -4, 2});
    const CompressedTessMesh mesh = Decode(e);
    ExpectPoints(mesh, 3, {9.5 + 3 * s, 0.5 + s, -1});
    const std::vector<uint32_t> grown = reversed ? std::vector<uint32_t>{1, 2, 3} : std::vector<uint32_t>{1, 3, 2};
    EXPECT_EQ(std::vector<uint32_t>(mesh.triangles.begin() + 3, mesh.triangles.end()), grown);
  }
}

// Triangle 1 is a zero-area sliver: its new point lies on its gate edge (1,2), `along` half
// units from the edge's middle. Triangle 2 grows on the sliver's edge (2,3), whose far corner 1
// lies on that edge's line, so the gate takes the fixed frame around the edge, Z = X x (0,1,0)
// = (0,0,-1), and then the usual side test. That test reads only the rounding noise of the far
// corner's offset from the line, but the writers read the same noise: the grown point lies on
// the side it gives, 2 (four steps of 0.5) above or below the edge's middle.
TEST(CompressedWalk, GateWithItsFarCornerOnTheEdgeLineUsesTheFixedFrameAndTheSideTest) {
  struct Case {
    int32_t along;
    double z;
  } cases[] = {{1, -2}, {4, 2}, {-2, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("sliver point " + std::to_string(c.along) + " steps along the edge");
    Entity e = Seed();
    e.reversed = {0, 0, 0};
    e.edgeStatus = {1, 1, 0};
    e.faces = {0, 0, 0};
    e.isReference = {0, 0, 0, 0, 0};
    e.points.insert(e.points.end(), {c.along, 0, 0, /*lift*/ 0, 0, 4});
    const CompressedTessMesh mesh = Decode(e);
    const double a = 0.5 * c.along;
    ExpectPoints(mesh, 3, {9.5 + a * s, 0.5 - a * s, 0});  // on the line through points 1 and 2
    ExpectPoints(mesh, 4, {(9 + 9.5 + a * s) / 2, (1 + 0.5 - a * s) / 2, c.z}, 1e-7);
  }
}

// With stored normals, a grown sliver takes its edge split from the geometric test, as a
// restart triangle does, while its emitted orientation stays inherited. Triangle 1 (0,2,3) is
// half a tolerance high; with its new point on the far side of edge (0,2) it is folded over
// its parent, and triangle 2 then grows on its edge (0,3) instead of (2,3).
TEST(CompressedWalk, GrownSliverSplitsItsEdgesByTheGeometricTest) {
  struct Case {
    int32_t lift;  // of the sliver's new point, in tolerances
    std::vector<uint32_t> third;
    std::vector<double> grown;
  } cases[] = {
      {-16, {2, 4, 3}, {6.655962542123, 4.903081048885, 0}},   // wound like its parent
      {16, {0, 3, 4}, {9.259864984206, -4.293505205613, 0}},  // folded over its parent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sliver point lifted " + std::to_string(c.lift));
    Entity e = Seed();
    OnOneFlatFace(e);
    e.edgeStatus = {1, 3, 0};
    e.faces = {0, 0, 0};
    e.isReference = {0, 0, 0, 0, 0};
    e.points.insert(e.points.end(), {2, c.lift, 0, 0, -4, 0});
    const CompressedTessMesh mesh = Decode(e);
    ASSERT_EQ(mesh.triangles.size(), 9u);
    EXPECT_EQ(std::vector<uint32_t>(mesh.triangles.begin() + 6, mesh.triangles.end()), c.third);
    ExpectPoints(mesh, 4, c.grown, 1e-9);
  }
}

// The geometric split of a sliver counts only when its winding lies on the same side of all
// three corner normals; when one disagrees (a crease, or a sliver standing across the surface)
// the inherited split stays. Same sliver as above, on a curved face (one stored normal per point,
// all along the frame's Z except the sliver's new point 3, whose reversal bit can turn it).
TEST(CompressedWalk, SliverKeepsTheInheritedSplitWhenItsCornerNormalsDisagree) {
  struct Case {
    int32_t lift;
    uint8_t reverseNormal3;
    double normal3z;
    std::vector<uint32_t> third;
  } cases[] = {
      {-16, 0, 1, {2, 4, 3}},   // wound like its parent, normals agree
      {-16, 1, -1, {2, 4, 3}},  // wound like its parent, normal 3 disagrees
      {16, 1, 1, {0, 3, 4}},    // folded, normals agree: the geometric split
      {16, 0, -1, {2, 4, 3}},   // folded, normal 3 disagrees: the inherited split
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sliver point lifted " + std::to_string(c.lift) + ", normal 3 reversal bit " +
                 std::to_string(c.reverseNormal3));
    Entity e = Seed();
    e.recalculate = false;
    e.planar = {0};
    e.edgeStatus = {1, 3, 0};
    e.faces = {0, 0, 0};
    e.isReference = {0, 0, 0, 0, 0};
    e.points.insert(e.points.end(), {2, c.lift, 0, 0, -4, 0});
    e.normalBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // seed points 0, 1, 2
                    0, c.reverseNormal3, 0, 0,             // point 3, in triangle 1
                    0, 0, 0, 0};                           // point 4, in triangle 2
    e.angles = {0, 1023, 0, 1023, 0, 1023, 0, 1023, 0, 1023};
    const CompressedTessMesh mesh = Decode(e);
    ASSERT_EQ(mesh.triangles.size(), 9u);
    EXPECT_NEAR(mesh.normals[3 * 5 + 2], c.normal3z, 1e-12) << "corner 2 of triangle 1 is point 3";
    EXPECT_EQ(std::vector<uint32_t>(mesh.triangles.begin() + 6, mesh.triangles.end()), c.third);
  }
}

// Some writers' meshes hold triangles wound against their neighbours; such a triangle splits
// its edges by its own winding, which only its normals show, while the emitted mesh stays
// consistently wound. When the walk with the inherited split of tall triangles loses step, the
// decoder walks again with every triangle split by the geometric test. Triangle 1 (0,2,3) is 16
// tolerances high; folded over its parent, it splits the other way, triangle 2 grows on (0,3)
// and triangle 3 closes on point 2. Wound like its parent, triangle 3 clashes either way.
TEST(CompressedWalk, TallTriangleFoldedOverItsParentSplitsByItsWindingWhenInheritanceLosesStep) {
  struct Case {
    int32_t lift;  // of triangle 1's new point, in tolerances
    bool decodes;
  } cases[] = {{16, true}, {-16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("triangle 1's point lifted " + std::to_string(c.lift));
    Entity e;
    e.origin[0] = 8;
    e.points = {0, 0, 0, 40, 0, 0, 0, 20, 0,  // seed (8,0,0), (28,0,0), (18,10,0)
                2, c.lift, 0, 0, -6, 0};
    OnOneFlatFace(e);
    e.edgeStatus = {1, 3, 1, 0};
    e.faces = {0, 0, 0, 0};
    e.isReference = {0, 0, 0, 0, 0, 1};
    e.references = {2};
    std::string why;
    const std::optional<CompressedTessMesh> mesh = DecodeOrRefuse(e, &why);
    EXPECT_EQ(mesh.has_value(), c.decodes) << (mesh ? std::string("decoded a walk whose triangles clash") : why);
    if (mesh) {
      EXPECT_EQ(mesh->triangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 3, 2, 4}));
    }
  }
}

// The sliver retries keep a flip only when it gets the walk further, so two slivers that the
// writer both wound the other way, neither of which alone gets further, are missed; the retries
// are therefore also started with each sliver before the first failure kept flipped. Triangles
// 1 (one tolerance high) and 2 (its corners on one line) flipped decode; either alone still
// clashes at triangle 4.
TEST(CompressedWalk, SliverRetriesAlsoStartFromEachSliverBeforeTheFailure) {
  Entity e;
  e.origin[0] = 8;
  e.points = {0, 0, 0, 8, 0, 0, 0, 4, 0,  // seed (8,0,0), (12,0,0), (10,2,0)
              -1, -1, 0, -3, 0, 0, -2, -3, 0};
  OnOneFlatFace(e);
  e.edgeStatus = {1, 3, 1, 1, 0};
  e.faces = {0, 0, 0, 0, 0};
  e.isReference = {0, 0, 0, 0, 0, 0, 1};
  e.references = {2};
  const CompressedTessMesh mesh = Decode(e);
  EXPECT_EQ(mesh.triangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 3, 5, 4, 4, 5, 2}));
}

// Writers also wind tall triangles against their neighbours, which neither the stored normals
// nor a sliver's height give away. When every sliver retry loses step, triangles of any height
// before the failure are flipped for their own edge split. Triangle 1 (0,2,3) is 8 tolerances
// high and lies like its parent; split the other way, triangle 2 grows on (0,3) and triangle 3
// closes on point 2. Closing on point 0 instead, no flip gets the walk to its end.
TEST(CompressedWalk, TallTriangleWoundAgainstItsNeighboursIsFoundByTheRetries) {
  struct Case {
    uint32_t closing;  // point referred to by triangle 3
    bool decodes;
  } cases[] = {{2, true}, {4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("triangle 3 closes on point " + std::to_string(c.closing));
    Entity e;
    e.origin[0] = 8;
    e.points = {0, 0, 0, 40, 0, 0, 0, 20, 0,  // seed (8,0,0), (28,0,0), (18,10,0)
                -20, -16, 0, -8, -16, 0};
    OnOneFlatFace(e);
    e.edgeStatus = {1, 1, 1, 0};
    e.faces = {0, 0, 0, 0};
    e.isReference = {0, 0, 0, 0, 0, 1};
    e.references = {c.closing};
    std::string why;
    const std::optional<CompressedTessMesh> mesh = DecodeOrRefuse(e, &why);
    EXPECT_EQ(mesh.has_value(), c.decodes) << (mesh ? std::string("decoded a walk whose triangles clash") : why);
    if (mesh) {
      EXPECT_EQ(mesh->triangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 3, 2, 4}));
    }
  }
}

// A point whose stored normal points against the surface around it (the tip of a cone) leads
// writers to split the triangles that have it in treated slot 0 by that normal, which
// inheritance and single flips do not find. When every other retry loses step, the decoder
// walks again with each triangle split by its slot-0 normal. Points 2 and 3 store normals
// against those of points 0, 1 and 4; split that way, triangle 1 hands its edge (2,3) to
// triangle 2 first, and triangle 3 closes on point 1 without clashing.
TEST(CompressedWalk, TrianglesAreSplitByTheirFirstCornerNormalWhenEveryOtherRetryLosesStep) {
  Entity e;
  e.origin[0] = 8;
  e.tolerance = 1;
  e.points = {0, 0, 0, 8, 2, 0, 2, 6, 0,  // seed (8,0,0), (16,2,0), (14,7,0)
              2, -8, 0, -4, -4, 0};
  e.recalculate = false;
  e.planar = {0};
  e.normalBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,  // seed points 0, 1, 2
                  0, 0, 0, 0, 0, 0, 0, 0};              // points 3 and 4
  e.angles = {0, 1023, 0, 1023, 0, 1023, 0, 1023, 0, 1023};
  e.edgeStatus = {3, 3, 1, 3};
  e.faces = {0, 0, 0, 0};
  e.isReference = {0, 0, 0, 0, 0, 1};
  e.references = {1};
  const CompressedTessMesh mesh = Decode(e);
  EXPECT_EQ(mesh.triangles, (std::vector<uint32_t>{0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 1, 4}));
  std::vector<double> pointZ(5, 0);
  for (size_t c = 0; c < mesh.triangles.size(); ++c) pointZ[mesh.triangles[c]] = mesh.normals[3 * c + 2];
  EXPECT_EQ(pointZ, (std::vector<double>{1, 1, -1, -1, 1}));
}

// The retries share a budget of walked triangles, but the walk split by slot-0 normals is a
// single walk and runs even when the rounds before it used the budget up. A long entity makes
// every round expensive: thousands of lone triangles and a strip of tall triangles on a planar
// face, each round flipping the strip's triangles in vain, then a cone whose points 1, 2 and 3
// store normals against those of points 0 and 4, which only the slot-0 split decodes.
TEST(CompressedWalk, FirstCornerSplitRunsAfterTheRoundsHaveUsedUpTheRetryBudget) {
  constexpr uint32_t kLoneTriangles = 16000, kStripTriangles = 40;
  Entity e;
  e.origin[0] = 8;
  e.tolerance = 1;
  e.recalculate = false;
  e.planar = {0, 1};
  e.normalBits = {0, 0, 0, 0};  // face 1's normal, decoded at the first triangle
  e.angles = {0, 1023};
  for (uint32_t k = 0; k < kLoneTriangles + 1; ++k) {  // the last one seeds the strip
    e.points.insert(e.points.end(), {0, 0, 0, 8, 0, 0, 0, 6, 0});
    e.isReference.insert(e.isReference.end(), {0, 0, 0});
    e.edgeStatus.push_back(k < kLoneTriangles ? 0 : 1);
    e.faces.push_back(1);
  }
  for (uint32_t k = 0; k < kStripTriangles; ++k) {
    e.points.insert(e.points.end(), {0, 6, 0});
    e.isReference.push_back(0);
    e.edgeStatus.push_back(k + 1 < kStripTriangles ? 1 : 0);
    e.faces.push_back(1);
  }
  const uint32_t cone = static_cast<uint32_t>(e.points.size() / 3);
  e.points.insert(e.points.end(), {0, 0, 0, 8, 2, 0, 2, 6, 0,  // cone seed (8,0,0), (16,2,0), (14,7,0)
                                   2, -8, 0, -4, -4, 0});
  e.isReference.insert(e.isReference.end(), {0, 0, 0, 0, 0, 1});
  e.references = {cone + 1};
  e.referenceBits = 17;
  e.edgeStatus.insert(e.edgeStatus.end(), {3, 3, 1, 3});
  e.faces.insert(e.faces.end(), {0, 0, 0, 0});
  const uint8_t against[5] = {0, 1, 1, 1, 0};  // each cone point's reversal bit
  for (uint8_t r : against) e.normalBits.insert(e.normalBits.end(), {uint8_t{0}, r, uint8_t{0}, uint8_t{0}});
  for (int p = 0; p < 5; ++p) e.angles.insert(e.angles.end(), {0, 1023});
  const CompressedTessMesh mesh = Decode(e);
  ASSERT_EQ(mesh.triangles.size(), 3 * e.faces.size());
  std::vector<uint32_t> coneTriangles(mesh.triangles.end() - 12, mesh.triangles.end());
  for (uint32_t& p : coneTriangles) p -= cone;
  EXPECT_EQ(coneTriangles, (std::vector<uint32_t>{0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 1, 4}));
}

// A gate frame's axes are normalised the way the writers do it: squared length rounded to single
// precision, its root settled by Newton's iteration from a single-precision start, each component
// divided by that root. Seed (0,0,0), (2h,0,0), (h,dy,dz) with tolerance 1; triangle 1 grows on
// gate (1,2) and its new point lies q along the gate's X, the unit vector along (h, -dy, -dz).
TEST(CompressedWalk, GateAxesAreNormalisedLikeTheWriters) {
  struct Case {
    const char* what;
    int32_t h, dy, dz, q;
    double expected[3];
    double within;
  } cases[] = {
      // |(4097,-2,0)|^2 = 16785413 is rounded to the single 16785412: the point moves 0.03 from
      // where a double-precision length puts it (1006145.3808489181, -487.1620116421372).
      {"squared length rounded to single precision", 4097, 2, 0, 1000000,
       {1006145.4106366845793, -487.16202618339496, 0}, 1e-6},
      // |(467,914,807)|^2 = 1704734 is a single; the settled Newton root is one ulp above the
      // correctly rounded root and one below the value after a single step, and dividing (not
      // multiplying by the reciprocal) gives exactly these bits.
      {"settled Newton root, componentwise division", 467, -914, -807, 1 << 20,
       {0x1.6ef17a0131a50p+18, 0x1.663177aa8e520p+19, 0x1.3c42a4c17155ep+19}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entity e;
    e.tolerance = 1;
    e.points = {0, 0, 0, 2 * c.h, 0, 0, 0, c.dy, c.dz, c.q, 0, 0};
    e.edgeStatus = {1, 0};
    e.faces = {0, 0};
    e.isReference = {0, 0, 0, 0};
    e.reversed = {0, 0};
    const CompressedTessMesh mesh = Decode(e);
    ASSERT_EQ(mesh.coords.size(), 12u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(mesh.coords[9 + i], c.expected[i], c.within) << "coordinate " << i;
    }
  }
}

struct RestartCase {
  const char* flags;
  std::vector<uint32_t> references;
  std::vector<int32_t> triples;       // in tolerance units
  std::vector<double> newPoints;      // created by the restart, in creation order
  std::vector<uint32_t> emitted;      // restart triangle, reversal bit 0
};

// Seed points P0 (8,0,0), P1 (10,0,0), P2 (9,1,0); origin o = (8,0,0).
const RestartCase kRestarts[] = {
    {"000", {}, {0, 4, 0, 2, 0, 0, 0, 2, 0}, {8, 2, 0, 9, 2, 0, 8.5, 3, 0}, {3, 5, 4}},
    {"100", {2}, {2, 0, 0, 0, 2, 0}, {10, 1, 0, 9.5, 2, 0}, {2, 4, 3}},
    {"010", {1}, {0, -4, 0, 0, 0, 2}, {8, -2, 0, 9, -1, 1}, {1, 4, 3}},   // slots 0/1 exchanged
    {"001", {2}, {0, -4, 0, 4, 0, 0}, {8, -2, 0, 10, -2, 0}, {3, 2, 4}},
    {"011", {2, 0}, {0, 0, 4}, {8, 0, 2}, {2, 0, 3}},                      // slots 0/1 exchanged
    {"101", {1, 2}, {0, 0, 2}, {10, 0, 1}, {1, 2, 3}},
    {"110", {2, 0}, {0, 0, 2}, {8.5, 0.5, 1}, {0, 3, 2}},                  // slots 0/1 exchanged
    {"111", {2, 1, 0}, {}, {}, {1, 0, 2}},                                 // slots 0/1 exchanged
};

TEST(CompressedWalk, RestartPatternsBuildTheirTriangleFromNewAndKnownPoints) {
  for (const RestartCase& c : kRestarts) {
    SCOPED_TRACE(std::string("restart flags ") + c.flags);
    Entity e = Seed();
    e.edgeStatus = {0, 0};  // the seed opens no edge: the walk restarts
    e.faces = {0, 1};
    e.reversed = {1, 0};
    for (const char* f = c.flags; *f; ++f) e.isReference.push_back(*f == '1');
    e.references = c.references;
    e.points.insert(e.points.end(), c.triples.begin(), c.triples.end());
    const CompressedTessMesh mesh = Decode(e);
    ExpectPoints(mesh, 3, c.newPoints);
    EXPECT_EQ(mesh.coords.size(), 9 + c.newPoints.size()) << "unexpected number of points";
    EXPECT_EQ(std::vector<uint32_t>(mesh.triangles.begin() + 3, mesh.triangles.end()), c.emitted);
    EXPECT_EQ(mesh.faces, std::vector<uint32_t>({0, 1}));
  }
}

// A fan closes on the seed's edge (0,2), whose gate is still stacked; the triangle that closes
// it opens no edge, so that stale gate is skipped and the walk restarts (reading three flags).
TEST(CompressedWalk, StaleGateOnAClosedEdgeIsSkippedAndTheWalkRestarts) {
  Entity e = Seed();
  e.edgeStatus = {3, 2, 0, 0};
  e.faces = {0, 0, 0, 1};
  e.reversed = {1, 1, 1, 1};
  e.isReference = {0, 0, 0, /*t1*/ 0, /*t2*/ 1, /*restart*/ 0, 0, 0};
  e.references = {0};
  e.points.insert(e.points.end(), {2, -4, 2, /*restart*/ 0, 20, 0, 2, 0, 0, 0, 2, 0});
  const CompressedTessMesh mesh = Decode(e);
  EXPECT_EQ(mesh.triangles, std::vector<uint32_t>({0, 1, 2, 1, 2, 3, 2, 3, 0, 4, 5, 6}));
  ExpectPoints(mesh, 4, {8, 10, 0, 9, 10, 0, 8.5, 11, 0});
}

TEST(CompressedWalk, EdgeStatusWithThreeEntriesPerTriangleUsesTheFirstThird) {
  Entity e = Seed();
  e.reversed = {0, 1};
  e.edgeStatus = {1, 0, 0, 0, 0, 0};
  e.faces = {0, 0};
  e.isReference = {0, 0, 0, 0};
  e.points.insert(e.points.end(), {2, -4, 2});
  EXPECT_EQ(Decode(e).triangles, std::vector<uint32_t>({0, 2, 1, 1, 2, 3}));
}

// Stored normals on a planar face: one normal for the face, decoded from two angles in the
// triangle's frame; the seed's winding follows that normal.
TEST(CompressedWalk, PlanarFaceNormalOrientsTheSeedTriangle) {
  for (uint8_t reverseNormal : {uint8_t{0}, uint8_t{1}}) {
    Entity e = Seed();
    e.recalculate = false;
    e.planar = {1};
    e.normalBits = {0, reverseNormal, 0, 0};
    e.angles = {0, 1023};  // theta 0, phi pi/2: the frame's Z axis
    const CompressedTessMesh mesh = Decode(e);
    const double z = reverseNormal ? -1 : 1;
    EXPECT_EQ(mesh.triangles, reverseNormal ? std::vector<uint32_t>({0, 2, 1}) : std::vector<uint32_t>({0, 1, 2}));
    ASSERT_EQ(mesh.normals.size(), 9u) << "one normal per corner";
    for (size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(mesh.normals[3 * c], 0, 1e-12);
      EXPECT_NEAR(mesh.normals[3 * c + 1], 0, 1e-12);
      EXPECT_NEAR(mesh.normals[3 * c + 2], z, 1e-12) << "corner " << c;
    }
  }
}

// A restart triangle on the seed's edge (0,1), with its new point 1 step off the edge's middle.
// The face normal is (0,0,-1), so the seed is emitted (0,2,1) and the restart triangle must run
// 0 -> 1 to fit it. Standing across the face (the point off along z) or with its corners on
// one line, its side test reads only rounding noise and would emit (0,3,1) against the seed:
// it takes the orientation that fits. Lying in the face (the point off along -y, on the seed's
// side) it has a side, keeps it, and clashes with the seed: the walk has lost step.
TEST(CompressedWalk, RestartTriangleWithoutASideFitsTheTrianglesAlreadyEmitted) {
  struct Case {
    const char* name;
    std::vector<int32_t> offset;  // of the new point from the middle of points 0 and 1
    bool decodes;
  } cases[] = {
      {"standing across the face", {0, 0, 2}, true},
      {"standing across the face, other way up", {0, 0, -2}, true},
      {"corners on one line", {0, 0, 0}, true},
      {"lying in the face, folded over the seed", {0, 2, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entity e = Seed();
    e.recalculate = false;
    e.planar = {1};
    e.normalBits = {0, 1, 0, 0};  // the frame's Z reversed: (0,0,-1)
    e.angles = {0, 1023};
    e.edgeStatus = {0, 0};
    e.faces = {0, 0};
    e.isReference = {0, 0, 0, 1, 1, 0};  // restart: points 0 and 1 known, one new
    e.references = {0, 1};
    e.points.insert(e.points.end(), c.offset.begin(), c.offset.end());
    std::string why;
    const std::optional<CompressedTessMesh> mesh = DecodeOrRefuse(e, &why);
    EXPECT_EQ(mesh.has_value(), c.decodes) << (mesh ? std::string("decoded a walk whose triangles clash") : why);
    if (mesh) {
      EXPECT_EQ(mesh->triangles, (std::vector<uint32_t>{0, 2, 1, 0, 1, 3}));
    } else {
      EXPECT_NE(std::string(why).find("directed edge used twice"), std::string::npos) << why;
    }
  }
}

// Non-planar face: point 0 keeps a list of normals; triangle 1 either refers back to the one
// stored for it (1 bit + 1 index bit) or adds a new one (1 bit + 3 bits + two angles).
Entity SharedNormals(bool reference) {
  Entity e = Seed();
  e.recalculate = false;
  e.planar = {0};
  e.edgeStatus = {1, 0};  // right edge (0,2) open
  e.faces = {0, 0};
  e.isReference = {0, 0, 0, 0};
  e.points.insert(e.points.end(), {0, -4, 0});
  // Seed: point 0 new with a list, points 1 and 2 new single normals.
  e.normalBits = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  e.angles = {0, 1023, 0, 1023, 0, 1023};
  if (reference) {
    e.normalBits.insert(e.normalBits.end(), {1, 0});
  } else {
    e.normalBits.insert(e.normalBits.end(), {0, 1, 0, 0});
    e.angles.insert(e.angles.end(), {0, 1023});
  }
  e.normalBits.insert(e.normalBits.end(), {0, 0, 0, 0});  // new point 3
  e.angles.insert(e.angles.end(), {0, 1023});
  return e;
}

TEST(CompressedWalk, StoredNormalsAreSharedOrAddedPerPoint) {
  const CompressedTessMesh shared = Decode(SharedNormals(true));
  const CompressedTessMesh added = Decode(SharedNormals(false));
  for (const CompressedTessMesh* mesh : {&shared, &added}) {
    ASSERT_EQ(mesh->triangles, std::vector<uint32_t>({0, 1, 2, 0, 2, 3}))
        << "triangle 1 inherits its winding from the seed";
    ASSERT_EQ(mesh->normals.size(), 18u);
    ExpectPoints(*mesh, 3, {8.5 - 2 * s, 0.5 + 2 * s, 0});
  }
  // Corner 0 of triangle 1 is point 0.
  EXPECT_EQ(shared.normals[9 + 2], shared.normals[2]) << "the referenced normal is point 0's";
  EXPECT_NEAR(added.normals[9 + 2], -added.normals[2], 1e-12) << "the added normal has its Z reversed";
}

// Positions are predicted from earlier points, so a walk can consume every array and still
// misplace points; a face the file calls planar that is far from flat is refused.
TEST(CompressedWalk, PlanarFaceFarFromFlatIsRefused) {
  for (int32_t lift : {0, 200}) {
    Entity e = Seed();
    e.recalculate = false;
    e.planar = {1};
    e.edgeStatus = {1, 0};
    e.faces = {0, 0};
    e.isReference = {0, 0, 0, 0};
    e.points.insert(e.points.end(), {2, -4, lift});
    e.normalBits = {0, 0, 0, 0};
    e.angles = {0, 1023};
    if (lift == 0) {
      const CompressedTessMesh mesh = Decode(e);
      ExpectPoints(mesh, 3, {8.5 - 3 * s, 0.5 + s, 0});
      continue;
    }
    BitWriter w;
    e.Write(w);
    BitReader in(w.bytes().data(), w.bytes().size());
    try {
      prc::ReadCompressedTess(in, kVersion);
      ADD_FAILURE() << "a planar face 100 units out of flat was accepted";
    } catch (const prc::CompressedTessInconsistent& error) {
      EXPECT_NE(std::string(error.what()).find("out of flat"), std::string::npos) << error.what();
    }
  }
}

// A planar face's normal is read at its first corner, following that point's sharing protocol,
// so writers may give the face a normal the point already had from a neighbouring face when it
// is close enough, which can lie degrees off the face's plane. Such a face is measured across
// the normal of its own largest triangle; a normal stored for the face itself stays the measure.
// The seed (face 0, curved) lies in z = 0 with corner normals 30 degrees off Z or along it;
// triangle 1 (face 1, planar) continues it in z = 0 and takes its normal from its first corner.
TEST(CompressedWalk, PlanarFaceWithAReusedNormalIsMeasuredAcrossItsOwnPlane) {
  constexpr uint16_t kTilted = 682, kAlongZ = 1023;  // 60 and 90 degrees over the seed's plane
  struct Case {
    const char* name;
    std::vector<uint8_t> normalBits;
    std::vector<uint16_t> angles;
    bool decodes;
  } cases[] = {
      {"the corner's only normal", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, kTilted, 0, kTilted, 0, kTilted}, true},
      {"one of the corner's normals, by index", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0},
       {0, kTilted, 0, kTilted, 0, kTilted}, true},
      {"a normal stored for the face", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
       {0, kAlongZ, 0, kAlongZ, 0, kAlongZ, 0, kTilted}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entity e;
    e.origin[0] = 8;
    e.tolerance = 1;
    e.points = {0, 0, 0, 200, 0, 0, 0, 100, 0,  // seed (8,0,0), (208,0,0), (108,100,0)
                0, 100, 0};
    e.recalculate = false;
    e.planar = {0, 1};
    e.edgeStatus = {1, 0};
    e.faces = {0, 1};
    e.isReference = {0, 0, 0, 0};
    e.normalBits = c.normalBits;
    e.angles = c.angles;
    std::string why;
    const std::optional<CompressedTessMesh> mesh = DecodeOrRefuse(e, &why);
    EXPECT_EQ(mesh.has_value(), c.decodes) << (mesh ? std::string("accepted a face out of flat across the normal stored for it") : why);
    if (mesh) {
      ASSERT_EQ(mesh->coords.size(), 12u);
      EXPECT_EQ(mesh->coords[11], 0) << "triangle 1's new point lies in the seed's plane";
    } else {
      EXPECT_NE(std::string(why).find("out of flat"), std::string::npos) << why;
    }
  }
}

// Entities whose arrays disagree with the walk: refused, never half-decoded.
struct BrokenCase {
  const char* name;
  Entity (*make)();
  const char* reason;  // part of the error text
  bool readWhole;      // the entity's fields were read: the stream stands at the next entity
};

Entity Grown() {
  Entity e = Seed();
  e.reversed = {0, 1};
  e.edgeStatus = {1, 0};
  e.faces = {0, 0};
  e.isReference = {0, 0, 0, 0};
  e.points.insert(e.points.end(), {2, -4, 2});
  return e;
}

const BrokenCase kBroken[] = {
    {"point triple left over", [] { Entity e = Grown(); e.points.insert(e.points.end(), {1, 1, 1}); return e; }, "points left over", true},
    {"point triples exhausted", [] { Entity e = Grown(); e.points.resize(9); return e; }, "points exhausted", true},
    {"point array not in triples", [] { Entity e = Grown(); e.points.push_back(1); return e; }, "multiple of 3", false},
    {"reference flag left over", [] { Entity e = Grown(); e.isReference.push_back(0); return e; }, "reference flags left over", true},
    {"reference flags exhausted", [] { Entity e = Grown(); e.isReference.pop_back(); return e; }, "reference flags exhausted", true},
    {"first triangle flagged as known points", [] {
       Entity e = Seed();
       e.isReference = {1, 0, 0};
       e.references = {0};
       return e;
     }, "first triangle", true},
    {"reference beyond the points created", [] {
       Entity e = Grown();
       e.isReference = {0, 0, 0, 1};
       e.references = {3};
       e.points.resize(9);
       return e;
     }, "beyond the points created", true},
    {"reference to an end of its own gate", [] {
       Entity e = Grown();
       e.isReference = {0, 0, 0, 1};
       e.references = {2};
       e.points.resize(9);
       return e;
     }, "end of its gate", true},
    {"reference left over", [] { Entity e = Grown(); e.references = {0}; return e; }, "references left over", true},
    {"edge status length neither T nor 3T", [] { Entity e = Grown(); e.edgeStatus = {1, 0, 0}; return e; }, "edge status array has", false},
    {"edge status above 3", [] { Entity e = Grown(); e.edgeStatus = {5, 0}; return e; }, "edge status above 3", false},
    {"restart repeating a corner", [] {
       Entity e = Seed();
       e.edgeStatus = {0, 0};
       e.faces = {0, 0};
       e.reversed = {1, 0};
       e.isReference = {0, 0, 0, 1, 1, 1};
       e.references = {2, 2, 0};
       return e;
     }, "repeated corner", true},
    {"normal bit left over", [] {
       Entity e = Seed();
       e.recalculate = false;
       e.planar = {1};
       e.normalBits = {0, 0, 0, 0, 1};
       e.angles = {0, 1023};
       return e;
     }, "normal bits left over", true},
    {"normal angles exhausted", [] {
       Entity e = Seed();
       e.recalculate = false;
       e.planar = {0};
       e.normalBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
       e.angles = {0, 1023, 0, 1023};
       return e;
     }, "angles exhausted", true},
};

// A walk that fails after every field was read says so, and leaves the stream at the next
// entity; a malformed field is a plain ParseError.
TEST(CompressedWalk, EntitiesNotConsumedExactlyAreRefused) {
  for (const BrokenCase& c : kBroken) {
    BitWriter w;
    c.make().Write(w);
    w.UnsignedInteger(kSentinel);
    BitReader in(w.bytes().data(), w.bytes().size());
    try {
      prc::ReadCompressedTess(in, kVersion);
      ADD_FAILURE() << "accepted: " << c.name;
    } catch (const prc::CompressedTessInconsistent& e) {
      EXPECT_TRUE(c.readWhole) << c.name << ": a malformed field reported as an inconsistent walk";
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.name << ": refused for another reason: " << e.what();
      EXPECT_EQ(in.ReadUnsignedInteger(), kSentinel) << c.name << ": the stream is not at the next entity";
    } catch (const ParseError& e) {
      EXPECT_FALSE(c.readWhole) << c.name << ": refused as malformed: " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.name << ": refused for another reason: " << e.what();
    }
  }
}

// Every truncation of a valid entity is refused, whatever field it cuts.
TEST(CompressedWalk, TruncatedEntityIsRefusedAtEveryLength) {
  BitWriter w;
  SharedNormals(false).Write(w);
  const std::vector<uint8_t>& bytes = w.bytes();
  for (size_t size = 0; size < bytes.size(); ++size) {
    BitReader in(bytes.data(), size);
    EXPECT_THROW(prc::ReadCompressedTess(in, kVersion), ParseError) << "accepted " << size << " bytes";
  }
  BitReader whole(bytes.data(), bytes.size());
  EXPECT_NO_THROW(prc::ReadCompressedTess(whole, kVersion));
}

}  // namespace
