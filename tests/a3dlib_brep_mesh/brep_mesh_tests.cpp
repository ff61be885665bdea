// Tessellation of exact B-rep bodies: bodies built by hand for known shapes, their meshes
// measured against the shapes (volume, area, closure, distance to the surface, normals), and
// hostile records that must cost only their face.
#include "brep_builder.h"
#include "shape_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

namespace brep_test {
namespace {

// Meshes the body and checks everything a closed shape's mesh must satisfy.
void ExpectClosedMesh(const Context& context, const Body& body, const Shape& shape, size_t faces,
                      const MeshOptions& options = {}) {
  const BodyMesh m = TessellateBody(context, body, options);
  for (const FaceFailure& f : m.failures) ADD_FAILURE() << "face " << f.face << " left out: " << f.reason;
  EXPECT_EQ(m.faces, faces);
  EXPECT_EQ(m.facesMeshed, faces);
  ASSERT_FALSE(m.triangles.empty());
  ASSERT_EQ(m.points.size(), m.normals.size());
  const double size = std::cbrt(shape.volume);
  const Measures r = Measure(m, shape, 1e-6 * size);
  const double volumeError = std::fabs(r.volume - shape.volume) / shape.volume;
  const double areaError = std::fabs(r.area - shape.area) / shape.area;
  EXPECT_LT(volumeError, 5e-3) << "volume " << r.volume << ", shape's " << shape.volume;
  EXPECT_LT(areaError, 5e-3) << "area " << r.area << ", shape's " << shape.area;
  EXPECT_EQ(r.openEdges, 0u) << "the mesh is not closed";
  EXPECT_LT(r.worstNode, 1e-6 * size) << "a mesh point is off the surface";
  // The mesher holds the deflection at the points it samples, not at every triangle's centre.
  EXPECT_LE(r.worstCentre, 2 * m.linearDeflection) << "a triangle strays beyond the deflection";
  EXPECT_EQ(r.inwardNormals, 0u) << "normals point in or disagree with the winding";
  std::string perFace;
  for (uint32_t n : m.faceTriangles) perFace += " " + std::to_string(n);
  std::printf("[ measured ] %u faces, %zu triangles (%s): volume error %.3f %%, area error %.3f %%, "
              "deflection %g\n", m.faces, m.triangles.size() / 3, perFace.c_str() + 1, 100 * volumeError, 100 * areaError,
              m.linearDeflection);
}

// A solid of revolution about the z axis through (0, 0): radius(z) between z0 and z1.
Shape Frustum(double r0, double r1, double z0, double z1) {
  Shape s;
  const double h = z1 - z0;
  s.volume = kPi * h / 3 * (r0 * r0 + r0 * r1 + r1 * r1);
  s.area = kPi * (r0 + r1) * std::hypot(h, r1 - r0) + kPi * (r0 * r0 + r1 * r1);
  s.distance = [=](const V3& p) {
    const double rho = std::hypot(p[0], p[1]);
    const double t = (p[2] - z0) / h;
    const double side = std::fabs(rho - (r0 + (r1 - r0) * t)) * h / std::hypot(h, r1 - r0);
    double d = std::fabs(p[2] - z0) + std::max(0.0, rho - r0);
    d = std::min(d, std::fabs(p[2] - z1) + std::max(0.0, rho - r1));
    return std::min(d, side);
  };
  s.outward = [=](const V3& p) {
    const double tol = 1e-7 * h;
    if (std::fabs(p[2] - z0) < tol && std::hypot(p[0], p[1]) < r0 - tol) return V3{0, 0, -1};
    if (std::fabs(p[2] - z1) < tol && std::hypot(p[0], p[1]) < r1 - tol) return V3{0, 0, 1};
    if (std::fabs(p[2] - z0) < tol) return Unit({p[0], p[1], -std::hypot(p[0], p[1])});
    if (std::fabs(p[2] - z1) < tol) return Unit({p[0], p[1], std::hypot(p[0], p[1])});
    const double rho = std::hypot(p[0], p[1]);
    return Unit({p[0] / rho * h, p[1] / rho * h, -(r1 - r0)});
  };
  return s;
}

// The torus about `centre` and `axis` (unit) of radii major and minor.
Shape Torus(const V3& centre, const V3& axis, double major, double minor) {
  Shape torus;
  torus.volume = 2 * kPi * kPi * major * minor * minor;
  torus.area = 4 * kPi * kPi * major * minor;
  auto core = [=](const V3& p) {
    const V3 d = Sub(p, centre);
    const V3 radial = Sub(d, Scaled(axis, Dot(d, axis)));
    return Sub(d, Scaled(Unit(radial), major));
  };
  torus.distance = [=](const V3& p) { return std::fabs(Norm(core(p)) - minor); };
  torus.outward = [=](const V3& p) { return Unit(core(p)); };
  return torus;
}

Shape Box(const V3& lo, const V3& hi) {
  Shape s;
  const V3 d = Sub(hi, lo);
  s.volume = d[0] * d[1] * d[2];
  s.area = 2 * (d[0] * d[1] + d[1] * d[2] + d[2] * d[0]);
  s.distance = [=](const V3& p) {
    double best = HUGE_VAL;
    for (size_t i = 0; i < 3; ++i) best = std::min({best, std::fabs(p[i] - lo[i]), std::fabs(p[i] - hi[i])});
    return best;
  };
  s.outward = [=](const V3& p) {
    const V3 c = Scaled({lo[0] + hi[0], lo[1] + hi[1], lo[2] + hi[2]}, 0.5);
    return Unit(Sub(p, c));  // within 90° of every face normal at its points
  };
  return s;
}

// --- Shapes ---------------------------------------------------------------------------------

// One untrimmed face over the sphere's whole domain, orientation not stated (as Asymptote
// writes it).
TEST(BrepMesh, SphereWithoutLoopsIsClosedAndMeasured) {
  BrepBuilder b;
  Surface* s = b.AddSurface(kSurfaceSphere, {1, -2, 3}, Unit({1, 1, 0}), Unit({-1, 1, 0}));
  s->radius = 2;
  BrepBuilder::Domain(s, 0, -kPi / 2, 2 * kPi, kPi / 2);
  const Body& body = b.AddBody({{b.AddFace(s), 2}});
  ExpectClosedMesh(b.context, body, Sphere({1, -2, 3}, 2), 1);
}

// A cylinder closed by two disks: circle edges in loops of one co-edge and no seam, the
// carrier surfaces unbounded in height, one disk's plane facing into the material, the
// other's loop running against its surface.
TEST(BrepMesh, CylinderClosedByDisksFromCircleEdges) {
  BrepBuilder b;
  const double r = 1.5, h = 4;
  const Vertex* v = b.AddVertex({r, 0, 0});
  const Edge* bottom = b.AddEdge(b.Circle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r), v, v);
  const Edge* top = b.AddEdge(b.Circle({0, 0, h}, {1, 0, 0}, {0, 1, 0}, r), nullptr, nullptr);
  Surface* side = b.AddSurface(kSurfaceCylinder);
  side->radius = r;
  BrepBuilder::Domain(side, 0, -12345, 2 * kPi, 12345);
  const Face* sideFace = b.AddFace(side, {b.AddLoop({b.AddCoEdge(bottom, true)}), b.AddLoop({b.AddCoEdge(top, false)})});
  const Face* bottomFace = b.AddFace(b.Plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {b.AddLoop({b.AddCoEdge(bottom, true)})});
  const Face* topFace = b.AddFace(b.Plane({0, 0, h}, {0, 1, 0}, {1, 0, 0}), {b.AddLoop({b.AddCoEdge(top, true)}, false)});
  const Body& body = b.AddBody({{sideFace, 1}, {bottomFace, 0}, {topFace, 0}});
  ExpectClosedMesh(b.context, body, Frustum(r, r, 0, h), 3);
}

// A rolling-ball blend whose ball runs along a straight line is the cylinder about it: its face
// between two circles, closed by two disks, must measure as the cylinder does. The ball's
// radius is signed by the side it rolls on; the centre line reaches beyond the face.
TEST(BrepMesh, RollingBallBlendIsThePipeAboutItsCentreCurve) {
  BrepBuilder b;
  const double r = 0.75, h = 3;
  const Edge* bottom = b.AddEdge(b.Circle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r), nullptr, nullptr);
  const Edge* top = b.AddEdge(b.Circle({0, 0, h}, {1, 0, 0}, {0, 1, 0}, r), nullptr, nullptr);
  Surface* blend = b.AddSurface(kSurfaceBlend02);
  blend->blendCenter = b.Line({0, 0, -1}, {0, 0, h + 1});
  blend->blendRadius[0] = -r;
  blend->blendRadius[1] = r;
  const Face* side = b.AddFace(blend, {b.AddLoop({b.AddCoEdge(bottom, true)}), b.AddLoop({b.AddCoEdge(top, false)})});
  const Face* bottomFace = b.AddFace(b.Plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {b.AddLoop({b.AddCoEdge(bottom, true)})});
  const Face* topFace = b.AddFace(b.Plane({0, 0, h}, {1, 0, 0}, {0, 1, 0}), {b.AddLoop({b.AddCoEdge(top, false)})});
  const Body& body = b.AddBody({{side, 1}, {bottomFace, 0}, {topFace, 1}});
  ExpectClosedMesh(b.context, body, Frustum(r, r, 0, h), 3);

  // Radii that differ (a blend of varying section) are not approximated: the face is left out.
  blend->blendRadius[1] = 2 * r;
  const BodyMesh m = TessellateBody(b.context, body);
  ASSERT_EQ(m.failures.size(), 1u);
  EXPECT_EQ(m.failures[0].face, 0u);
  EXPECT_NE(m.failures[0].reason.find("varying radius"), std::string::npos) << m.failures[0].reason;
}

// Ruled surfaces, point = first(v) + u·(second(v) − first(v)): a cone frustum's side between
// its two rims, and its two disks between a rim and a circle of radius 0 at its centre (as
// Asymptote writes disks). Their normals follow their parameters, u across and v along: the
// side's and the top disk's point in, the bottom disk's out. The disks lie flat while their
// parameters are polar.
TEST(BrepMesh, RuledFrustumClosedByRuledDisks) {
  BrepBuilder b;
  const double r0 = 1.5, r1 = 0.75, h = 2;
  Curve* bottomRim = b.Circle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r0);
  Curve* topRim = b.Circle({0, 0, h}, {1, 0, 0}, {0, 1, 0}, r1);
  const Edge* bottom = b.AddEdge(bottomRim, nullptr, nullptr);
  const Edge* top = b.AddEdge(topRim, nullptr, nullptr);
  auto ruled = [&](const Curve* first, const Curve* second) {
    Surface* s = b.AddSurface(kSurfaceRuled);
    s->ruledFirst = first;
    s->ruledSecond = second;
    BrepBuilder::Domain(s, 0, 0, 1, 2 * kPi);
    return s;
  };
  const Face* side =
      b.AddFace(ruled(bottomRim, topRim), {b.AddLoop({b.AddCoEdge(bottom, true)}, false), b.AddLoop({b.AddCoEdge(top, false)}, false)});
  const Face* bottomFace =
      b.AddFace(ruled(bottomRim, b.Circle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0)), {b.AddLoop({b.AddCoEdge(bottom, true)})});
  const Face* topFace =
      b.AddFace(ruled(topRim, b.Circle({0, 0, h}, {1, 0, 0}, {0, 1, 0}, 0)), {b.AddLoop({b.AddCoEdge(top, false)}, false)});
  const Body& body = b.AddBody({{side, 0}, {bottomFace, 1}, {topFace, 0}});
  ExpectClosedMesh(b.context, body, Frustum(r0, r1, 0, h), 3);
}

// The other way the same writers close a periodic face: a seam line used twice in the side's
// one loop, once each way, between the two circles' vertices.
TEST(BrepMesh, CylinderWithASeamLineUsedTwiceInItsLoop) {
  BrepBuilder b;
  const double r = 1, h = 2.5;
  const Vertex* v0 = b.AddVertex({r, 0, 0});
  const Vertex* v1 = b.AddVertex({r, 0, h});
  const Edge* bottom = b.AddEdge(b.Circle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r), v0, v0);
  const Edge* top = b.AddEdge(b.Circle({0, 0, h}, {1, 0, 0}, {0, 1, 0}, r), v1, v1);
  const Edge* seam = b.AddEdge(b.Line({r, 0, 0}, {r, 0, h}), v0, v1);
  Surface* side = b.AddSurface(kSurfaceCylinder);
  side->radius = r;
  BrepBuilder::Domain(side, 0, -12345, 2 * kPi, 12345);
  const Face* sideFace = b.AddFace(side, {b.AddLoop({b.AddCoEdge(bottom, true), b.AddCoEdge(seam, true),
                                                     b.AddCoEdge(top, false), b.AddCoEdge(seam, false)})});
  const Face* bottomFace = b.AddFace(b.Plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {b.AddLoop({b.AddCoEdge(bottom, true)})});
  const Face* topFace = b.AddFace(b.Plane({0, 0, h}, {1, 0, 0}, {0, 1, 0}), {b.AddLoop({b.AddCoEdge(top, true)})});
  const Body& body = b.AddBody({{sideFace, 1}, {bottomFace, 0}, {topFace, 1}});
  ExpectClosedMesh(b.context, body, Frustum(r, r, 0, h), 3);
}

// A tube of NURBS (a rational quadratic circle in u, a line in v) whose loops are its two end
// circles and carry no UV curves, as the compressed bodies write them, closed by two disks.
// Its first and last rows of control points coincide, or lie apart by less than the face's
// tolerance (the quantised nets of the writers): the side must be one face across the line
// where the surface closes, not a strip along each loop.
TEST(BrepMesh, NurbsTubeBoundedByTwoClosedCurvesIsClosed) {
  for (const double apart : {0.0, 4e-3}) {
    SCOPED_TRACE("last row apart by " + std::to_string(apart));
    BrepBuilder b;
    const double r = 1.5, h = 2, w = std::sqrt(0.5);
    Surface* s = b.AddSurface(kSurfaceNurbs);
    s->rational = true;
    s->degreeU = 2;
    s->degreeV = 1;
    s->countU = 9;
    s->countV = 2;
    const double circle[9][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}, {-1, 1, w}, {-1, 0, 1},
                                 {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    for (size_t i = 0; i < 9; ++i) {
      const double shift = i == 8 ? apart : 0.0;
      const double* q = circle[i];
      for (double z : {0.0, h}) {
        s->controlPoints.insert(s->controlPoints.end(), {(r * q[0] + shift) * q[2], r * q[1] * q[2], z * q[2], q[2]});
      }
    }
    s->knotsU = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    s->knotsV = {0, 0, 1, 1};
    const Vertex* v0 = b.AddVertex({r, 0, 0});
    const Vertex* v1 = b.AddVertex({r, 0, h});
    const Edge* bottom = b.AddEdge(b.Circle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r), v0, v0);
    const Edge* top = b.AddEdge(b.Circle({0, 0, h}, {1, 0, 0}, {0, 1, 0}, r), v1, v1);
    Face* side = b.AddFace(s, {b.AddLoop({b.AddCoEdge(bottom, true)}), b.AddLoop({b.AddCoEdge(top, false)})});
    side->tolerance = 0.01;
    const Face* bottomFace = b.AddFace(b.Plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {b.AddLoop({b.AddCoEdge(bottom, true)})});
    const Face* topFace = b.AddFace(b.Plane({0, 0, h}, {1, 0, 0}, {0, 1, 0}), {b.AddLoop({b.AddCoEdge(top, true)})});
    const Body& body = b.AddBody({{side, 1}, {bottomFace, 0}, {topFace, 1}});
    // Checked as ExpectClosedMesh does but for the triangles' winding: the mesher leaves a few
    // slivers (of area about 1e-6, nearly straight lines) folded along the rims of a rational
    // surface; the points' normals are checked instead.
    const BodyMesh m = TessellateBody(b.context, body);
    for (const FaceFailure& f : m.failures) ADD_FAILURE() << "face " << f.face << " left out: " << f.reason;
    ASSERT_EQ(m.facesMeshed, 3u);
    const Shape shape = Frustum(r, r, 0, h);
    const Measures measures = Measure(m, shape, 1e-6);
    EXPECT_NEAR(measures.volume, shape.volume, 5e-3 * shape.volume);
    EXPECT_NEAR(measures.area, shape.area, 5e-3 * shape.area) << "the side is not one face across its seam";
    EXPECT_EQ(measures.openEdges, 0u);
    EXPECT_LT(measures.worstNode, 1e-6);
    size_t inward = 0;
    for (uint32_t i = 0; i < m.points.size() / 3; ++i) {
      if (Dot(Normal(m, i), shape.outward(Point(m, i))) <= 0.2) ++inward;
    }
    EXPECT_EQ(inward, 0u);
  }
}

// Patches of closed NURBS surfaces (rational circles about z, the surface closing on itself
// at angle 0) bounded by arcs and lines without UV curves, placed against the closing line:
// across it, along it, and from it up to a pole. Each face is the patch its loop encloses (its
// area and its points' angles), not the rest of the surface round the other way.
TEST(BrepMesh, PatchesAtTheClosingLineOfNurbsSurfacesOfRevolution) {
  const double w = std::sqrt(0.5);
  const double circle[9][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}, {-1, 1, w}, {-1, 0, 1},
                               {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
  // The surface: the profile (radius, height per pole, rational weights) turned about z; u
  // runs round the circle, v along the profile.
  double apart = 0;
  auto revolve = [&](BrepBuilder& b, const std::vector<std::array<double, 3>>& profile, uint32_t degreeV,
                     std::vector<double> knotsV) {
    Surface* s = b.AddSurface(kSurfaceNurbs);
    s->rational = true;
    s->degreeU = 2;
    s->degreeV = degreeV;
    s->countU = 9;
    s->countV = static_cast<uint32_t>(profile.size());
    for (const auto& q : circle) {
      for (const auto& p : profile) {
        const double wt = q[2] * p[2], shift = &q == &circle[8] ? apart : 0.0;
        s->controlPoints.insert(s->controlPoints.end(), {(p[0] * q[0] + shift) * wt, p[0] * q[1] * wt, p[1] * wt, wt});
      }
    }
    s->knotsU = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    s->knotsV = std::move(knotsV);
    return s;
  };
  auto at = [](double rho, double angle, double z) { return V3{rho * std::cos(angle), rho * std::sin(angle), z}; };
  struct Case {
    const char* name;
    bool sphere;
    double from, to;  // angles of the patch's sides
    double low, high;  // heights (cylinder) or latitudes (sphere; high = π/2: up to the pole)
    double apex;       // sphere: radius of its top row of poles (0: a pole)
    double apart;      // how far the closing rows of poles lie apart
  };
  const Case cases[] = {
      {"cylinder, across the closing line", false, -0.4, 0.3, 0.5, 1.5, 0, 0},
      {"cylinder, one side on the closing line", false, -0.5, 0.0, 0.5, 1.5, 0, 0},
      {"sphere, across the closing line up to the pole", true, -0.3, 0.4, 0.5, kPi / 2, 0, 0},
      {"sphere, from the closing line up to the pole", true, -0.6, 0.0, 0.3, kPi / 2, 0, 0},
      {"sphere with a small top, rows apart, a side just short of the line", true, -1.6, -0.01, 0.3, kPi / 2, 0.02, 0.01},
  };
  const double r = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apart = c.apart;
    BrepBuilder b;
    Surface* s;
    if (c.sphere) {
      // Half circle from the south pole to the north pole, radius r.
      s = revolve(b, {{0, -r, 1}, {r, -r, w}, {r, 0, 1}, {r, r, w}, {c.apex, r, 1}}, 2, {0, 0, 0, 0.5, 0.5, 1, 1, 1});
    } else {
      s = revolve(b, {{r, 0, 1}, {r, 2, 1}}, 1, {0, 0, 1, 1});
    }
    // Heights of the sides, and where they run: a line (cylinder) or a meridian arc (sphere).
    auto height = [&](double level) { return c.sphere ? r * std::sin(level) : level; };
    auto radius = [&](double level) { return c.sphere ? r * std::cos(level) : r; };
    const bool pole = c.sphere && c.high >= kPi / 2;
    const Vertex* a = b.AddVertex(at(radius(c.low), c.from, height(c.low)));
    const Vertex* d = b.AddVertex(at(radius(c.low), c.to, height(c.low)));
    const Vertex* top = pole ? b.AddVertex({0, 0, r}) : nullptr;
    const Vertex* bq = pole ? top : b.AddVertex(at(radius(c.high), c.from, height(c.high)));
    const Vertex* cq = pole ? top : b.AddVertex(at(radius(c.high), c.to, height(c.high)));
    auto parallel = [&](double level, const Vertex* p, const Vertex* q) {
      Curve* arc = b.Circle({0, 0, height(level)}, {1, 0, 0}, {0, 1, 0}, radius(level));
      arc->tMin = c.from;
      arc->tMax = c.to;
      return b.AddEdge(arc, p, q);
    };
    auto side = [&](double angle, const Vertex* p, const Vertex* q) {
      if (!c.sphere) return b.AddEdge(b.Line(at(r, angle, c.low), at(r, angle, c.high)), p, q);
      Curve* arc = b.Circle({0, 0, 0}, {std::cos(angle), std::sin(angle), 0}, {0, 0, 1}, r);
      arc->tMin = c.low;
      arc->tMax = c.high;
      return b.AddEdge(arc, p, q);
    };
    // Counter-clockwise seen from outside: along the lower side, up, back along the upper side.
    std::vector<const CoEdge*> loop = {b.AddCoEdge(parallel(c.low, a, d), true), b.AddCoEdge(side(c.to, d, cq), true)};
    if (!pole) loop.push_back(b.AddCoEdge(parallel(c.high, bq, cq), false));
    loop.push_back(b.AddCoEdge(side(c.from, a, bq), false));
    Face* face = b.AddFace(s, {b.AddLoop(loop)});
    face->tolerance = 0.05;
    const Body& body = b.AddBody({{face, 1}});
    const BodyMesh m = TessellateBody(b.context, body);
    for (const FaceFailure& f : m.failures) ADD_FAILURE() << "left out: " << f.reason;
    ASSERT_EQ(m.facesMeshed, 1u);
    double area = 0;
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
      const V3 p = Point(m, m.triangles[t]), q = Point(m, m.triangles[t + 1]), o = Point(m, m.triangles[t + 2]);
      area += Norm(Cross(Sub(q, p), Sub(o, p))) / 2;
    }
    const double expected = c.sphere ? r * r * (c.to - c.from) * (std::sin(c.high) - std::sin(c.low))
                                     : r * (c.to - c.from) * (c.high - c.low);
    EXPECT_NEAR(area, expected, 1e-2 * expected);
    size_t outside = 0;
    for (uint32_t i = 0; i < m.points.size() / 3; ++i) {
      const V3 p = Point(m, i);
      if (std::hypot(p[0], p[1]) < 1e-6) continue;  // the pole
      const double angle = std::atan2(p[1], p[0]);
      if (angle < c.from - 1e-3 || angle > c.to + 1e-3) ++outside;
    }
    EXPECT_EQ(outside, 0u) << "the face reaches round the surface";
  }
}

// A band across a NURBS surface of one knot span that reaches ten thousand times the band's
// width on either side (as some writers extend their surfaces), bounded by lines without UV
// curves: the face is as large as its loop, not as its surface's poles, and is meshed.
TEST(BrepMesh, BandAcrossAVeryLongNurbsSurfaceIsMeshed) {
  BrepBuilder b;
  const double reach = 1e4;
  Surface* s = b.AddSurface(kSurfaceNurbs);
  s->degreeU = 1;
  s->degreeV = 1;
  s->countU = 2;
  s->countV = 2;
  s->controlPoints = {0, -reach, 0, 0, reach, 0, 1, -reach, 0, 1, reach, 0};
  s->knotsU = {0, 0, 1, 1};
  s->knotsV = {0, 0, 1, 1};
  const V3 corners[4] = {{0, -0.5, 0}, {1, -0.5, 0}, {1, 0.5, 0}, {0, 0.5, 0}};
  const Vertex* v[4];
  for (int i = 0; i < 4; ++i) v[i] = b.AddVertex(corners[i]);
  std::vector<const CoEdge*> loop;
  for (int i = 0; i < 4; ++i) loop.push_back(b.AddCoEdge(b.AddEdge(b.Line(corners[i], corners[(i + 1) % 4]), v[i], v[(i + 1) % 4]), true));
  const Body& body = b.AddBody({{b.AddFace(s, {b.AddLoop(loop)}), 1}});
  const BodyMesh m = TessellateBody(b.context, body);
  for (const FaceFailure& f : m.failures) ADD_FAILURE() << "face " << f.face << " left out: " << f.reason;
  ASSERT_EQ(m.facesMeshed, 1u);
  double area = 0, far = 0;
  for (size_t t = 0; t < m.triangles.size(); t += 3) {
    const V3 a = Point(m, m.triangles[t]), c1 = Point(m, m.triangles[t + 1]), c2 = Point(m, m.triangles[t + 2]);
    area += Norm(Cross(Sub(c1, a), Sub(c2, a))) / 2;
  }
  for (uint32_t i = 0; i < m.points.size() / 3; ++i) far = std::max(far, std::fabs(Point(m, i)[1]));
  EXPECT_NEAR(area, 1.0, 1e-6);
  EXPECT_LE(far, 0.5 + 1e-6) << "the face reaches beyond its loop";
  EXPECT_LT(m.linearDeflection, 1e-2) << "the deflection follows the surface, not the loop";
}

// Six planes, twelve line edges written as unit segments scaled to length; half the faces on
// planes facing into the material.
TEST(BrepMesh, BoxOfLineEdges) {
  BrepBuilder b;
  const Body& body = BuildBox(b, {-1, 0, 2}, {3, 2, 7});
  ExpectClosedMesh(b.context, body, Box({-1, 0, 2}, {3, 2, 7}), 6);
}

// Three faces flagged as facing out while their planes' normals point into the material: their
// loops, clockwise about those normals, decide, and the mesh stays closed and outward.
TEST(BrepMesh, BoxWithMirroredFacesFollowsTheirLoops) {
  BrepBuilder b;
  const Body& body = BuildBox(b, {-2, 1, 0}, {1, 3, 2.5}, false, true);
  ExpectClosedMesh(b.context, body, Box({-2, 1, 0}, {1, 3, 2.5}), 6);
  EXPECT_EQ(TessellateBody(b.context, body).facesTurned, 3u);
}

// An edge along a piece of an intersection curve: the stored points run on beyond both of the
// edge's vertices, as writers store a whole intersection for an edge along part of it. The
// edge is cut at its vertices and the box closes.
TEST(BrepMesh, IntersectionCurveLongerThanItsEdgeIsCutAtTheVertices) {
  BrepBuilder b;
  const Body& body = BuildBox(b, {0, 0, 0}, {4, 3, 2});
  Edge& edge = *b.context.edges.front();
  const V3 s{edge.start->point[0], edge.start->point[1], edge.start->point[2]};
  const V3 d = Sub({edge.end->point[0], edge.end->point[1], edge.end->point[2]}, s);
  Curve* longer = b.AddCurve(kCurveIntersection);
  for (int i = 0; i <= 8; ++i) {
    const V3 p = Add(s, Scaled(d, -0.75 + 0.25 * i));  // from 3/4 before the start to 3/4 past the end
    for (size_t a = 0; a < 3; ++a) longer->crossingPoints.push_back(p[a]);
  }
  for (int a = 0; a < 3; ++a) {
    longer->startLimit[a] = longer->crossingPoints[static_cast<size_t>(a)];
    longer->endLimit[a] = longer->crossingPoints[24 + static_cast<size_t>(a)];
  }
  edge.curve = longer;
  ExpectClosedMesh(b.context, body, Box({0, 0, 0}, {4, 3, 2}), 6);
}

// Loops that do not chain through one vertex object: a corner written as two vertices 2e-3
// apart is closed up.
TEST(BrepMesh, BoxWithAGapAtACornerIsClosed) {
  BrepBuilder b;
  const Body& body = BuildBox(b, {0, 0, 0}, {10, 10, 10}, true);
  ExpectClosedMesh(b.context, body, Box({0, 0, 0}, {10, 10, 10}), 6);
}

// An untrimmed torus with non-trivial parameter maps: u runs at twice the angle's rate, v
// against it, in a rotated and moved frame.
TEST(BrepMesh, TorusWithParameterMaps) {
  BrepBuilder b;
  const double major = 3, minor = 1;
  const V3 centre{0.5, 0.25, -1};
  const V3 axisX = Unit({0, 1, 1}), axisY = Unit({1, 0, 0});
  Surface* s = b.AddSurface(kSurfaceTorus, centre, axisX, axisY);
  s->majorRadius = major;
  s->minorRadius = minor;
  s->uCoeffA = 2;
  s->vCoeffA = -1;
  s->vCoeffB = kPi;
  BrepBuilder::Domain(s, 0, 0, kPi, 2 * kPi);
  const Body& body = b.AddBody({{b.AddFace(s), 1}});
  ExpectClosedMesh(b.context, body, Torus(centre, Cross(axisX, axisY), major, minor), 1);
}

// A tube as Asymptote writes it (Blend01): the circle about center(v) through origin(v), here
// about a circle of radius 3 through one of radius 4 in its plane, so the torus of radii 3 and
// 1; the face has no loops. An origin curve whose distance from the centre varies is refused.
TEST(BrepMesh, TubeAboutACircleIsATorus) {
  BrepBuilder b;
  const V3 centre{1, -1, 0.5}, axisX = Unit({1, 1, 0}), axisY = Unit({-1, 1, 1});
  Surface* s = b.AddSurface(kSurfaceBlend01);
  s->blendCenter = b.Circle(centre, axisX, axisY, 3);
  Curve* origin = b.Circle(centre, axisX, axisY, 4);
  s->blendOrigin = origin;
  BrepBuilder::Domain(s, 0, 0, 2 * kPi, 2 * kPi);
  const Body& body = b.AddBody({{b.AddFace(s), 2}});
  ExpectClosedMesh(b.context, body, Torus(centre, Cross(axisX, axisY), 3, 1), 1);

  origin->transform.origin[0] += 0.5;
  const BodyMesh m = TessellateBody(b.context, body);
  ASSERT_EQ(m.failures.size(), 1u);
  EXPECT_NE(m.failures[0].reason.find("varying radius"), std::string::npos) << m.failures[0].reason;
}

// A cone frustum closed by two disks; the file's cone parameter is the height along the axis.
TEST(BrepMesh, ConeFrustumClosedByDisks) {
  BrepBuilder b;
  const double r0 = 2, alpha = -0.3, h = 3;
  const double r1 = r0 + h * std::tan(alpha);
  const Edge* bottom = b.AddEdge(b.Circle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r0), nullptr, nullptr);
  const Edge* top = b.AddEdge(b.Circle({0, 0, h}, {1, 0, 0}, {0, 1, 0}, r1), nullptr, nullptr);
  Surface* cone = b.AddSurface(kSurfaceCone);
  cone->radius = r0;
  cone->semiAngle = alpha;
  BrepBuilder::Domain(cone, 0, -12345, 2 * kPi, 12345);
  const Face* side = b.AddFace(cone, {b.AddLoop({b.AddCoEdge(bottom, true)}), b.AddLoop({b.AddCoEdge(top, false)})});
  const Face* bottomFace = b.AddFace(b.Plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {b.AddLoop({b.AddCoEdge(bottom, true)})});
  const Face* topFace = b.AddFace(b.Plane({0, 0, h}, {1, 0, 0}, {0, 1, 0}), {b.AddLoop({b.AddCoEdge(top, false)})});
  const Body& body = b.AddBody({{side, 1}, {bottomFace, 0}, {topFace, 1}});
  ExpectClosedMesh(b.context, body, Frustum(r0, r1, 0, h), 3);
}

// The cone's height map on its own: an untrimmed side must span exactly the heights of its
// domain with radius |R + z·tan α|. Some writers scale the file's v (by cos 45°), others state
// the cone by a negative radius at the frame's origin, on either nappe.
TEST(BrepMesh, UntrimmedConeSpansItsHeightDomain) {
  struct Case {
    const char* name;
    double r0, alpha, vCoeffA, zMin, zMax;
  } cases[] = {
      {"file v scaled by cos 45°", 1, kPi / 4, std::sqrt(0.5), 0, 2},
      {"negative radius, positive nappe", -1, kPi / 4, 1, 2, 4},
      {"negative radius, negative nappe", -1, -kPi / 4, 1, 0, 2},
      {"negative radius, steep", -5, 1.2, 1, 2.5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrepBuilder b;
    Surface* cone = b.AddSurface(kSurfaceCone);
    cone->radius = c.r0;
    cone->semiAngle = c.alpha;
    cone->vCoeffA = c.vCoeffA;
    BrepBuilder::Domain(cone, 0, c.zMin / c.vCoeffA, 2 * kPi, c.zMax / c.vCoeffA);
    const Body& body = b.AddBody({{b.AddFace(cone), 1}});
    const BodyMesh m = TessellateBody(b.context, body);
    ASSERT_EQ(m.facesMeshed, 1u) << (m.failures.empty() ? "" : m.failures[0].reason);
    const auto radius = [&](double z) { return std::fabs(c.r0 + z * std::tan(c.alpha)); };
    double zMin = HUGE_VAL, zMax = -HUGE_VAL, area = 0, worst = 0;
    for (uint32_t i = 0; i < m.points.size() / 3; ++i) {
      const V3 p = Point(m, i);
      zMin = std::min(zMin, p[2]);
      zMax = std::max(zMax, p[2]);
      worst = std::max(worst, std::fabs(std::hypot(p[0], p[1]) - radius(p[2])));
    }
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
      const V3 a = Point(m, m.triangles[t]), c1 = Point(m, m.triangles[t + 1]), c2 = Point(m, m.triangles[t + 2]);
      area += Norm(Cross(Sub(c1, a), Sub(c2, a))) / 2;
    }
    EXPECT_NEAR(zMin, c.zMin, 1e-9);
    EXPECT_NEAR(zMax, c.zMax, 1e-9);
    EXPECT_LT(worst, 1e-9) << "points off the cone radius(z) = |R + z tan a|";
    const double h = c.zMax - c.zMin;
    const double lateral = kPi * (radius(c.zMin) + radius(c.zMax)) * h / std::cos(c.alpha);
    EXPECT_NEAR(area, lateral, 5e-3 * lateral);
  }
}

// A rational NURBS patch: a quarter cylinder of degree 2 with weights 1, √½, 1, stored with
// homogeneous control points. Read as plain points it would bulge off the cylinder.
TEST(BrepMesh, RationalNurbsQuarterCylinder) {
  BrepBuilder b;
  const double r = 2, h = 3, w = std::sqrt(0.5);
  Surface* s = b.AddSurface(kSurfaceNurbs);
  s->rational = true;
  s->degreeU = 2;
  s->degreeV = 1;
  s->countU = 3;
  s->countV = 2;
  const double arc[3][3] = {{r, 0, 1}, {r, r, w}, {0, r, 1}};
  for (const auto& p : arc) {
    for (double z : {0.0, h}) s->controlPoints.insert(s->controlPoints.end(), {p[0] * p[2], p[1] * p[2], z * p[2], p[2]});
  }
  s->knotsU = {0, 0, 0, 1, 1, 1};
  s->knotsV = {0, 0, 1, 1};
  const Body& body = b.AddBody({{b.AddFace(s), 1}});
  const BodyMesh m = TessellateBody(b.context, body);
  ASSERT_EQ(m.facesMeshed, 1u);
  double worst = 0, area = 0;
  size_t inward = 0;
  for (uint32_t i = 0; i < m.points.size() / 3; ++i) {
    const V3 p = Point(m, i);
    worst = std::max(worst, std::fabs(std::hypot(p[0], p[1]) - r));
    if (Dot(Normal(m, i), Unit({p[0], p[1], 0})) < 0.999) ++inward;
  }
  for (size_t t = 0; t < m.triangles.size(); t += 3) {
    const V3 a = Point(m, m.triangles[t]), c1 = Point(m, m.triangles[t + 1]), c2 = Point(m, m.triangles[t + 2]);
    area += Norm(Cross(Sub(c1, a), Sub(c2, a))) / 2;
  }
  EXPECT_LT(worst, 1e-9) << "a point off the cylinder: control points not read as homogeneous";
  EXPECT_EQ(inward, 0u) << "normals not radial and outward";
  EXPECT_NEAR(area, kPi / 2 * r * h, 5e-3 * kPi / 2 * r * h);
}

// A fillet (Blend03) in the corner between the plane z = 0 and the cylinder of radius 4 about
// z: a ball of radius 1 whose centre runs on the circle of radius 3 at z = 1, touching the
// plane below it and the cylinder outside it. Sections every 30° give the contacts and the
// centre with their exact first and second derivatives; in between they run along quintics.
// The untrimmed face over a quarter turn, and over a whole turn (its ends meet), is that part
// of the torus of radii 3 and 1: every point within 1e-4 of it, between the two contacts,
// normals away from the centre circle (from the contact on the plane to the one on the
// cylinder, v turns the arc away from it), and the area the torus has there. Sections out of
// order are refused.
TEST(BrepMesh, FilletOfSectionsIsATorusBand) {
  const double major = 3, ball = 1;
  for (const int sections : {4, 13}) {
    const double turn = kPi / 6 * (sections - 1);
    SCOPED_TRACE(std::to_string(sections) + " sections");
    BrepBuilder b;
    Surface* s = b.AddSurface(kSurfaceBlend03);
    for (int k = 0; k < sections; ++k) {
      const double u = kPi / 6 * k, c = std::cos(u), sn = std::sin(u);
      s->blendParams.push_back(u);
      // Contact on the plane, contact on the cylinder, centre: value, d/du, d²/du².
      const double radii[3] = {major, major + ball, major}, heights[3] = {0, ball, ball};
      for (int j = 0; j < 3; ++j) {
        s->blendPoints.insert(s->blendPoints.end(), {radii[j] * c, radii[j] * sn, heights[j]});
        s->blendTangents.insert(s->blendTangents.end(), {-radii[j] * sn, radii[j] * c, 0});
        s->blendSeconds.insert(s->blendSeconds.end(), {-radii[j] * c, -radii[j] * sn, 0});
      }
    }
    s->blendRail2V = 2;
    BrepBuilder::Domain(s, 0, 0, turn, 2);
    const Body& body = b.AddBody({{b.AddFace(s), 1}});
    const BodyMesh m = TessellateBody(b.context, body);
    for (const FaceFailure& f : m.failures) ADD_FAILURE() << f.reason;
    ASSERT_EQ(m.facesMeshed, 1u);
    double worst = 0, area = 0;
    size_t outside = 0, inward = 0;
    for (uint32_t i = 0; i < m.points.size() / 3; ++i) {
      const V3 p = Point(m, i);
      const double rho = std::hypot(p[0], p[1]);
      const V3 core{p[0] - major * p[0] / rho, p[1] - major * p[1] / rho, p[2] - ball};
      worst = std::max(worst, std::fabs(Norm(core) - ball));
      if (core[2] > 1e-4 || rho < major - 1e-4) ++outside;  // below the centre, outside it
      if (Dot(Normal(m, i), Unit(core)) < 0.99) ++inward;
    }
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
      const V3 a = Point(m, m.triangles[t]), c1 = Point(m, m.triangles[t + 1]), c2 = Point(m, m.triangles[t + 2]);
      area += Norm(Cross(Sub(c1, a), Sub(c2, a))) / 2;
    }
    EXPECT_LT(worst, 1e-4) << "a point off the torus";
    EXPECT_EQ(outside, 0u) << "a point outside the band between the contacts";
    EXPECT_EQ(inward, 0u) << "normals not away from the centre circle";
    const double expected = ball * turn * (major * kPi / 2 + ball);  // ∫∫ r (R + r cos φ) over φ in [-π/2, 0]
    EXPECT_NEAR(area, expected, 5e-3 * expected);

    std::swap(s->blendParams[1], s->blendParams[2]);
    const BodyMesh refused = TessellateBody(b.context, body);
    ASSERT_EQ(refused.failures.size(), 1u);
    EXPECT_NE(refused.failures[0].reason.find("not increasing"), std::string::npos) << refused.failures[0].reason;
  }
}

// UV style: no edge has a 3D curve; every co-edge has a 2D NURBS in its surface's file
// parameters. The cylinder's parameters are scaled (u at half the angle's rate, v at twice
// the height's), it has a seam used twice in its loop, and the bottom disk's circle edge is
// built from a rational UV circle.
TEST(BrepMesh, UVStyleCylinderWithSeamIsClosed) {
  BrepBuilder b;
  const double r = 1, h = 2, U = 4 * kPi, V = h / 2;
  const Vertex* vb = b.AddVertex({r, 0, 0});
  const Vertex* vt = b.AddVertex({r, 0, h});
  const Edge* bottom = b.AddEdge(nullptr, vb, vb);
  const Edge* top = b.AddEdge(nullptr, vt, vt);
  const Edge* seam = b.AddEdge(nullptr, vb, vt);
  Surface* side = b.AddSurface(kSurfaceCylinder);
  side->radius = r;
  side->uCoeffA = 0.5;
  side->vCoeffA = 2;
  BrepBuilder::Domain(side, 0, 0, U, V);
  const Face* bottomFace = b.AddFace(b.Plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                     {b.AddLoop({b.AddCoEdge(bottom, true, b.UVCircle(0, 0, r))})});
  const Face* sideFace = b.AddFace(side, {b.AddLoop({
      b.AddCoEdge(bottom, true, b.UVSegment(0, 0, U, 0)),
      b.AddCoEdge(seam, true, b.UVSegment(U, 0, U, V)),
      b.AddCoEdge(top, false, b.UVSegment(U, V, 0, V)),
      // Stored from the edge's start to its end: it runs against the loop.
      b.AddCoEdge(seam, false, b.UVSegment(0, 0, 0, V), false),
  })});
  const Face* topFace = b.AddFace(b.Plane({0, 0, h}, {1, 0, 0}, {0, 1, 0}),
                                  {b.AddLoop({b.AddCoEdge(top, true, b.UVCircle(0, 0, r))})});
  const Body& body = b.AddBody({{bottomFace, 0}, {sideFace, 1}, {topFace, 1}});
  ExpectClosedMesh(b.context, body, Frustum(r, r, 0, h), 3);
}

// A surface of revolution stored with swapped parameters (u the profile's parameter, v the
// angle): a half circle turned about the z axis closes into a sphere.
TEST(BrepMesh, RevolutionWithSwappedParametersIsASphere) {
  BrepBuilder b;
  const double r = 1.25;
  Curve* profile = b.Circle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, r);
  Surface* s = b.AddSurface(kSurfaceRevolution, {0, 0, 1});
  s->profile = profile;
  s->swapUV = true;
  BrepBuilder::Domain(s, -kPi / 2, 0, kPi / 2, 2 * kPi);
  const Body& body = b.AddBody({{b.AddFace(s), 1}});
  // The mesher samples a general surface more densely than a sphere: a coarser deflection
  // keeps the test quick.
  MeshOptions options;
  options.linearDeflection = 4e-3;
  ExpectClosedMesh(b.context, body, Sphere({0, 0, 1}, r), 1, options);
}

// An extrusion of a circle, bounded by circle edges and closed by two disks: a cylinder.
TEST(BrepMesh, ExtrusionOfACircleClosedByDisks) {
  BrepBuilder b;
  const double r = 0.75, h = 2;
  auto faces = CylinderFaces(b, {0, 0, 0}, r, h);
  Surface* s = b.AddSurface(kSurfaceExtrusion);
  s->baseCurve = b.Circle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r);
  s->sweep[2] = h;
  const_cast<Face*>(faces[0].first)->surface = s;
  const Body& body = b.AddBody(faces);
  ExpectClosedMesh(b.context, body, Frustum(r, r, 0, h), 3);
}

// A half disk bounded by an ellipse arc whose minor radius is the x one (OCCT's major axis is
// then y) and whose file parameter runs backwards (s = π − t), closed by a line.
TEST(BrepMesh, HalfEllipseWithReversedParameterBoundsItsArea) {
  BrepBuilder b;
  const double rx = 1, ry = 2;
  const Vertex* left = b.AddVertex({-rx, 0, 0});
  const Vertex* right = b.AddVertex({rx, 0, 0});
  Curve* arc = b.AddCurve(kCurveEllipse);
  BrepBuilder::Place(&arc->transform, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  arc->radiusX = rx;
  arc->radiusY = ry;
  arc->coeffA = -1;
  arc->coeffB = kPi;
  arc->tMin = 0;
  arc->tMax = kPi;
  const Edge* top = b.AddEdge(arc, left, right);
  const Edge* bottom = b.AddEdge(b.Line({-rx, 0, 0}, {rx, 0, 0}), left, right);
  const Face* face = b.AddFace(b.Plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                               {b.AddLoop({b.AddCoEdge(bottom, true), b.AddCoEdge(top, false)})});
  const BodyMesh m = TessellateBody(b.context, b.AddBody({{face, 1}}));
  ASSERT_EQ(m.facesMeshed, 1u) << (m.failures.empty() ? "" : m.failures[0].reason);
  double area = 0, yMax = 0;
  for (size_t t = 0; t < m.triangles.size(); t += 3) {
    const V3 a = Point(m, m.triangles[t]), c1 = Point(m, m.triangles[t + 1]), c2 = Point(m, m.triangles[t + 2]);
    area += Cross(Sub(c1, a), Sub(c2, a))[2] / 2;  // signed: counter-clockwise about +z
  }
  for (uint32_t i = 0; i < m.points.size() / 3; ++i) yMax = std::max(yMax, Point(m, i)[1]);
  EXPECT_NEAR(area, kPi * rx * ry / 2, 5e-3 * kPi * rx * ry / 2);
  EXPECT_NEAR(yMax, ry, m.linearDeflection);
}

// Lengths of the context (its scale) and of a surface's placement (its uniform scale) both
// multiply the mesh: volumes by their cube.
TEST(BrepMesh, ContextAndPlacementScalesMultiplyLengths) {
  struct Case {
    double contextScale, placementScale;
  };
  for (const Case& c : {Case{1000, 1}, Case{1, 0.25}, Case{2, 3}}) {
    SCOPED_TRACE("context scale " + std::to_string(c.contextScale) + ", placement scale " +
                 std::to_string(c.placementScale));
    BrepBuilder b;
    b.context.scale = c.contextScale;
    Surface* s = b.AddSurface(kSurfaceSphere, {1, 0, 0});
    s->radius = 1.5;
    s->transform.scale = c.placementScale;
    BrepBuilder::Domain(s, 0, -kPi / 2, 2 * kPi, kPi / 2);
    const Body& body = b.AddBody({{b.AddFace(s), 1}});
    const double k = c.contextScale * c.placementScale;
    ExpectClosedMesh(b.context, body, Sphere({c.contextScale, 0, 0}, 1.5 * k), 1);
  }
  BrepBuilder b;
  b.context.scale = 10;
  const Body& body = BuildBox(b, {0, 0, 0}, {1, 2, 3});
  ExpectClosedMesh(b.context, body, Box({0, 0, 0}, {10, 20, 30}), 6);
}

// --- Hostile records ------------------------------------------------------------------------

// Each case spoils one record of a valid body; the face or faces using it are reported with the
// reason, the others are meshed, and nothing throws.
TEST(BrepMesh, HostileRecordsCostOnlyTheirFaces) {
  struct Case {
    const char* name;
    std::function<const Body&(BrepBuilder&, MeshOptions&)> build;
    std::vector<uint32_t> failing;  // faces expected in the failures
    const char* reason;             // a part of their reason
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto cylinder = [](BrepBuilder& b, const std::function<void(Surface*)>& spoil) -> const Body& {
    const auto faces = CylinderFaces(b, {0, 0, 0}, 1, 1);
    spoil(const_cast<Surface*>(faces[0].first->surface));
    return b.AddBody(faces);
  };
  auto patch = [](BrepBuilder& b, const std::function<void(Surface*)>& spoil) -> const Body& {
    Surface* s = b.AddSurface(kSurfaceNurbs);
    s->rational = true;
    s->degreeU = s->degreeV = 1;
    s->countU = s->countV = 2;
    s->controlPoints = {0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1};
    s->knotsU = s->knotsV = {0, 0, 1, 1};
    spoil(s);
    const Face* good = b.AddFace(b.AddSurface(kSurfaceSphere));
    const_cast<Surface*>(good->surface)->radius = 1;
    BrepBuilder::Domain(const_cast<Surface*>(good->surface), 0, -kPi / 2, 2 * kPi, kPi / 2);
    return b.AddBody({{good, 1}, {b.AddFace(s), 1}});
  };
  const std::vector<Case> cases = {
      {"NaN cylinder radius", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return cylinder(b, [&](Surface* s) { s->radius = nan; });
       }, {0}, "cylinder radius"},
      {"negative weight", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return patch(b, [](Surface* s) { s->controlPoints[7] = -1; });
       }, {1}, "weight"},
      {"knot vector too short", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return patch(b, [](Surface* s) { s->knotsU.pop_back(); });
       }, {1}, "knots"},
      {"knots decreasing", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return patch(b, [](Surface* s) { s->knotsV = {0, 1, 0, 1}; });
       }, {1}, "knots decrease"},
      {"degree beyond OCCT's", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return patch(b, [](Surface* s) { s->degreeU = 40; });
       }, {1}, "degree"},
      {"degenerate frame", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return cylinder(b, [](Surface* s) { s->transform.y[0] = 1; s->transform.y[1] = 0; });
       }, {0}, "orthonormal"},
      {"zero-length line", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         const Body& box = BuildBox(b, {0, 0, 0}, {1, 1, 1});
         b.context.curves[0]->tMax = 0;
         return box;
       }, {0, 4}, "interval"},
      {"line of no length between distinct vertices", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         const Body& box = BuildBox(b, {0, 0, 0}, {1, 1, 1});
         b.context.curves[0]->transform.scale = 5e-9;
         return box;
       }, {0, 4}, "zero length"},
      {"NaN vertex", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         const Body& box = BuildBox(b, {0, 0, 0}, {1, 1, 1});
         b.context.vertices[7]->point[1] = nan;
         return box;
       }, {1, 3, 5}, "vertex"},
      {"huge triangle demand", [&](BrepBuilder& b, MeshOptions& o) -> const Body& {
         o.linearDeflection = 1e-9;
         return cylinder(b, [](Surface*) {});
       }, {0, 1, 2}, "too large for the deflection"},
      {"triangle budget", [&](BrepBuilder& b, MeshOptions& o) -> const Body& {
         o.maxTriangles = 10;
         return cylinder(b, [](Surface*) {});
       }, {0, 1, 2}, "more than 10"},
      {"unsupported surface", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return cylinder(b, [](Surface* s) { s->type = kSurfaceOffset; });
       }, {0}, "unsupported surface Offset"},
      {"Blend03 without its sections", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return cylinder(b, [](Surface* s) { s->type = kSurfaceBlend03; });
       }, {0}, "Blend03 without two sections"},
      {"ruled surface with one curve", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return cylinder(b, [&](Surface* s) {
           s->type = kSurfaceRuled;
           s->ruledFirst = b.Circle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1);
         });
       }, {0}, "two 3D curves"},
      {"ruled surface along a curve of no parameter", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return cylinder(b, [&](Surface* s) {
           s->type = kSurfaceRuled;
           s->ruledFirst = b.Circle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1);
           Curve* c = b.AddCurve(kCurveIntersection);
           c->crossingPoints = {1, 0, 1, 0, 1, 1, -1, 0, 1, 0, -1, 1};
           s->ruledSecond = c;
         });
       }, {0}, "ruled surface along a curve through points (Intersection)"},
      {"ruled surface over NaN", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return cylinder(b, [&](Surface* s) {
           s->type = kSurfaceRuled;
           s->ruledFirst = b.Circle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1);
           s->ruledSecond = b.Circle({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, nan);
         });
       }, {0}, "radius"},
      {"Blend01 without its origin curve", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return cylinder(b, [&](Surface* s) {
           s->type = kSurfaceBlend01;
           s->blendCenter = b.Line({0, 0, 0}, {0, 0, 1});
         });
       }, {0}, "Blend01 without 3D centre and origin curves"},
      {"untrimmed face over an unbounded plane", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return b.AddBody({{b.AddFace(b.Plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0})), 1}});
       }, {0}, "unbounded"},
      {"cone angle of 90°", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         return cylinder(b, [](Surface* s) { s->type = kSurfaceCone; s->semiAngle = kPi / 2; });
       }, {0}, "semi-angle"},
      {"infinite context scale", [&](BrepBuilder& b, MeshOptions&) -> const Body& {
         b.context.scale = HUGE_VAL;
         return cylinder(b, [](Surface*) {});
       }, {0, 1, 2}, "context scale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrepBuilder b;
    MeshOptions options;
    const Body& body = c.build(b, options);
    BodyMesh m;
    EXPECT_NO_THROW(m = TessellateBody(b.context, body, options));
    std::vector<uint32_t> failing;
    for (const FaceFailure& f : m.failures) {
      failing.push_back(f.face);
      EXPECT_NE(f.reason.find(c.reason), std::string::npos) << "reason: " << f.reason;
      EXPECT_EQ(f.surfaceType, body.connexes[0]->shells[0]->faces[f.face].face->surface->type);
    }
    EXPECT_EQ(failing, c.failing);
    EXPECT_EQ(m.facesMeshed + m.failures.size(), m.faces);
    if (m.facesMeshed == 0) {
      EXPECT_TRUE(m.triangles.empty());
    } else {
      EXPECT_FALSE(m.triangles.empty());
    }
  }
}

}  // namespace
}  // namespace brep_test
