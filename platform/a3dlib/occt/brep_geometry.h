// Curves and surfaces of a geometry section as Open CASCADE geometry.
//
// Every record is checked before any of it reaches OCCT: finite values, degrees and control-net
// sizes within bounds, knot vectors that fit their control points, positive weights and radii,
// orthonormal frames, non-empty finite parameter ranges. A record that fails a check is refused
// with the reason, and nothing is built from it.
//
// Lengths are multiplied by a length factor (the context scale, times the scale of an enclosing
// surface's placement where that applies), folded into coordinates and radii: OCCT's shapes
// handle a scaling transformation poorly.
#pragma once

#include "brep_model.h"

#include <Geom2d_BSplineCurve.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>

#include <string>

namespace prc {
namespace brep {
namespace occt {

// The largest coordinate, radius or length (after scaling) handed to OCCT; larger values are
// refused rather than risk overflow in its computations.
constexpr double kMaxLength = 1e9;
// ±12345 marks an unbounded side of a domain or an interval.
bool IsUnboundedMark(double value);

// An affine map of a file parameter to an OCCT parameter: a·t + b.
struct ParamMap {
  double a = 1, b = 0;
  double operator()(double t) const { return a * t + b; }
};

// A curve in OCCT and the map of the file's parameter t to the OCCT curve's parameter, with
// a > 0 (a curve whose file parameter runs backwards is built reversed). `first`/`last` is the
// curve's own range in t: its interval, or for NURBS its knot range. Curves through stored
// points (intersection and blend-boundary curves) have no such parameter: `throughPoints` is
// set and the edge takes the whole curve.
struct CurveGeometry {
  Handle(Geom_Curve) curve;
  ParamMap map;
  double first = 0, last = 0;
  bool throughPoints = false;
};

// Builds a 3D curve (or, for is3d false, a 2D curve in the plane z = 0, without length factor).
bool MakeCurve(const Curve& curve, double lengthFactor, CurveGeometry* out, std::string* why);

// A surface in OCCT and the map of the file's (u, v) to OCCT's (U, V):
// U = u(w1), V = v(w2), with (w1, w2) = (v, u) when `swap` is set, else (u, v).
struct SurfaceGeometry {
  Handle(Geom_Surface) surface;
  bool swap = false;
  ParamMap u, v;
  // The surface's domain in OCCT parameters; `bounded` false when a side carries the ±12345
  // mark or the domain is empty.
  double uMin = 0, uMax = 0, vMin = 0, vMax = 0;
  bool bounded = false;
  // False where the surface is an approximation with parameters of its own: the file's UV
  // curves do not apply to it.
  bool ownParameters = true;
  // A surface that lies in a plane but whose parameters do not map onto it linearly (a disk
  // as a ruled surface about its centre): the mesher's check of triangle centres against the
  // surface at their parameters would refine it endlessly, and is left off for it.
  bool flatButCurvedParameters = false;

  void ToOcct(double u, double v, double* U, double* V) const;
};

bool MakeSurface(const Surface& surface, double lengthFactor, SurfaceGeometry* out,
                 std::string* why);

// A co-edge's UV curve as a 2D B-spline in OCCT's parameters of the surface, over the curve's
// own range; *first and *last receive that range in the curve's OCCT parameter.
bool MakeUVCurve(const Curve& curve, const SurfaceGeometry& surface,
                 Handle(Geom2d_BSplineCurve)* out, double* first, double* last, std::string* why);

// The name of a curve or surface type code, for reasons ("Blend03", "type 93").
std::string TypeName(uint32_t type);

}  // namespace occt
}  // namespace brep
}  // namespace prc
