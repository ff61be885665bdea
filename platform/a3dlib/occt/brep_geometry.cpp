// Curves and surfaces of a geometry section as Open CASCADE geometry: checks and conversion.
#include "brep_geometry.h"

#include <Bnd_Box.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <GeomAPI_Interpolate.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomFill_Pipe.hxx>
#include <GeomLProp_SLProps.hxx>
#include <GeomLib_IsPlanarSurface.hxx>
#include <GeomConvert.hxx>
#include <GeomConvert_CompCurveToBSplineCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_SurfaceOfLinearExtrusion.hxx>
#include <Geom_SurfaceOfRevolution.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Precision.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColStd_HArray1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TColgp_HArray1OfPnt.hxx>
#include <TColgp_Array1OfVec.hxx>
#include <TColStd_HArray1OfBoolean.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <cmath>
#include <vector>

namespace prc {
namespace brep {
namespace occt {
namespace {

// OCCT's B-splines allow degrees up to 25.
constexpr uint32_t kMaxDegree = 25;
// Control points of one NURBS curve, and of one NURBS surface in all.
constexpr size_t kMaxCurvePoles = size_t{1} << 18;
constexpr size_t kMaxSurfacePoles = size_t{1} << 18;
// Frames: axes of unit length and orthogonal within this.
constexpr double kFrameSlack = 1e-3;
// Composite curves nest at most this deep.
constexpr int kMaxCompositeDepth = 4;

// Stores the reason in *why and returns false, so a check can fail with one `return Fail(...)`.
// The caller must pass a non-null why, since it is written unconditionally.
bool Fail(std::string* why, std::string text) {
  *why = std::move(text);
  return false;
}

bool Finite(double v) { return std::isfinite(v); }
// Checks every value of an array; n = 0 gives true.
bool Finite(const double* v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

// Formats with %g at its default six significant digits, so 1234567 prints as "1.23457e+06". No
// double needs more than the 40 bytes given.
std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A placement: world = origin + scale·(x·X + y·Y + z·Z), with the length factor folded into
// origin and scale.
struct Frame {
  // Origin with the length factor applied, the main direction X × Y, and X as given.
  gp_Ax3 axes;
  double scale = 1;  // length factor × the placement's own scale
};

// For a 2D placement the z components are taken as 0. The check order is finiteness, a positive
// scale, then orthonormal axes, and only then the length factor. Example: x = (1,0,0), y =
// (0,1,0), origin (2,0,0), scale 3 and factor 10 give origin (20,0,0) and scale 30.
bool MakeFrame(const Transform& t, bool is3d, double factor, Frame* frame, std::string* why) {
  const double x[3] = {t.x[0], t.x[1], is3d ? t.x[2] : 0.0};
  const double y[3] = {t.y[0], t.y[1], is3d ? t.y[2] : 0.0};
  const double o[3] = {t.origin[0], t.origin[1], is3d ? t.origin[2] : 0.0};
  if (!Finite(x, 3) || !Finite(y, 3) || !Finite(o, 3) || !Finite(t.scale)) {
    return Fail(why, "placement with a value that is not a number");
  }
  // Rejects 0 and negative scales as well.
  if (!(t.scale > 0)) return Fail(why, "placement scale " + Number(t.scale) + " is not positive");
  const gp_Vec vx(x[0], x[1], x[2]), vy(y[0], y[1], y[2]);
  // The tolerance allows small rounding: an axis of length 1.0005 passes and one of 1.002 fails. A
  // dot product of the axes above 1e-3 fails too.
  if (std::fabs(vx.Magnitude() - 1) > kFrameSlack || std::fabs(vy.Magnitude() - 1) > kFrameSlack ||
      std::fabs(vx.Dot(vy)) > kFrameSlack) {
    return Fail(why, "placement axes are not orthonormal");
  }
  const double scale = factor * t.scale;
  gp_XYZ origin(o[0], o[1], o[2]);
  origin *= factor;
  // A zero or negative factor shows up here as a scale that is not positive. The placed origin and
  // scale must each stay within kMaxLength.
  if (!(scale > 0) || !Finite(scale) || scale > kMaxLength || origin.Modulus() > kMaxLength) {
    return Fail(why, "placement out of range");
  }
  // gp_Dir cannot take a zero vector. The orthonormality check above keeps X × Y near unit length,
  // so both directions are usable. gp_Ax3 rebuilds Y as Z × X, so vy acts only through the cross
  // product.
  frame->axes = gp_Ax3(gp_Pnt(origin), gp_Dir(vx.Crossed(vy)), gp_Dir(vx));
  frame->scale = scale;
  return true;
}

// The placement as a rigid motion of the standard axes onto the frame (no scale).
gp_Trsf Motion(const Frame& frame) {
  gp_Trsf trsf;
  // Maps the standard axes onto the frame without scaling. Geometry is therefore built at the
  // scaled size in local coordinates and then moved into place with Transformed.
  trsf.SetDisplacement(gp_Ax3(), frame.axes);
  return trsf;
}

// Applies the frame's scale to local coordinates, then its axes and origin. Example: origin
// (20,0,0), scale 30 and X = (1,0,0) send the local point (1,0,0) to (50,0,0).
gp_Pnt Place(const Frame& frame, double x, double y, double z) {
  const gp_Ax3& a = frame.axes;
  gp_XYZ p = a.Location().XYZ();
  p += frame.scale * (x * a.XDirection().XYZ() + y * a.YDirection().XYZ() + z * a.Direction().XYZ());
  return gp_Pnt(p);
}

bool CheckCoefficients(double a, double b, std::string* why) {
  // The file's parameter map a·t + b must be invertible. With a = 0 the whole interval would
  // collapse to one OCCT parameter.
  if (!Finite(a) || !Finite(b) || a == 0) {
    return Fail(why, "parameter map " + Number(a) + "·t + " + Number(b) + " is not usable");
  }
  return true;
}

bool CheckLength(double value, const char* what, std::string* why) {
  // Rejects values that are not numbers, anything at or below OCCT's confusion tolerance, and
  // anything above kMaxLength. Negative lengths therefore fail too.
  if (!Finite(value) || !(value > Precision::Confusion()) || value > kMaxLength) {
    return Fail(why, std::string(what) + " " + Number(value) + " is not usable");
  }
  return true;
}

// A flat knot vector (with repetitions) as OCCT's distinct knots and multiplicities.
bool MakeKnots(const std::vector<double>& flat, uint32_t degree, size_t poles,
               std::vector<double>* knots, std::vector<int>* mults, std::string* why) {
  // OCCT's B-spline limit on the degree is checked first. The counts below rely on it.
  if (degree < 1 || degree > kMaxDegree) return Fail(why, "degree " + std::to_string(degree) + " out of range");
  if (poles < size_t{degree} + 1) {
    return Fail(why, std::to_string(poles) + " control points are too few for degree " + std::to_string(degree));
  }
  // A clamped B-spline needs poles + degree + 1 knots. Example: 5 control points of degree 3 need
  // 9 knots.
  if (flat.size() != poles + degree + 1) {
    return Fail(why, std::to_string(flat.size()) + " knots for " + std::to_string(poles) +
                         " control points of degree " + std::to_string(degree));
  }
  if (!Finite(flat.data(), flat.size())) return Fail(why, "knot that is not a number");
  const double span = flat.back() - flat.front();
  if (!(span > 0) || !Finite(span)) return Fail(why, "empty knot range");
  // Knots closer than a relative 1e-12 of the whole range are treated as equal. Over a range of
  // 10, that is 1e-11.
  const double same = span * 1e-12;
  knots->clear();
  mults->clear();
  for (size_t i = 0; i < flat.size(); ++i) {
    // Checks every neighbouring pair, including pairs inside a group that is merged below.
    if (i > 0 && flat[i] < flat[i - 1]) return Fail(why, "knots decrease");
    // Compares with the first value of the current group, not the previous knot. Example: degree 3
    // with {0,0,0,0,1,2,2,2,2} gives knots {0,1,2} and multiplicities {4,1,4}.
    if (!knots->empty() && flat[i] - knots->back() <= same) {
      ++mults->back();
    } else {
      knots->push_back(flat[i]);
      mults->push_back(1);
    }
  }
  if (knots->size() < 2) return Fail(why, "empty knot range");
  // End knots may repeat degree + 1 times, which clamps the curve to its end poles. Interior knots
  // may repeat at most degree times, which keeps the curve continuous. For degree 3 that is 4 at
  // the ends and 3 inside.
  const int end = static_cast<int>(degree) + 1;
  for (size_t i = 0; i < mults->size(); ++i) {
    const bool atEnd = i == 0 || i + 1 == mults->size();
    if ((*mults)[i] > (atEnd ? end : end - 1)) {
      return Fail(why, "knot multiplicity " + std::to_string((*mults)[i]) + " too high for degree " +
                           std::to_string(degree));
    }
  }
  return true;
}

// Every weight must be finite and positive, and the largest may be at most 1e12 times the
// smallest. Example: {1, 1e13} fails. An empty list passes.
bool CheckWeights(const std::vector<double>& weights, std::string* why) {
  double low = HUGE_VAL, high = 0;
  for (double w : weights) {
    if (!Finite(w) || !(w > 0)) return Fail(why, "weight " + Number(w) + " is not positive");
    low = std::min(low, w);
    high = std::max(high, w);
  }
  if (!weights.empty() && high / low > 1e12) return Fail(why, "weights differ by more than 1e12");
  return true;
}

// OCCT arrays here are 1-based. The caller sizes `to` to exactly from.size() elements.
void FillReal(const std::vector<double>& from, TColStd_Array1OfReal* to) {
  for (int i = 0; i < static_cast<int>(from.size()); ++i) to->SetValue(i + 1, from[static_cast<size_t>(i)]);
}
void FillInt(const std::vector<int>& from, TColStd_Array1OfInteger* to) {
  for (int i = 0; i < static_cast<int>(from.size()); ++i) to->SetValue(i + 1, from[static_cast<size_t>(i)]);
}

bool MakeNurbsCurve(const Curve& c, double factor, CurveGeometry* out, std::string* why) {
  // Values per control point are x, y, z when 3D, and then w when rational. A rational 2D curve
  // has 3 values per point.
  const size_t dim = (c.is3d ? 3 : 2) + (c.rational ? 1 : 0);
  if (c.controlPoints.size() % dim != 0) return Fail(why, "control point array of an odd size");
  const size_t n = c.controlPoints.size() / dim;
  // Limits the count before MakeKnots checks that the knots agree with it.
  if (n > kMaxCurvePoles) return Fail(why, std::to_string(n) + " control points");
  std::vector<double> knots;
  std::vector<int> mults;
  if (!MakeKnots(c.knots, c.degree, n, &knots, &mults, why)) return false;
  if (!Finite(c.controlPoints.data(), c.controlPoints.size())) {
    return Fail(why, "control point that is not a number");
  }
  std::vector<double> weights;
  if (c.rational) {
    // The weight is the last value of each control point.
    for (size_t i = 0; i < n; ++i) weights.push_back(c.controlPoints[i * dim + dim - 1]);
    if (!CheckWeights(weights, why)) return false;
  }
  const int count = static_cast<int>(n);
  TColgp_Array1OfPnt poles(1, count);
  for (size_t i = 0; i < n; ++i) {
    const double* p = &c.controlPoints[i * dim];
    const double w = c.rational ? weights[i] : 1.0;
    // Coordinates are divided by the weight, so the file's points are read as weighted
    // coordinates, then scaled. Example: a rational 2D point (2,4) with weight 2 and factor 1
    // becomes the pole (1,2,0) with weight 2.
    const gp_XYZ xyz(p[0] / w * factor, p[1] / w * factor, c.is3d ? p[2] / w * factor : 0.0);
    // The check runs after the division, because a small weight can push a finite stored value out
    // of range.
    if (!Finite(xyz.X()) || !Finite(xyz.Y()) || !Finite(xyz.Z()) || xyz.Modulus() > kMaxLength) {
      return Fail(why, "control point out of range");
    }
    poles.SetValue(static_cast<int>(i) + 1, gp_Pnt(xyz));
  }
  TColStd_Array1OfReal k(1, static_cast<int>(knots.size()));
  TColStd_Array1OfInteger m(1, static_cast<int>(mults.size()));
  FillReal(knots, &k);
  FillInt(mults, &m);
  const int degree = static_cast<int>(c.degree);
  if (c.rational) {
    TColStd_Array1OfReal w(1, count);
    FillReal(weights, &w);
    out->curve = new Geom_BSplineCurve(poles, w, k, m, degree);
  } else {
    out->curve = new Geom_BSplineCurve(poles, k, m, degree);
  }
  // The knots are copied unchanged, so the curve keeps the file's parameter and its default map.
  out->map = ParamMap{};
  out->first = out->curve->FirstParameter();
  out->last = out->curve->LastParameter();
  return true;
}

// A degree-1 B-spline through the points, parameter i at point i.
Handle(Geom_BSplineCurve) Polygon(const std::vector<gp_Pnt>& points) {
  // Needs at least two points; both callers ensure that. Knots 0…n−1 are doubled at the ends,
  // which is degree + 1 for degree 1. Example: 3 points give knots {0,1,2} with multiplicities
  // {2,1,2}, and the middle point sits at t = 1.
  const int n = static_cast<int>(points.size());
  TColgp_Array1OfPnt poles(1, n);
  TColStd_Array1OfReal knots(1, n);
  TColStd_Array1OfInteger mults(1, n);
  for (int i = 1; i <= n; ++i) {
    poles.SetValue(i, points[static_cast<size_t>(i - 1)]);
    knots.SetValue(i, i - 1);
    mults.SetValue(i, i == 1 || i == n ? 2 : 1);
  }
  return new Geom_BSplineCurve(poles, knots, mults, 1);
}

// Declared ahead because composite members are built through it, and they may themselves be
// composites.
bool MakeCurveAt(const Curve& c, double factor, int depth, CurveGeometry* out, std::string* why);

bool MakeComposite(const Curve& c, double factor, int depth, CurveGeometry* out, std::string* why) {
  // The top-level call has depth 0, so at most four levels of composite curves are accepted.
  if (depth >= kMaxCompositeDepth) return Fail(why, "composite curves nested too deep");
  // The 4096 cap also lands on this message.
  if (c.members.empty() || c.members.size() > 4096) return Fail(why, "composite curve without members");
  if (!Finite(c.tMin) || !Finite(c.tMax) || !(c.tMax > c.tMin) || IsUnboundedMark(c.tMin) ||
      IsUnboundedMark(c.tMax)) {
    return Fail(why, "composite curve without a bounded interval");
  }
  std::vector<Handle(Geom_BSplineCurve)> pieces;
  for (size_t i = 0; i < c.members.size(); ++i) {
    if (c.members[i] == nullptr) return Fail(why, "composite curve with a null member");
    CurveGeometry member;
    if (!MakeCurveAt(*c.members[i], factor, depth + 1, &member, why)) return false;
    if (IsUnboundedMark(member.first) || IsUnboundedMark(member.last)) {
      return Fail(why, "composite member without a bounded interval");
    }
    // The member's interval in the file's parameter, turned into its OCCT parameter.
    const double u0 = member.map(member.first), u1 = member.map(member.last);
    if (!(u1 > u0)) return Fail(why, "composite member with an empty interval");
    // Each member is trimmed to its interval and converted to a B-spline, the form
    // GeomConvert_CompCurveToBSplineCurve joins.
    pieces.push_back(GeomConvert::CurveToBSplineCurve(new Geom_TrimmedCurve(member.curve, u0, u1)));
    // Members without a stored sense flag are taken as running the same way.
    const bool sameSense = i < c.memberSameSense.size() ? c.memberSameSense[i] : true;
    if (!sameSense) pieces.back()->Reverse();
  }
  GeomConvert_CompCurveToBSplineCurve joined(pieces.front());
  for (size_t i = 1; i < pieces.size(); ++i) {
    // The joining tolerance grows with the length factor: 1e-4 + 1e-7 at factor 1. Standard_True
    // asks OCCT to append each piece after the curve built so far.
    if (!joined.Add(pieces[i], 1e-4 * factor + Precision::Confusion(), Standard_True)) {
      return Fail(why, "composite members do not join");
    }
  }
  Handle(Geom_BSplineCurve) curve = joined.BSplineCurve();
  out->curve = curve;
  const double f = curve->FirstParameter(), l = curve->LastParameter();
  // Maps the composite's file interval linearly onto the joined curve's whole range. Example: tMin
  // 0, tMax 2 and a joined range [0,10] give a = 5 and b = 0, so file t = 1 lands at 5. first and
  // last stay in the file's parameter.
  out->map.a = (l - f) / (c.tMax - c.tMin);
  out->map.b = f - out->map.a * c.tMin;
  out->first = c.tMin;
  out->last = c.tMax;
  return true;
}

// Builds a curve through the start limit, the crossing points and the end limit, all placed by the
// frame. The curve's own parameter is returned, and the result is marked as a curve through
// points.
bool MakeThroughPoints(const Curve& c, const Frame& frame, CurveGeometry* out, std::string* why) {
  const std::vector<double>& cp = c.crossingPoints;
  if (cp.size() % 3 != 0 || cp.size() / 3 > kMaxCurvePoles) return Fail(why, "crossing point array of an odd size");
  // Intersection curves store the curve's tangent at each crossing point.
  const std::vector<double>& ct = c.crossingTangents;
  // Tangents are used only when each crossing point has one and all of them are numbers. Otherwise
  // every point is interpolated without tangents.
  const bool withTangents = ct.size() == cp.size() && Finite(ct.data(), ct.size());
  std::vector<gp_Pnt> points;
  std::vector<gp_Vec> tangents;
  std::vector<bool> known;
  // Tangents are placed as differences from the placed origin. This way the frame's rotation and
  // scale apply to them, but its translation does not.
  const gp_Pnt zero = Place(frame, 0, 0, 0);
  auto add = [&](const double* p, const double* t) {
    const gp_Pnt q = Place(frame, p[0], p[1], p[2]);
    gp_Vec v;
    bool has = false;
    if (t != nullptr) {
      v = gp_Vec(zero, Place(frame, t[0], t[1], t[2]));
      has = v.Magnitude() > 1e-12;
    }
    // A point within confusion of the previous one is dropped. If it carries a tangent the kept
    // point lacks, that tangent is kept.
    if (points.empty() || points.back().Distance(q) > Precision::Confusion()) {
      points.push_back(q);
      tangents.push_back(v);
      known.push_back(has);
    } else if (has && !known.back()) {
      tangents.back() = v;
      known.back() = true;
    }
  };
  if (!Finite(c.startLimit, 3) || !Finite(c.endLimit, 3) || !Finite(cp.data(), cp.size())) {
    return Fail(why, "crossing point that is not a number");
  }
  // The limits never carry tangents.
  add(c.startLimit, nullptr);
  for (size_t i = 0; i < cp.size(); i += 3) add(&cp[i], withTangents ? &ct[i] : nullptr);
  add(c.endLimit, nullptr);
  for (const gp_Pnt& p : points) {
    if (p.XYZ().Modulus() > kMaxLength) return Fail(why, "crossing point out of range");
  }
  if (points.size() < 2) return Fail(why, TypeName(c.type) + " curve without distinct points");
  // The tangents are used when they all run the way the points do (or all the other way).
  int along = 0, against = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    if (!known[i]) continue;
    // Compares against the chord between the neighbouring points, which is one-sided at the first
    // and last points. A dot product of exactly 0 counts as against.
    const gp_Vec chord(points[i == 0 ? 0 : i - 1], points[i + 1 < points.size() ? i + 1 : i]);
    const double d = chord.Dot(tangents[i]);
    (d > 0 ? along : against) += 1;
  }
  // True only when some tangents are known and they all agree. Example: signs +, +, − give along 2
  // and against 1, so no tangents are used. With no known tangents both counts are 0, which also
  // gives false.
  const bool useTangents = (along > 0) != (against > 0);
  Handle(Geom_BSplineCurve) curve;
  // Two points without usable tangents skip interpolation and become a straight segment through
  // Polygon.
  if (points.size() > 2 || useTangents) {
    const int n = static_cast<int>(points.size());
    Handle(TColgp_HArray1OfPnt) array = new TColgp_HArray1OfPnt(1, n);
    for (int i = 0; i < n; ++i) array->SetValue(i + 1, points[static_cast<size_t>(i)]);
    auto interpolate = [&](bool loadTangents) {
      GeomAPI_Interpolate through(array, Standard_False, Precision::Confusion());
      if (loadTangents) {
        TColgp_Array1OfVec vectors(1, n);
        Handle(TColStd_HArray1OfBoolean) flags = new TColStd_HArray1OfBoolean(1, n);
        for (int i = 0; i < n; ++i) {
          const size_t k = static_cast<size_t>(i);
          // When every known tangent runs against the points, all of them are flipped so they run
          // along.
          vectors.SetValue(i + 1, against > 0 ? -tangents[k] : tangents[k]);
          flags->SetValue(i + 1, known[k] ? Standard_True : Standard_False);
        }
        through.Load(vectors, flags, Standard_True);
      }
      through.Perform();
      if (through.IsDone()) curve = through.Curve();
    };
    if (useTangents) interpolate(true);
    // If interpolation with tangents fails, it is retried without them. With only two points the
    // retry is skipped and the fallback is a polygon.
    if (curve.IsNull() && n > 2) interpolate(false);
  }
  if (curve.IsNull()) curve = Polygon(points);
  out->curve = curve;
  out->map = ParamMap{};
  out->first = curve->FirstParameter();
  out->last = curve->LastParameter();
  // Callers that need a curve with a usable file parameter (ruled sides, extrusion bases,
  // revolution profiles, blend curves) refuse curves marked like this.
  out->throughPoints = true;
  return true;
}

bool MakeCurveAt(const Curve& c, double factor, int depth, CurveGeometry* out, std::string* why) {
  *out = CurveGeometry{};
  // NURBS curves and composites carry no placement of their own and skip the frame.
  if (c.type == kCurveNurbs) return MakeNurbsCurve(c, factor, out, why);
  if (c.type == kCurveComposite) return MakeComposite(c, factor, depth, out, why);

  Frame frame;
  if (!MakeFrame(c.transform, c.is3d, factor, &frame, why)) return false;
  if (!CheckCoefficients(c.coeffA, c.coeffB, why)) return false;
  if (!Finite(c.tMin) || !Finite(c.tMax)) return Fail(why, "curve interval that is not a number");
  // first and last stay in the file's parameter. out->map converts them to OCCT's.
  out->first = c.tMin;
  out->last = c.tMax;
  const gp_Ax3& a = frame.axes;
  const gp_Ax2 axes(a.Location(), a.Direction(), a.XDirection());
  switch (c.type) {
    case kCurveLine:
      out->curve = new Geom_Line(a.Location(), a.XDirection());
      // A Geom_Line's parameter is a length along its direction, so the frame scale multiplies the
      // map. Example: a = 1, b = 0 and scale 10 put file t = 2 at OCCT 20.
      out->map = ParamMap{frame.scale * c.coeffA, frame.scale * c.coeffB};
      break;
    case kCurveCircle:
      if (!CheckLength(c.radius * frame.scale, "circle radius", why)) return false;
      out->curve = new Geom_Circle(axes, c.radius * frame.scale);
      // A circle's angle does not change with scale, so the map is left unscaled.
      out->map = ParamMap{c.coeffA, c.coeffB};
      break;
    case kCurveEllipse: {
      const double rx = c.radiusX * frame.scale, ry = c.radiusY * frame.scale;
      if (!CheckLength(rx, "ellipse radius", why) || !CheckLength(ry, "ellipse radius", why)) return false;
      out->map = ParamMap{c.coeffA, c.coeffB};
      if (rx >= ry) {
        out->curve = new Geom_Ellipse(axes, rx, ry);
      } else {
        // OCCT's major axis is its X direction: take Y as that axis, at an angle π/2 behind.
        out->curve = new Geom_Ellipse(gp_Ax2(a.Location(), a.Direction(), a.YDirection()), ry, rx);
        // Example: rx = 1 and ry = 2. The file's point at angle π/2 lies at +ry along Y, which is
        // OCCT's angle 0 on the new major axis. OCCT's new Y is Z × Y = −X, so every angle shifts
        // by −π/2 the same way.
        out->map.b -= M_PI / 2;
      }
      break;
    }
    case kCurvePolyLine: {
      const size_t dim = c.is3d ? 3 : 2;
      // Needs at least two points and a value count that divides evenly by the dimension.
      if (c.points.size() % dim != 0 || c.points.size() / dim < 2 || c.points.size() / dim > kMaxCurvePoles) {
        return Fail(why, "polyline with " + std::to_string(c.points.size() / dim) + " points");
      }
      if (!Finite(c.points.data(), c.points.size())) return Fail(why, "polyline point that is not a number");
      std::vector<gp_Pnt> points;
      for (size_t i = 0; i < c.points.size(); i += dim) {
        // Before the map, point i sits at parameter i. 2D polylines are placed with z = 0.
        points.push_back(Place(frame, c.points[i], c.points[i + 1], dim == 3 ? c.points[i + 2] : 0.0));
        if (points.back().XYZ().Modulus() > kMaxLength) return Fail(why, "polyline point out of range");
      }
      out->curve = Polygon(points);
      out->map = ParamMap{c.coeffA, c.coeffB};
      break;
    }
    case kCurveIntersection:
    case kCurveBlend02Boundary:
      return MakeThroughPoints(c, frame, out, why);
    default:
      return Fail(why, "unsupported curve " + TypeName(c.type));
  }
  if (out->map.a < 0) {
    // Runs backwards in the file's parameter: the reversed curve runs forwards. Every reversal
    // here maps a parameter x to r0 − x.
    const double r0 = out->curve->ReversedParameter(0.0);
    out->curve = out->curve->Reversed();
    // Example: a polyline of 3 points with a = −1 and b = 2. Polygon's reversed parameter is 2 −
    // x, so r0 = 2 and the map becomes {1, 0}. File t = 0 then lands at OCCT 0 on the reversed
    // curve, the same point the original had at 2.
    out->map = ParamMap{-out->map.a, r0 - out->map.b};
  }
  return true;
}

ParamMap Compose(const ParamMap& outer, const ParamMap& inner) {
  // Gives outer(inner(t)). Example: outer {2,1} after inner {3,0} is {6,1}, so t = 1 gives 7.
  return ParamMap{outer.a * inner.a, outer.a * inner.b + outer.b};
}

bool MakeNurbsSurface(const Surface& s, double factor, SurfaceGeometry* out, std::string* why) {
  // NURBS surfaces are always 3D and take only the length factor, with no placement.
  const size_t dim = s.rational ? 4 : 3;
  // Each direction and the product are all held to kMaxSurfacePoles before n is formed from them.
  if (s.countU == 0 || s.countV == 0 || s.countU > kMaxSurfacePoles || s.countV > kMaxSurfacePoles ||
      size_t{s.countU} * s.countV > kMaxSurfacePoles) {
    return Fail(why, std::to_string(s.countU) + " × " + std::to_string(s.countV) + " control points");
  }
  const size_t n = size_t{s.countU} * s.countV;
  // The value count must match exactly, so a short array cannot be read past its end below.
  if (s.controlPoints.size() != n * dim) {
    return Fail(why, std::to_string(s.controlPoints.size()) + " control point values for " +
                         std::to_string(s.countU) + " × " + std::to_string(s.countV) + " points");
  }
  std::vector<double> ku, kv;
  std::vector<int> mu, mv;
  if (!MakeKnots(s.knotsU, s.degreeU, s.countU, &ku, &mu, why)) return false;
  if (!MakeKnots(s.knotsV, s.degreeV, s.countV, &kv, &mv, why)) return false;
  if (!Finite(s.controlPoints.data(), s.controlPoints.size())) {
    return Fail(why, "control point that is not a number");
  }
  std::vector<double> weights;
  if (s.rational) {
    for (size_t i = 0; i < n; ++i) weights.push_back(s.controlPoints[i * dim + 3]);
    if (!CheckWeights(weights, why)) return false;
  }
  const int nu = static_cast<int>(s.countU), nv = static_cast<int>(s.countV);
  TColgp_Array2OfPnt poles(1, nu, 1, nv);
  // Filled with 1 for a non-rational surface, but only the rational constructor reads it.
  TColStd_Array2OfReal w(1, nu, 1, nv);
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      // Control points are stored row by row with V varying fastest. Example: with countV = 3,
      // point (i = 1, j = 2) is at index 5.
      const size_t index = static_cast<size_t>(i) * s.countV + static_cast<size_t>(j);
      const double* p = &s.controlPoints[index * dim];
      const double weight = s.rational ? weights[index] : 1.0;
      const gp_XYZ xyz(p[0] / weight * factor, p[1] / weight * factor, p[2] / weight * factor);
      if (!Finite(xyz.X()) || !Finite(xyz.Y()) || !Finite(xyz.Z()) || xyz.Modulus() > kMaxLength) {
        return Fail(why, "control point out of range");
      }
      poles.SetValue(i + 1, j + 1, gp_Pnt(xyz));
      w.SetValue(i + 1, j + 1, weight);
    }
  }
  TColStd_Array1OfReal uk(1, static_cast<int>(ku.size())), vk(1, static_cast<int>(kv.size()));
  TColStd_Array1OfInteger um(1, static_cast<int>(mu.size())), vm(1, static_cast<int>(mv.size()));
  FillReal(ku, &uk);
  FillReal(kv, &vk);
  FillInt(mu, &um);
  FillInt(mv, &vm);
  const int du = static_cast<int>(s.degreeU), dv = static_cast<int>(s.degreeV);
  Handle(Geom_BSplineSurface) surface =
      s.rational ? new Geom_BSplineSurface(poles, w, uk, vk, um, vm, du, dv)
                 : new Geom_BSplineSurface(poles, uk, vk, um, vm, du, dv);
  out->surface = surface;
  out->swap = false;
  out->u = out->v = ParamMap{};
  // The domain comes from the surface's knot ranges, and u and v keep the default maps.
  surface->Bounds(out->uMin, out->uMax, out->vMin, out->vMax);
  out->bounded = true;
  return true;
}

}  // namespace

// Accepts either sign within a relative 1e-9. Example: −12345 gives |12345 − 12345| = 0, which
// matches; 12345.1 differs by 0.1, beyond 1.2345e-5, which does not.
bool IsUnboundedMark(double value) { return std::fabs(std::fabs(value) - 12345.0) <= 12345.0 * 1e-9; }

// Curve and surface constants share one switch, so the language requires all of them to differ.
// Unknown codes come out as "type " followed by the number.
std::string TypeName(uint32_t type) {
  switch (type) {
    case kCurveBlend02Boundary: return "Blend02Boundary";
    case kCurveNurbs: return "NURBS";
    case kCurveCircle: return "Circle";
    case kCurveComposite: return "Composite";
    case kCurveOnSurface: return "OnSurface";
    case kCurveEllipse: return "Ellipse";
    case kCurveEquation: return "Equation";
    case kCurveHelix: return "Helix";
    case kCurveHyperbola: return "Hyperbola";
    case kCurveIntersection: return "Intersection";
    case kCurveLine: return "Line";
    case kCurveOffset: return "Offset";
    case kCurveParabola: return "Parabola";
    case kCurvePolyLine: return "PolyLine";
    case kCurveTransform: return "Transform";
    case kSurfaceBlend01: return "Blend01";
    case kSurfaceBlend02: return "Blend02";
    case kSurfaceBlend03: return "Blend03";
    case kSurfaceNurbs: return "NURBS";
    case kSurfaceCone: return "Cone";
    case kSurfaceCylinder: return "Cylinder";
    case kSurfaceCylindrical: return "Cylindrical";
    case kSurfaceOffset: return "Offset";
    case kSurfacePipe: return "Pipe";
    case kSurfacePlane: return "Plane";
    case kSurfaceRuled: return "Ruled";
    case kSurfaceSphere: return "Sphere";
    case kSurfaceRevolution: return "Revolution";
    case kSurfaceExtrusion: return "Extrusion";
    case kSurfaceFromCurves: return "FromCurves";
    case kSurfaceTorus: return "Torus";
    case kSurfaceTransform: return "Transform";
    case kSurfaceBlend04: return "Blend04";
    default: return "type " + std::to_string(type);
  }
}

bool MakeCurve(const Curve& curve, double lengthFactor, CurveGeometry* out, std::string* why) {
  // Only 3D curves take the length factor. 2D curves keep their coordinates as given. Recursion
  // depth starts at 0.
  return MakeCurveAt(curve, curve.is3d ? lengthFactor : 1.0, 0, out, why);
}

void SurfaceGeometry::ToOcct(double uIn, double vIn, double* U, double* V) const {
  *U = u(swap ? vIn : uIn);
  *V = v(swap ? uIn : vIn);
}

namespace {

// The range of a surface's canonical parameter (0: the first, 1: the second) over its domain;
// false when a side is unbounded.
bool CanonicalRange(const Surface& s, int which, double* lo, double* hi) {
  // With swapUV the first canonical parameter comes from the domain's v, and the second from u.
  const bool fromU = (which == 0) != s.swapUV;
  const double a = fromU ? s.uMin : s.vMin, b = fromU ? s.uMax : s.vMax;
  if (!Finite(a) || !Finite(b) || IsUnboundedMark(a) || IsUnboundedMark(b)) return false;
  // The map may be decreasing, so the ends are ordered after mapping. Example: a = −2, b = 1 over
  // [0,1] gives 1 and −1, hence lo −1 and hi 1.
  const ParamMap m = fromU ? ParamMap{s.uCoeffA, s.uCoeffB} : ParamMap{s.vCoeffA, s.vCoeffB};
  *lo = std::min(m(a), m(b));
  *hi = std::max(m(a), m(b));
  // False also when the mapped range is empty.
  return Finite(*lo) && Finite(*hi) && *hi > *lo;
}

// One side of a ruled surface: a curve, or the centre of a circle of radius 0 (how disks are
// written), with its point and derivative at the file's curve parameter.
struct RuledSide {
  // The curve built and already moved by the surface's motion. It is unused when isPoint is set.
  CurveGeometry g;
  bool isPoint = false;
  // The placed centre of a radius-0 circle side.
  gp_Pnt centre;

  // By the chain rule the derivative in the file's parameter is the curve's derivative times
  // map.a. A point side has a zero derivative.
  void D1(double t, gp_Pnt* p, gp_Vec* d) const {
    if (isPoint) {
      *p = centre;
      *d = gp_Vec(0, 0, 0);
      return;
    }
    g.curve->D1(g.map(t), *p, *d);
    *d *= g.map.a;
  }
};

bool MakeRuledSide(const Curve* c, double k, const gp_Trsf& motion, RuledSide* out, std::string* why) {
  if (c == nullptr || !c->is3d) return Fail(why, "ruled surface without two 3D curves");
  // Radius 0 is tested after scaling by k. CheckLength would reject such a circle, so it is
  // rebuilt with radius 1 only to find its centre.
  if (c->type == kCurveCircle && Finite(c->radius) && std::fabs(c->radius * k) <= Precision::Confusion()) {
    Curve unit = *c;
    unit.radius = 1;
    CurveGeometry g;
    if (!MakeCurve(unit, k, &g, why)) return false;
    Handle(Geom_Circle) circle = Handle(Geom_Circle)::DownCast(g.curve);
    if (circle.IsNull()) return Fail(why, "ruled surface side of radius 0 that is not a circle");
    out->isPoint = true;
    // The centre is found in the surface's scaled local coordinates and then moved by the
    // surface's motion, like the curve sides.
    out->centre = circle->Location().Transformed(motion);
    return true;
  }
  if (!MakeCurve(*c, k, &out->g, why)) return false;
  if (out->g.throughPoints) return Fail(why, "ruled surface along a curve through points (" + TypeName(c->type) + ")");
  // Transformed returns a general geometry handle, so it is narrowed back to a curve.
  out->g.curve = Handle(Geom_Curve)::DownCast(out->g.curve->Transformed(motion));
  return true;
}

// A ruled surface, point = first(sv) + su · (second(sv) − first(sv)), as a B-spline surface in
// the same parameters: exact (degree 1) across, and along the curves cubic Hermite pieces
// through points and derivatives sampled at the same parameters on both sides, so that the
// file's UV curves apply. The samples double until the pieces' midpoints stay within 1e-6 of
// the surface's size.
bool MakeRuledSurface(const Surface& s, const Frame& frame, Handle(Geom_Surface)* out, std::string* why) {
  const gp_Trsf motion = Motion(frame);
  RuledSide sides[2];
  if (!MakeRuledSide(s.ruledFirst, frame.scale, motion, &sides[0], why) ||
      !MakeRuledSide(s.ruledSecond, frame.scale, motion, &sides[1], why)) {
    return false;
  }
  // The second canonical parameter runs along the curves.
  double t0 = 0, t1 = 0;
  if (!CanonicalRange(s, 1, &t0, &t1)) {
    // No bounded domain along the curves: the curves' common interval.
    t0 = -Precision::Infinite();
    t1 = Precision::Infinite();
    for (const RuledSide& side : sides) {
      if (side.isPoint) continue;
      if (IsUnboundedMark(side.g.first) || IsUnboundedMark(side.g.last)) {
        return Fail(why, "ruled surface without a bounded interval along its curves");
      }
      t0 = std::max(t0, side.g.first);
      t1 = std::min(t1, side.g.last);
    }
    if (!(t1 > t0) || !Finite(t1 - t0)) return Fail(why, "ruled surface with an empty interval along its curves");
  }
  // Across: the lines run over [0, 1] and the domain's range, if bounded.
  double a0 = 0, a1 = 1, lo, hi;
  if (CanonicalRange(s, 0, &lo, &hi)) {
    a0 = std::min(a0, lo);
    a1 = std::max(a1, hi);
  }
  if (std::fabs(a0) > kMaxLength || std::fabs(a1) > kMaxLength) return Fail(why, "ruled surface domain out of range");

  constexpr int kMaxPieces = 4096;
  std::vector<gp_Pnt> points[2];
  std::vector<gp_Vec> tangents[2];
  // Starts with 8 pieces and doubles to at most 4096, which is nine doublings. Each pass resamples
  // both sides completely.
  int pieces = 8;
  for (;;) {
    Bnd_Box box;
    double worst = 0;
    for (int side = 0; side < 2; ++side) {
      points[side].resize(pieces + 1);
      tangents[side].resize(pieces + 1);
      for (int i = 0; i <= pieces; ++i) {
        sides[side].D1(t0 + (t1 - t0) * i / pieces, &points[side][i], &tangents[side][i]);
        if (!Finite(points[side][i].XYZ().Modulus()) || points[side][i].XYZ().Modulus() > kMaxLength ||
            !Finite(tangents[side][i].Magnitude())) {
          return Fail(why, "ruled surface curve out of range");
        }
        box.Add(points[side][i]);
      }
      const double h = (t1 - t0) / pieces;
      for (int i = 0; i < pieces; ++i) {
        gp_Pnt mid;
        gp_Vec unused;
        sides[side].D1(t0 + (t1 - t0) * (i + 0.5) / pieces, &mid, &unused);
        // The cubic Hermite value at a piece's midpoint is (p0 + p1)/2 + h/8·(d0 − d1). It is
        // compared with the true midpoint.
        const gp_XYZ hermite = 0.5 * (points[side][i].XYZ() + points[side][i + 1].XYZ()) +
                               (h / 8) * (tangents[side][i].XYZ() - tangents[side][i + 1].XYZ());
        worst = std::max(worst, (hermite - mid.XYZ()).Modulus());
      }
    }
    const double size = std::sqrt(box.SquareExtent());
    // Example: a bounding diagonal of 100 allows 1e-4. At 4096 pieces the loop stops whatever the
    // error.
    if (worst <= 1e-6 * std::max(size, Precision::Confusion()) || pieces >= kMaxPieces) break;
    pieces *= 2;
  }

  // Rows of poles at a0 and a1 across; along, each piece's Bézier poles.
  const int count = 3 * pieces + 1;
  TColgp_Array2OfPnt poles(1, 2, 1, count);
  for (int row = 0; row < 2; ++row) {
    const double a = row == 0 ? a0 : a1;
    const double h = (t1 - t0) / pieces;
    for (int i = 0; i <= pieces; ++i) {
      for (int j = -1; j <= 1; ++j) {
        const int index = 3 * i + j;
        if (index < 0 || index >= count) continue;
        gp_XYZ q[2];
        for (int side = 0; side < 2; ++side) {
          // Inner Bézier poles of a Hermite piece sit a third of the step along the derivatives:
          // p_i − h/3·d_i before the knot and p_i + h/3·d_i after it.
          q[side] = points[side][i].XYZ() + (j * h / 3) * tangents[side][i].XYZ();
        }
        // Across, the surface has degree 1 with knots a0 and a1. The rows built at a0 and a1
        // therefore make the point at across-parameter a exactly first + a·(second − first).
        poles.SetValue(row + 1, index + 1, gp_Pnt(q[0] + a * (q[1] - q[0])));
      }
    }
  }
  TColStd_Array1OfReal knotsU(1, 2), knotsV(1, pieces + 1);
  TColStd_Array1OfInteger multsU(1, 2), multsV(1, pieces + 1);
  knotsU.SetValue(1, a0);
  knotsU.SetValue(2, a1);
  multsU.Init(2);
  for (int i = 0; i <= pieces; ++i) {
    // The last knot is set to t1 exactly, avoiding rounding from the division.
    knotsV.SetValue(i + 1, i == pieces ? t1 : t0 + (t1 - t0) * i / pieces);
    // Multiplicity 4 at the ends clamps the cubic. Multiplicity 3 inside makes each piece an
    // independent Bézier span.
    multsV.SetValue(i + 1, i == 0 || i == pieces ? 4 : 3);
  }
  Handle(Geom_BSplineSurface) surface = new Geom_BSplineSurface(poles, knotsU, knotsV, multsU, multsV, 1, 3);
  // The pieces meet with equal derivatives: one knot less at each join, where that holds.
  for (int i = pieces; i >= 2; --i) surface->RemoveVKnot(i, 2, Precision::Confusion());
  *out = surface;
  return true;
}

// The pipe of a radius about a curve between OCCT parameters t0 and t1, placed by the motion: a
// B-spline surface that OCCT approximates within 1e-4 of the radius, with parameters of its own
// (the face's loops are placed on it by projecting their edges; UV curves do not apply) and
// normals away from the curve, whichever way the approximation runs.
bool MakePipe(const CurveGeometry& centre, double t0, double t1, double radius, const gp_Trsf& motion,
              Handle(Geom_Surface)* out, std::string* why) {
  // Either order is accepted, since a decreasing map can hand the ends over reversed.
  if (t0 > t1) std::swap(t0, t1);
  if (!(t1 > t0) || !Finite(t1 - t0)) return Fail(why, "pipe about a curve over an empty interval");
  // The centre curve was built in the surface's scaled local coordinates, so the motion places it
  // in the world.
  Handle(Geom_Curve) path = Handle(Geom_Curve)::DownCast(centre.curve->Transformed(motion));
  path = new Geom_TrimmedCurve(path, t0, t1);
  GeomFill_Pipe pipe(path, radius);
  // The tolerance has a floor of 1e-7: a radius of 5 gives 5e-4, while a radius of 1e-4 gives the
  // floor.
  pipe.Perform(std::max(1e-7, 1e-4 * radius), Standard_False);
  if (!pipe.IsDone() || pipe.Surface().IsNull()) return Fail(why, "pipe not approximated");
  Handle(Geom_Surface) surface = pipe.Surface();
  double u0, u1, v0, v1;
  surface->Bounds(u0, u1, v0, v1);
  // Steps a quarter radius along the normal at the middle of the domain. If that point is nearer
  // the path, the normal points inward and U is reversed to flip it. Example: radius 4, with the
  // surface point at distance 4 and the stepped point at 3.
  GeomLProp_SLProps props(surface, (u0 + u1) / 2, (v0 + v1) / 2, 1, Precision::Confusion());
  if (props.IsNormalDefined()) {
    const gp_Pnt p = props.Value();
    const gp_Pnt q = p.Translated(gp_Vec(props.Normal()) * (0.25 * radius));
    GeomAPI_ProjectPointOnCurve atP(p, path), atQ(q, path);
    if (atP.NbPoints() > 0 && atQ.NbPoints() > 0 && atQ.LowerDistance() < atP.LowerDistance()) {
      surface->UReverse();
    }
  }
  *out = surface;
  return true;
}

// Cubic interpolation of points at increasing parameters: the poles of the B-spline through
// them, and the curve for its knots. OCCT interpolates each coordinate placed at (value,
// parameter, 0), so that points that coincide (a fillet's section of no angle) are no obstacle.
bool InterpolatePoints(const std::vector<double>& params, const std::vector<gp_XYZ>& points,
                       std::vector<gp_XYZ>* poles, Handle(Geom_BSplineCurve)* curve) {
  // Each coordinate is interpolated as its own planar curve through (value, parameter, 0), and the
  // poles' x values become that coordinate. The parameters, and so the knots, are the same for all
  // three coordinates, so the last curve's knots serve for the result. The parameters must
  // increase strictly.
  const int n = static_cast<int>(params.size());
  Handle(TColStd_HArray1OfReal) at = new TColStd_HArray1OfReal(1, n);
  for (int i = 0; i < n; ++i) at->SetValue(i + 1, params[static_cast<size_t>(i)]);
  for (int c = 1; c <= 3; ++c) {
    Handle(TColgp_HArray1OfPnt) values = new TColgp_HArray1OfPnt(1, n);
    for (int i = 0; i < n; ++i) {
      values->SetValue(i + 1, gp_Pnt(points[static_cast<size_t>(i)].Coord(c), params[static_cast<size_t>(i)], 0));
    }
    // The second coordinate is the increasing parameter, so no two interpolated points coincide
    // even where the values do.
    GeomAPI_Interpolate interpolate(values, at, Standard_False, Precision::Confusion() * 1e-3);
    interpolate.Perform();
    if (!interpolate.IsDone()) return false;
    *curve = interpolate.Curve();
    // The first coordinate sets the pole count. Later coordinates must match it.
    if (c == 1) poles->assign(static_cast<size_t>((*curve)->NbPoles()), gp_XYZ());
    if (poles->size() != static_cast<size_t>((*curve)->NbPoles())) return false;
    for (int i = 1; i <= (*curve)->NbPoles(); ++i) (*poles)[static_cast<size_t>(i - 1)].SetCoord(c, (*curve)->Pole(i).X());
  }
  return true;
}

// A Blend03 surface: the arc about the ball's centre from its contact on rail 1 (v = 0) to its
// contact on rail 2 (v = rail2), the three points running along quintic pieces between the
// sections (their values, first and second derivatives at both ends), and the arc's angle split
// in proportion to v. OCCT gets the cubic B-spline surface through a grid of its points (eight
// steps per section and across), in the same parameters, checked at the middles of the grid's
// cells.
bool MakeBlend03(const Surface& s, const Frame& frame, Handle(Geom_Surface)* out, std::string* why) {
  const size_t n = s.blendParams.size();
  // Each section holds nine values per array: contact 1, contact 2 and the centre, three
  // coordinates each.
  if (n < 2 || s.blendPoints.size() != 9 * n || s.blendTangents.size() != 9 * n || s.blendSeconds.size() != 9 * n) {
    return Fail(why, "Blend03 without two sections");
  }
  if (n > 1024) return Fail(why, "Blend03 of " + std::to_string(n) + " sections, more than 1024");
  for (size_t i = 0; i < n; ++i) {
    // Strictly increasing parameters give every interval a positive length h, which is divided by
    // below.
    if (!Finite(s.blendParams[i]) || (i > 0 && !(s.blendParams[i] > s.blendParams[i - 1]))) {
      return Fail(why, "Blend03 section parameters not increasing");
    }
  }
  if (!Finite(s.blendPoints.data(), 9 * n) || !Finite(s.blendTangents.data(), 9 * n) ||
      !Finite(s.blendSeconds.data(), 9 * n)) {
    return Fail(why, "Blend03 section values that are not numbers");
  }
  const double rail2 = s.blendRail2V;
  if (!Finite(rail2) || !(rail2 > 0)) return Fail(why, "Blend03 rail parameter " + Number(rail2) + " is not usable");
  // Contact 1, contact 2 and centre at u.
  auto tracks = [&](double u, gp_XYZ p[3]) {
    size_t k = static_cast<size_t>(std::upper_bound(s.blendParams.begin(), s.blendParams.end(), u) - s.blendParams.begin());
    // Picks the interval whose start is at or below u, clamped to the first and last intervals.
    // Example: params {0,1,3} and u = 2 give k = 1, h = 2 and t = 0.5. u = 3 also gives k = 1,
    // with t = 1.
    k = std::min(std::max<size_t>(k, 1), n - 1) - 1;
    const double h = s.blendParams[k + 1] - s.blendParams[k];
    const double t = std::min(std::max((u - s.blendParams[k]) / h, 0.0), 1.0);
    const double t2 = t * t, t3 = t2 * t, t4 = t3 * t, t5 = t4 * t;
    // Quintic Hermite basis functions: value, first derivative times h, and second derivative
    // times h² at each end. Matching values and both derivatives at each section joins
    // neighbouring pieces smoothly.
    const double w[6] = {1 - 10 * t3 + 15 * t4 - 6 * t5,           h * (t - 6 * t3 + 8 * t4 - 3 * t5),
                         h * h * 0.5 * (t2 - 3 * t3 + 3 * t4 - t5), 10 * t3 - 15 * t4 + 6 * t5,
                         h * (-4 * t3 + 7 * t4 - 3 * t5),           h * h * 0.5 * (t3 - 2 * t4 + t5)};
    const std::vector<double>* data[3] = {&s.blendPoints, &s.blendTangents, &s.blendSeconds};
    for (size_t j = 0; j < 3; ++j) {
      gp_XYZ sum;
      for (size_t end = 0; end < 2; ++end) {
        for (size_t d = 0; d < 3; ++d) {
          // Layout: 9 values per section, 3 per track.
          const double* q = &(*data[d])[9 * (k + end) + 3 * j];
          sum += gp_XYZ(q[0], q[1], q[2]) * w[3 * end + d];
        }
      }
      p[j] = sum;
    }
  };
  const double k = frame.scale;
  auto point = [&](double u, double v) {
    gp_XYZ p[3];
    tracks(u, p);
    const gp_XYZ a = p[0] - p[2], b = p[1] - p[2];
    const gp_XYZ axis = a.Crossed(b);
    const double across = axis.Modulus();
    gp_XYZ q = p[0];
    // If the contacts are almost in line with the centre (across ≤ 1e-12·|a|²), there is no plane
    // to turn in, and every v gives contact 1.
    if (across > 1e-12 * a.SquareModulus()) {
      // The angle between the contact directions is split in proportion to v. Example: 90° between
      // them and v = rail2/2 give 45°. The arc keeps contact 1's distance from the centre.
      const double phi = std::atan2(across, a.Dot(b)) * v / rail2;
      q = p[2] + a * std::cos(phi) + (axis / across).Crossed(a) * std::sin(phi);
    }
    // Scaled here. The frame's rotation and translation come only at the end.
    return q * k;
  };
  std::vector<double> us, vs;
  for (size_t i = 0; i + 1 < n; ++i) {
    // Eight grid steps per section interval, plus the last parameter. Example: 3 sections give 17
    // values of u. v has 9 values from 0 to rail2.
    for (int step = 0; step < 8; ++step) us.push_back(s.blendParams[i] + (s.blendParams[i + 1] - s.blendParams[i]) * step / 8);
  }
  us.push_back(s.blendParams.back());
  for (int j = 0; j <= 8; ++j) vs.push_back(rail2 * j / 8);
  std::vector<std::vector<gp_XYZ>> grid(us.size(), std::vector<gp_XYZ>(vs.size()));
  for (size_t i = 0; i < us.size(); ++i) {
    for (size_t j = 0; j < vs.size(); ++j) {
      grid[i][j] = point(us[i], vs[j]);
      if (!Finite(grid[i][j].X()) || !Finite(grid[i][j].Y()) || !Finite(grid[i][j].Z())) {
        return Fail(why, "Blend03 point that is not a number");
      }
    }
  }
  // Along u for each v, then along v for each pole of those: the tensor-product interpolation.
  Handle(Geom_BSplineCurve) uCurve, vCurve;
  // First each of the 9 columns is interpolated along u, giving one row of poles per v value. Then
  // each pole is interpolated across the v values.
  std::vector<std::vector<gp_XYZ>> alongU(vs.size());
  for (size_t j = 0; j < vs.size(); ++j) {
    std::vector<gp_XYZ> column(us.size());
    for (size_t i = 0; i < us.size(); ++i) column[i] = grid[i][j];
    // Every column has the same parameters, so all of them must give the same number of poles.
    if (!InterpolatePoints(us, column, &alongU[j], &uCurve) || alongU[j].size() != alongU[0].size()) {
      return Fail(why, "Blend03 not interpolated");
    }
  }
  const size_t polesU = alongU[0].size();
  std::vector<std::vector<gp_XYZ>> net(polesU);
  for (size_t a = 0; a < polesU; ++a) {
    std::vector<gp_XYZ> row(vs.size());
    for (size_t j = 0; j < vs.size(); ++j) row[j] = alongU[j][a];
    if (!InterpolatePoints(vs, row, &net[a], &vCurve) || net[a].size() != net[0].size()) {
      return Fail(why, "Blend03 not interpolated");
    }
  }
  const size_t polesV = net[0].size();
  TColgp_Array2OfPnt array(1, static_cast<int>(polesU), 1, static_cast<int>(polesV));
  for (size_t a = 0; a < polesU; ++a) {
    for (size_t b = 0; b < polesV; ++b) array.SetValue(static_cast<int>(a + 1), static_cast<int>(b + 1), gp_Pnt(net[a][b]));
  }
  // The last curves interpolated in each direction supply the knots. Each direction used the same
  // parameters throughout, so those knots are shared.
  TColStd_Array1OfReal uKnots(1, uCurve->NbKnots()), vKnots(1, vCurve->NbKnots());
  TColStd_Array1OfInteger uMults(1, uCurve->NbKnots()), vMults(1, vCurve->NbKnots());
  uCurve->Knots(uKnots);
  uCurve->Multiplicities(uMults);
  vCurve->Knots(vKnots);
  vCurve->Multiplicities(vMults);
  Handle(Geom_BSplineSurface) surface =
      new Geom_BSplineSurface(array, uKnots, vKnots, uMults, vMults, uCurve->Degree(), vCurve->Degree());
  // The fit between the grid's points, against the grid's extent.
  Bnd_Box box;
  for (const std::vector<gp_XYZ>& column : grid) {
    for (const gp_XYZ& p : column) box.Add(gp_Pnt(p));
  }
  const double size = std::sqrt(box.SquareExtent());
  for (size_t i = 0; i + 1 < us.size(); ++i) {
    for (size_t j = 0; j + 1 < vs.size(); ++j) {
      const double u = 0.5 * (us[i] + us[i + 1]), v = 0.5 * (vs[j] + vs[j + 1]);
      // Allows 1e-4 of the grid's diagonal plus 1e-9 of the scale. The check runs before the rigid
      // motion, which leaves distances unchanged.
      if (surface->Value(u, v).Distance(gp_Pnt(point(u, v))) > 1e-4 * size + 1e-9 * k) {
        return Fail(why, "Blend03 not approximated closely");
      }
    }
  }
  // The surface was built in scaled local coordinates. The motion adds rotation and translation
  // only.
  surface->Transform(Motion(frame));
  *out = surface;
  return true;
}

}  // namespace

bool MakeSurface(const Surface& s, double lengthFactor, SurfaceGeometry* out, std::string* why) {
  *out = SurfaceGeometry{};
  // NURBS surfaces bypass the placement and the parameter maps below.
  if (s.type == kSurfaceNurbs) return MakeNurbsSurface(s, lengthFactor, out, why);

  Frame frame;
  if (!MakeFrame(s.transform, true, lengthFactor, &frame, why)) return false;
  if (!CheckCoefficients(s.uCoeffA, s.uCoeffB, why) || !CheckCoefficients(s.vCoeffA, s.vCoeffB, why)) {
    return false;
  }
  const double k = frame.scale;
  // OCCT parameters as affine maps of the canonical parameters (first, second).
  ParamMap g1, g2;
  switch (s.type) {
    case kSurfacePlane:
      out->surface = new Geom_Plane(frame.axes);
      // A Geom_Plane's parameters are lengths along its X and Y, so both are scaled.
      g1 = g2 = ParamMap{k, 0};
      break;
    case kSurfaceCylinder:
      if (!CheckLength(s.radius * k, "cylinder radius", why)) return false;
      out->surface = new Geom_CylindricalSurface(frame.axes, s.radius * k);
      // The angle is unchanged, while the height along the axis is scaled.
      g2 = ParamMap{k, 0};
      break;
    case kSurfaceCone: {
      const double alpha = s.semiAngle;
      // The semi-angle must lie strictly inside (−π/2, π/2) by 1e-9, so cos α stays away from 0.
      if (!Finite(alpha) || !(std::fabs(alpha) < M_PI / 2 - 1e-9)) {
        return Fail(why, "cone semi-angle " + Number(alpha) + " out of range");
      }
      if (!Finite(s.radius) || std::fabs(s.radius) * k > kMaxLength) {
        return Fail(why, "cone radius " + Number(s.radius) + " is not usable");
      }
      if (std::fabs(alpha) <= 1e-12) {
        // A cone of angle 0 is a cylinder.
        if (!CheckLength(s.radius * k, "cone radius", why)) return false;
        out->surface = new Geom_CylindricalSurface(frame.axes, s.radius * k);
        g2 = ParamMap{k, 0};
      } else if (s.radius < 0) {
        // Writers state some cones by a negative radius at the frame's origin: the same point
        // set (R + sv·tan α in the radial direction) as the cone whose frame sits at the apex,
        // sv = -R / tan α, with radius 0 there, which is how OCCT takes it.
        const double apex = -s.radius / std::tan(alpha);
        if (!Finite(apex) || std::fabs(apex) * k > kMaxLength) {
          return Fail(why, "cone radius " + Number(s.radius) + " is not usable");
        }
        gp_Ax3 axes = frame.axes;
        axes.Translate(gp_Vec(axes.Direction()) * (apex * k));
        out->surface = new Geom_ConicalSurface(axes, alpha, 0.0);
        // Example: R = −2 and α = π/4 give apex = 2. The frame moves 2k along the axis, and file
        // height 2 maps to OCCT's v = 0 at the apex.
        g2 = ParamMap{k / std::cos(alpha), -apex * k / std::cos(alpha)};
      } else {
        // The file's second parameter is the height along the axis; OCCT's runs along the
        // generatrix.
        out->surface = new Geom_ConicalSurface(frame.axes, alpha, s.radius * k);
        // Example: α = 60° turns file height 1 into OCCT's v = 2k along the generatrix.
        g2 = ParamMap{k / std::cos(alpha), 0};
      }
      break;
    }
    case kSurfaceSphere:
      if (!CheckLength(s.radius * k, "sphere radius", why)) return false;
      out->surface = new Geom_SphericalSurface(frame.axes, s.radius * k);
      break;
    case kSurfaceTorus:
      if (!CheckLength(s.majorRadius * k, "torus major radius", why) ||
          !CheckLength(s.minorRadius * k, "torus minor radius", why)) {
        return false;
      }
      out->surface = new Geom_ToroidalSurface(frame.axes, s.majorRadius * k, s.minorRadius * k);
      break;
    case kSurfaceExtrusion: {
      if (s.baseCurve == nullptr || !s.baseCurve->is3d) return Fail(why, "extrusion without a 3D base curve");
      if (!Finite(s.sweep, 3)) return Fail(why, "extrusion sweep that is not a number");
      const gp_Vec sweep(s.sweep[0], s.sweep[1], s.sweep[2]);
      if (!CheckLength(sweep.Magnitude() * k, "extrusion sweep length", why)) return false;
      CurveGeometry base;
      // The base curve is built in the surface's scaled local coordinates, then moved by the same
      // motion as the sweep direction.
      if (!MakeCurve(*s.baseCurve, k, &base, why)) return false;
      if (base.throughPoints) return Fail(why, "extrusion of a " + TypeName(s.baseCurve->type) + " curve");
      const gp_Trsf motion = Motion(frame);
      Handle(Geom_Curve) placed = Handle(Geom_Curve)::DownCast(base.curve->Transformed(motion));
      out->surface = new Geom_SurfaceOfLinearExtrusion(placed, gp_Dir(sweep.Transformed(motion)));
      g1 = base.map;
      // OCCT's v is a length along the unit sweep direction, so the file's second parameter counts
      // sweep vectors. Example: sweep length 2 and k = 3 put file v = 1 at 6.
      g2 = ParamMap{sweep.Magnitude() * k, 0};
      break;
    }
    case kSurfaceRevolution: {
      if (s.profile == nullptr || !s.profile->is3d) return Fail(why, "revolution without a 3D profile");
      if (!Finite(s.axisOrigin, 3) || !Finite(s.axisX, 3) || !Finite(s.axisY, 3)) {
        return Fail(why, "revolution axis that is not a number");
      }
      // The axis of revolution is axisX × axisY. A magnitude under 0.5 rejects vectors that are
      // short or nearly parallel.
      const gp_Vec axis = gp_Vec(s.axisX[0], s.axisX[1], s.axisX[2]).Crossed(gp_Vec(s.axisY[0], s.axisY[1], s.axisY[2]));
      if (axis.Magnitude() < 0.5) return Fail(why, "revolution axis frame is degenerate");
      // Scales the axis origin by k without moving it. The surface's motion then places it, like
      // the profile.
      const gp_Pnt origin = Place(Frame{gp_Ax3(), k}, s.axisOrigin[0], s.axisOrigin[1], s.axisOrigin[2]);
      if (origin.XYZ().Modulus() > kMaxLength) return Fail(why, "revolution axis out of range");
      CurveGeometry profile;
      if (!MakeCurve(*s.profile, k, &profile, why)) return false;
      if (profile.throughPoints) return Fail(why, "revolution of a " + TypeName(s.profile->type) + " curve");
      const gp_Trsf motion = Motion(frame);
      Handle(Geom_Curve) placed = Handle(Geom_Curve)::DownCast(profile.curve->Transformed(motion));
      out->surface = new Geom_SurfaceOfRevolution(
          placed, gp_Ax1(origin.Transformed(motion), gp_Dir(axis.Transformed(motion))));
      // Canonical order: the angle, then the profile's parameter.
      g2 = profile.map;
      break;
    }
    case kSurfaceRuled: {
      if (!MakeRuledSurface(s, frame, &out->surface, why)) return false;
      // The tolerance grows with the scale, at 1e-7 for scales up to 1. The flag marks a flat
      // surface that still carries the ruled surface's parameters.
      GeomLib_IsPlanarSurface planar(out->surface, 1e-7 * std::max(1.0, k));
      out->flatButCurvedParameters = planar.IsPlanar();
      break;
    }
    case kSurfaceBlend01: {
      // A tube: the circle about center(v) through origin(v). Of constant radius, it is the
      // pipe about the centre curve over the face's range of v.
      if (s.blendCenter == nullptr || !s.blendCenter->is3d || s.blendOrigin == nullptr || !s.blendOrigin->is3d) {
        return Fail(why, "Blend01 without 3D centre and origin curves");
      }
      CurveGeometry centre, origin;
      if (!MakeCurve(*s.blendCenter, k, &centre, why) || !MakeCurve(*s.blendOrigin, k, &origin, why)) return false;
      if (centre.throughPoints || origin.throughPoints) return Fail(why, "Blend01 along a curve through points");
      double t0, t1;
      // The second canonical parameter runs along the centre curve. Without a bounded domain, the
      // two curves' common interval is used.
      if (!CanonicalRange(s, 1, &t0, &t1)) {
        t0 = std::max(centre.first, origin.first);
        t1 = std::min(centre.last, origin.last);
        if (IsUnboundedMark(t0) || IsUnboundedMark(t1) || !(t1 > t0)) {
          return Fail(why, "Blend01 without a bounded range along its centre curve");
        }
      }
      double radius = -1;
      // Nine samples of the distance between the curves must agree within a relative 1e-6. A
      // varying radius is refused rather than approximated.
      for (int i = 0; i <= 8; ++i) {
        const double t = t0 + (t1 - t0) * i / 8;
        const double r = centre.curve->Value(centre.map(t)).Distance(origin.curve->Value(origin.map(t)));
        if (!Finite(r)) return Fail(why, "Blend01 radius that is not a number");
        if (radius < 0) radius = r;
        if (std::fabs(r - radius) > 1e-6 * std::max(radius, r)) {
          return Fail(why, "Blend01 of radius from " + Number(radius) + " to " + Number(r) +
                               " (a varying radius) is not supported");
        }
      }
      // The curves were built with k, so this radius is already scaled.
      if (!CheckLength(radius, "Blend01 radius", why)) return false;
      if (!MakePipe(centre, centre.map(t0), centre.map(t1), radius, Motion(frame), &out->surface, why)) return false;
      out->ownParameters = false;
      // Returns before the parameter maps and bounds, which keep the defaults set at the start.
      return true;
    }
    case kSurfaceBlend02: {
      // A rolling ball of constant radius sweeps a pipe about the curve its centre runs along.
      if (s.blendCenter == nullptr || !s.blendCenter->is3d) return Fail(why, "Blend02 without a 3D centre curve");
      // The signs of the radii are ignored, and the two magnitudes must agree within a relative
      // 1e-9.
      const double r0 = std::fabs(s.blendRadius[0]), r1 = std::fabs(s.blendRadius[1]);
      if (!Finite(r0) || !Finite(r1) || std::fabs(r0 - r1) > 1e-9 * std::max(r0, r1)) {
        return Fail(why, "Blend02 of radii " + Number(s.blendRadius[0]) + " and " + Number(s.blendRadius[1]) +
                             " (a varying radius) is not supported");
      }
      if (!CheckLength(r0 * k, "Blend02 radius", why)) return false;
      CurveGeometry centre;
      if (!MakeCurve(*s.blendCenter, k, &centre, why)) return false;
      if (IsUnboundedMark(centre.first) || IsUnboundedMark(centre.last)) {
        return Fail(why, "Blend02 centre curve without a bounded interval");
      }
      // Covers the centre curve's whole interval, not the face's domain.
      if (!MakePipe(centre, centre.map(centre.first), centre.map(centre.last), r0 * k, Motion(frame), &out->surface,
                    why)) {
        return false;
      }
      out->ownParameters = false;
      return true;
    }
    case kSurfaceBlend03:
      if (!MakeBlend03(s, frame, &out->surface, why)) return false;
      // Continues to the maps below with g1 and g2 at their defaults.
      break;
    default:
      return Fail(why, "unsupported surface " + TypeName(s.type));
  }
  const ParamMap su{s.uCoeffA, s.uCoeffB}, sv{s.vCoeffA, s.vCoeffB};
  out->swap = s.swapUV;
  // OCCT's parameter is g(s(file parameter)), and swap decides which file parameter feeds U.
  // Example: a plane with k = 2, su = {1,0}, sv = {3,1} and no swap sends file (1,1) to U = 2 and
  // V = 8.
  out->u = Compose(g1, s.swapUV ? sv : su);
  out->v = Compose(g2, s.swapUV ? su : sv);
  const double d[4] = {s.uMin, s.vMin, s.uMax, s.vMax};
  // Bounded only when all four limits are finite and none is the unbounded mark.
  out->bounded = Finite(d, 4);
  for (double value : d) out->bounded = out->bounded && !IsUnboundedMark(value);
  if (out->bounded) {
    double u0, v0, u1, v1;
    out->ToOcct(s.uMin, s.vMin, &u0, &v0);
    out->ToOcct(s.uMax, s.vMax, &u1, &v1);
    // Decreasing maps swap the ends, so the bounds are reordered. Example: u over [0,1] with a =
    // −2 gives U over [−2,0].
    out->uMin = std::min(u0, u1);
    out->uMax = std::max(u0, u1);
    out->vMin = std::min(v0, v1);
    out->vMax = std::max(v0, v1);
    out->bounded = out->uMax > out->uMin && out->vMax > out->vMin && Finite(out->uMax - out->uMin) &&
                   Finite(out->vMax - out->vMin);
  }
  return true;
}

bool MakeUVCurve(const Curve& curve, const SurfaceGeometry& surface, Handle(Geom2d_BSplineCurve)* out,
                 double* first, double* last, std::string* why) {
  if (curve.is3d) return Fail(why, "UV curve that is a 3D curve");
  CurveGeometry plane;
  // UV curves are built without a length factor, so their points stay in the file's UV
  // coordinates.
  if (!MakeCurve(curve, 1.0, &plane, why)) return false;
  if (IsUnboundedMark(plane.first) || IsUnboundedMark(plane.last) || !(plane.last > plane.first)) {
    return Fail(why, "UV curve without a bounded interval");
  }
  // The file interval mapped into the curve's OCCT parameter. A reversal in MakeCurveAt keeps the
  // map increasing, so t1 > t0 holds for valid input.
  const double t0 = plane.map(plane.first), t1 = plane.map(plane.last);
  if (!(t1 > t0) || !Finite(t1 - t0)) return Fail(why, "UV curve with an empty interval");
  Handle(Geom_BSplineCurve) spline = Handle(Geom_BSplineCurve)::DownCast(plane.curve);
  // An existing B-spline is reused only when its ends match exactly. Otherwise it is trimmed to
  // the interval and converted.
  if (spline.IsNull() || spline->FirstParameter() != t0 || spline->LastParameter() != t1) {
    spline = GeomConvert::CurveToBSplineCurve(new Geom_TrimmedCurve(plane.curve, t0, t1));
  }
  const int n = spline->NbPoles();
  TColgp_Array1OfPnt2d poles(1, n);
  for (int i = 1; i <= n; ++i) {
    const gp_Pnt p = spline->Pole(i);
    double U, V;
    // ToOcct sends each coordinate through an affine map. B-splines keep their shape under affine
    // maps, so mapping the poles while keeping the weights and knots maps the curve exactly.
    surface.ToOcct(p.X(), p.Y(), &U, &V);
    // Every mapped pole must be finite and within kMaxLength in U and V, or the whole curve fails.
    if (!Finite(U) || !Finite(V) || std::fabs(U) > kMaxLength || std::fabs(V) > kMaxLength) {
      return Fail(why, "UV curve out of range");
    }
    poles.SetValue(i, gp_Pnt2d(U, V));
  }
  TColStd_Array1OfReal knots(1, spline->NbKnots());
  TColStd_Array1OfInteger mults(1, spline->NbKnots());
  spline->Knots(knots);
  spline->Multiplicities(mults);
  if (spline->IsRational()) {
    TColStd_Array1OfReal weights(1, n);
    spline->Weights(weights);
    *out = new Geom2d_BSplineCurve(poles, weights, knots, mults, spline->Degree(), spline->IsPeriodic());
  } else {
    *out = new Geom2d_BSplineCurve(poles, knots, mults, spline->Degree(), spline->IsPeriodic());
  }
  *first = (*out)->FirstParameter();
  *last = (*out)->LastParameter();
  return true;
}

}  // namespace occt
}  // namespace brep
}  // namespace prc
