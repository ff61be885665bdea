// Evaluation of the simple exact curves and surfaces of a geometry section, for checks that the
// records read hold together: an edge's curve meets its vertices, a face's vertices lie on its
// surface.
#pragma once

#include <array>
#include <optional>

#include "brep_model.h"
#include "mesh_measures.h"

namespace breptest {

using Point = std::array<double, 3>;

// The curve's point at its parameter t (the file's parameter), in the context's unit, for
// lines, circles, ellipses and NURBS curves (3D); nothing for other curves.
std::optional<Point> EvaluateCurve(const prc::brep::Curve& curve, double t);

// The parameter range an edge covers: its trim interval, else the curve's interval (the knot
// range of a NURBS curve).
void EdgeRange(const prc::brep::Edge& edge, double& t0, double& t1);

// The NURBS surface's point at (u, v) (the file's parameters, within the knot ranges).
Point EvaluateNurbsSurface(const prc::brep::Surface& surface, double u, double v);

// The diagonal of the box around the context's vertices: the size gaps are measured against.
double VertexExtent(const prc::brep::Context& context);

// A body's mesh as points and triangles, for measuring.
meshmeasure::Soup SoupOf(const prc::brep::BodyMesh& mesh);

// Whether the body is a B-rep body whose shells are all closed (its mesh must close).
bool ShellsClosed(const prc::brep::Body& body);

// How far the edge's 3D curve, at the ends of the edge's range, lies from the edge's vertices
// (the larger of the two gaps); nothing for an edge without a curve or vertices, or whose curve
// is not evaluated (intersection and blend boundary curves).
std::optional<double> EdgeEndGap(const prc::brep::Edge& edge);

// How far the point lies from the surface, for planes, cylinders, cones, spheres and tori;
// nothing for other surfaces.
std::optional<double> DistanceToSurface(const prc::brep::Surface& surface, const Point& p);

}  // namespace breptest
