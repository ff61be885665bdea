// The geometry-section reader on hand-made bit streams: the numbering of back-references, the
// field orders that differ from one entity to the next, the values kept as stored, and hostile
// streams, which stop the section with a reason instead of failing or crashing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bit_reader.h"
#include "brep_reader.h"
#include "geometry_writer.h"
#include "prc_reader.h"
#include "schema.h"

namespace {

using breptest::GeometryWriter;
using prc::brep::GeometrySection;

// Reads `bytes` as a whole geometry section with a fresh value counter. A failure shows only in
// the returned section's stopReason and stop position, never as an exception.
GeometrySection Read(const std::vector<uint8_t>& bytes, prc::Schemas schemas = prc::Schemas(),
                     const prc::ReadLimits& limits = prc::ReadLimits()) {
  GeometrySection out;
  prc::BitReader in(bytes.data(), bytes.size());
  size_t values = 0;
  prc::brep::ReadGeometrySection(in, schemas, limits, values, out);
  return out;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A section's bytes and the bits written into them (the writer pads to the byte and adds one).
struct Stream {
  std::vector<uint8_t> bytes;
  size_t bits = 0;
};
// Pairs the writer's bytes with the number of bits actually written, so Padding can tell how many
// bits the reader should leave unread.
Stream Done(const GeometryWriter& g) { return {g.Bytes(), g.BitCount()}; }

// Bits the reader must leave when it reads the whole stream and nothing more.
size_t Padding(const Stream& s) { return 8 * s.bytes.size() - s.bits; }

// A line from p to q: its origin p, its X axis along q − p, parameter 0..|q − p|.
void Line(GeometryWriter& g, const double p[3], const double q[3]) {
  // The direction is normalised and the length becomes the parameter range. For B to C, d = (−1,
  // 1, 0) with length √2, giving X = (−√0.5, √0.5, 0), which is what the first test checks on the
  // line BC.
  double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (double& c : d) c /= length;
  // Any unit vector across d.
  double y[3] = {-d[1], d[0], 0};
  // For a direction near the Z axis, (−d1, d0, 0) would be almost zero, so the perpendicular is
  // built from the Y and Z components instead.
  if (std::fabs(d[2]) > 0.9) {
    y[0] = 0;
    y[1] = -d[2];
    y[2] = d[1];
  }
  const double n = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
  for (double& c : y) c /= n;
  g.Line(p, d, y, length);
}

// A 2D line, as the UV curve of a co-edge: from (u0, v0) along (1, 0) rotated, parameter 0..1.
void UvLine(GeometryWriter& g, double u0, double v0) {
  // The false argument gives a 2D curve; the first test expects the shared UV curve K2 to have
  // is3d false.
  g.CurveStart(22, false);
  g.B(true);
  g.C(0x03);
  g.Ds({u0, v0, 1, 0});
  g.Interval(0, 1);
}

// D lies below the X axis, so the second triangle ABD sits on the other side of the shared edge
// AB.
const double A[3] = {0, 0, 0}, Bp[3] = {1, 0, 0}, Cp[3] = {0, 1, 0}, Dp[3] = {1, -1, 0};

// Two triangles of the plane z = 0 sharing the edge AB, in one body, and a second body that
// refers back to the first one's connex. Reference numbers (topology T, curves K, surfaces S),
// given when the type code is read:
//   T1 connex, T2 shell, T3 face 1 (S1 plane), T4 loop,
//   T5 co-edge AB (T6 edge: K1 line, T7 A, T8 B; K2 UV line), T9 co-edge BC (T10 edge: K3,
//   B = ref T8, T11 C), T12 co-edge CA (T13 edge: K4, C = ref T11, A = ref T7);
//   a null face (no number); T14 face 2 (ref S1), T15 loop,
//   T16 co-edge: edge ref T6 reversed, UV curve ref K2, neighbour T5;
//   T17 co-edge AD (T18 edge: K5, A = ref T7, T19 D), T20 co-edge DB (T21 edge: K6, D = ref
//   T19, B = ref T8).
Stream TwoTrianglesSection() {
  // One context of two bodies. The numbers in the comment above depend on the exact order of the
  // calls below, so any change must renumber the Ref calls.
  GeometryWriter g;
  g.Begin(1);
  g.Context(2);
  g.BrepData({[&] {
    g.Connex({[&] {
      g.Shell({{[&] {
                  g.Face([&] { g.Plane(); },
                         {[&] {
                           g.Loop({{[&] {
                                      // Creates T5, the new edge T6 with its line K1 and vertices
                                      // T7 and T8, and the UV line K2.
                                      g.CoEdge([&] { g.Edge([&] { Line(g, A, Bp); }, [&] { g.Vertex(0, 0, 0); },
                                                            [&] { g.Vertex(1, 0, 0); }); },
                                               [&] { UvLine(g, 0, 0); }, 1, 1);
                                    }},
                                   {[&] {
                                      // Ref(8) reuses vertex B instead of writing it again, so BC
                                      // starts where AB ends.
                                      g.CoEdge([&] { g.Edge([&] { Line(g, Bp, Cp); }, [&] { g.Ref(8); },
                                                            [&] { g.Vertex(0, 1, 0); }); },
                                               [&] { g.Null(); });
                                    }},
                                   {[&] {
                                      g.CoEdge([&] { g.Edge([&] { Line(g, Cp, A); }, [&] { g.Ref(11); },
                                                            [&] { g.Ref(7); }); },
                                               [&] { g.Null(); });
                                    }}});
                         }});
                }},
               {[&] { g.Null(); }},
               {[&] {
                  // Ref(1) reuses the plane S1, which the reader marks with surfaceShared on this
                  // face only.
                  g.Face([&] { g.Ref(1); },
                         {[&] {
                           // This co-edge reuses edge T6 and UV curve K2. The 0, 0 arguments yield
                           // sameSenseAsEdge false, and the 5 names T5 as its neighbour.
                           g.Loop({{[&] { g.CoEdge([&] { g.Ref(6); }, [&] { g.Ref(2); }, 0, 0); }, 5},
                                   {[&] {
                                      g.CoEdge([&] { g.Edge([&] { Line(g, A, Dp); }, [&] { g.Ref(7); },
                                                            [&] { g.Vertex(1, -1, 0); }); },
                                               [&] { g.Null(); });
                                    }},
                                   {[&] {
                                      g.CoEdge([&] { g.Edge([&] { Line(g, Dp, Bp); }, [&] { g.Ref(19); },
                                                            [&] { g.Ref(8); }); },
                                               [&] { g.Null(); });
                                    }}});
                         }});
                },
                0}});
    }});
  }});
  // The second body holds only a reference to T1, which is possible because bodies themselves take
  // no number.
  g.BrepData({[&] { g.Ref(1); }});
  g.End();
  return Done(g);
}

TEST(BrepReader, BackReferencesUseThreeCountersPerContextNumberedAtTheTypeCode) {
  const Stream stream = TwoTrianglesSection();
  const GeometrySection s = Read(stream.bytes);
  ASSERT_EQ(s.stopReason, "");
  ASSERT_EQ(s.contexts.size(), 1u);
  const prc::brep::Context& c = *s.contexts[0];
  ASSERT_EQ(c.bodies.size(), 2u);
  // The counts are vertices A, B, C, D; edges AB, BC, CA, AD, DB; six co-edges; curves K1 to K6
  // (five lines and the UV line); and the single plane.
  EXPECT_EQ(c.vertices.size(), 4u);
  EXPECT_EQ(c.edges.size(), 5u);
  EXPECT_EQ(c.coEdges.size(), 6u);
  EXPECT_EQ(c.curves.size(), 6u);
  EXPECT_EQ(c.surfaces.size(), 1u);
  // Equality means the reader stopped exactly at the last written bit, neither short of it nor
  // past it.
  EXPECT_EQ(s.trailingBits, Padding(stream)) << "the section must be read to its end";

  const prc::brep::Body& body = c.bodies[0];
  ASSERT_EQ(body.type, prc::brep::kTopoBrepData);
  ASSERT_EQ(body.connexes.size(), 1u);
  EXPECT_EQ(c.bodies[1].connexes, body.connexes) << "bodies take no number: T1 is the first body's connex";
  const prc::brep::Shell& shell = *body.connexes[0]->shells.at(0);
  // The null face in the shell's list gets no reference number and no entry.
  ASSERT_EQ(shell.faces.size(), 2u) << "the null face is left out of the list";
  EXPECT_EQ(shell.faces[1].orientation, 0);
  const prc::brep::Face& f1 = *shell.faces[0].face;
  const prc::brep::Face& f2 = *shell.faces[1].face;
  EXPECT_EQ(f2.surface, f1.surface);
  EXPECT_FALSE(f1.surfaceShared);
  EXPECT_TRUE(f2.surfaceShared);
  const prc::brep::Loop& l1 = *f1.loops.at(0);
  const prc::brep::Loop& l2 = *f2.loops.at(0);
  ASSERT_EQ(l1.coEdges.size(), 3u);
  ASSERT_EQ(l2.coEdges.size(), 3u);
  const prc::brep::Edge& ab = *l1.coEdges[0]->edge;
  const prc::brep::Edge& bc = *l1.coEdges[1]->edge;
  const prc::brep::Edge& ca = *l1.coEdges[2]->edge;
  EXPECT_EQ(l2.coEdges[0]->edge, &ab) << "T6";
  EXPECT_FALSE(l2.coEdges[0]->sameSenseAsEdge);
  EXPECT_EQ(bc.start, ab.end) << "T8";
  EXPECT_EQ(ca.start, bc.end) << "T11";
  EXPECT_EQ(ca.end, ab.start) << "T7";
  EXPECT_EQ(l2.coEdges[1]->edge->start, ab.start) << "T7";
  EXPECT_EQ(l2.coEdges[2]->edge->start, l2.coEdges[1]->edge->end) << "T19";
  EXPECT_EQ(l2.coEdges[2]->edge->end, ab.end) << "T8";
  ASSERT_NE(l1.coEdges[0]->uvCurve, nullptr);
  EXPECT_EQ(l2.coEdges[0]->uvCurve, l1.coEdges[0]->uvCurve) << "K2, a 2D curve";
  EXPECT_FALSE(l1.coEdges[0]->uvCurve->is3d);
  EXPECT_EQ(l1.coEdges[1]->uvCurve, nullptr);
  // The vertices as written, and the lines' placement.
  EXPECT_EQ(l2.coEdges[1]->edge->end->point[1], -1.0);
  const prc::brep::Curve& line = *bc.curve;
  EXPECT_EQ(line.type, prc::brep::kCurveLine);
  // BC runs from (1, 0, 0) to (0, 1, 0), so its parameter ends at √2.
  EXPECT_NEAR(line.tMax, std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(line.transform.x[0], -std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(line.transform.z[2], 1.0, 1e-15) << "Z = X × Y";
}

// Every pointer of a body written with nothing but the topology (no base information), a plane
// and lines; each cut of it must stop the section cleanly, keeping nothing past the cut.
TEST(BrepReader, EveryTruncationStopsTheSectionWithAReason) {
  // Tries every prefix from 0 bytes up to all but two bytes. Dropping just the last byte is not
  // tried, because the writer pads and adds one past the written bits, so that cut need not lose
  // data.
  const std::vector<uint8_t> whole = TwoTrianglesSection().bytes;
  for (size_t n = 0; n + 2 <= whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    const GeometrySection s = Read(cut);
    EXPECT_NE(s.stopReason, "") << "cut to " << n << " bytes";
    for (const auto& context : s.contexts) {
      for (const auto& body : context->bodies) {
        // A body kept without an unread reason must be a complete BrepData body; a cut body must
        // carry a reason instead.
        if (body.unreadReason.empty()) {
          EXPECT_EQ(body.type, prc::brep::kTopoBrepData) << n;
        }
      }
    }
  }
}

// One face with a given surface and no loops; `surface` writes the face's surface pointer.
Stream OneFace(const std::function<void(GeometryWriter&)>& surface, double scale = 0) {
  // A scale of 0 writes no scale; the context test expects such a context to report 1.0.
  GeometryWriter g;
  g.Begin(1);
  g.Context(1, scale);
  g.BrepData({[&] { g.Connex({[&] { g.Shell({{[&] { g.Face([&] { surface(g); }, {}); }}}); }}); }});
  g.End();
  return Done(g);
}

// The at() calls throw if any level is missing, so a failed read fails the case instead of
// dereferencing a null pointer.
const prc::brep::Surface& FaceSurface(const GeometrySection& s) {
  return *s.contexts.at(0)->bodies.at(0).connexes.at(0)->shells.at(0)->faces.at(0).face->surface;
}

// A circle of radius r about the origin in the plane z = h.
void Circle(GeometryWriter& g, double r, double h) {
  // Writes the centre (0, 0, h), the parameter range 0 to 2π, and then the radius.
  g.CurveStart(14);
  g.B(true);
  g.C(0x01);
  g.Ds({0, 0, h});
  g.Interval(0, 2 * M_PI);
  g.D(r);
}

TEST(BrepReader, SurfacesKeepTheirFieldsAsStored) {
  struct Case {
    const char* name;
    std::function<void(GeometryWriter&)> write;
    std::function<void(const prc::brep::Surface&)> check;
  };
  // Each case writes only a face's surface pointer, and its check reads the surface back. The
  // surrounding loop also requires that no bit be left over, so a wrong field order shows up even
  // when the checked values happen to match.
  const Case cases[] = {
      {"plane: the transformation's flags follow the extend type, no swap bit",
       [](GeometryWriter& g) {
         g.New(86);
         g.NoBase();
         g.U(0);
         g.C(0x03);
         // Origin (1, 2, 3), X = (0, 1, 0), Y = (0, 0, 1); Z is derived as X × Y = (1, 0, 0),
         // which the check reads as z[0].
         g.Ds({1, 2, 3, 0, 1, 0, 0, 0, 1});
         // The domain comes as uMin, vMin, uMax, vMax = −1, −2, 3, 4.
         g.Ds({-1, -2, 3, 4, 1, 1, 0, 0});
       },
       [](const prc::brep::Surface& s) {
         EXPECT_EQ(s.transform.origin[2], 3.0);
         EXPECT_EQ(s.transform.z[0], 1.0) << "Z = X × Y";
         EXPECT_EQ(s.vMin, -2.0);
         EXPECT_EQ(s.uMax, 3.0);
         EXPECT_EQ(s.vMax, 4.0);
       }},
      {"cylinder: transformation with a uniform scale, swapped, coefficients a, a, b, b",
       [](GeometryWriter& g) {
         g.New(82);
         g.NoBase();
         g.U(12);
         g.B(true);
         g.C(0x09);
         // Origin (5, 0, 0) followed by the uniform scale 2.
         g.Ds({5, 0, 0, 2});
         g.B(true);
         // Domain 0, −10, 6.25, 10, followed by the four coefficients 571.5, 1, 0.5, −3 in the
         // order uA, vA, uB, vB.
         g.Ds({0, -10, 6.25, 10, 571.5, 1, 0.5, -3});
         g.D(7);
       },
       [](const prc::brep::Surface& s) {
         EXPECT_EQ(s.type, prc::brep::kSurfaceCylinder);
         EXPECT_EQ(s.transform.origin[0], 5.0);
         EXPECT_EQ(s.transform.scale, 2.0);
         EXPECT_TRUE(s.swapUV);
         EXPECT_EQ(s.uCoeffA, 571.5);
         EXPECT_EQ(s.vCoeffA, 1.0);
         EXPECT_EQ(s.uCoeffB, 0.5);
         EXPECT_EQ(s.vCoeffB, -3.0);
         EXPECT_EQ(s.radius, 7.0);
       }},
      {"cone: radius then semi-angle",
       [](GeometryWriter& g) {
         g.SurfaceStart(81);
         g.Domain(0, -1, 2 * M_PI, 1);
         g.Ds({-7.5, 1.0472});
       },
       [](const prc::brep::Surface& s) {
         EXPECT_EQ(s.radius, -7.5);
         EXPECT_EQ(s.semiAngle, 1.0472);
       }},
      {"torus: major then minor radius",
       [](GeometryWriter& g) {
         g.SurfaceStart(92);
         g.Domain(0, 0, 2 * M_PI, 2 * M_PI);
         g.Ds({3, 0.5});
       },
       [](const prc::brep::Surface& s) {
         EXPECT_EQ(s.majorRadius, 3.0);
         EXPECT_EQ(s.minorRadius, 0.5);
       }},
      {"rational NURBS: points kept multiplied by their weights, u-major",
       [](GeometryWriter& g) {
         g.New(80);
         g.NoBase();
         g.U(0);
         g.B(true);
         g.U(1);
         g.U(1);
         // The counts are written one less than they are: 1 and 2 give 2 × 3 points, and 3 and 4
         // give 4 and 5 knots.
         g.U(1);  // 2 points in u
         g.U(2);  // 3 in v: degree 1 needs 4 knots in u and 5 in v
         g.U(3);
         g.U(4);
         // Point i is (2i, 4i, 6) with weight 2. Point 5 starts at value 4 × 5 = 20, giving 10,
         // and its weight is at 23.
         for (int i = 0; i < 6; ++i) g.Ds({2.0 * i, 4.0 * i, 6.0, 2});
         g.Ds({0, 0, 1, 1});
         // These are the five knots in v, of which the third is 0.5.
         g.Ds({0, 0, 0.5, 1, 1});
         g.U(1);
         g.U(9);
       },
       [](const prc::brep::Surface& s) {
         EXPECT_TRUE(s.rational);
         EXPECT_EQ(s.countU, 2u);
         EXPECT_EQ(s.countV, 3u);
         ASSERT_EQ(s.controlPoints.size(), 24u);
         EXPECT_EQ(s.controlPoints[4 * 5 + 0], 10.0);
         EXPECT_EQ(s.controlPoints[4 * 5 + 3], 2.0);
         EXPECT_EQ(s.knotsV.size(), 5u);
         EXPECT_EQ(s.knotsV[2], 0.5);
       }},
      {"extrusion: sweep vector, then its base curve",
       [](GeometryWriter& g) {
         g.SurfaceStart(90);
         g.Domain(0, 0, 1, 1);
         // The sweep vector comes before the base curve, the reverse of what a reader might
         // assume.
         g.Ds({0, 0, 4});
         Circle(g, 2, 0);
       },
       [](const prc::brep::Surface& s) {
         EXPECT_EQ(s.sweep[2], 4.0);
         ASSERT_NE(s.baseCurve, nullptr);
         EXPECT_EQ(s.baseCurve->radius, 2.0);
       }},
      {"revolution: tolerance, axis frame, profile",
       [](GeometryWriter& g) {
         g.SurfaceStart(89, true);
         g.Domain(0, 0, 1, 2 * M_PI);
         // The tolerance comes first, then the axis origin (1, 2, 3), X = (0, 1, 0) and Y = (0, 0,
         // 1); the profile follows.
         g.Ds({1e-6, 1, 2, 3, 0, 1, 0, 0, 0, 1});
         Circle(g, 0.5, 0);
       },
       [](const prc::brep::Surface& s) {
         EXPECT_TRUE(s.swapUV);
         EXPECT_EQ(s.axisOrigin[2], 3.0);
         EXPECT_EQ(s.axisX[1], 1.0);
         EXPECT_EQ(s.axisY[2], 1.0);
         ASSERT_NE(s.profile, nullptr);
         EXPECT_EQ(s.profile->radius, 0.5);
       }},
      {"ruled (Asymptote's disks): two curves",
       [](GeometryWriter& g) {
         g.SurfaceStart(87);
         // Without a Domain call, the eight values are the domain 0, 0, 1, 2π followed by the
         // coefficients 1, −1, 0, 2π, so vCoeffA is −1.
         g.Ds({0, 0, 1, 2 * M_PI, 1, -1, 0, 2 * M_PI});
         Circle(g, 1, 0);
         Circle(g, 0, 0);
       },
       [](const prc::brep::Surface& s) {
         EXPECT_EQ(s.vCoeffA, -1.0);
         ASSERT_NE(s.ruledFirst, nullptr);
         ASSERT_NE(s.ruledSecond, nullptr);
         EXPECT_EQ(s.ruledFirst->radius, 1.0);
         EXPECT_EQ(s.ruledSecond->radius, 0.0);
       }},
      {"Blend01: centre, origin and a null tangent curve",
       [](GeometryWriter& g) {
         g.SurfaceStart(77);
         g.Domain(0, 0, 2 * M_PI, 1);
         Circle(g, 3, 0);
         Circle(g, 4, 0);
         // A null tangent curve is kept as nullptr, not as an error.
         g.Null();
       },
       [](const prc::brep::Surface& s) {
         ASSERT_NE(s.blendCenter, nullptr);
         ASSERT_NE(s.blendOrigin, nullptr);
         EXPECT_EQ(s.blendOrigin->radius, 4.0);
         EXPECT_EQ(s.blendTangent, nullptr);
       }},
      {"Blend02: bound surfaces and curves, centre curve, senses, radii, cliffs",
       [](GeometryWriter& g) {
         g.SurfaceStart(78);
         g.Domain(0, 0, 1, 1);
         // The base surface is a new plane, followed by three null references.
         g.Plane();
         g.Null();
         g.Null();
         g.Null();
         Circle(g, 3, 0);
         for (bool b : {true, false, true}) g.B(b);
         g.Ds({-0.5, 0.5});
         g.Null();
         g.Null();
         g.C(0);
       },
       [](const prc::brep::Surface& s) {
         ASSERT_NE(s.base, nullptr);
         EXPECT_EQ(s.base->type, prc::brep::kSurfacePlane);
         ASSERT_NE(s.blendCenter, nullptr);
         EXPECT_EQ(s.blendCenter->radius, 3.0);
         EXPECT_EQ(s.blendRadius[0], -0.5);
         EXPECT_EQ(s.blendRadius[1], 0.5);
       }},
      {"Blend03: three arrays of 3n points between the scalars",
       [](GeometryWriter& g) {
         g.SurfaceStart(79);
         g.Domain(0, 0, 1, 1);
         g.U(2);
         g.Ds({0, 1});
         // Six points each way; each block below then holds 18 values, which is 6 points of 3.
         g.I(6);
         g.I(6);
         // The blocks are kept in order as blendPoints, blendTangents and blendSeconds, offset by
         // 0, 100 and 200 so the check can tell them apart.
         for (int block = 0; block < 3; ++block) {  // points, first and second derivatives
           for (int i = 0; i < 18; ++i) g.D(100 * block + i);
           g.Ds({0.5, 0.5});  // the angle between the contacts (or its derivatives)
         }
         g.Ds({0.75, 0, 1});  // rail 2's parameter, trim of v
         for (int i = 0; i < 6; ++i) g.I(0);
         for (int i = 0; i < 3; ++i) g.C(0);
         g.U(1);
         g.D(9);
       },
       [](const prc::brep::Surface& s) {
         EXPECT_EQ(s.type, prc::brep::kSurfaceBlend03);
         EXPECT_EQ(s.blendParams, (std::vector<double>{0, 1}));
         ASSERT_EQ(s.blendPoints.size(), 18u);
         ASSERT_EQ(s.blendTangents.size(), 18u);
         ASSERT_EQ(s.blendSeconds.size(), 18u);
         for (size_t i = 0; i < 18; ++i) {
           EXPECT_EQ(s.blendPoints[i], double(i));
           EXPECT_EQ(s.blendTangents[i], 100.0 + double(i));
           EXPECT_EQ(s.blendSeconds[i], 200.0 + double(i));
         }
         EXPECT_EQ(s.blendRail2V, 0.75);
       }},
  };
  // Every case must read without a stop and to the last bit before its check runs.
  for (const Case& c : cases) {
    const Stream stream = OneFace(c.write);
    const GeometrySection s = Read(stream.bytes);
    ASSERT_EQ(s.stopReason, "") << c.name;
    EXPECT_EQ(s.trailingBits, Padding(stream)) << c.name << ": the section must be read to its end";
    c.check(FaceSurface(s));
  }
}

// An edge whose 3D curve `curve` writes, on the face of a plane, between two vertices.
Stream OneEdge(const std::function<void(GeometryWriter&)>& curve) {
  GeometryWriter g;
  g.Begin(1);
  g.Context(1);
  g.BrepData({[&] {
    g.Connex({[&] {
      g.Shell({{[&] {
        g.Face([&] { g.Plane(); },
               {[&] {
                 g.Loop({{[&] {
                   // The curve under test is the only 3D curve in the context, carried by an edge
                   // from (0, 0, 0) to (1, 0, 0).
                   g.CoEdge([&] { g.Edge([&] { curve(g); }, [&] { g.Vertex(0, 0, 0); }, [&] { g.Vertex(1, 0, 0); }); },
                            [&] { g.Null(); });
                 }}});
               }});
      }}});
    }});
  }});
  g.End();
  return Done(g);
}

TEST(BrepReader, CurvesKeepTheirFieldsAsStored) {
  struct Case {
    const char* name;
    std::function<void(GeometryWriter&)> write;
    std::function<void(const prc::brep::Curve&)> check;
  };
  const Case cases[] = {
      {"line scaled to its length (translate, rotate, scale)",
       [](GeometryWriter& g) {
         g.CurveStart(22);
         g.B(true);
         g.C(0x0B);
         // Origin (1, 2, 3), X = (0, 1, 0), Y = (−1, 0, 0), scale 12.5; X × Y = (0, 0, 1), so z[2]
         // is 1.
         g.Ds({1, 2, 3, 0, 1, 0, -1, 0, 0, 12.5});
         g.Interval(0, 1);
       },
       [](const prc::brep::Curve& c) {
         EXPECT_EQ(c.transform.scale, 12.5);
         EXPECT_EQ(c.transform.origin[1], 2.0);
         EXPECT_EQ(c.transform.z[2], 1.0);
         EXPECT_EQ(c.tMax, 1.0);
       }},
      {"non-uniform scale folded into the axes",
       [](GeometryWriter& g) {
         g.CurveStart(17);
         g.B(true);
         g.C(0x12);
         // The axes (1, 0, 0) and (0, 1, 0) followed by the scales 2, 3, 4; X becomes 2 × (1, 0,
         // 0), and Z, derived along (0, 0, 1), becomes 4 long.
         g.Ds({1, 0, 0, 0, 1, 0, 2, 3, 4});
         // The extra two values after the range 0..π become coeffA = −1 and coeffB = 2π.
         g.Interval(0, M_PI, -1, 2 * M_PI);
         g.Ds({5, 1});
       },
       [](const prc::brep::Curve& c) {
         EXPECT_EQ(c.transform.x[0], 2.0);
         EXPECT_EQ(c.transform.y[1], 3.0);
         EXPECT_EQ(c.transform.z[2], 4.0);
         EXPECT_EQ(c.coeffA, -1.0);
         EXPECT_EQ(c.coeffB, 2 * M_PI);
         EXPECT_EQ(c.radiusX, 5.0);
         EXPECT_EQ(c.radiusY, 1.0);
       }},
      {"rational NURBS curve: points as stored, knots flat",
       [](GeometryWriter& g) {
         g.CurveStart(13);
         g.B(true);
         // Degree 2, then 3 points and 6 knots written as one less; 3 + 2 + 1 = 6 satisfies the
         // knot rule.
         g.U(2);
         g.U(2);  // 3 points
         g.U(5);  // 6 knots
         // Twelve values are 3 rational 3D points of 4 values each, kept exactly as written.
         g.Ds({0, 0, 0, 1, 2, 2, 0, 2, 2, 0, 0, 1});
         g.Ds({0, 0, 0, 1, 1, 1});
         g.U(1);
         g.U(0);
       },
       [](const prc::brep::Curve& c) {
         EXPECT_TRUE(c.rational);
         EXPECT_EQ(c.degree, 2u);
         EXPECT_EQ(c.controlPoints, (std::vector<double>{0, 0, 0, 1, 2, 2, 0, 2, 2, 0, 0, 1}));
         EXPECT_EQ(c.knots.size(), 6u);
       }},
      {"polyline",
       [](GeometryWriter& g) {
         g.CurveStart(25);
         g.B(false);
         g.Interval(0, 2);
         g.U(3);
         // Three points give nine values.
         g.Ds({0, 0, 0, 1, 0, 0, 1, 1, 0});
       },
       [](const prc::brep::Curve& c) { EXPECT_EQ(c.points.size(), 9u); }},
      {"composite of two lines, the second reversed",
       [](GeometryWriter& g) {
         // Two members, each followed by its sense Boolean; true and then false become
         // memberSameSense {true, false}.
         g.CurveStart(15);
         g.B(false);
         g.Interval(0, 2);
         g.U(2);
         Line(g, A, Bp);
         g.B(true);
         Line(g, Bp, Cp);
         g.B(false);
         g.B(false);
       },
       [](const prc::brep::Curve& c) {
         ASSERT_EQ(c.members.size(), 2u);
         EXPECT_EQ(c.memberSameSense, (std::vector<bool>{true, false}));
       }},
      {"intersection of two planes: crossing points and tangents",
       [](GeometryWriter& g) {
         // The second support is a reference to the first support's new plane, so both supports
         // point to the same surface.
         g.IntersectionCurve([&] { g.Plane(); },  // surface 2 (the face's plane is 1)
                             [&] { g.Ref(2); }, {true, true, false},
                             {{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1}},
                             {0, 0, 0}, {1, 0, 0});
       },
       [](const prc::brep::Curve& c) {
         EXPECT_EQ(c.crossingPoints, (std::vector<double>{0, 0, 0, 1, 0, 0}));
         EXPECT_EQ(c.crossingTangents, (std::vector<double>{1, 0, 0, 1, 0, 0}));
         EXPECT_EQ(c.supports[0], c.supports[1]);
         EXPECT_EQ(c.endLimit[0], 1.0);
       }},
  };
  for (const Case& c : cases) {
    const Stream stream = OneEdge(c.write);
    const GeometrySection s = Read(stream.bytes);
    ASSERT_EQ(s.stopReason, "") << c.name;
    EXPECT_EQ(s.trailingBits, Padding(stream)) << c.name << ": the section must be read to its end";
    const auto& face = *s.contexts[0]->bodies[0].connexes[0]->shells[0]->faces[0].face;
    c.check(*face.loops.at(0)->coEdges.at(0)->edge->curve);
  }
}

// Loop count, signed outer-loop index, then the loops; a trim domain and a tolerance before.
TEST(BrepReader, FaceFieldsComeInTheirOrder) {
  GeometryWriter g;
  g.Begin(1);
  g.Context(1);
  // A loop of one circular edge without vertices; `orientation` is passed to the loop and read
  // back as sameSenseAsSurface.
  auto circleLoop = [&](double r, uint8_t orientation) {
    g.Loop({{[&] { g.CoEdge([&] { g.Edge([&] { Circle(g, r, 0); }, [&] { g.Null(); }, [&] { g.Null(); }); },
                            [&] { g.Null(); }); }}},
           orientation);
  };
  g.BrepData({[&] {
    g.Connex({[&] {
      g.Shell({{[&] {
        // A face written field by field: the surface, a trim-domain flag and domain, a tolerance
        // flag and tolerance, the loop count and a signed outer-loop index.
        g.New(149);
        g.NoBase();
        g.Plane();
        g.B(true);
        g.Ds({-2, -2, 2, 2});
        g.B(true);
        g.D(1e-8);
        g.U(2);
        // The signed index 1 makes the second loop, of radius 2, the outer one.
        g.I(1);
        // Orientation 0 is expected to read back as sameSenseAsSurface false.
        circleLoop(1, 0);
        circleLoop(2, 1);
      }}});
    }});
  }});
  g.End();
  const GeometrySection s = Read(g.Bytes());
  ASSERT_EQ(s.stopReason, "");
  // The section must be read to its last bit, just as in the surface and curve tables.
  EXPECT_EQ(s.trailingBits, Padding(Done(g)));
  const prc::brep::Face& f = *s.contexts[0]->faces.at(0);
  EXPECT_TRUE(f.hasTrimDomain);
  EXPECT_EQ(f.trimDomain[2], 2.0);
  EXPECT_EQ(f.tolerance, 1e-8);
  ASSERT_EQ(f.loops.size(), 2u);
  EXPECT_EQ(f.outerLoop, 1);
  EXPECT_EQ(f.loops[1]->coEdges[0]->edge->curve->radius, 2.0);
  EXPECT_FALSE(f.loops[0]->sameSenseAsSurface);
  EXPECT_EQ(f.loops[0]->coEdges[0]->edge->start, nullptr) << "a closed edge without vertices";
}

TEST(BrepReader, ContextFieldsAndScaleAreKept) {
  const GeometrySection s = Read(OneFace([](GeometryWriter& g) { g.Plane(); }, 1000).bytes);
  ASSERT_EQ(s.stopReason, "");
  // A written scale of 1000 is kept as given and not folded into the coordinates.
  EXPECT_EQ(s.contexts[0]->scale, 1000.0);
  EXPECT_EQ(s.contexts[0]->tolerance, 1e-6);
  const GeometrySection plain = Read(OneFace([](GeometryWriter& g) { g.Plane(); }).bytes);
  EXPECT_EQ(plain.contexts[0]->scale, 1.0) << "no scale stored";
}

// A first context of `bodies` bodies, the first of them a sound one-face body, each later one
// written by `later`; then a second context with one sound body.
std::vector<uint8_t> Bodies(const std::vector<std::function<void(GeometryWriter&)>>& later) {
  // The first context has 1 + later.size() bodies; the second context exists to show whether
  // reading goes past a stop.
  GeometryWriter g;
  g.Begin(2);
  g.Context(static_cast<uint32_t>(1 + later.size()));
  g.BrepData({[&] { g.Connex({[&] { g.Shell({{[&] { g.Face([&] { g.Plane(); }, {}); }}}); }}); }});
  for (const auto& body : later) body(g);
  g.Context(1);
  g.BrepData({[&] { g.Connex({[&] { g.Shell({{[&] { g.Face([&] { g.Plane(); }, {}); }}}); }}); }});
  g.End();
  return g.Bytes();
}

// A compressed body has no length: one that cannot be decoded (here its face is of the invalid
// kind 15) stops the section.
TEST(BrepReader, AnUndecodableCompressedBodyStopsTheSectionAndMarksWhatFollows) {
  const GeometrySection s = Read(Bodies({
      [](GeometryWriter& g) {
        // A compressed body starts straight after its type, and the fields written here decide how
        // many bits each later reference takes.
        g.U(156);
        g.NoBase();
        g.C(0);
        g.D(0.01);
        g.bits().Bits(1, 5);  // references of one bit
        g.bits().Bits(1, 1);
        g.bits().Bits(0, 2);  // no iso vertices or curves
        g.B(true);            // one shell
        g.B(true);            // one face
        g.B(false);           // not a curve
        // A 4-bit face kind of 15 is invalid, and nothing tells the reader where this body would
        // end.
        g.bits().Bits(15, 4);
      },
      [](GeometryWriter& g) { g.BrepData({}); },
  }));
  const std::string reason = "compressed B-rep body (type 156): invalid face kind 15";
  // rfind with position 0 tests for a prefix, so the reader may add details after the reason.
  EXPECT_EQ(s.stopReason.rfind(reason, 0), 0u) << s.stopReason;
  EXPECT_EQ(s.stopContext, 0u);
  // The stop is the second body of the first context.
  EXPECT_EQ(s.stopBody, 1u);
  EXPECT_EQ(s.contextsDeclared, 2u);
  // The second context is declared but not read, so it has no entry.
  ASSERT_EQ(s.contexts.size(), 1u) << "contexts after the stop are not listed";
  const auto& bodies = s.contexts[0]->bodies;
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0].unreadReason, "");
  EXPECT_EQ(bodies[0].connexes.size(), 1u);
  EXPECT_EQ(bodies[1].type, prc::brep::kTopoBrepDataCompressed);
  EXPECT_EQ(bodies[1].unreadReason, s.stopReason);
  // The body after the stop is listed, with type null and a reason that names the stop.
  EXPECT_TRUE(Contains(bodies[2].unreadReason, "stopped at body 1 of context 0")) << bodies[2].unreadReason;
  EXPECT_EQ(bodies[2].type, prc::brep::kTypeNull);
}

// Malformed or unsupported bodies (the second body of the first context): the section stops
// there with the reason, the first body stays read, nothing throws.
TEST(BrepReader, HostileBodiesStopTheSectionWithTheirReason) {
  using W = GeometryWriter;
  // Writes a one-face body whose surface pointer comes from `surface`; edgeWith instead puts
  // `edge` and `uv` in a plane face's only co-edge.
  auto faceWith = [](W& g, const std::function<void()>& surface) {
    g.BrepData({[&] { g.Connex({[&] { g.Shell({{[&] { g.Face(surface, {}); }}}); }}); }});
  };
  auto edgeWith = [](W& g, const std::function<void()>& edge, const std::function<void()>& uv) {
    g.BrepData({[&] {
      g.Connex({[&] {
        g.Shell({{[&] { g.Face([&] { g.Plane(); }, {[&] { g.Loop({{[&] { g.CoEdge(edge, uv); }}}); }}); }}});
      }});
    }});
  };
  // With 20 members the chain needs no deep nesting of written curves. Curve 21 holds curve 20,
  // which holds curve 19, and so on, so the depth comes from back-references alone.
  auto compositeChain = [](W& g, int members) {
    g.CurveStart(15);
    g.B(false);
    g.Interval(0, 1);
    g.U(static_cast<uint32_t>(members));
    // This composite is curve 1 of the context, its first member (a line) curve 2; member k
    // (k ≥ 2) is a new composite (curve k + 1) of one member, a reference to curve k, so that
    // each is one level deeper than the one before.
    Line(g, A, Bp);
    g.B(true);
    for (int k = 2; k <= members; ++k) {
      g.CurveStart(15);
      g.B(false);
      g.Interval(0, 1);
      g.U(1);
      // Member k refers to the composite written just before it, curve k, which makes each new
      // composite one level deeper.
      g.Ref(static_cast<uint32_t>(k));
      g.B(true);
      g.B(false);
      g.B(true);
    }
    g.B(false);
  };
  struct Case {
    const char* name;
    std::function<void(W&)> body;
    const char* reason;
  };
  // Each body is the second of the first context, so every case must stop at context 0, body 1 and
  // leave the first body read.
  const Case cases[] = {
      {"reference 0", [&](W& g) { faceWith(g, [&] { g.Ref(0); }); }, "reference 0 to a surface out of range"},
      {"reference to a surface not stored in this context",
       [&](W& g) { faceWith(g, [&] { g.Ref(2); }); }, "reference 2 to a surface out of range (1 stored)"},
      {"reference to a vertex where an edge is expected",
       [&](W& g) { edgeWith(g, [&] { g.Vertex(0, 0, 0); }, [&] { g.Null(); }); },
       "found vertex where an edge is expected"},
      {"back-reference of the wrong kind",
       [&](W& g) { g.BrepData({[&] { g.Ref(3); }}); }, "reference to a face where a connex is expected"},
      {"3D curve as a UV curve",
       [&](W& g) {
         edgeWith(g, [&] { g.Edge([&] { g.Null(); }, [&] { g.Null(); }, [&] { g.Null(); }); },
                  [&] { Line(g, A, Bp); });
       },
       "3D curve where the UV curve of a co-edge is expected"},
      {"a curve where a surface is expected", [&](W& g) { faceWith(g, [&] { Line(g, A, Bp); }); },
       "found line where the surface of a face is expected"},
      {"a composite that contains itself",
       [&](W& g) {
         // The composite is the context's first curve, so its member Ref(1) names the composite
         // itself while it is still unfinished.
         edgeWith(g, [&] {
           g.Edge([&] {
             g.CurveStart(15);
             g.B(false);
             g.Interval(0, 1);
             g.U(1);
             g.Ref(1);
           }, [&] { g.Null(); }, [&] { g.Null(); });
         }, [&] { g.Null(); });
       },
       "reference to a curve still being read"},
      {"curves nested beyond the bound",
       [&](W& g) {
         edgeWith(g, [&] {
           g.Edge([&] {
             // Twenty composites are opened, each declaring one member that is the next composite,
             // so the nesting goes past the bound before any member is finished.
             for (int i = 0; i < 20; ++i) {
               g.CurveStart(15);
               g.B(false);
               g.Interval(0, 1);
               g.U(1);
             }
           }, [&] { g.Null(); }, [&] { g.Null(); });
         }, [&] { g.Null(); });
       },
       "curves and surfaces nested too deeply"},
      {"a chain of back-references deeper than the bound",
       [&](W& g) { edgeWith(g, [&] { g.Edge([&] { compositeChain(g, 20); }, [&] { g.Null(); }, [&] { g.Null(); }); }, [&] { g.Null(); }); },
       "curves and surfaces refer to each other too deeply"},
      {"helix", [&](W& g) { edgeWith(g, [&] { g.Edge([&] { g.CurveStart(19); g.B(false); g.Interval(0, 1); }, [&] { g.Null(); }, [&] { g.Null(); }); }, [&] { g.Null(); }); },
       "helix (type 19) not read"},
      {"Blend04", [&](W& g) { faceWith(g, [&] { g.SurfaceStart(94); g.Domain(0, 0, 1, 1); }); }, "Blend04 surface (type 94) not read"},
      {"homogeneous transformation",
       [&](W& g) { faceWith(g, [&] { g.New(86); g.NoBase(); g.U(0); g.C(0x40); }); },
       "homogeneous transformation not read"},
      {"loop count beyond the bits left",
       [&](W& g) {
         g.BrepData({[&] {
           g.Connex({[&] {
             // A loop count of 0x7FFFFFFF is refused by comparing it with the bits remaining,
             // before any loop is allocated.
             g.Shell({{[&] { g.Face([&] { g.Plane(); }, {[&] { g.New(148); g.NoBase(); g.C(1); g.U(0x7FFFFFFF); }}); }}});
           }});
         }});
       },
       "count larger than the bits left"},
      {"NURBS points beyond the bits left",
       [&](W& g) {
         faceWith(g, [&] {
           g.New(80); g.NoBase(); g.U(0); g.B(false); g.U(1); g.U(1);
           // Degrees 1 and 1 with 65536 × 65536 points and 65538 knots each way satisfy the knot
           // rule, but the points alone would need far more bits than remain.
           g.U(0xFFFF); g.U(0xFFFF); g.U(0xFFFF + 2); g.U(0xFFFF + 2);
         });
       },
       "count larger than the bits left"},
      {"NURBS knots that do not fit the points and degree",
       [&](W& g) {
         // Degrees 1 and 1 with 2 × 2 points need 4 knots each way; 4 knots in u fit, but 5 in v
         // do not.
         faceWith(g, [&] { g.New(80); g.NoBase(); g.U(0); g.B(false); g.U(1); g.U(1); g.U(1); g.U(1); g.U(3); g.U(4); });
       },
       "knots do not match"},
      {"multiple vertex without points",
       [&](W& g) { edgeWith(g, [&] { g.Edge([&] { g.Null(); }, [&] { g.New(143); g.NoBase(); g.U(0); }, [&] { g.Null(); }); }, [&] { g.Null(); }); },
       "multiple vertex without points"},
      {"not a body", [&](W& g) { g.U(149); }, "expected a body (153..156), found face"},
  };
  // Each case is read in the same two-context layout, so the checks below apply uniformly.
  for (const Case& c : cases) {
    const GeometrySection s = Read(Bodies({c.body}));
    EXPECT_TRUE(Contains(s.stopReason, c.reason)) << c.name << ": " << s.stopReason;
    EXPECT_EQ(s.stopContext, 0u) << c.name;
    EXPECT_EQ(s.stopBody, 1u) << c.name;
    ASSERT_EQ(s.contexts.size(), 1u) << c.name;
    const auto& bodies = s.contexts[0]->bodies;
    ASSERT_EQ(bodies.size(), 2u) << c.name;
    EXPECT_EQ(bodies[0].unreadReason, "") << c.name;
    EXPECT_EQ(bodies[1].unreadReason, s.stopReason) << c.name;
    // The stopped body keeps no partial topology.
    EXPECT_TRUE(bodies[1].connexes.empty()) << c.name;
  }
}

// Reference numbers start again in every context, so Ref(1) in the second context finds none of
// the first context's items.
TEST(BrepReader, ReferencesDoNotReachIntoAnEarlierContext) {
  GeometryWriter g;
  g.Begin(2);
  g.Context(1);
  g.BrepData({[&] { g.Connex({[&] { g.Shell({{[&] { g.Face([&] { g.Plane(); }, {}); }}}); }}); }});
  g.Context(1);
  g.BrepData({[&] { g.Ref(1); }});
  g.End();
  const GeometrySection s = Read(g.Bytes());
  EXPECT_TRUE(Contains(s.stopReason, "reference 1 to a topological item out of range (0 stored)")) << s.stopReason;
  EXPECT_EQ(s.stopContext, 1u);
  ASSERT_EQ(s.contexts.size(), 2u);
  EXPECT_EQ(s.contexts[0]->bodies[0].unreadReason, "");
}

// A schema that extends an entity inside the bodies would add fields at places the reader does
// not know: the section stops before reading anything.
TEST(BrepReader, ASchemaOnAGeometryTypeStopsTheSection) {
  // A schema block for type 149 with one Boolean token, read through Schemas::Read just as a
  // file's schema section would be.
  prctest::BitWriter w;
  w.UnsignedInteger(1);    // one schema
  w.UnsignedInteger(149);  // for faces
  w.UnsignedInteger(1);    // one token: read a Boolean
  w.UnsignedInteger(0);
  const std::vector<uint8_t> block = w.Bytes();
  prc::BitReader in(block.data(), block.size());
  prc::Schemas schemas;
  schemas.Read(in);
  const GeometrySection s = Read(OneFace([](GeometryWriter& g) { g.Plane(); }).bytes, schemas);
  EXPECT_TRUE(Contains(s.stopReason, "a schema extends face (type 149)")) << s.stopReason;
  // The stop comes before the first context, so no context is kept.
  EXPECT_TRUE(s.contexts.empty());
}

TEST(BrepReader, EntitiesCountAgainstTheValueLimit) {
  prc::ReadLimits limits;
  limits.maxValues = 100;  // less than the two triangles' entities need
  const GeometrySection s = Read(TwoTrianglesSection().bytes, prc::Schemas(), limits);
  EXPECT_TRUE(Contains(s.stopReason, "geometry larger than the value limit")) << s.stopReason;
  // The same stream must read cleanly under the default limits, which shows the limit alone caused
  // the stop.
  EXPECT_EQ(Read(TwoTrianglesSection().bytes).stopReason, "") << "the default limit holds them";
}

}  // namespace
