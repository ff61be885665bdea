// The decoder of compressed bodies on hand-made bit streams: the layout rules that real files
// only exercise in bulk (reference caches and their partitions, CompressedPoint widths, the
// delta-coded control net, knot spans, face order bits), and what malformed input gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "body_writer.h"
#include "brep_compressed.h"
#include "record_geometry.h"

namespace {

using bodytest::BodyWriter;
using namespace prc::brep;

constexpr uint32_t kSentinel = 77;  // an UnsignedInteger written after the body

struct Decoded {
  Context context;
  Body body;
  CompressedBodyReport report;
  uint32_t next = 0;  // what follows the body
};

// Decodes a 156 body and reads the sentinel after it.
Decoded Decode(BodyWriter& w, uint32_t type = kTopoBrepDataCompressed) {
  w.Bits().UnsignedInteger(kSentinel);
  const std::vector<uint8_t> bytes = w.Bytes();
  prc::BitReader in(bytes.data(), bytes.size());
  Decoded d;
  d.report = ReadCompressedBody(in, type, d.context, d.body);
  d.next = in.ReadUnsignedInteger();
  return d;
}

// The reason a body is refused, or "" when it is read.
std::string Refusal(BodyWriter& w) {
  try {
    Decode(w);
  } catch (const UndecodableBody& e) {
    return e.what();
  }
  return "";
}

std::vector<const Face*> Faces(const Body& body) {
  std::vector<const Face*> faces;
  for (const Connex* c : body.connexes) {
    for (const Shell* s : c->shells) {
      for (const Shell::Use& u : s->faces) faces.push_back(u.face);
    }
  }
  return faces;
}

const double* Start(const CoEdge* c) { return (c->sameSenseAsEdge ? c->edge->start : c->edge->end)->point; }

void ExpectPoint(const double* p, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(p[0], x, tol);
  EXPECT_NEAR(p[1], y, tol);
  EXPECT_NEAR(p[2], z, tol);
}

// An IsoPlane face in z = 0: c1 A→B, c2 B→C, c3 and c4 implicit, D stored; four new vertices,
// two new curves (its caches then hold 4 vertices and 4 curves).
void IsoSquare(BodyWriter& w, bool surfaceWithShell, bool loopBit) {
  w.FaceType(bodytest::kIsoPlane);
  w.PlaneNormal(0, 0, true);
  w.Boolean(surfaceWithShell);
  w.Boolean(loopBit);
  w.NewLine(0, 0, 0, 100, 0, 0);  // c1: A (vertex 0), B (vertex 1)
  w.Boolean(true);                // c2: B (reference) → C (vertex 2)
  w.CurveType(bodytest::kLine);
  w.VertexRef(1);
  w.NewVertex(100, 100, 0);
  w.Boolean(true);  // c3 new
  w.Boolean(true);  // c4 new
  w.NewVertex(0, 100, 0);  // D (vertex 3)
}

TEST(CompressedBodyStreams, EmptyBodyEndsWhereTheNextOneBegins) {
  BodyWriter w;
  w.Header(0, 0);
  w.Boolean(false);  // not a single shell
  w.NU(0);           // no connex
  const Decoded d = Decode(w);
  EXPECT_TRUE(d.body.connexes.empty());
  EXPECT_EQ(d.report.faces, 0u);
  EXPECT_EQ(d.body.type, kTopoBrepDataCompressed);
  EXPECT_EQ(d.next, kSentinel);
}

// CompressedPoint: width 0 is the origin, up to 30 steps of tolerance/100, beyond that Doubles.
TEST(CompressedBodyStreams, CompressedPointWidthsAndAnalyticLoop) {
  BodyWriter w;
  w.Header(0, 0);
  w.SingleShell(1);
  w.FaceType(bodytest::kAnaPlane);
  w.PlaneNormal(0, 0, true);
  w.Boolean(true);  // surface normal out of the material
  w.Boolean(true);  // trimmed
  w.Boolean(true);  // loop orientation
  w.LoopNewCurve(bodytest::kLine);  // origin → (300, 0, 0)
  w.Boolean(true);
  w.PointZero();
  w.Boolean(true);
  w.PointSteps(300, 0, 0, 30);
  w.LoopNewCurve(bodytest::kLine);  // → (0.5, 400.25, 0)
  w.VertexRef(1);
  w.Boolean(true);
  w.PointDoubles(0.5, 400.25, 0);
  w.LoopNewCurve(bodytest::kLine);  // back to the origin
  w.VertexRef(2);
  w.VertexRef(0);
  w.LoopControl(bodytest::kEndLoop);
  w.FaceOrder({false});
  w.BaseTopologies(1);
  const Decoded d = Decode(w);
  ASSERT_EQ(d.next, kSentinel);
  const std::vector<const Face*> faces = Faces(d.body);
  ASSERT_EQ(faces.size(), 1u);
  ASSERT_EQ(faces[0]->loops.size(), 1u);
  const Loop& loop = *faces[0]->loops[0];
  ASSERT_EQ(loop.coEdges.size(), 3u);
  ExpectPoint(Start(loop.coEdges[0]), 0, 0, 0);
  ExpectPoint(Start(loop.coEdges[1]), 300, 0, 0);
  ExpectPoint(Start(loop.coEdges[2]), 0.5, 400.25, 0);
  EXPECT_EQ(loop.coEdges[0]->edge->end, loop.coEdges[1]->edge->start);  // one vertex, shared
  EXPECT_EQ(faces[0]->surface->type, kSurfacePlane);
  EXPECT_DOUBLE_EQ(faces[0]->surface->transform.z[2], 1);
  EXPECT_EQ(d.context.vertices.size(), 3u);
}

// Two faces of one shell: an iso face (stream first) and an analytic face that reuses one of
// the iso face's implicit sides and vertices; the order bits put the analytic face first.
// References below the iso counts go to the iso partition, the others to the analytic one.
TEST(CompressedBodyStreams, ReferenceCachesPartitionsAndFaceOrder) {
  BodyWriter w;
  w.Header(4, 4);
  w.SingleShell(2);
  IsoSquare(w, false, false);
  // Analytic triangle D, C, E on the far side of the iso face's side c3 (C→D, curve 2).
  w.FaceType(bodytest::kAnaPlane);
  w.PlaneNormal(0, 0, true);
  w.Boolean(true);
  w.Boolean(true);
  w.Boolean(true);
  w.CurveRef(2);                    // c3 of the iso face, run D → C here
  w.LoopNewCurve(bodytest::kLine);  // C → E: E is analytic vertex 0, index 4
  w.VertexRef(2);
  w.NewVertex(50, 200, 0);
  w.LoopNewCurve(bodytest::kLine);  // E → D
  w.VertexRef(4);
  w.VertexRef(3);
  w.LoopControl(bodytest::kEndLoop);
  w.FaceOrder({false, true});
  w.BaseTopologies(2);
  const Decoded d = Decode(w);
  ASSERT_EQ(d.next, kSentinel);
  const std::vector<const Face*> faces = Faces(d.body);
  ASSERT_EQ(faces.size(), 2u);
  const Face& ana = *faces[0];
  const Face& iso = *faces[1];
  ASSERT_EQ(ana.loops.size(), 1u);
  ASSERT_EQ(iso.loops.size(), 1u);
  ASSERT_EQ(ana.loops[0]->coEdges.size(), 3u);
  ASSERT_EQ(iso.loops[0]->coEdges.size(), 4u);
  // The iso face's loop: A, B, C, D; its sides c3 and c4 are built from the corners.
  const Loop& square = *iso.loops[0];
  ExpectPoint(Start(square.coEdges[0]), 0, 0, 0);
  ExpectPoint(Start(square.coEdges[1]), 100, 0, 0);
  ExpectPoint(Start(square.coEdges[2]), 100, 100, 0);
  ExpectPoint(Start(square.coEdges[3]), 0, 100, 0);
  // The shared side is one edge, run C→D by the iso face and D→C by the analytic one.
  const CoEdge* shared = ana.loops[0]->coEdges[0];
  EXPECT_EQ(shared->edge, square.coEdges[2]->edge);
  EXPECT_EQ(square.coEdges[2]->sameSenseAsEdge, !shared->sameSenseAsEdge);
  ExpectPoint(Start(shared), 0, 100, 0);
  ExpectPoint(Start(ana.loops[0]->coEdges[1]), 100, 100, 0);
  ExpectPoint(Start(ana.loops[0]->coEdges[2]), 50, 200, 0);
  // Orientation bits as stored: the iso face's surface normal into the material, loop against.
  const Shell& shell = *d.body.connexes[0]->shells[0];
  EXPECT_EQ(shell.faces[0].orientation, 1);
  EXPECT_EQ(shell.faces[1].orientation, 0);
  EXPECT_FALSE(square.sameSenseAsSurface);
  EXPECT_TRUE(ana.loops[0]->sameSenseAsSurface);
}

// The control net: first point exact, first row and column as differences, then interior
// points of each type (0 the parallelogram, 1 along the normal, 2 in the tangent plane, 3 in
// world axes), all in steps of tolerance/5 = 20; knots given as spans; weights as steps of
// their quantum.
TEST(CompressedBodyStreams, DeltaCodedControlNetKnotSpansAndWeights) {
  BodyWriter w;
  w.Header(0, 0);
  w.SingleShell(1);
  w.FaceType(bodytest::kAnaNurbs);
  w.Boolean(true);   // surface with shell
  w.Boolean(false);  // untrimmed
  w.U(2, 5);         // degree u
  w.U(2, 5);         // degree v
  w.U(3, 16);        // distinct knots in u: multiplicities 3, 1, 3 (2 bits each)
  w.Boolean(false);
  w.U(3, 2);
  w.Boolean(false);
  w.U(1, 2);
  w.Boolean(false);
  w.U(3, 2);
  w.U(2, 16);        // in v: 3, 3 ("same as before" for the second)
  w.Boolean(false);
  w.U(3, 2);
  w.Boolean(true);
  w.Boolean(false);  // closed u
  w.Boolean(false);  // closed v
  w.U(5, 20);        // first row and column: 6-bit values
  w.U(5, 20);        // interior: 6-bit values
  // 4 × 3 net
  w.Double(0);
  w.Double(0);
  w.Double(0);
  for (int j = 1; j < 3; ++j) {  // P[0][j] = (0, 20 j, 0)
    w.I(0, 6);
    w.I(1, 6);
    w.I(0, 6);
  }
  for (int i = 1; i < 4; ++i) {  // P[i][0] = (20 i, 0, 0)
    w.I(1, 6);
    w.I(0, 6);
    w.I(0, 6);
  }
  // Row 1: P11 type 0, P12 type 1 (z = 3 → +60 along the normal +z)
  w.U(0, 2);
  w.U(1, 2);
  w.I(3, 6);
  // Row 2: P21 type 2 (x = 1, y = -2 in the frame +x, +y), P22 type 3 (1, 2, 3)
  w.U(2, 2);
  w.I(1, 6);
  w.I(-2, 6);
  w.U(3, 2);
  w.I(1, 6);
  w.I(2, 6);
  w.I(3, 6);
  // Row 3: both parallelograms
  w.U(0, 2);
  w.U(0, 2);
  // Knots in u: explicit, one span of 0.25 stored in 3 bits (quantum 2^-2); v uniform.
  w.Boolean(false);
  w.Boolean(true);
  w.U(3, 6);
  w.I(1, 4);
  w.Boolean(true);
  // Weights: quantum 0.5, values 2 or 1.
  w.Boolean(true);
  w.U(3, 6);
  w.Double(0.5);
  for (int k = 0; k < 12; ++k) w.I(k % 2 == 0 ? 2 : 1, 4);
  w.FaceOrder({false});
  w.BaseTopologies(1);
  const Decoded d = Decode(w);
  ASSERT_EQ(d.next, kSentinel);
  const std::vector<const Face*> faces = Faces(d.body);
  ASSERT_EQ(faces.size(), 1u);
  const Surface& s = *faces[0]->surface;
  EXPECT_TRUE(faces[0]->loops.empty());
  ASSERT_EQ(s.type, kSurfaceNurbs);
  ASSERT_EQ(s.countU, 4u);
  ASSERT_EQ(s.countV, 3u);
  EXPECT_EQ(s.knotsU, (std::vector<double>{0, 0, 0, 0.25, 1, 1, 1}));
  EXPECT_EQ(s.knotsV, (std::vector<double>{0, 0, 0, 1, 1, 1}));
  ASSERT_TRUE(s.rational);
  const double net[12][3] = {
      {0, 0, 0},   {0, 20, 0},   {0, 40, 0},      // first row
      {20, 0, 0},  {20, 20, 0},  {20, 40, 60},    // P11 the parallelogram, P12 60 along +z
      {40, 0, 0},  {60, -20, 0}, {80, 40, 120},   // P21 (1, -2) in the frame (+x, +y), P22 + (20, 40, 60)
      {60, 0, 0},  {80, -20, 0}, {100, 40, 120},  // parallelograms
  };
  for (int k = 0; k < 12; ++k) {
    const double weight = k % 2 == 0 ? 1.0 : 0.5;
    EXPECT_DOUBLE_EQ(s.controlPoints[4 * k + 3], weight) << k;
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(s.controlPoints[4 * k + a], net[k][a] * weight, 1e-9) << k << "," << a;
  }
}

// A Hermite curve: interior points chained by differences of tolerance/2, unit directions at
// every point; each piece is the cubic with the piece's chord as tangent length.
TEST(CompressedBodyStreams, HermiteCurveBecomesCubicPieces) {
  BodyWriter w;
  w.Header(0, 0);
  w.SingleShell(1);
  w.FaceType(bodytest::kAnaPlane);
  w.PlaneNormal(0, 0, true);
  w.Boolean(true);
  w.Boolean(true);
  w.Boolean(true);
  w.LoopNewCurve(bodytest::kHermite);  // (0,0,0) → (200,0,0) through (100,100,0)
  w.NewVertex(0, 0, 0);
  w.NewVertex(200, 0, 0);
  w.U(2, 4);  // point count in 2 bits
  w.U(3, 2);
  w.U(4, 6);  // interior difference (2, 2, 0) × 50
  w.I(2, 4);
  w.I(2, 4);
  w.I(0, 4);
  w.U(3, 6);  // directions (1,1,0), (1,0,0), (1,-1,0)
  for (int t : {1, 1, 0, 1, 0, 0, 1, -1, 0}) w.I(t, 3);
  w.LoopNewCurve(bodytest::kLine);  // and back
  w.VertexRef(1);
  w.VertexRef(0);
  w.LoopControl(bodytest::kEndLoop);
  w.FaceOrder({false});
  w.BaseTopologies(1);
  const Decoded d = Decode(w);
  ASSERT_EQ(d.next, kSentinel);
  const std::vector<const Face*> faces = Faces(d.body);
  ASSERT_EQ(faces.size(), 1u);
  const Curve* c = faces[0]->loops[0]->coEdges[0]->edge->curve;
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->type, kCurveNurbs);
  EXPECT_EQ(c->degree, 3u);
  EXPECT_EQ(c->knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}));
  ASSERT_EQ(c->controlPoints.size(), 7u * 3);
  const double chord = 100 * std::sqrt(2.0) / 3;  // a third of each piece's chord
  const double h = chord / std::sqrt(2.0);
  const double poles[7][3] = {{0, 0, 0},     {h, h, 0},         {100 - chord, 100, 0}, {100, 100, 0},
                              {100 + chord, 100, 0}, {200 - h, h, 0}, {200, 0, 0}};
  for (int k = 0; k < 7; ++k) {
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(c->controlPoints[3 * k + a], poles[k][a], 1e-9) << k;
  }
}

// A Hermite edge on a face of a quarter cylinder (radius R about z; an analytic cylinder, or
// the same as a rational NURBS surface), from (R,0,0) to (0,R,0) with one interior point as a
// difference of tolerance/2 = 50 from the start, closed by a line up, a quarter arc back and a
// line down. An interior point that sags inside the arc by a few tolerances is moved onto the
// surface, and the rebuilt pieces follow it; one that sags more than ten tolerances stays
// where it is stored.
TEST(CompressedBodyStreams, HermitePointsOffTheirFaceMoveOntoIt) {
  struct Case {
    bool nurbs;
    int radius, dx, dy;  // the interior point: start + 50 · (dx, dy, 0)
    bool moves;
  };
  const Case cases[] = {
      {false, 1000, -10, 10, true},   // (500, 500): 2.9 tolerances inside
      {false, 1000, -6, 14, true},    // (700, 700): on the arc within its rounding
      {false, 5000, -50, 50, false},  // (2500, 2500): 14.6 tolerances inside
      {true, 1000, -10, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.nurbs ? "NURBS" : "cylinder") + ", radius " + std::to_string(c.radius) +
                 ", difference (" + std::to_string(c.dx) + ", " + std::to_string(c.dy) + ")");
    const int r = c.radius;
    BodyWriter w;
    w.Header(0, 0);
    w.SingleShell(1);
    w.FaceType(c.nurbs ? bodytest::kAnaNurbs : bodytest::kAnaCylinder);
    w.Boolean(true);  // surface with shell
    w.Boolean(true);  // trimmed
    w.Boolean(true);  // loop orientation
    w.LoopNewCurve(bodytest::kHermite);  // A (r,0,0) → B (0,r,0)
    w.NewVertex(r, 0, 0);
    w.NewVertex(0, r, 0);
    w.U(2, 4);  // point count in 2 bits
    w.U(3, 2);
    w.U(8, 6);  // the interior difference
    w.I(c.dx, 8);
    w.I(c.dy, 8);
    w.I(0, 8);
    w.U(3, 6);  // directions (0,1,0), (-1,1,0), (-1,0,0)
    for (int t : {0, 1, 0, -1, 1, 0, -1, 0, 0}) w.I(t, 3);
    w.LoopNewCurve(bodytest::kLine);  // B → C (0,r,1000)
    w.VertexRef(1);
    w.NewVertex(0, r, 1000);
    w.LoopNewCurve(bodytest::kCircle);  // C → D (r,0,1000), the shorter way about (0,0,1000)
    w.Boolean(false);
    w.VertexRef(2);
    w.NewVertex(r, 0, 1000);
    w.PointSteps(0, 0, 1000);
    w.Boolean(false);
    w.LoopNewCurve(bodytest::kLine);  // D → A
    w.VertexRef(3);
    w.VertexRef(0);
    w.LoopControl(bodytest::kEndLoop);
    if (c.nurbs) {
      // Degree 2 across (the arc), 1 along z; a 3 × 2 net in steps of tolerance/5 = 20.
      w.U(2, 5);
      w.U(1, 5);
      w.U(2, 16);  // u: multiplicities 3, 3
      w.Boolean(false);
      w.U(3, 2);
      w.Boolean(true);
      w.U(2, 16);  // v: 2, 2
      w.Boolean(false);
      w.U(2, 2);
      w.Boolean(true);
      w.Boolean(false);  // closed u
      w.Boolean(false);  // closed v
      w.U(7, 20);        // first row and column: 8-bit values
      w.U(0, 20);        // interior: parallelograms
      w.Double(r);
      w.Double(0);
      w.Double(0);
      for (int v : {0, 0, 50}) w.I(v, 8);           // P01 = (r, 0, 1000)
      for (int v : {0, r / 20, 0}) w.I(v, 8);       // P10 = (r, r, 0)
      for (int v : {-r / 20, 0, 0}) w.I(v, 8);      // P20 = (0, r, 0)
      w.U(0, 2);
      w.U(0, 2);
      w.Boolean(true);  // uniform knots
      w.Boolean(true);
      w.Boolean(true);  // rational: weights as Doubles
      w.U(31, 6);
      for (double weight : {1.0, 1.0, std::sqrt(0.5), std::sqrt(0.5), 1.0, 1.0}) w.Double(weight);
    } else {
      w.PointZero();            // axis point
      w.PointSteps(0, 0, 100);  // axis direction
    }
    w.FaceOrder({false});
    w.BaseTopologies(1);
    const Decoded d = Decode(w);
    ASSERT_EQ(d.next, kSentinel);
    const std::vector<const Face*> faces = Faces(d.body);
    ASSERT_EQ(faces.size(), 1u) << (d.body.leftOut.empty() ? "" : d.body.leftOut[0].reason);
    ASSERT_EQ(faces[0]->surface->type, c.nurbs ? kSurfaceNurbs : kSurfaceCylinder);
    const Curve* hermite = faces[0]->loops.at(0)->coEdges.at(0)->edge->curve;
    ASSERT_NE(hermite, nullptr);
    ASSERT_EQ(hermite->type, kCurveNurbs);
    // Distance from the quarter cylinder, which both surfaces are.
    auto off = [&](const recordgeom::Point& p) { return std::fabs(std::hypot(p[0], p[1]) - r); };
    const recordgeom::Point middle = recordgeom::CurvePoint(*hermite, 1);
    if (c.moves) {
      EXPECT_LE(off(middle), 1) << "the interior point lies on the surface";
      for (int k = 0; k <= 32; ++k) {
        EXPECT_LE(off(recordgeom::CurvePoint(*hermite, k / 16.0)), 5) << "the pieces follow the surface at " << k / 16.0;
      }
    } else {
      ExpectPoint(middle.data(), r + 50 * c.dx, 50 * c.dy, 0, 1e-9);
    }
  }
}

// A body of one iso face of the given kind over the quarter arc c1 (100,0,0) → (0,100,0)
// about the origin: c2 (a new curve from B) as writeC2 writes it after its curve bit, the
// implicit c3 and c4, and the stored fourth corner D. A torus's c1 is its major arc.
void IsoQuarter(BodyWriter& w, uint32_t kind, const std::function<void()>& writeC2, std::array<int, 3> corner) {
  w.Header(4, 4);
  w.SingleShell(1);
  w.FaceType(kind);
  if (kind == bodytest::kIsoTorus) w.Boolean(true);  // c1 is the major arc
  w.Boolean(true);  // surface with shell
  w.Boolean(true);  // loop
  w.Boolean(true);  // c1
  w.CurveType(bodytest::kCircle);
  w.Boolean(false);  // general arc
  w.NewVertex(100, 0, 0);
  w.NewVertex(0, 100, 0);
  w.PointZero();
  w.Boolean(false);  // the shorter arc
  w.Boolean(true);   // c2
  writeC2();
  w.Boolean(true);  // c3 and c4 implicit
  w.Boolean(true);
  w.NewVertex(corner[0], corner[1], corner[2]);
  w.FaceOrder({true});
  w.BaseTopologies(1);
}

// An iso cylinder quarter: c1 a quarter arc about z (general arc: centre and the shorter
// way), c2 a straight side along z; the opposite arc and the closing side follow. The opposite
// arc runs from C to the stored D, also where D stands a little off the quarter (some writers'
// near-cylinders twist by a few hundredths of a radian): an arc of c1's angle would overshoot
// or stop short of it, and the face's loop would not close.
TEST(CompressedBodyStreams, IsoCylinderSidesAndSurface) {
  for (const int dy : {0, 3, -3}) {
    SCOPED_TRACE("D = (100, " + std::to_string(dy) + ", 50)");
    BodyWriter w;
    IsoQuarter(w, bodytest::kIsoCylinder, [&] {
      w.CurveType(bodytest::kLine);  // c2: (0,100,0) → (0,100,50)
      w.VertexRef(1);
      w.NewVertex(0, 100, 50);
    }, {100, dy, 50});
    const Decoded d = Decode(w);
    ASSERT_EQ(d.next, kSentinel);
    const std::vector<const Face*> faces = Faces(d.body);
    ASSERT_EQ(faces.size(), 1u) << (d.body.leftOut.empty() ? "" : d.body.leftOut[0].reason);
    const Surface& s = *faces[0]->surface;
    ASSERT_EQ(s.type, kSurfaceCylinder);
    EXPECT_NEAR(s.radius, 100, 1e-12);
    ExpectPoint(s.transform.origin, 0, 0, 0);
    ExpectPoint(s.transform.z, 0, 0, 1);
    ExpectPoint(s.transform.x, 1, 0, 0);  // the face spans angles 0 to π/2
    const Loop& loop = *faces[0]->loops[0];
    ASSERT_EQ(loop.coEdges.size(), 4u);
    const Curve* opposite = loop.coEdges[2]->edge->curve;
    ASSERT_NE(opposite, nullptr);
    ASSERT_EQ(opposite->type, kCurveCircle);
    EXPECT_NEAR(opposite->radius, 100, 1e-12);
    ExpectPoint(opposite->transform.origin, 0, 0, 50);
    ExpectPoint(opposite->transform.z, 0, 0, -1);  // run back, from C to D
    const double toD = std::acos(-1.0) / 2 - std::atan2(dy, 100);
    EXPECT_NEAR(opposite->tMax, toD, 1e-12);
    // The arc's end: its start (C, on local X) turned by tMax about local Z.
    const double* x = opposite->transform.x;
    const double* y = opposite->transform.y;
    const double c = std::cos(opposite->tMax) * 100, sn = std::sin(opposite->tMax) * 100;
    ExpectPoint(Start(loop.coEdges[3]), 100, dy, 50);
    EXPECT_NEAR(std::hypot(c * x[0] + sn * y[0] - 100, c * x[1] + sn * y[1] - dy), 0, 0.05) << "the arc ends at D";
    EXPECT_EQ(loop.coEdges[3]->edge->curve->type, kCurveLine);
  }
}

// An iso torus quarter: c1 the parallel of radius 100 about z at z = 0, c2 a quarter meridian
// up to the outer equator of the tube (radius 10 about the circle of radius 100 at z = 10);
// the opposite parallel and meridian follow, the latter from the stored corner D. Where D
// stands off the plane of the meridian turned by the parallel's angle (some writers' corners
// do, by up to half a radius on small tori), that arc's plane is tilted to take D in: its
// frame stays orthonormal, the arc starts at D and ends at A, and the face is meshed.
TEST(CompressedBodyStreams, IsoTorusWithACornerOffItsMeridianPlane) {
  for (const int dy : {0, 3}) {
    SCOPED_TRACE("D = (110, " + std::to_string(dy) + ", 10)");
    BodyWriter w;
    IsoQuarter(w, bodytest::kIsoTorus, [&] {
      w.CurveType(bodytest::kCircle);  // c2: (0,100,0) → (0,110,10) about (0,100,10)
      w.Boolean(false);
      w.VertexRef(1);
      w.NewVertex(0, 110, 10);
      w.PointSteps(0, 100, 10);
      w.Boolean(false);
    }, {110, dy, 10});
    const Decoded d = Decode(w);
    ASSERT_EQ(d.next, kSentinel);
    const std::vector<const Face*> faces = Faces(d.body);
    ASSERT_EQ(faces.size(), 1u) << (d.body.leftOut.empty() ? "" : d.body.leftOut[0].reason);
    ASSERT_EQ(faces[0]->surface->type, kSurfaceTorus);
    const Loop& loop = *faces[0]->loops[0];
    ASSERT_EQ(loop.coEdges.size(), 4u);
    const Curve* meridian = loop.coEdges[3]->edge->curve;
    ASSERT_NE(meridian, nullptr);
    ASSERT_EQ(meridian->type, kCurveCircle);
    const Transform& t = meridian->transform;
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    EXPECT_NEAR(dot(t.x, t.x), 1, 1e-12);
    EXPECT_NEAR(dot(t.y, t.y), 1, 1e-12);
    EXPECT_NEAR(dot(t.z, t.z), 1, 1e-12);
    EXPECT_NEAR(dot(t.x, t.y), 0, 1e-12);
    EXPECT_NEAR(dot(t.x, t.z), 0, 1e-12);
    const double r = meridian->radius;
    ExpectPoint(Start(loop.coEdges[3]), 110, dy, 10);
    auto on = [&](double angle, int axis) {
      return t.origin[axis] + r * (std::cos(angle) * t.x[axis] + std::sin(angle) * t.y[axis]);
    };
    EXPECT_NEAR(std::hypot(on(0, 0) - 110, on(0, 1) - dy, on(0, 2) - 10), 0, 1e-9) << "the arc starts at D";
    const double e = meridian->tMax;
    EXPECT_LT(std::hypot(on(e, 0) - 100, on(e, 1), on(e, 2)), 0.05 * r) << "the arc ends at A";
    if (!CanTessellate()) continue;
    const BodyMesh mesh = TessellateBody(d.context, d.body);
    ASSERT_TRUE(mesh.failures.empty()) << mesh.failures[0].reason;
    EXPECT_EQ(mesh.facesMeshed, 1u);
  }
}

// Analytic faces bounded by one full circle: the trailing fields give each surface's frame,
// the loop its size where the file stores none (cylinder and sphere radius, cone angle); a
// torus's axes have its radii as their lengths.
TEST(CompressedBodyStreams, AnalyticSurfacesFromTheirFieldsAndLoops) {
  struct Case {
    const char* name;
    uint32_t kind;
    int circleZ, circleRadius;  // the loop: a full circle about the z axis
    std::function<void(BodyWriter&)> trailing;
    std::function<void(const Surface&)> check;
  };
  const Case cases[] = {
      {"cylinder", bodytest::kAnaCylinder, 0, 100,
       [](BodyWriter& w) {
         w.PointZero();
         w.PointSteps(0, 0, 100);  // direction, normalised
       },
       [](const Surface& s) {
         EXPECT_EQ(s.type, kSurfaceCylinder);
         EXPECT_NEAR(s.radius, 100, 1e-9);
         ExpectPoint(s.transform.z, 0, 0, 1);
       }},
      {"sphere", bodytest::kAnaSphere, 60, 80,
       [](BodyWriter& w) { w.PointZero(); },
       [](const Surface& s) {
         EXPECT_EQ(s.type, kSurfaceSphere);
         EXPECT_NEAR(s.radius, 100, 1e-9);
         ExpectPoint(s.transform.origin, 0, 0, 0);
       }},
      {"cone", bodytest::kAnaCone, 0, 50,
       [](BodyWriter& w) {
         w.PointZero();              // axis point
         w.PointSteps(0, 0, -100);   // apex
       },
       [](const Surface& s) {
         EXPECT_EQ(s.type, kSurfaceCone);
         EXPECT_NEAR(s.radius, 50, 1e-9);
         EXPECT_NEAR(s.semiAngle, std::atan(0.5), 1e-12);
         ExpectPoint(s.transform.origin, 0, 0, 0);
         ExpectPoint(s.transform.z, 0, 0, 1);
       }},
      {"torus", bodytest::kAnaTorus, 30, 100,
       [](BodyWriter& w) {
         w.PointZero();             // centre
         w.PointSteps(100, 0, 0);   // x axis: the major radius
         w.Double(0);               // y axis (three Doubles): the minor radius
         w.Double(30);
         w.Double(0);
       },
       [](const Surface& s) {
         EXPECT_EQ(s.type, kSurfaceTorus);
         EXPECT_NEAR(s.majorRadius, 100, 1e-12);
         EXPECT_NEAR(s.minorRadius, 30, 1e-12);
         ExpectPoint(s.transform.z, 0, 0, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyWriter w;
    w.Header(0, 0);
    w.SingleShell(1);
    w.FaceType(c.kind);
    w.Boolean(true);  // surface with shell
    w.Boolean(true);  // trimmed
    w.Boolean(true);  // loop orientation
    w.LoopNewCurve(bodytest::kCircle);
    w.Boolean(true);  // particular
    w.Boolean(true);  // full
    w.NewVertex(c.circleRadius, 0, c.circleZ);
    w.VertexRef(0);
    w.PointSteps(0, 0, c.circleZ);  // centre
    w.PointSteps(0, 0, 100);        // normal
    w.LoopControl(bodytest::kEndLoop);
    c.trailing(w);
    w.FaceOrder({false});
    w.BaseTopologies(1);
    const Decoded d = Decode(w);
    ASSERT_EQ(d.next, kSentinel);
    const std::vector<const Face*> faces = Faces(d.body);
    ASSERT_EQ(faces.size(), 1u) << (d.body.leftOut.empty() ? "" : d.body.leftOut[0].reason);
    c.check(*faces[0]->surface);
    const Curve* circle = faces[0]->loops.at(0)->coEdges.at(0)->edge->curve;
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->type, kCurveCircle);
    EXPECT_NEAR(circle->radius, c.circleRadius, 1e-12);
    EXPECT_NEAR(circle->tMax, 2 * std::acos(-1.0), 1e-12);
  }
}

// A band of a sphere (radius 100) all round between two circles at y = ±28: the sphere's poles
// lie away from the band (its axis along y), where an axis across the loop points' mean (which
// is nothing for a band all round) put them on the band; the band is then meshed as itself,
// not as the rest of the sphere.
TEST(CompressedBodyStreams, SpherePolesLieAwayFromTheFace) {
  BodyWriter w;
  w.Header(0, 0);
  w.SingleShell(1);
  w.FaceType(bodytest::kAnaSphere);
  w.Boolean(true);  // surface with shell
  w.Boolean(true);  // trimmed
  const int levels[2] = {28, -28};
  for (int i = 0; i < 2; ++i) {
    // Each circle counter-clockwise about the normal that points away from the band: the band
    // on the loop's left about the sphere's outward normal.
    w.Boolean(true);  // loop orientation
    w.LoopNewCurve(bodytest::kCircle);
    w.Boolean(true);  // particular
    w.Boolean(true);  // full
    w.NewVertex(96, levels[i], 0);
    w.VertexRef(static_cast<uint32_t>(i));
    w.PointSteps(0, levels[i], 0);                   // centre
    w.PointSteps(0, levels[i] > 0 ? -100 : 100, 0);  // normal
    w.LoopControl(i == 0 ? bodytest::kNewLoop : bodytest::kEndLoop);
  }
  w.PointZero();  // the sphere's centre
  w.FaceOrder({false});
  w.BaseTopologies(1);
  const Decoded d = Decode(w);
  ASSERT_EQ(d.next, kSentinel);
  const std::vector<const Face*> faces = Faces(d.body);
  ASSERT_EQ(faces.size(), 1u) << (d.body.leftOut.empty() ? "" : d.body.leftOut[0].reason);
  const Surface& sphere = *faces[0]->surface;
  ASSERT_EQ(sphere.type, kSurfaceSphere);
  EXPECT_NEAR(sphere.radius, 100, 1e-9);
  EXPECT_GT(std::fabs(sphere.transform.z[1]), 0.99) << "a pole on the band";
  if (!CanTessellate()) return;
  const BodyMesh mesh = TessellateBody(d.context, d.body);
  ASSERT_TRUE(mesh.failures.empty()) << mesh.failures[0].reason;
  double area = 0, farthest = 0;
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    const double* a = &mesh.points[3 * mesh.triangles[t]];
    const double* b = &mesh.points[3 * mesh.triangles[t + 1]];
    const double* c = &mesh.points[3 * mesh.triangles[t + 2]];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    area += std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]) / 2;
  }
  for (size_t i = 1; i < mesh.points.size(); i += 3) farthest = std::max(farthest, std::fabs(mesh.points[i]));
  const double band = 2 * std::acos(-1.0) * 100 * 56;  // a zone's area: 2πRh
  EXPECT_NEAR(area, band, 0.01 * band);
  EXPECT_LE(farthest, 28 + 1e-6) << "the mesh reaches beyond the band";
}

// An IsoNurbs face on the square (0,0)-(100,100): its senses say where its loop starts on the
// parameter square (first sense + 2 · second sense) and that it runs counter-clockwise; the
// sides of the square become the surface's boundary curves, a straight side a line.
TEST(CompressedBodyStreams, IsoNurbsSidesOnTheParameterSquare) {
  const double square[4][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};  // S00, S10, S11, S01
  for (int offset : {0, 1}) {
    SCOPED_TRACE(offset);
    BodyWriter w;
    w.Header(4, 4);
    w.SingleShell(1);
    w.FaceType(bodytest::kIsoNurbs);
    w.Boolean(true);            // surface with shell
    w.Boolean(true);            // loop
    w.Boolean(offset == 1);     // senses
    w.Boolean(false);
    w.Boolean(true);
    w.U(1, 5);  // bilinear: knots 0, 1 of multiplicity 2 in u and v
    w.U(1, 5);
    for (int d = 0; d < 2; ++d) {
      w.U(2, 16);
      w.Boolean(false);
      w.U(2, 2);
      w.Boolean(true);
    }
    w.Boolean(false);
    w.Boolean(false);
    w.U(7, 20);
    w.U(1, 20);
    w.Double(0);
    w.Double(0);
    w.Double(0);
    w.I(0, 8);  // P01 = (0, 100, 0): steps of 20
    w.I(5, 8);
    w.I(0, 8);
    w.I(5, 8);  // P10 = (100, 0, 0)
    w.I(0, 8);
    w.I(0, 8);
    w.U(0, 2);  // P11: the parallelogram
    w.Boolean(true);
    w.Boolean(true);
    w.Boolean(false);  // not rational
    // Sides: the square's side, a straight segment, the square's side, the square's side.
    for (int side = 0; side < 4; ++side) {
      w.Boolean(false);
      w.Boolean(side != 1);
      if (side == 1) w.Boolean(false);
    }
    // Corner k ends side k; written in the order 3, 0, 1, 2.
    for (int k : {3, 0, 1, 2}) {
      const double* c = square[(offset + k) % 4];
      w.NewVertex(static_cast<int>(c[0]), static_cast<int>(c[1]), 0);
    }
    w.FaceOrder({true});
    w.BaseTopologies(1);
    const Decoded d = Decode(w);
    ASSERT_EQ(d.next, kSentinel);
    const std::vector<const Face*> faces = Faces(d.body);
    ASSERT_EQ(faces.size(), 1u) << (d.body.leftOut.empty() ? "" : d.body.leftOut[0].reason);
    const Loop& loop = *faces[0]->loops.at(0);
    ASSERT_EQ(loop.coEdges.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      const double* corner = square[(offset + k + 3) % 4];  // side k starts at corner k - 1
      ExpectPoint(Start(loop.coEdges[static_cast<size_t>(k)]), corner[0], corner[1], 0);
      const Curve* curve = loop.coEdges[static_cast<size_t>(k)]->edge->curve;
      ASSERT_NE(curve, nullptr);
      EXPECT_EQ(curve->type, k == 1 ? kCurveLine : kCurveNurbs) << k;
    }
  }
}

// A single-wire body: its curve's ends are plain points.
TEST(CompressedBodyStreams, SingleWireBody) {
  BodyWriter w;
  w.Boolean(false);
  w.Bits().Character(0);
  w.Double(100);
  w.Boolean(true);
  w.CurveType(bodytest::kLine);
  w.PointSteps(1, 2, 3);
  w.PointSteps(4, 5, 6);
  const Decoded d = Decode(w, kTopoSingleWireBodyCompressed);
  ASSERT_EQ(d.next, kSentinel);
  ASSERT_NE(d.body.wire, nullptr);
  ExpectPoint(d.body.wire->start->point, 1, 2, 3);
  ExpectPoint(d.body.wire->end->point, 4, 5, 6);
}

// Malformed bodies end their context: the decoder refuses them with a reason, before
// allocating from a count the bits left cannot hold.
TEST(CompressedBodyStreams, MalformedBodiesAreRefused) {
  struct Case {
    const char* name;
    std::function<void(BodyWriter&)> write;
    const char* reason;
  };
  auto oneFace = [](BodyWriter& w) {
    w.Header(0, 0);
    w.SingleShell(1);
  };
  const Case cases[] = {
      {"invalid face kind 15", [&](BodyWriter& w) { oneFace(w); w.FaceType(bodytest::kInvalid); }, "invalid face kind 15"},
      {"loop code as a face", [&](BodyWriter& w) { oneFace(w); w.FaceType(bodytest::kEndLoop); }, "loop control code"},
      {"curve reference not read yet",
       [&](BodyWriter& w) {
         oneFace(w);
         w.FaceType(bodytest::kAnaPlane);
         w.PlaneNormal(0, 0, true);
         w.Boolean(true);
         w.Boolean(true);
         w.Boolean(true);
         w.CurveRef(3);
       },
       "reference to a curve not read yet"},
      {"ellipse curve code",
       [&](BodyWriter& w) {
         oneFace(w);
         w.FaceType(bodytest::kAnaPlane);
         w.PlaneNormal(0, 0, true);
         w.Boolean(true);
         w.Boolean(true);
         w.Boolean(true);
         w.Boolean(true);
         w.Boolean(true);
         w.U(3, 2);
         w.U(0, 2);
       },
       "ellipse"},
      {"face count beyond the bits",
       [&](BodyWriter& w) {
         w.Header(0, 0);
         w.SingleShell(1u << 30);
       },
       "face count beyond the bits left"},
      {"knot count beyond the bits",
       [&](BodyWriter& w) {
         oneFace(w);
         w.FaceType(bodytest::kAnaNurbs);
         w.Boolean(true);
         w.Boolean(false);
         w.U(3, 5);
         w.U(3, 5);
         w.U(65535, 16);
       },
       "NURBS knots beyond the bits left"},
      {"control net beyond the bits",
       [&](BodyWriter& w) {
         oneFace(w);
         w.FaceType(bodytest::kAnaNurbs);
         w.Boolean(true);
         w.Boolean(false);
         w.U(1, 5);
         w.U(1, 5);
         for (int d = 0; d < 2; ++d) {
           w.U(2, 16);
           w.Boolean(false);
           w.U(3, 2);  // multiplicity 3: 3 + 3 - 2 = 4 points
           w.Boolean(false);
           w.U(3, 2);
         }
         w.Boolean(false);
         w.Boolean(false);
         w.U(1000000, 20);
         w.U(1000000, 20);
       },
       "NURBS control net beyond the bits left"},
      {"Hermite points beyond the bits",
       [&](BodyWriter& w) {
         oneFace(w);
         w.FaceType(bodytest::kAnaPlane);
         w.PlaneNormal(0, 0, true);
         w.Boolean(true);
         w.Boolean(true);
         w.Boolean(true);
         w.LoopNewCurve(bodytest::kHermite);
         w.NewVertex(0, 0, 0);
         w.NewVertex(1, 0, 0);
         w.U(15, 4);
         w.U(30000, 15);
         w.U(30, 6);
       },
       "Hermite points beyond the bits left"},
      {"cut short", [&](BodyWriter& w) { w.Boolean(false); }, ""},
  };
  for (const Case& c : cases) {
    BodyWriter w;
    c.write(w);
    const std::string refusal = Refusal(w);
    EXPECT_FALSE(refusal.empty()) << c.name;
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.name << ": " << refusal;
  }
}

// A face whose shape the records cannot take is left out with its reason; the body reads on.
TEST(CompressedBodyStreams, FaceLeftOutKeepsTheBody) {
  BodyWriter w;
  w.Header(4, 4);
  w.SingleShell(2);
  IsoSquare(w, true, true);
  // An untrimmed analytic cylinder: its radius lives only in loops.
  w.FaceType(bodytest::kAnaCylinder);
  w.Boolean(true);
  w.Boolean(false);
  w.PointZero();
  w.PointSteps(0, 0, 100);
  w.FaceOrder({false, true});
  w.BaseTopologies(2);
  const Decoded d = Decode(w);
  ASSERT_EQ(d.next, kSentinel);
  EXPECT_EQ(d.report.faces, 2u);
  EXPECT_EQ(d.report.facesBuilt, 1u);
  ASSERT_EQ(d.body.leftOut.size(), 1u);
  EXPECT_EQ(d.body.leftOut[0].face, 0u);
  EXPECT_EQ(d.body.leftOut[0].surfaceType, kSurfaceCylinder);
  EXPECT_NE(d.body.leftOut[0].reason.find("untrimmed cylinder"), std::string::npos);
}

// Any damage to a valid body (cut short, bits flipped) is read or refused, never more.
TEST(CompressedBodyStreams, DamagedBodiesAreReadOrRefused) {
  BodyWriter w;
  w.Header(4, 4);
  w.SingleShell(2);
  IsoSquare(w, true, true);
  w.FaceType(bodytest::kAnaPlane);
  w.PlaneNormal(0, 0, true);
  w.Boolean(true);
  w.Boolean(true);
  w.Boolean(true);
  w.CurveRef(2);
  w.LoopNewCurve(bodytest::kCircle);  // three-point arc D → C through (50, 150, 0)
  w.Boolean(true);
  w.Boolean(false);
  w.VertexRef(3);
  w.VertexRef(2);
  w.PointSteps(50, 150, 0);
  w.LoopControl(bodytest::kEndLoop);
  w.FaceOrder({true, false});
  w.BaseTopologies(2);
  w.Bits().UnsignedInteger(kSentinel);
  const std::vector<uint8_t> good = w.Bytes();
  auto read = [](const std::vector<uint8_t>& bytes) {
    prc::BitReader in(bytes.data(), bytes.size());
    Context context;
    Body body;
    try {
      ReadCompressedBody(in, kTopoBrepDataCompressed, context, body);
      return true;
    } catch (const UndecodableBody&) {
      return false;
    }
  };
  ASSERT_TRUE(read(good));
  size_t refused = 0;
  for (size_t n = 0; n < good.size(); ++n) refused += read(std::vector<uint8_t>(good.begin(), good.begin() + n)) ? 0 : 1;
  EXPECT_GT(refused, good.size() / 2);
  std::mt19937 random(1);
  for (size_t bit = 0; bit < good.size() * 8; ++bit) {
    std::vector<uint8_t> damaged = good;
    damaged[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
    read(damaged);
  }
  for (int k = 0; k < 2000; ++k) {
    std::vector<uint8_t> damaged = good;
    for (int flips = 0; flips < 4; ++flips) {
      const size_t bit = random() % (good.size() * 8);
      damaged[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
    }
    read(damaged);
  }
}

}  // namespace
