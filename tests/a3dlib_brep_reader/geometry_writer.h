// Hand-made geometry sections (section 4) for the B-rep reader's tests: the section frame, the
// pointer records (a new entity, a back-reference, the null entity) and whole entities in the
// grammar the reader reads. Nested entities are written by the callbacks an entity takes, so a
// test spells out each pointer: a new entity or a reference to an earlier one.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "support/prc_writer.h"

namespace breptest {

class GeometryWriter {
 public:
  using Part = std::function<void()>;

  prctest::BitWriter& bits() { return w_; }
  size_t BitCount() const { return w_.BitCount(); }
  std::vector<uint8_t> Bytes() const { return w_.Bytes(); }

  // Primitives.
  void U(uint32_t v) { w_.UnsignedInteger(v); }
  void I(int32_t v) { w_.Integer(v); }
  void B(bool b) { w_.Boolean(b); }
  void C(uint8_t c) { w_.Character(c); }
  void D(double d) { w_.Double(d); }
  void Ds(std::initializer_list<double> ds) {
    for (double d : ds) D(d);
  }

  // Section frame: 306 with an empty base and the context count; a context (scale 0: none)
  // with its body count; the section's end (empty user data).
  void Begin(uint32_t contexts) {
    U(306);
    U(0);
    B(true);
    U(contexts);
  }
  void Context(uint32_t bodies, double scale = 0, double tolerance = 1e-6) {
    U(141);
    U(0);
    B(true);
    C(0);          // behaviour
    D(1e-8);       // granularity
    D(tolerance);  // tolerance
    B(false);      // no smallest face thickness
    B(scale != 0);
    if (scale != 0) D(scale);
    U(bodies);
  }
  void End() { U(0); }

  // Pointers: a reference to an entity stored earlier, a new entity of a type, the null one.
  void Ref(uint32_t index) {
    B(true);
    U(index);
  }
  void New(uint32_t type) {
    B(false);
    U(type);
  }
  void Null() { New(0); }
  void NoBase() { B(false); }

  // Bodies.
  void BrepData(const std::vector<Part>& connexes) {
    U(154);
    NoBase();
    C(0);  // no bounding box
    U(static_cast<uint32_t>(connexes.size()));
    for (const Part& c : connexes) c();
  }

  // Topology, each written as a new entity of its type.
  void Connex(const std::vector<Part>& shells) {
    New(151);
    NoBase();
    U(static_cast<uint32_t>(shells.size()));
    for (const Part& s : shells) s();
  }
  struct FaceUse {
    Part face;
    uint8_t orientation = 1;
  };
  void Shell(const std::vector<FaceUse>& faces, bool closed = false) {
    New(150);
    NoBase();
    B(closed);
    U(static_cast<uint32_t>(faces.size()));
    for (const FaceUse& f : faces) {
      f.face();
      C(f.orientation);
    }
  }
  void Face(const Part& surface, const std::vector<Part>& loops, int32_t outer = -1) {
    New(149);
    NoBase();
    surface();
    B(false);  // no trim domain
    B(false);  // no tolerance
    U(static_cast<uint32_t>(loops.size()));
    I(outer);
    for (const Part& l : loops) l();
  }
  struct CoEdgeUse {
    Part coEdge;
    uint32_t neighbour = 0;
  };
  void Loop(const std::vector<CoEdgeUse>& coEdges, uint8_t orientation = 1) {
    New(148);
    NoBase();
    C(orientation);
    U(static_cast<uint32_t>(coEdges.size()));
    for (const CoEdgeUse& c : coEdges) {
      c.coEdge();
      U(c.neighbour);
    }
  }
  void CoEdge(const Part& edge, const Part& uvCurve, uint8_t orientation = 1, uint8_t uvOrientation = 2) {
    New(147);
    NoBase();
    edge();
    uvCurve();
    C(orientation);
    C(uvOrientation);
  }
  void Edge(const Part& curve, const Part& start, const Part& end) {
    New(146);
    NoBase();
    curve();
    B(false);  // no trim interval
    start();
    end();
    B(false);  // no tolerance
  }
  void Vertex(double x, double y, double z) {
    New(144);
    NoBase();
    Ds({x, y, z});
    B(false);
  }

  // Curves and surfaces: the common beginnings; the type-specific fields follow.
  void CurveStart(uint32_t type, bool is3d = true) {
    New(type);
    NoBase();
    U(0);  // extend type
    B(is3d);
  }
  void Interval(double t0, double t1, double a = 1, double b = 0) { Ds({t0, t1, a, b}); }
  // A 3D line from p along the unit direction X (a rotation with Y any perpendicular), its
  // parameter 0..length.
  void Line(const double p[3], const double x[3], const double y[3], double length) {
    CurveStart(22);
    B(true);
    C(0x03);
    Ds({p[0], p[1], p[2], x[0], x[1], x[2], y[0], y[1], y[2]});
    Interval(0, length);
  }
  void SurfaceStart(uint32_t type, bool swapUV = false) {
    New(type);
    NoBase();
    U(0);  // extend type
    B(false);  // no transformation
    B(swapUV);
  }
  void Domain(double u0, double v0, double u1, double v1) { Ds({u0, v0, u1, v1, 1, 1, 0, 0}); }
  // The identity plane: no has_transformation bit, flags 0, no swap bit.
  void Plane() {
    New(86);
    NoBase();
    U(0);
    C(0);
    Domain(-12345, -12345, 12345, 12345);
  }
  // An intersection curve over 0..1 of the two surfaces the parts write, with its three sense
  // flags; each crossing its 12 Doubles (position, two UV points, tangent, parameter, scale) and
  // flags 0; start and end limits of type 0; chord and angle error; the parameterisation flag set.
  void IntersectionCurve(const Part& first, const Part& second, std::initializer_list<bool> senses,
                         const std::vector<std::vector<double>>& crossings,
                         std::initializer_list<double> start, std::initializer_list<double> end) {
    CurveStart(21);
    B(false);  // no transformation
    Interval(0, 1);
    first();
    second();
    for (bool sense : senses) B(sense);
    U(static_cast<uint32_t>(crossings.size()));
    for (const std::vector<double>& crossing : crossings) {
      for (double d : crossing) D(d);
      C(0);
    }
    Ds(start);
    U(0);
    Ds(end);
    U(0);
    Ds({1e-3, 0.1});
    B(true);
  }

 private:
  prctest::BitWriter w_;
};

}  // namespace breptest
