// Points of the exact-body records, evaluated the way brep_model.h describes them, for tests
// that compare decoded bodies with the shapes they stand for.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "brep_model.h"

namespace recordgeom {

using Point = std::array<double, 3>;

inline double Distance(const Point& a, const Point& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// de Boor on homogeneous points (x·w, y·w, z·w, w), over flat knots.
inline std::array<double, 4> DeBoor(const std::vector<double>& knots, size_t degree, size_t count, double t,
                                    const std::vector<std::array<double, 4>>& points) {
  size_t span = degree;
  while (span + 1 < count && t >= knots[span + 1]) ++span;
  // Copies only the degree+1 control points that act on that span.
  std::vector<std::array<double, 4>> d(points.begin() + static_cast<std::ptrdiff_t>(span - degree),
                                       points.begin() + static_cast<std::ptrdiff_t>(span + 1));
  for (size_t r = 1; r <= degree; ++r) {
    // j runs downward so that d[j-1] still holds the previous level when d[j] is blended. Because
    // r is at least 1, the size_t index stops before wrapping.
    for (size_t j = degree; j >= r; --j) {
      const size_t i = span - degree + j;
      const double den = knots[i + degree + 1 - r] - knots[i];
      // Repeated knots give a zero-length interval, which gets weight 0 instead of a division by
      // zero.
      const double a = den > 0 ? (t - knots[i]) / den : 0;
      for (int k = 0; k < 4; ++k) d[j][k] = (1 - a) * d[j - 1][k] + a * d[j][k];
    }
  }
  return d[degree];
}

// A NURBS surface's point at (u, v), u-major control points.
inline Point NurbsPoint(const prc::brep::Surface& s, double u, double v) {
  // The stored values of a rational point are x·w, y·w, z·w and w. Non-rational points get weight
  // 1.
  const size_t stride = s.rational ? 4 : 3;
  std::vector<std::array<double, 4>> column(s.countU);
  for (size_t i = 0; i < s.countU; ++i) {
    std::vector<std::array<double, 4>> row(s.countV);
    for (size_t j = 0; j < s.countV; ++j) {
      // Point (i, j) starts at (i*countV + j)*stride.
      const double* p = &s.controlPoints[(i * s.countV + j) * stride];
      row[j] = {p[0], p[1], p[2], s.rational ? p[3] : 1};
    }
    // Evaluates each u row at v, then treats the results as a curve in u, in tensor-product
    // fashion.
    column[i] = DeBoor(s.knotsV, s.degreeV, s.countV, v, row);
  }
  const std::array<double, 4> h = DeBoor(s.knotsU, s.degreeU, s.countU, u, column);
  // Dividing by the blended weight gives the Cartesian point.
  return {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
}

// A control point of a NURBS surface, in Cartesian coordinates.
inline Point ControlPoint(const prc::brep::Surface& s, size_t i, size_t j) {
  const size_t stride = s.rational ? 4 : 3;
  const double* p = &s.controlPoints[(i * s.countV + j) * stride];
  // The stored coordinates are multiplied by the weight, so dividing by w gives the Cartesian
  // point.
  const double w = s.rational ? p[3] : 1;
  return {p[0] / w, p[1] / w, p[2] / w};
}

inline Point Map(const prc::brep::Transform& t, double x, double y, double z) {
  Point p;
  // The result is the origin plus scale times the combination of the x, y and z axes.
  for (int a = 0; a < 3; ++a) p[a] = t.origin[a] + t.scale * (x * t.x[a] + y * t.y[a] + z * t.z[a]);
  return p;
}

// A curve's point at its parameter t (lines, circles, ellipses, NURBS curves).
inline Point CurvePoint(const prc::brep::Curve& c, double t) {
  using namespace prc::brep;
  // The analytic curves use the remapped parameter s, while NURBS curves are evaluated at t
  // directly.
  const double s = c.coeffA * t + c.coeffB;
  switch (c.type) {
    case kCurveLine:
      return Map(c.transform, s, 0, 0);
    case kCurveCircle:
      return Map(c.transform, c.radius * std::cos(s), c.radius * std::sin(s), 0);
    case kCurveEllipse:
      return Map(c.transform, c.radiusX * std::cos(s), c.radiusY * std::sin(s), 0);
    default: {
      const size_t stride = c.rational ? 4 : 3;
      // The control point count comes from the flat array, at three or four values per point.
      const size_t count = c.controlPoints.size() / stride;
      std::vector<std::array<double, 4>> points(count);
      for (size_t i = 0; i < count; ++i) {
        const double* p = &c.controlPoints[i * stride];
        points[i] = {p[0], p[1], p[2], c.rational ? p[3] : 1};
      }
      const std::array<double, 4> h = DeBoor(c.knots, c.degree, count, t, points);
      return {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
    }
  }
}

// The parameter range of an edge's curve.
inline void EdgeRange(const prc::brep::Edge& e, double& t0, double& t1) {
  if (e.hasTrim) {
    t0 = e.trimMin;
    t1 = e.trimMax;
  } else if (e.curve->type == prc::brep::kCurveNurbs) {
    // An untrimmed NURBS edge spans knots[degree] to knots[count]. With degree 2, 4 points and
    // knots 0 0 0 .5 1 1 1, that range is 0 to 1.
    const size_t count = e.curve->controlPoints.size() / (e.curve->rational ? 4 : 3);
    t0 = e.curve->knots[e.curve->degree];
    t1 = e.curve->knots[count];
  } else {
    t0 = e.curve->tMin;
    t1 = e.curve->tMax;
  }
}

// Distance from p to an analytic surface (plane, cylinder, cone, sphere, torus); -1 for others.
inline double SurfaceDistance(const prc::brep::Surface& s, const Point& p) {
  using namespace prc::brep;
  const Transform& t = s.transform;
  double r[3], local[3];
  // Projects p onto the transform's axes and divides by scale to get local coordinates. The
  // results are scaled back on return.
  for (int a = 0; a < 3; ++a) r[a] = p[a] - t.origin[a];
  for (int a = 0; a < 3; ++a) {
    const double* axis = a == 0 ? t.x : a == 1 ? t.y : t.z;
    local[a] = (r[0] * axis[0] + r[1] * axis[1] + r[2] * axis[2]) / t.scale;
  }
  // The distance from the local z axis.
  const double radial = std::hypot(local[0], local[1]);
  switch (s.type) {
    case kSurfacePlane:
      return std::fabs(local[2]) * t.scale;
    case kSurfaceCylinder:
      return std::fabs(radial - s.radius) * t.scale;
    case kSurfaceCone:
      // The cone's radius grows by tan(semiAngle) per unit of local z. The radial gap times
      // cos(semiAngle) is the distance measured perpendicular to the cone's side.
      return std::fabs(radial - (s.radius + local[2] * std::tan(s.semiAngle))) * std::cos(s.semiAngle) * t.scale;
    case kSurfaceSphere:
      return std::fabs(std::hypot(radial, local[2]) - s.radius) * t.scale;
    case kSurfaceTorus:
      // The distance to the circle of majorRadius in the local z=0 plane, less minorRadius.
      return std::fabs(std::hypot(radial - s.majorRadius, local[2]) - s.minorRadius) * t.scale;
    default:
      return -1;
  }
}

}  // namespace recordgeom
