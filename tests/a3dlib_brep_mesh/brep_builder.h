// Exact B-rep records built by hand, laid out as the writers lay them out: lines as unit
// segments scaled to their length, closed circle edges in single-co-edge loops, faces without
// loops over their surface's domain, UV curves as 2D NURBS in the surface's file parameters.
#pragma once

#include "brep_model.h"

#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace brep_test {

using namespace prc::brep;
using V3 = std::array<double, 3>;

inline V3 Sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V3 Add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline double Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline V3 Cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Norm(const V3& a) { return std::sqrt(Dot(a, a)); }
inline V3 Scaled(const V3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline V3 Unit(const V3& a) { return Scaled(a, 1 / Norm(a)); }

constexpr double kPi = 3.14159265358979323846;

class BrepBuilder {
 public:
  Context context;

  const Vertex* AddVertex(const V3& p) {
    auto v = std::make_unique<Vertex>();
    for (int i = 0; i < 3; ++i) v->point[i] = p[static_cast<size_t>(i)];
    context.vertices.push_back(std::move(v));
    return context.vertices.back().get();
  }

  Curve* AddCurve(uint32_t type) {
    auto c = std::make_unique<Curve>();
    c->type = type;
    context.curves.push_back(std::move(c));
    return context.curves.back().get();
  }

  // A segment: the local X axis over [0, 1], scaled to the segment's length.
  Curve* Line(const V3& a, const V3& b) {
    Curve* c = AddCurve(kCurveLine);
    const V3 d = Sub(b, a);
    const V3 x = Unit(d);
    const V3 helper = std::fabs(x[0]) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0};
    const V3 y = Unit(Cross(Cross(x, helper), x));
    Place(&c->transform, a, x, y);
    c->transform.scale = Norm(d);
    c->tMin = 0;
    c->tMax = 1;
    return c;
  }

  // A full circle about centre in the plane of (x, y), running from x towards y.
  Curve* Circle(const V3& centre, const V3& x, const V3& y, double radius) {
    Curve* c = AddCurve(kCurveCircle);
    Place(&c->transform, centre, x, y);
    c->radius = radius;
    c->tMin = 0;
    c->tMax = 2 * kPi;
    return c;
  }

  // A 2D NURBS UV curve (non-rational, or rational with homogeneous points (x·w, y·w, w)).
  Curve* UVNurbs(uint32_t degree, std::vector<double> points, std::vector<double> knots, bool rational = false) {
    Curve* c = AddCurve(kCurveNurbs);
    c->is3d = false;
    c->degree = degree;
    c->rational = rational;
    c->controlPoints = std::move(points);
    c->knots = std::move(knots);
    return c;
  }
  Curve* UVSegment(double u0, double v0, double u1, double v1) {
    return UVNurbs(1, {u0, v0, u1, v1}, {0, 0, 1, 1});
  }
  // A full circle in a plane's (u, v) as a rational quadratic NURBS, counter-clockwise.
  Curve* UVCircle(double cu, double cv, double r) {
    const double w = std::sqrt(0.5);
    const double p[9][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}, {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> points;
    for (const auto& q : p) {
      points.insert(points.end(), {(cu + r * q[0]) * q[2], (cv + r * q[1]) * q[2], q[2]});
    }
    const double h = kPi / 2;
    return UVNurbs(2, points, {0, 0, 0, h, h, 2 * h, 2 * h, 3 * h, 3 * h, 4 * h, 4 * h, 4 * h}, true);
  }

  Surface* AddSurface(uint32_t type, const V3& origin = {0, 0, 0}, const V3& x = {1, 0, 0},
                      const V3& y = {0, 1, 0}) {
    auto s = std::make_unique<Surface>();
    s->type = type;
    Place(&s->transform, origin, x, y);
    context.surfaces.push_back(std::move(s));
    return context.surfaces.back().get();
  }
  Surface* Plane(const V3& origin, const V3& x, const V3& y) {
    Surface* s = AddSurface(kSurfacePlane, origin, x, y);
    Domain(s, -12345, -12345, 12345, 12345);
    return s;
  }
  static void Domain(Surface* s, double u0, double v0, double u1, double v1) {
    s->uMin = u0;
    s->vMin = v0;
    s->uMax = u1;
    s->vMax = v1;
  }

  const Edge* AddEdge(const Curve* curve, const Vertex* start, const Vertex* end) {
    auto e = std::make_unique<Edge>();
    e->curve = curve;
    e->start = start;
    e->end = end;
    context.edges.push_back(std::move(e));
    return context.edges.back().get();
  }
  const CoEdge* AddCoEdge(const Edge* edge, bool sameSense, const Curve* uv = nullptr, bool uvSame = true) {
    auto c = std::make_unique<CoEdge>();
    c->edge = edge;
    c->sameSenseAsEdge = sameSense;
    c->uvCurve = uv;
    c->uvSameSenseAsLoop = uvSame;
    context.coEdges.push_back(std::move(c));
    return context.coEdges.back().get();
  }
  const Loop* AddLoop(std::vector<const CoEdge*> coEdges, bool sameSense = true) {
    auto l = std::make_unique<Loop>();
    l->coEdges = std::move(coEdges);
    l->sameSenseAsSurface = sameSense;
    context.loops.push_back(std::move(l));
    return context.loops.back().get();
  }
  Face* AddFace(const Surface* surface, std::vector<const Loop*> loops = {}) {
    auto f = std::make_unique<Face>();
    f->surface = surface;
    f->loops = std::move(loops);
    context.faces.push_back(std::move(f));
    return context.faces.back().get();
  }
  // A body of one connex and one shell holding the faces with their orientations.
  const Body& AddBody(const std::vector<std::pair<const Face*, uint8_t>>& faces) {
    auto shell = std::make_unique<Shell>();
    shell->closed = true;
    for (const auto& f : faces) shell->faces.push_back(Shell::Use{f.first, f.second});
    auto connex = std::make_unique<Connex>();
    connex->shells.push_back(shell.get());
    context.shells.push_back(std::move(shell));
    Body body;
    body.type = kTopoBrepData;
    body.connexes.push_back(connex.get());
    context.connexes.push_back(std::move(connex));
    context.bodies.push_back(std::move(body));
    return context.bodies.back();
  }

  static void Place(Transform* t, const V3& origin, const V3& x, const V3& y) {
    for (int i = 0; i < 3; ++i) {
      const size_t k = static_cast<size_t>(i);
      t->origin[i] = origin[k];
      t->x[i] = x[k];
      t->y[i] = y[k];
    }
    const V3 z = Cross(x, y);
    for (int i = 0; i < 3; ++i) t->z[i] = z[static_cast<size_t>(i)];
  }
};

// A box of six planar faces between corners lo and hi, with line edges as unit segments scaled
// to length. Faces alternate between a plane whose normal points out (orientation 1) and one
// whose normal points in (orientation 0, loop running against the surface). With split set,
// corner 7 is two vertex objects 2e-3 apart: the loops of two faces do not chain through one
// vertex there. With mirrored set, the faces on planes whose normal points in are flagged as
// if it pointed out (orientation 1, loop with the surface), as some writers flag mirrored
// faces: only their loops, clockwise about the normal, say which side the material is on.
inline std::vector<std::pair<const Face*, uint8_t>> BoxFaces(BrepBuilder& b, const V3& lo, const V3& hi,
                                                             bool split = false, bool mirrored = false) {
  std::vector<const Vertex*> v;
  for (int i = 0; i < 8; ++i) {
    v.push_back(b.AddVertex({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]}));
  }
  const Vertex* twin = split ? b.AddVertex({hi[0] + 2e-3, hi[1], hi[2]}) : v[7];
  // Corners of each face counter-clockwise seen from outside.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<std::pair<std::pair<int, int>, const Edge*>> edges;
  auto edgeOf = [&](int a, int c) -> std::pair<const Edge*, bool> {
    const int lowIndex = std::min(a, c), highIndex = std::max(a, c);
    for (const auto& e : edges) {
      if (e.first == std::make_pair(lowIndex, highIndex)) return {e.second, a == lowIndex};
    }
    // Edges ending at corner 7 from corners 3 and 5 end at its twin.
    const Vertex* end = (highIndex == 7 && (lowIndex == 3 || lowIndex == 5)) ? twin : v[static_cast<size_t>(highIndex)];
    const V3 p{end->point[0], end->point[1], end->point[2]};
    const Vertex* start = v[static_cast<size_t>(lowIndex)];
    const Edge* e = b.AddEdge(b.Line({start->point[0], start->point[1], start->point[2]}, p), start, end);
    edges.push_back({{lowIndex, highIndex}, e});
    return {e, a == lowIndex};
  };
  std::vector<std::pair<const Face*, uint8_t>> faces;
  for (int f = 0; f < 6; ++f) {
    const int* q = quads[f];
    std::vector<const CoEdge*> coEdges;
    for (int k = 0; k < 4; ++k) {
      const auto e = edgeOf(q[k], q[(k + 1) % 4]);
      coEdges.push_back(b.AddCoEdge(e.first, e.second));
    }
    const Vertex* c0 = v[static_cast<size_t>(q[0])];
    const Vertex* c1 = v[static_cast<size_t>(q[1])];
    const Vertex* c3 = v[static_cast<size_t>(q[3])];
    const V3 o{c0->point[0], c0->point[1], c0->point[2]};
    const V3 x = Unit(Sub({c1->point[0], c1->point[1], c1->point[2]}, o));
    const V3 y = Unit(Sub({c3->point[0], c3->point[1], c3->point[2]}, o));
    const bool outward = f % 2 == 0;
    // Normal x × y points out; y × x points in.
    const Surface* plane = outward ? b.Plane(o, x, y) : b.Plane(o, y, x);
    const bool flag = outward || mirrored;
    faces.push_back({b.AddFace(plane, {b.AddLoop(coEdges, flag)}), static_cast<uint8_t>(flag ? 1 : 0)});
  }
  return faces;
}

inline const Body& BuildBox(BrepBuilder& b, const V3& lo, const V3& hi, bool split = false, bool mirrored = false) {
  return b.AddBody(BoxFaces(b, lo, hi, split, mirrored));
}

// A cylinder standing on the point base along z, closed by two disks: circle edges without
// vertices in loops of one co-edge (no seam), the bottom disk's plane facing into the material.
inline std::vector<std::pair<const Face*, uint8_t>> CylinderFaces(BrepBuilder& b, const V3& base, double r,
                                                                  double h) {
  const V3 top{base[0], base[1], base[2] + h};
  const Edge* bottomEdge = b.AddEdge(b.Circle(base, {1, 0, 0}, {0, 1, 0}, r), nullptr, nullptr);
  const Edge* topEdge = b.AddEdge(b.Circle(top, {1, 0, 0}, {0, 1, 0}, r), nullptr, nullptr);
  Surface* side = b.AddSurface(kSurfaceCylinder, base);
  side->radius = r;
  BrepBuilder::Domain(side, 0, -12345, 2 * kPi, 12345);
  const Face* sideFace =
      b.AddFace(side, {b.AddLoop({b.AddCoEdge(bottomEdge, true)}), b.AddLoop({b.AddCoEdge(topEdge, false)})});
  const Face* bottomFace = b.AddFace(b.Plane(base, {1, 0, 0}, {0, 1, 0}), {b.AddLoop({b.AddCoEdge(bottomEdge, true)})});
  const Face* topFace = b.AddFace(b.Plane(top, {1, 0, 0}, {0, 1, 0}), {b.AddLoop({b.AddCoEdge(topEdge, false)})});
  return {{sideFace, 1}, {bottomFace, 0}, {topFace, 1}};
}

}  // namespace brep_test
