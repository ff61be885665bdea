/*
 * Evaluates the exact curves and surfaces of B-rep records and measures how far vertices and
 * points lie from them. Place maps local coordinates to world ones through a scaled frame, and
 * Local inverts it. DeBoor evaluates one B-spline: EvaluateCurve uses it for NURBS curves, and
 * EvaluateNurbsSurface uses it twice, first along v and then along u. EdgeEndGap chains EdgeRange
 * and EvaluateCurve against the edge's vertices. DistanceToSurface measures in the surface's local
 * frame and scales the result back to world units.
 */
#include "brep_eval.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace breptest {

namespace {

using prc::brep::Curve;
using prc::brep::Surface;
using prc::brep::Transform;

// Example: origin (1,0,0), scale 2, identity axes; local (1,0,0) gives (1+2·1, 0, 0) = (3,0,0).
Point Place(const Transform& t, double x, double y, double z) {
  Point p;
  for (int a = 0; a < 3; ++a) p[a] = t.origin[a] + t.scale * (x * t.x[a] + y * t.y[a] + z * t.z[a]);
  return p;
}

// Local coordinates of a world point under an orthonormal placement.
Point Local(const Transform& t, const Point& p) {
  // Each projection is divided by the axis's squared length and the scale, so with unit axes this
  // inverts Place: (3,0,0) gives d=(2,0,0), and 2/(1·2) = 1.
  const double d[3] = {p[0] - t.origin[0], p[1] - t.origin[1], p[2] - t.origin[2]};
  auto dot = [&](const double* axis) {
    const double n2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    return (d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2]) / (n2 * t.scale);
  };
  return {dot(t.x), dot(t.y), dot(t.z)};
}

// De Boor's evaluation of one B-spline coordinate set (dim values per point) at t.
std::vector<double> DeBoor(const std::vector<double>& points, size_t dim, const std::vector<double>& knots,
                           uint32_t degree, double t) {
  // The span moves right while the next knot is at most t, but stops at n-1, so t at the last knot
  // still uses the last span. Example: degree 2, knots {0,0,0,1,2,2,2}, n=4, t=1.5 gives span 3.
  const size_t n = points.size() / dim;
  size_t span = degree;
  while (span + 1 < n && knots[span + 1] <= t) ++span;
  // The degree+1 points from span-degree to span are the only ones that affect t.
  std::vector<double> d(dim * (degree + 1));
  for (uint32_t j = 0; j <= degree; ++j) {
    for (size_t a = 0; a < dim; ++a) d[j * dim + a] = points[(span - degree + j) * dim + a];
  }
  for (uint32_t r = 1; r <= degree; ++r) {
    // j runs downward so d[j-1] still holds the previous level's value when it is read. Coinciding
    // knots give alpha 0 instead of a division by zero.
    for (uint32_t j = degree; j >= r; --j) {
      const size_t i = span - degree + j;
      const double denominator = knots[i + degree + 1 - r] - knots[i];
      const double alpha = denominator == 0 ? 0 : (t - knots[i]) / denominator;
      for (size_t a = 0; a < dim; ++a) d[j * dim + a] = (1 - alpha) * d[(j - 1) * dim + a] + alpha * d[j * dim + a];
    }
  }
  // After the last level, the final dim values hold the point, in homogeneous form when rational.
  return std::vector<double>(d.end() - static_cast<std::ptrdiff_t>(dim), d.end());
}

}  // namespace

std::optional<Point> EvaluateCurve(const Curve& curve, double t) {
  // s maps the file's parameter onto the analytic curve; the NURBS branch uses t as is.
  const double s = curve.coeffA * t + curve.coeffB;
  switch (curve.type) {
    case prc::brep::kCurveLine: return Place(curve.transform, s, 0, 0);
    case prc::brep::kCurveCircle:
      return Place(curve.transform, curve.radius * std::cos(s), curve.radius * std::sin(s), 0);
    case prc::brep::kCurveEllipse:
      return Place(curve.transform, curve.radiusX * std::cos(s), curve.radiusY * std::sin(s), 0);
    case prc::brep::kCurveNurbs: {
      // 2D curves and degree-0 curves are not evaluated.
      if (!curve.is3d || curve.degree == 0) return std::nullopt;
      const size_t dim = curve.rational ? 4 : 3;
      const std::vector<double> h = DeBoor(curve.controlPoints, dim, curve.knots, curve.degree, t);
      const double w = curve.rational ? h[3] : 1.0;  // points are stored multiplied by their weight
      return Point{h[0] / w, h[1] / w, h[2] / w};
    }
    default: return std::nullopt;
  }
}

void EdgeRange(const prc::brep::Edge& edge, double& t0, double& t1) {
  const Curve& c = *edge.curve;
  if (edge.hasTrim) {
    t0 = edge.trimMin;
    t1 = edge.trimMax;
  } else if (c.type == prc::brep::kCurveNurbs) {
    // For a NURBS curve the valid range runs from knots[degree] to knots[size-degree-1].
    t0 = c.knots[c.degree];
    t1 = c.knots[c.knots.size() - c.degree - 1];
  } else {
    t0 = c.tMin;
    t1 = c.tMax;
  }
}

meshmeasure::Soup SoupOf(const prc::brep::BodyMesh& mesh) {
  meshmeasure::Soup soup;
  // Trailing values that do not make a full triple are dropped.
  for (size_t i = 0; i + 2 < mesh.points.size(); i += 3) {
    soup.points.push_back({mesh.points[i], mesh.points[i + 1], mesh.points[i + 2]});
  }
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    soup.triangles.push_back({mesh.triangles[t], mesh.triangles[t + 1], mesh.triangles[t + 2]});
  }
  return soup;
}

bool ShellsClosed(const prc::brep::Body& body) {
  // Bodies with no connexes, or of another type, count as open.
  bool closed = !body.connexes.empty() && body.type == prc::brep::kTopoBrepData;
  for (const prc::brep::Connex* connex : body.connexes) {
    for (const prc::brep::Shell* shell : connex->shells) closed = closed && shell->closed;
  }
  return closed;
}

double VertexExtent(const prc::brep::Context& context) {
  // With no vertices, lo stays +inf and hi stays -inf, so the extent is infinite.
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const auto& v : context.vertices) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], v->point[a]);
      hi[a] = std::max(hi[a], v->point[a]);
    }
  }
  return std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
}

std::optional<double> EdgeEndGap(const prc::brep::Edge& edge) {
  if (edge.curve == nullptr || edge.start == nullptr || edge.end == nullptr) return std::nullopt;
  double t0, t1;
  EdgeRange(edge, t0, t1);
  const auto p0 = EvaluateCurve(*edge.curve, t0), p1 = EvaluateCurve(*edge.curve, t1);
  if (!p0 || !p1) return std::nullopt;
  auto gap = [](const Point& p, const double q[3]) { return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]); };
  return std::max(gap(*p0, edge.start->point), gap(*p1, edge.end->point));
}

Point EvaluateNurbsSurface(const Surface& s, double u, double v) {
  const size_t dim = s.rational ? 4 : 3;
  // Each row of constant u index evaluated at v, then the column of results at u.
  std::vector<double> column;
  // Row i holds countV points of dim values. Evaluating each row in v yields countU points, the
  // control polygon in u. Weighted coordinates blend linearly, so the single division by w at the
  // end is enough.
  for (uint32_t i = 0; i < s.countU; ++i) {
    const auto first = s.controlPoints.begin() + static_cast<std::ptrdiff_t>(i * s.countV * dim);
    const std::vector<double> row(first, first + static_cast<std::ptrdiff_t>(s.countV * dim));
    const std::vector<double> p = DeBoor(row, dim, s.knotsV, s.degreeV, v);
    column.insert(column.end(), p.begin(), p.end());
  }
  const std::vector<double> h = DeBoor(column, dim, s.knotsU, s.degreeU, u);
  const double w = s.rational ? h[3] : 1.0;  // points are stored multiplied by their weight
  return {h[0] / w, h[1] / w, h[2] / w};
}

std::optional<double> DistanceToSurface(const Surface& s, const Point& p) {
  // Distances come out in local units and are multiplied by scale.
  const Point l = Local(s.transform, p);
  const double scale = s.transform.scale;
  const double radial = std::hypot(l[0], l[1]);
  switch (s.type) {
    case prc::brep::kSurfacePlane: return std::fabs(l[2]) * scale;
    case prc::brep::kSurfaceCylinder: return std::fabs(radial - s.radius) * scale;
    // Distance from the centre, minus the radius.
    case prc::brep::kSurfaceSphere: return std::fabs(std::hypot(radial, l[2]) - s.radius) * scale;
    case prc::brep::kSurfaceCone:
      // The radius grows with the height along the axis; a negative one is on the far side of
      // the axis (files store such cones). Measured across the axis.
      return std::fabs(radial - std::fabs(s.radius + l[2] * std::tan(s.semiAngle))) * std::cos(s.semiAngle) * scale;
    case prc::brep::kSurfaceTorus:
      // Distance to the central circle of radius majorRadius, minus minorRadius.
      return std::fabs(std::hypot(radial - s.majorRadius, l[2]) - s.minorRadius) * scale;
    default: return std::nullopt;
  }
}

}  // namespace breptest
