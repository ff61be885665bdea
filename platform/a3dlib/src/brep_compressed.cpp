#include "brep_compressed.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace prc {
namespace brep {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kUnbounded = 12345;
// Memory one body may add to the records: a few bits can announce many entities (an interior
// control point of type 0 takes two bits, a line between known vertices a dozen).
constexpr size_t kMaxBytesPerBody = size_t{256} << 20;

// Face kinds: the 4-bit codes of a compressed entity type that is not a curve.
enum FaceKind : uint32_t {
  kNewLoop = 0,
  kEndLoop = 1,
  kIsoPlane = 2,
  kIsoCylinder = 3,
  kIsoTorus = 4,
  kIsoSphere = 5,
  kIsoCone = 6,
  kIsoNurbs = 7,
  kAnaPlane = 8,
  kAnaCylinder = 9,
  kAnaTorus = 10,
  kAnaSphere = 11,
  kAnaCone = 12,
  kAnaNurbs = 13,
  kAnaGeneric = 14,
  kInvalidKind = 15,
};

bool IsIsoKind(uint32_t kind) { return kind >= kIsoPlane && kind <= kIsoNurbs; }

uint32_t SurfaceTypeOfKind(uint32_t kind) {
  switch (kind) {
    case kIsoPlane: case kAnaPlane: return kSurfacePlane;
    case kIsoCylinder: case kAnaCylinder: return kSurfaceCylinder;
    case kIsoTorus: case kAnaTorus: return kSurfaceTorus;
    case kIsoSphere: case kAnaSphere: return kSurfaceSphere;
    case kIsoCone: case kAnaCone: return kSurfaceCone;
    case kIsoNurbs: case kAnaNurbs: return kSurfaceNurbs;
    default: return kTypeNull;
  }
}

// --- small vector algebra ---------------------------------------------------------------------

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
V3 operator-(V3 a) { return {-a.x, -a.y, -a.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Norm(V3 a) { return std::sqrt(Dot(a, a)); }
double Distance(V3 a, V3 b) { return Norm(a - b); }
bool Finite(V3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
V3 Unit(V3 a) {
  const double n = Norm(a);
  return n > 0 && std::isfinite(n) ? (1 / n) * a : V3{};
}
V3 At(const Vertex* v) { return {v->point[0], v->point[1], v->point[2]}; }
void ToArray(V3 a, double* p) {
  p[0] = a.x;
  p[1] = a.y;
  p[2] = a.z;
}

// A unit vector perpendicular to the unit vector z.
V3 Perpendicular(V3 z) {
  const V3 other = std::fabs(z.x) < 0.6 ? V3{1, 0, 0} : std::fabs(z.y) < 0.6 ? V3{0, 1, 0} : V3{0, 0, 1};
  return Unit(Cross(other, z));
}

// p rotated by angle about the line through origin along the unit vector axis.
V3 Rotate(V3 p, V3 origin, V3 axis, double angle) {
  const V3 r = p - origin;
  const double c = std::cos(angle), s = std::sin(angle);
  return origin + (c * r + s * Cross(axis, r) + (Dot(axis, r) * (1 - c)) * axis);
}

// Angle of travel from a to b counter-clockwise about the unit normal n, in [0, 2π).
double SweepAngle(V3 a, V3 b, V3 n) {
  double angle = std::atan2(Dot(Cross(a, b), n), Dot(a, b));
  if (angle < 0) angle += 2 * kPi;
  return angle;
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// An orthonormal frame about z, its x axis along x's part across z (a surface's axis decides).
void SetFrame(Transform& t, V3 origin, V3 x, V3 z) {
  z = Unit(z);
  V3 across = Unit(x - Dot(x, z) * z);
  if (Norm(across) == 0) across = Unit(Cross(z, std::fabs(z.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0}));
  ToArray(origin, t.origin);
  ToArray(across, t.x);
  ToArray(Cross(z, across), t.y);
  ToArray(z, t.z);
}

// The frame of an arc from its centre towards start, about normal: the arc's plane is tilted,
// if need be, to take in its start. The arcs of iso faces start at stored corners, which may
// stand off the plane the arc was built in (by up to half a radius, on small tori).
void SetArcFrame(Transform& t, V3 centre, V3 start, V3 normal) {
  const V3 x = Unit(start - centre);
  V3 z = Unit(normal - Dot(normal, x) * x);
  if (Norm(z) == 0) z = Unit(Cross(x, std::fabs(x.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0}));
  SetFrame(t, centre, x, z);
}

// --- circles ---------------------------------------------------------------------------------

// A circle arc: from start, counter-clockwise about normal by sweep.
struct Arc {
  V3 centre, normal, start;
  double radius = 0, sweep = 0;
  V3 PointAt(double angle) const { return Rotate(start, centre, normal, angle); }
  // The same arc run the other way.
  Arc Reversed() const {
    Arc r = *this;
    r.start = PointAt(sweep);
    r.normal = -normal;
    return r;
  }
};

// What a compressed circle stores besides its ends.
struct CircleData {
  bool particular = false;    // full circle or three-point arc
  bool full = false;          // with particular: a full circle (centre and normal stored)
  bool moreThanHalf = false;  // general arc: the longer of the two arcs between the ends
  V3 centre, normal, middle;
};

// The arc from a to b that the data describe; false when it has no plane or no size.
bool MakeArc(const CircleData& d, V3 a, V3 b, Arc& arc) {
  arc = Arc();
  arc.start = a;
  if (d.particular && d.full) {
    arc.centre = d.centre;
    arc.normal = Unit(d.normal);
    arc.radius = Distance(a, arc.centre);
    arc.sweep = 2 * kPi;
  } else if (d.particular) {
    // Through three points: the circumcircle of a, middle, b.
    const V3 u = d.middle - a, w = b - a;
    const V3 n = Cross(u, w);
    const double nn = Dot(n, n);
    if (!(nn > 0)) return false;
    arc.centre = a + (1 / (2 * nn)) * (Dot(u, u) * Cross(w, n) + Dot(w, w) * Cross(n, u));
    arc.normal = Unit(n);
    arc.radius = Distance(a, arc.centre);
    arc.sweep = SweepAngle(a - arc.centre, b - arc.centre, arc.normal);
    if (arc.sweep == 0) arc.sweep = 2 * kPi;
  } else {
    // Centre and ends; the plane is theirs, the bit picks the longer arc.
    arc.centre = d.centre;
    const V3 n = Cross(a - arc.centre, b - arc.centre);
    if (!(Norm(n) > 0)) return false;
    arc.normal = Unit(n);
    arc.radius = Distance(a, arc.centre);
    arc.sweep = SweepAngle(a - arc.centre, b - arc.centre, arc.normal);  // below π
    if (d.moreThanHalf) {
      arc.normal = -arc.normal;
      arc.sweep = 2 * kPi - arc.sweep;
    }
  }
  return arc.radius > 0 && std::isfinite(arc.radius) && arc.sweep > 0 && Finite(arc.centre) &&
         Norm(arc.normal) > 0;
}

// --- NURBS evaluation (homogeneous control points, flat knots) ----------------------------------

// Homogeneous points (x·w, y·w, z·w, w) and de Boor's algorithm on flat knots. FindSpan clamps
// t to the knots' range and returns the span that holds it; DeBoorSpan evaluates the degree + 1
// points of that span.
struct H4 {
  double v[4];  // no initialiser: the evaluations' arrays of 32 are filled as far as used
};
H4 Homogeneous(const std::vector<double>& controlPoints, size_t index, bool rational) {
  const double* q = &controlPoints[index * (rational ? 4 : 3)];
  return H4{{q[0], q[1], q[2], rational ? q[3] : 1}};
}
size_t FindSpan(const std::vector<double>& knots, size_t count, size_t degree, double& t) {
  t = std::min(std::max(t, knots[degree]), knots[count]);
  const auto first = knots.begin() + static_cast<std::ptrdiff_t>(degree + 1);
  const auto last = knots.begin() + static_cast<std::ptrdiff_t>(count);
  const size_t span = static_cast<size_t>(std::upper_bound(first, last, t) - knots.begin()) - 1;
  return std::min(std::max(span, degree), count - 1);
}
H4 DeBoorSpan(const H4* window, size_t span, size_t degree, const std::vector<double>& knots, double t) {
  H4 d[32];
  for (size_t j = 0; j <= degree; ++j) d[j] = window[j];
  for (size_t r = 1; r <= degree; ++r) {
    for (size_t j = degree; j >= r; --j) {
      const size_t i = span - degree + j;
      const double den = knots[i + degree + 1 - r] - knots[i];
      const double a = den > 0 ? (t - knots[i]) / den : 0;
      for (int k = 0; k < 4; ++k) d[j].v[k] = (1 - a) * d[j - 1].v[k] + a * d[j].v[k];
    }
  }
  return d[degree];
}

// The point of a NURBS curve at t.
V3 CurvePoint(const Curve& c, double t) {
  const size_t count = c.controlPoints.size() / (c.rational ? 4 : 3), p = c.degree;
  const size_t span = FindSpan(c.knots, count, p, t);
  H4 window[32];
  for (size_t j = 0; j <= p; ++j) window[j] = Homogeneous(c.controlPoints, span - p + j, c.rational);
  const H4 h = DeBoorSpan(window, span, p, c.knots, t);
  return (1 / h.v[3]) * V3{h.v[0], h.v[1], h.v[2]};
}

// Whether SurfacePoint can evaluate s: degrees below 32, knots and points that fit them.
bool NurbsUsable(const Surface& s) {
  const size_t stride = s.rational ? 4 : 3;
  return s.degreeU < 32 && s.degreeV < 32 && s.countU > s.degreeU && s.countV > s.degreeV &&
         s.knotsU.size() == s.countU + s.degreeU + 1 && s.knotsV.size() == s.countV + s.degreeV + 1 &&
         s.controlPoints.size() == size_t{s.countU} * s.countV * stride;
}

// A NURBS surface's point at (u, v), from the control points of the span that holds it. work
// grows by what the evaluation cost.
V3 SurfacePoint(const Surface& s, double u, double v, size_t& work) {
  const size_t pu = s.degreeU, pv = s.degreeV;
  const size_t su = FindSpan(s.knotsU, s.countU, pu, u), sv = FindSpan(s.knotsV, s.countV, pv, v);
  H4 rows[32], window[32];
  for (size_t i = 0; i <= pu; ++i) {
    for (size_t j = 0; j <= pv; ++j) {
      window[j] = Homogeneous(s.controlPoints, (su - pu + i) * s.countV + (sv - pv + j), s.rational);
    }
    rows[i] = DeBoorSpan(window, sv, pv, s.knotsV, v);
  }
  work += (pu + 1) * (pv + 1) * (pv + 1) + (pu + 1) * (pu + 1);
  const H4 h = DeBoorSpan(rows, su, pu, s.knotsU, u);
  return (1 / h.v[3]) * V3{h.v[0], h.v[1], h.v[2]};
}

// The point of a NURBS surface nearest p, by Gauss-Newton steps from (u, v), which it updates;
// false where the steps meet a point without a tangent plane.
bool NearestOnNurbs(const Surface& s, V3 p, double& u, double& v, V3& out, size_t& work) {
  const double u0 = s.knotsU.front(), u1 = s.knotsU.back(), v0 = s.knotsV.front(), v1 = s.knotsV.back();
  const double hu = (u1 - u0) * 1e-6, hv = (v1 - v0) * 1e-6;
  for (int step = 0; step < 30; ++step) {
    const V3 at = SurfacePoint(s, u, v, work);
    const double ua = std::max(u0, u - hu), ub = std::min(u1, u + hu);
    const double va = std::max(v0, v - hv), vb = std::min(v1, v + hv);
    const V3 du = (1 / (ub - ua)) * (SurfacePoint(s, ub, v, work) - SurfacePoint(s, ua, v, work));
    const V3 dv = (1 / (vb - va)) * (SurfacePoint(s, u, vb, work) - SurfacePoint(s, u, va, work));
    const V3 r = p - at;
    const double a = Dot(du, du), b = Dot(du, dv), c = Dot(dv, dv);
    const double det = a * c - b * b;
    if (!(det > 0) || !std::isfinite(det)) return false;
    const double nu = std::min(std::max(u + (c * Dot(du, r) - b * Dot(dv, r)) / det, u0), u1);
    const double nv = std::min(std::max(v + (a * Dot(dv, r) - b * Dot(du, r)) / det, v0), v1);
    const bool settled = std::fabs(nu - u) <= (u1 - u0) * 1e-9 && std::fabs(nv - v) <= (v1 - v0) * 1e-9;
    u = nu;
    v = nv;
    if (settled) break;
  }
  out = SurfacePoint(s, u, v, work);
  return Finite(out);
}

// Points of a NURBS surface on a grid of 17 × 17 parameters, u-major: where searches for its
// nearest points start. GridParameters gives the parameters of the grid's point `index`.
constexpr size_t kGridSteps = 16;
void GridParameters(const Surface& s, size_t index, double* u, double* v) {
  const double i = static_cast<double>(index / (kGridSteps + 1)), j = static_cast<double>(index % (kGridSteps + 1));
  *u = s.knotsU.front() + (s.knotsU.back() - s.knotsU.front()) * i / kGridSteps;
  *v = s.knotsV.front() + (s.knotsV.back() - s.knotsV.front()) * j / kGridSteps;
}
std::vector<V3> SurfaceGrid(const Surface& s, size_t& work) {
  std::vector<V3> grid;
  for (size_t index = 0; index < (kGridSteps + 1) * (kGridSteps + 1); ++index) {
    double u, v;
    GridParameters(s, index, &u, &v);
    grid.push_back(SurfacePoint(s, u, v, work));
  }
  return grid;
}

// The point of a surface nearest p: false for surfaces without a nearest point here (extrusions
// and the like), or where it is not defined (p on the axis of a surface of revolution). On a
// NURBS surface the search starts from (u, v), which it updates.
bool NearestOnSurface(const Surface& s, V3 p, double& u, double& v, V3& out, size_t& work) {
  const Transform& t = s.transform;
  const V3 o{t.origin[0], t.origin[1], t.origin[2]}, z{t.z[0], t.z[1], t.z[2]};
  const V3 r = p - o;
  const double h = Dot(r, z);
  const V3 radial = Unit(r - h * z);
  const bool offAxis = Norm(radial) > 0;
  switch (s.type) {
    case kSurfacePlane:
      out = p - h * z;
      return true;
    case kSurfaceCylinder:
      out = o + h * z + s.radius * radial;
      return offAxis;
    case kSurfaceSphere:
      out = o + s.radius * Unit(r);
      return Norm(r) > 0;
    case kSurfaceCone: {
      // In the half-plane through the axis and p: the line ρ = radius + h·tan α.
      const double rho = Dot(r, radial), sn = std::sin(s.semiAngle), cs = std::cos(s.semiAngle);
      const double along = (rho - s.radius) * sn + h * cs;
      out = o + (along * cs) * z + (s.radius + along * sn) * radial;
      return offAxis;
    }
    case kSurfaceTorus: {
      const V3 centre = o + s.majorRadius * radial;
      out = centre + s.minorRadius * Unit(p - centre);
      return offAxis && Distance(p, centre) > 0;
    }
    case kSurfaceNurbs: {
      if (!NurbsUsable(s)) return false;
      return NearestOnNurbs(s, p, u, v, out, work);
    }
    default:
      return false;
  }
}

// The cubic pieces of a Hermite curve: between consecutive points, the Hermite curve whose end
// tangents have the points' directions and the piece's chord as length, as Bézier pieces of one
// B-spline.
void SetHermitePoles(Curve& c, const std::vector<V3>& points, const std::vector<V3>& directions) {
  c.controlPoints.clear();
  c.knots.assign(4, 0.0);
  const size_t n = points.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    const V3 a = points[i], b = points[i + 1];
    const double chord = Distance(a, b);
    V3 ta = Unit(directions[i]), tb = Unit(directions[i + 1]);
    if (Norm(ta) == 0) ta = Unit(b - a);
    if (Norm(tb) == 0) tb = Unit(b - a);
    const V3 poles[4] = {a, a + (chord / 3) * ta, b - (chord / 3) * tb, b};
    for (int k = i == 0 ? 0 : 1; k < 4; ++k) c.controlPoints.insert(c.controlPoints.end(), {poles[k].x, poles[k].y, poles[k].z});
    c.knots.insert(c.knots.end(), i + 2 < n ? 3 : 4, static_cast<double>(i + 1));
  }
}

// --- what the body's caches hold -----------------------------------------------------------------

enum class Shape : uint8_t { kLine, kArc, kSpline, kComposite, kSide, kSegment };

// One entry of a body's curve list: the edge built for it (null when it could not be built,
// with the reason), its end vertices in stored order, and what faces built from it need.
struct CurveEntry {
  Shape shape = Shape::kLine;
  const Vertex* start = nullptr;
  const Vertex* end = nullptr;
  Edge* edge = nullptr;
  std::string failure;
  bool hasArc = false;
  Arc arc;                                 // the arc from start to end
  std::vector<const CurveEntry*> members;  // composite, in order
  uint32_t owner = 0;                      // the face (in stream order) whose loop stored it
  bool HasEnds() const { return start != nullptr && end != nullptr; }
  // A point (a vertex loop: cone apex, sphere pole), not an edge.
  bool IsPoint() const { return shape == Shape::kLine && HasEnds() && Distance(At(start), At(end)) == 0; }
};

// The vertex of c at its end nearer to v (by identity, then by distance), and the other end.
const Vertex* NearEnd(const CurveEntry& c, const Vertex* v) {
  if (c.start == v || c.end == v) return v;
  return Distance(At(c.start), At(v)) <= Distance(At(c.end), At(v)) ? c.start : c.end;
}
const Vertex* FarEnd(const CurveEntry& c, const Vertex* v) { return NearEnd(c, v) == c.start ? c.end : c.start; }

double Gap(const Vertex* a, const Vertex* b) { return a == b ? -1.0 : Distance(At(a), At(b)); }

struct PendingFace {
  uint32_t kind = 0;
  bool surfaceWithShell = true;
  std::vector<std::vector<const CurveEntry*>> loops;
  std::vector<bool> loopBits;
  Face* face = nullptr;  // null when left out
  std::string failure;
};

class Decoder {
 public:
  Decoder(BitReader& in, Context& context, const CompressedBodyOptions& options)
      : in_(in), context_(context), options_(options) {}

  void ReadBrep(Body& body, CompressedBodyReport& report);
  void ReadWire(Body& body, CompressedBodyReport& report);

 private:
  // --- primitives ---
  [[noreturn]] void Malformed(const std::string& what) const {
    throw UndecodableBody(what + " at bit " + std::to_string(in_.BitPosition()));
  }
  uint32_t U(unsigned bits) { return in_.ReadBits(bits); }
  int64_t I(unsigned bits);
  double D(unsigned bits, double quantum) { return static_cast<double>(I(bits)) * quantum; }
  uint32_t NU() { return U(U(5)); }
  V3 P3(unsigned bits, double quantum) {
    V3 p;
    p.x = D(bits, quantum);
    p.y = D(bits, quantum);
    p.z = D(bits, quantum);
    return p;
  }
  V3 ReadVector() {
    V3 p;
    p.x = in_.ReadDouble();
    p.y = in_.ReadDouble();
    p.z = in_.ReadDouble();
    return p;
  }
  V3 CP();
  void ReadBaseTopology();
  void ReadBodyStart(CompressedBodyReport& report);
  void Charge(size_t bytes);
  void NeedBits(uint64_t count, uint64_t bitsEach, const char* what);

  // --- records ---
  const Vertex* NewVertex(V3 p);
  Curve* NewCurve(uint32_t type);
  Edge* NewEdge(const Curve* curve, const Vertex* start, const Vertex* end);
  Edge* LineEdge(const Vertex* a, const Vertex* b);
  Edge* ArcEdge(const Arc& arc, const Vertex* a, const Vertex* b);
  Surface* NewSurface(uint32_t type);

  // --- caches ---
  const Vertex* ReadVertex();
  const CurveEntry& CurveAt(uint32_t index) const;
  CurveEntry& AddCurve();

  // --- curves ---
  uint32_t ReadCurveCode();
  const CurveEntry& ReadRefOrCurve();
  void ReadCurveBody(uint32_t code, CurveEntry& entry);
  void ReadEnds(CurveEntry& entry);
  CircleData ReadCircleData(CurveEntry* entryForEnds);
  void CircleEdge(const CircleData& data, CurveEntry& entry);
  void ReadSpline(CurveEntry& entry);

  // --- faces ---
  void ReadShell(Shell& shell, uint32_t& faceIndex, Body& body, CompressedBodyReport& report);
  PendingFace ReadFace();
  void ReadAnaLoops(PendingFace& face);
  Surface* ReadAnaSurface(PendingFace& face, V3 planeNormal);
  void ReadIsoFace(PendingFace& face, V3 planeNormal, bool firstIsMajor);
  Surface* BuildIsoRevolution(uint32_t kind, bool firstIsMajor, const CurveEntry& c1, bool f1,
                              const CurveEntry& c2, bool f2, const Vertex* const corners[4],
                              CurveEntry* c3, CurveEntry* c4, std::string& failure);
  Surface* BuildIsoExtrusion(const Arc& arc, V3 sweep, bool firstIsArc, CurveEntry* c3, CurveEntry* c4);
  void ReadIsoNurbs(PendingFace& face);
  Surface* ReadCompressedNurbs(std::string& failure);
  Curve* SideCurve(const Surface& s, int side);
  Loop* BuildLoop(const std::vector<const CurveEntry*>& stored, bool sameSense, std::string& failure);
  void FinishFace(PendingFace& face, Surface* surface);
  std::vector<V3> LoopPoints(const PendingFace& face) const;
  V3 SeamDirection(const PendingFace& face, V3 origin, V3 axis) const;
  void BendHermitesOntoFaces(const Body& body, size_t bits);

  BitReader& in_;
  Context& context_;
  const CompressedBodyOptions& options_;
  std::string currentName_;
  double tolerance_ = 0;
  bool toleranceUsable_ = false;
  unsigned referenceBits_ = 0;
  uint32_t isoVertexCount_ = 0, isoCurveCount_ = 0;
  bool inIso_ = false;
  bool wireBody_ = false;
  std::vector<const Vertex*> isoVertices_, anaVertices_;
  std::deque<CurveEntry> isoCurves_, anaCurves_;  // a deque keeps references to its entries
  size_t bytesUsed_ = 0;
  // Hermite curves with interior points, for BendHermitesOntoFaces.
  struct Hermite {
    Curve* curve;
    std::vector<V3> points, directions;
  };
  std::vector<Hermite> hermites_;
  uint32_t facesRead_ = 0;  // faces of the body met so far, in stream order
};

// --- primitives ------------------------------------------------------------------------------

// IntegerWithVariableBitNumber: a sign bit (1 = negative), then bits-1 magnitude bits.
int64_t Decoder::I(unsigned bits) {
  if (bits == 0 || bits > 64) Malformed("fixed-width integer of " + std::to_string(bits) + " bits");
  const bool negative = in_.ReadBoolean();
  unsigned rest = bits - 1;
  uint64_t magnitude = 0;
  while (rest > 0) {
    const unsigned take = std::min(rest, 32u);
    magnitude = (magnitude << take) | in_.ReadBits(take);
    rest -= take;
  }
  const int64_t value = static_cast<int64_t>(magnitude);  // 63 bits at most
  return negative ? -value : value;
}

// CompressedPoint: a width of 6 bits; 0 is the origin, up to 30 three fixed-width values of
// the body's tolerance / 100, beyond that three Doubles.
V3 Decoder::CP() {
  const unsigned bits = U(6);
  if (bits == 0) return {};
  if (bits <= 30) return P3(bits, tolerance_ / 100);
  return ReadVector();
}

void Decoder::Charge(size_t bytes) {
  if (options_.charge) {
    options_.charge(bytes);
    return;
  }
  if (bytes > kMaxBytesPerBody - bytesUsed_) Malformed("compressed body larger than the memory limit");
  bytesUsed_ += bytes;
}

void Decoder::NeedBits(uint64_t count, uint64_t bitsEach, const char* what) {
  if (bitsEach > 0 && count > in_.BitsLeft() / bitsEach) Malformed(std::string(what) + " beyond the bits left");
}

void Decoder::ReadBaseTopology() {
  if (options_.readBase) {
    options_.readBase();
    return;
  }
  if (!in_.ReadBoolean()) return;
  auto entry = [&] {
    if (in_.ReadBoolean()) {
      in_.ReadUnsignedInteger();
    } else {
      in_.ReadString();
    }
  };
  const uint32_t attributes = in_.ReadCount(10);
  for (uint32_t i = 0; i < attributes; ++i) {
    if (in_.ReadUnsignedInteger() != 201) Malformed("expected an attribute (201)");
    entry();
    const uint32_t keys = in_.ReadCount(3);
    for (uint32_t k = 0; k < keys; ++k) {
      entry();
      switch (in_.ReadUnsignedInteger()) {
        case 0: break;
        case 1: in_.ReadInteger(); break;
        case 2: in_.ReadDouble(); break;
        case 3: in_.ReadUnsignedInteger(); break;
        case 4: in_.ReadString(); break;
        case 5: in_.ReadInteger(); in_.ReadUnsignedInteger(); break;
        default: Malformed("unknown attribute value type");
      }
    }
  }
  if (!in_.ReadBoolean()) currentName_ = in_.ReadString();  // name, unless the current one
  in_.ReadUnsignedInteger();                               // identifier
}

// ContentBody and the body's tolerance. A tolerance that is not a positive number leaves the
// layout readable but every quantised value meaningless: the faces are read and left out.
void Decoder::ReadBodyStart(CompressedBodyReport& report) {
  ReadBaseTopology();
  in_.ReadCharacter();  // behaviour
  tolerance_ = in_.ReadDouble();
  toleranceUsable_ = std::isfinite(tolerance_) && tolerance_ > 0;
  if (!toleranceUsable_) tolerance_ = 0;
  report.tolerance = tolerance_;
}

// --- records ---------------------------------------------------------------------------------

const Vertex* Decoder::NewVertex(V3 p) {
  Charge(sizeof(Vertex));
  auto v = std::make_unique<Vertex>();
  ToArray(p, v->point);
  v->tolerance = tolerance_;
  context_.vertices.push_back(std::move(v));
  return context_.vertices.back().get();
}

Curve* Decoder::NewCurve(uint32_t type) {
  Charge(sizeof(Curve));
  auto c = std::make_unique<Curve>();
  c->type = type;
  context_.curves.push_back(std::move(c));
  return context_.curves.back().get();
}

Edge* Decoder::NewEdge(const Curve* curve, const Vertex* start, const Vertex* end) {
  Charge(sizeof(Edge));
  auto e = std::make_unique<Edge>();
  e->curve = curve;
  e->start = start;
  e->end = end;
  e->tolerance = tolerance_;
  context_.edges.push_back(std::move(e));
  return context_.edges.back().get();
}

Surface* Decoder::NewSurface(uint32_t type) {
  Charge(sizeof(Surface));
  auto s = std::make_unique<Surface>();
  s->type = type;
  context_.surfaces.push_back(std::move(s));
  return context_.surfaces.back().get();
}

// A straight edge from a to b: the line's local X axis runs along it, parameter = length. Ends
// that coincide give an edge without a curve.
Edge* Decoder::LineEdge(const Vertex* a, const Vertex* b) {
  const V3 pa = At(a), pb = At(b);
  const double length = Distance(pa, pb);
  if (!(length > 0) || !std::isfinite(length)) return NewEdge(nullptr, a, b);
  Curve* c = NewCurve(kCurveLine);
  const V3 x = (1 / length) * (pb - pa);
  SetFrame(c->transform, pa, x, Cross(x, Perpendicular(x)));
  c->tMin = 0;
  c->tMax = length;
  return NewEdge(c, a, b);
}

// A circle arc edge: centre, local X towards the start, local Z the normal, parameter = angle.
Edge* Decoder::ArcEdge(const Arc& arc, const Vertex* a, const Vertex* b) {
  Curve* c = NewCurve(kCurveCircle);
  SetArcFrame(c->transform, arc.centre, arc.start, arc.normal);
  c->radius = arc.radius;
  c->tMin = 0;
  c->tMax = arc.sweep;
  return NewEdge(c, a, b);
}

// --- caches ----------------------------------------------------------------------------------

// CompressedVertex: a new point (kept in the vertex list) or a reference into the list.
const Vertex* Decoder::ReadVertex() {
  if (in_.ReadBoolean()) {
    const Vertex* v = NewVertex(CP());
    (inIso_ ? isoVertices_ : anaVertices_).push_back(v);
    return v;
  }
  // A reference below the iso count is into the vertices of iso faces, the others into those
  // of analytic faces.
  const uint32_t index = U(referenceBits_);
  if (index < isoVertexCount_) {
    if (index >= isoVertices_.size()) Malformed("reference to a vertex not read yet");
    return isoVertices_[index];
  }
  const uint32_t i = index - isoVertexCount_;
  if (i >= anaVertices_.size()) Malformed("reference to a vertex not read yet");
  return anaVertices_[i];
}

const CurveEntry& Decoder::CurveAt(uint32_t index) const {
  if (index < isoCurveCount_) {
    if (index >= isoCurves_.size()) Malformed("reference to a curve not read yet");
    return isoCurves_[index];
  }
  const uint32_t i = index - isoCurveCount_;
  if (i >= anaCurves_.size()) Malformed("reference to a curve not read yet");
  return anaCurves_[i];
}

CurveEntry& Decoder::AddCurve() {
  auto& list = inIso_ ? isoCurves_ : anaCurves_;
  Charge(sizeof(CurveEntry));
  list.emplace_back();
  list.back().owner = facesRead_;
  return list.back();
}

// --- curves ----------------------------------------------------------------------------------

// The curve code of a compressed entity type that must be a curve: 0 line, 1 circle,
// 2 B-spline/Hermite, 3 composite. The reserved ellipse code has no known layout.
uint32_t Decoder::ReadCurveCode() {
  if (!in_.ReadBoolean()) Malformed("face kind where a curve was expected");
  const uint32_t code = U(2);
  if (code < 3) return code;
  const uint32_t more = U(2);
  if (more == 1) return 3;
  Malformed(more == 0 ? "compressed ellipse (no known layout)" : "unknown compressed curve code");
}

const CurveEntry& Decoder::ReadRefOrCurve() {
  if (!in_.ReadBoolean()) return CurveAt(U(referenceBits_));
  const uint32_t code = ReadCurveCode();
  CurveEntry& entry = AddCurve();
  ReadCurveBody(code, entry);
  return entry;
}

// The ends of a curve: vertices of the list, or plain points in a single-wire body.
void Decoder::ReadEnds(CurveEntry& entry) {
  if (wireBody_) {
    entry.start = NewVertex(CP());
    entry.end = NewVertex(CP());
  } else {
    entry.start = ReadVertex();
    entry.end = ReadVertex();
  }
}

void Decoder::ReadCurveBody(uint32_t code, CurveEntry& entry) {
  switch (code) {
    case 0:
      entry.shape = Shape::kLine;
      ReadEnds(entry);
      entry.edge = LineEdge(entry.start, entry.end);
      return;
    case 1:
      entry.shape = Shape::kArc;
      CircleEdge(ReadCircleData(&entry), entry);
      return;
    case 2:
      ReadSpline(entry);
      return;
    default: {
      // Composite: its members are curves of the list in their own right.
      if (wireBody_) Malformed("composite curve in a single-wire body");
      entry.shape = Shape::kComposite;
      ReadEnds(entry);
      in_.ReadUnsignedInteger();  // dimension
      in_.ReadBoolean();          // closed
      const uint32_t n = in_.ReadCount(2);
      Charge(n * sizeof(void*));
      for (uint32_t i = 0; i < n; ++i) {
        const CurveEntry& member = ReadRefOrCurve();
        if (member.shape == Shape::kComposite) entry.failure = "composite curve inside a composite curve";
        entry.members.push_back(&member);
      }
      if (entry.members.empty()) entry.failure = "composite curve without members";
      return;
    }
  }
}

// A circle's fields. With an entry the ends are read in their place (after the two flags);
// without one (the sides of IsoNurbs faces) the ends are the face's corners.
CircleData Decoder::ReadCircleData(CurveEntry* entryForEnds) {
  CircleData d;
  d.particular = in_.ReadBoolean();
  if (d.particular) d.full = in_.ReadBoolean();
  if (entryForEnds != nullptr) ReadEnds(*entryForEnds);
  if (d.particular && d.full) {
    d.centre = CP();
    d.normal = CP();
  } else if (d.particular) {
    d.middle = CP();
  } else {
    d.centre = CP();
    d.moreThanHalf = in_.ReadBoolean();
  }
  return d;
}

// The edge of a circle between the entry's ends. A general arc whose ends lie at different
// distances from its centre (a few in a hundred in the samples, most off by a few per cent of
// the radius; the writers seem to store elliptic arcs so) becomes the elliptic arc about that
// centre through both ends: start at angle 0, end at the angle the two ends make.
void Decoder::CircleEdge(const CircleData& data, CurveEntry& entry) {
  entry.hasArc = MakeArc(data, At(entry.start), At(entry.end), entry.arc);
  if (!entry.hasArc) {
    entry.failure = "circle arc without a plane (its ends and centre on one line)";
    return;
  }
  const Arc& arc = entry.arc;
  const V3 u = At(entry.start) - arc.centre;
  const V3 toEnd = At(entry.end) - arc.centre;
  const double sine = std::sin(arc.sweep);
  if (data.particular || std::fabs(Norm(toEnd) - arc.radius) <= tolerance_ || std::fabs(sine) < 1e-3) {
    entry.edge = ArcEdge(arc, entry.start, entry.end);
    return;
  }
  // Conjugate semi-diameters u (angle 0) and w, so that the end is at the arc's angle; then
  // the principal axes a, b at the angle t0 where they are perpendicular.
  const V3 w = (1 / sine) * (toEnd - std::cos(arc.sweep) * u);
  const double t0 = 0.5 * std::atan2(2 * Dot(u, w), Dot(u, u) - Dot(w, w));
  const V3 a = std::cos(t0) * u + std::sin(t0) * w;
  const V3 b = -std::sin(t0) * u + std::cos(t0) * w;
  Curve* c = NewCurve(kCurveEllipse);
  SetFrame(c->transform, arc.centre, Unit(a), Unit(Cross(a, b)));
  c->radiusX = Norm(a);
  c->radiusY = Norm(b);
  c->coeffB = -t0;
  c->tMin = 0;
  c->tMax = arc.sweep;
  entry.hasArc = false;  // not a circle: no use as a side of a surface of revolution
  entry.edge = NewEdge(c, entry.start, entry.end);
}

// B-spline/Hermite curve: the ends, then the interior points as a chain of differences of
// half the body's tolerance, then a direction at every point. Each piece between two points is
// the cubic Hermite curve whose end tangents have those directions and the piece's chord as
// length; the edge gets it as a cubic B-spline of Bézier pieces.
void Decoder::ReadSpline(CurveEntry& entry) {
  entry.shape = Shape::kSpline;
  ReadEnds(entry);
  const uint32_t n = U(U(4));
  if (n < 2) Malformed("Hermite curve with fewer than two points");
  const unsigned kp = U(6);
  NeedBits(n - 2, kp <= 30 ? 3ull * kp : 6, "Hermite points");
  Charge(size_t{n} * (2 * sizeof(V3) + 10 * sizeof(double)));
  std::vector<V3> interior;
  V3 last = At(entry.start);
  for (uint32_t i = 0; i + 2 < n; ++i) {
    last = last + (kp <= 30 ? P3(kp, tolerance_ / 2) : ReadVector());
    interior.push_back(last);
  }
  const unsigned kt = U(6);
  NeedBits(n, kt <= 30 ? 3ull * kt : 6, "Hermite tangents");
  std::vector<V3> directions;
  for (uint32_t i = 0; i < n; ++i) directions.push_back(kt <= 30 ? P3(kt, 1) : ReadVector());
  // The points and directions follow the curve's own direction, which may be the reverse of
  // the stored ends (the differences still start from the stored start): then the curve runs
  // from the stored end. The first and last directions, and which end each extreme interior
  // point lies next to, tell the two apart.
  const V3 s0 = At(entry.start), e0 = At(entry.end);
  auto leaving = [](V3 from, V3 to, V3 direction) { return Dot(Unit(direction), Unit(to - from)); };
  const V3 first = interior.empty() ? e0 : interior.front();
  const V3 lastBefore = interior.empty() ? s0 : interior.back();
  double forward = leaving(s0, first, directions.front()) + leaving(lastBefore, e0, directions.back());
  double backward = leaving(e0, interior.empty() ? s0 : first, directions.front()) +
                    leaving(interior.empty() ? e0 : lastBefore, s0, directions.back());
  if (!interior.empty()) {
    const double scale = Distance(s0, e0) + tolerance_;
    forward -= (Distance(s0, first) + Distance(lastBefore, e0)) / scale;
    backward -= (Distance(e0, first) + Distance(lastBefore, s0)) / scale;
  }
  if (backward > forward) std::swap(entry.start, entry.end);
  std::vector<V3> points{At(entry.start)};
  points.insert(points.end(), interior.begin(), interior.end());
  points.push_back(At(entry.end));

  Curve* c = NewCurve(kCurveNurbs);
  c->degree = 3;
  SetHermitePoles(*c, points, directions);
  for (double v : c->controlPoints) {
    if (!std::isfinite(v)) {
      entry.failure = "Hermite curve with a point that is not finite";
      return;
    }
  }
  c->tMin = 0;
  c->tMax = n - 1;
  entry.edge = NewEdge(c, entry.start, entry.end);
  if (n > 2) hermites_.push_back(Hermite{c, std::move(points), std::move(directions)});
}

// --- faces -----------------------------------------------------------------------------------

// The decoded points of a face's loops: curve ends and arc points, for radii and seams.
std::vector<V3> Decoder::LoopPoints(const PendingFace& face) const {
  std::vector<V3> points;
  auto add = [&](const CurveEntry* p) {
    if (!p->HasEnds()) return;
    points.push_back(At(p->start));
    points.push_back(At(p->end));
    if (p->hasArc) {
      for (int k = 1; k < 4; ++k) points.push_back(p->arc.PointAt(p->arc.sweep * k / 4));
    }
  };
  for (const auto& loop : face.loops) {
    for (const CurveEntry* c : loop) {
      if (c->shape == Shape::kComposite) {
        for (const CurveEntry* m : c->members) add(m);
      } else {
        add(c);
      }
    }
  }
  return points;
}

// A direction perpendicular to axis in the middle of the widest angular gap between the
// face's loop points, so that the surface's seam falls outside the face where it can.
V3 Decoder::SeamDirection(const PendingFace& face, V3 origin, V3 axis) const {
  const V3 x0 = Perpendicular(axis);
  const V3 y0 = Cross(axis, x0);
  std::vector<double> angles;
  for (V3 p : LoopPoints(face)) {
    const V3 r = p - origin;
    const double px = Dot(r, x0), py = Dot(r, y0);
    if (px != 0 || py != 0) angles.push_back(std::atan2(py, px));
  }
  if (angles.empty()) return x0;
  std::sort(angles.begin(), angles.end());
  double best = angles.front() + 2 * kPi - angles.back();
  double at = angles.back() + best / 2;
  for (size_t i = 1; i < angles.size(); ++i) {
    const double gap = angles[i] - angles[i - 1];
    if (gap > best) {
      best = gap;
      at = angles[i - 1] + gap / 2;
    }
  }
  return Unit(std::cos(at) * x0 + std::sin(at) * y0);
}

// One loop from its curves in stream order: each runs so that it starts where the one before
// it ends (by shared vertex, else by distance). Points (vertex loops at a cone apex or a sphere
// pole) are not edges: the surface closes there.
Loop* Decoder::BuildLoop(const std::vector<const CurveEntry*>& stored, bool sameSense, std::string& failure) {
  std::vector<const CurveEntry*> pieces;
  for (const CurveEntry* c : stored) {
    if (c->shape == Shape::kComposite && c->failure.empty()) {
      pieces.insert(pieces.end(), c->members.begin(), c->members.end());
    } else {
      pieces.push_back(c);
    }
  }
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const CurveEntry* c) { return c->IsPoint(); }),
               pieces.end());
  if (pieces.empty()) return nullptr;
  for (const CurveEntry* c : pieces) {
    if (c->edge == nullptr || !c->HasEnds()) {
      failure = c->failure.empty() ? "an edge that could not be built" : "an edge that could not be built: " + c->failure;
      return nullptr;
    }
  }
  // A curve runs as stored in the loop that stored it, and the other way in a loop that refers
  // to it (the face across its edge): that decides where the ends do not (a closed curve, two
  // arcs that make a circle).
  const size_t n = pieces.size();
  std::vector<bool> forward(n, true);
  forward[0] = pieces[0]->owner == facesRead_;
  if (n > 1) {
    const CurveEntry* a = pieces[0];
    const CurveEntry* b = pieces[1];
    const double fromEnd = std::min(Gap(a->end, b->start), Gap(a->end, b->end));
    const double fromStart = std::min(Gap(a->start, b->start), Gap(a->start, b->end));
    if (fromEnd != fromStart) forward[0] = fromEnd < fromStart;
    const Vertex* previous = forward[0] ? a->end : a->start;
    for (size_t i = 1; i < n; ++i) {
      const CurveEntry* c = pieces[i];
      forward[i] = Gap(c->start, previous) <= Gap(c->end, previous);
      previous = forward[i] ? c->end : c->start;
    }
  }
  Charge(sizeof(Loop) + n * (sizeof(CoEdge) + sizeof(void*)));
  auto loop = std::make_unique<Loop>();
  loop->sameSenseAsSurface = sameSense;
  for (size_t i = 0; i < n; ++i) {
    auto coEdge = std::make_unique<CoEdge>();
    coEdge->edge = pieces[i]->edge;
    coEdge->sameSenseAsEdge = forward[i];
    loop->coEdges.push_back(coEdge.get());
    context_.coEdges.push_back(std::move(coEdge));
  }
  context_.loops.push_back(std::move(loop));
  return context_.loops.back().get();
}

// Ties the surface and the loops into a face; a face whose parts could not be built keeps
// its reason and no record.
void Decoder::FinishFace(PendingFace& face, Surface* surface) {
  if (!face.failure.empty()) return;
  if (surface == nullptr) {
    face.failure = "surface could not be built";
    return;
  }
  std::vector<const Loop*> loops;
  for (size_t i = 0; i < face.loops.size(); ++i) {
    std::string failure;
    const Loop* loop = BuildLoop(face.loops[i], face.loopBits[i], failure);
    if (!failure.empty()) {
      face.failure = failure;
      return;
    }
    if (loop != nullptr) loops.push_back(loop);
  }
  if (loops.empty() && !face.loops.empty() && surface->type != kSurfaceSphere && surface->type != kSurfaceTorus) {
    face.failure = "loops of points only";
    return;
  }
  auto f = std::make_unique<Face>();
  f->surface = surface;
  f->tolerance = tolerance_;
  f->loops = std::move(loops);
  face.face = f.get();
  context_.faces.push_back(std::move(f));
}

// Reads a CompressedNurbs into a NURBS surface. On return the stream is past it; a surface
// whose values are unusable is not made (null) and failure says why.
Surface* Decoder::ReadCompressedNurbs(std::string& failure) {
  const uint32_t degree[2] = {U(5), U(5)};
  std::vector<uint32_t> multiplicities[2];
  for (int d = 0; d < 2; ++d) {
    const uint32_t distinct = U(16);
    NeedBits(distinct, 1, "NURBS knots");
    Charge(distinct * sizeof(uint32_t));
    const unsigned b = degree[d] == 0 ? 2 : static_cast<unsigned>(std::ceil(std::log2(degree[d] + 2.0)));
    uint32_t last = 1;  // "same as the previous one" on the first knot
    for (uint32_t k = 0; k < distinct; ++k) {
      if (!in_.ReadBoolean()) last = U(b);
      multiplicities[d].push_back(last);
    }
  }
  in_.ReadBoolean();  // closed in u
  in_.ReadBoolean();  // closed in v
  const unsigned bitsFirst = U(20) + 1;
  const unsigned bitsRest = U(20) + 1;
  uint64_t count[2];
  for (int d = 0; d < 2; ++d) {
    uint64_t sum = 0;
    for (uint32_t m : multiplicities[d]) sum += m;
    if (sum < uint64_t{degree[d]} + 2) Malformed("NURBS surface without control points");
    count[d] = sum - degree[d] - 1;
  }
  // Control net: the first point exact, the first row and column as differences, then every
  // interior point as a two-bit type and its offsets from the parallelogram prediction.
  NeedBits((count[0] - 1) * (count[1] - 1) + (count[0] + count[1]), 2, "NURBS control net");
  const size_t nu = static_cast<size_t>(count[0]), nv = static_cast<size_t>(count[1]);
  Charge(nu * nv * (sizeof(V3) + 5 * sizeof(double)));
  const double q = tolerance_ / 5;
  std::vector<V3> net(nu * nv);
  auto at = [&](size_t i, size_t j) -> V3& { return net[i * nv + j]; };
  at(0, 0) = ReadVector();
  for (size_t j = 1; j < nv; ++j) at(0, j) = at(0, j - 1) + P3(bitsFirst, q);
  for (size_t i = 1; i < nu; ++i) at(i, 0) = at(i - 1, 0) + P3(bitsFirst, q);
  bool degenerateFrame = false;
  for (size_t i = 1; i < nu; ++i) {
    for (size_t j = 1; j < nv; ++j) {
      const uint32_t type = U(2);
      const V3 base = at(i - 1, j - 1);
      const V3 predicted = at(i - 1, j) + at(i, j - 1) - base;
      if (type == 0) {
        at(i, j) = predicted;
      } else if (type == 3) {
        at(i, j) = predicted + P3(bitsRest, q);
      } else {
        // Offsets in the frame of the neighbouring differences: e1 along u, e3 normal.
        const V3 u = at(i, j - 1) - base;
        const V3 v = at(i - 1, j) - base;
        const V3 e1 = Unit(u), e3 = Unit(Cross(u, v));
        const V3 e2 = Cross(e3, e1);
        if (Norm(e1) == 0 || Norm(e3) == 0) degenerateFrame = true;
        if (type == 1) {
          at(i, j) = predicted + D(bitsRest, q) * e3;
        } else {
          const double x = D(bitsRest, q);
          const double y = D(bitsRest, q);
          at(i, j) = predicted + x * e1 + y * e2;
        }
      }
    }
  }
  // Knot vectors on [0, 1]: uniform; explicit, as the spans between distinct knots (the last
  // span is what is left); or pseudo-uniform, with two values whose meaning is not known, taken
  // as uniform (the samples' meshes do not tell the readings apart).
  std::vector<double> distinctKnots[2];
  for (int d = 0; d < 2; ++d) {
    const size_t m = multiplicities[d].size();
    bool uniform = in_.ReadBoolean();
    std::vector<double> spans;
    if (!uniform) {
      const bool isExplicit = in_.ReadBoolean();
      const bool pseudoUniform = !isExplicit && in_.ReadBoolean();
      const unsigned nb = U(6);
      const size_t stored = pseudoUniform ? 2 : (m >= 2 ? m - 2 : 0);
      NeedBits(stored, nb > 30 ? 2 : nb + 1, "NURBS knots");
      for (size_t i = 0; i < stored; ++i) {
        spans.push_back(nb > 30 ? in_.ReadDouble() : D(nb + 1, std::ldexp(1.0, 1 - static_cast<int>(nb))));
      }
      uniform = pseudoUniform;
    }
    std::vector<double>& k = distinctKnots[d];
    if (uniform) {
      for (size_t i = 0; i < m; ++i) k.push_back(m > 1 ? static_cast<double>(i) / static_cast<double>(m - 1) : 0);
    } else {
      k.push_back(0);
      for (double span : spans) k.push_back(k.back() + span);
      if (m >= 2) k.push_back(1);
    }
  }
  // Weights, in the order of the net.
  const bool rational = in_.ReadBoolean();
  std::vector<double> weights;
  if (rational) {
    const unsigned nb = U(6);
    NeedBits(nu * nv, nb > 30 ? 2 : nb + 1, "NURBS weights");
    const double wq = nb > 30 ? 0 : in_.ReadDouble();
    for (size_t i = 0; i < nu * nv; ++i) weights.push_back(nb > 30 ? in_.ReadDouble() : D(nb + 1, wq));
  }
  if (!failure.empty()) return nullptr;
  if (degenerateFrame) {
    failure = "control net with a degenerate frame";
    return nullptr;
  }
  Surface* s = NewSurface(kSurfaceNurbs);
  s->degreeU = degree[0];
  s->degreeV = degree[1];
  s->countU = static_cast<uint32_t>(nu);
  s->countV = static_cast<uint32_t>(nv);
  s->rational = rational;
  for (int d = 0; d < 2; ++d) {
    std::vector<double>& flat = d == 0 ? s->knotsU : s->knotsV;
    for (size_t i = 0; i < distinctKnots[d].size(); ++i) {
      if (i > 0 && !(distinctKnots[d][i] > distinctKnots[d][i - 1])) failure = "NURBS knots not increasing";
      flat.insert(flat.end(), multiplicities[d][i], distinctKnots[d][i]);
    }
  }
  s->controlPoints.reserve(nu * nv * (rational ? 4 : 3));
  for (size_t i = 0; i < nu * nv; ++i) {
    const V3 p = net[i];
    if (!Finite(p)) failure = "control point not finite";
    if (rational) {
      const double w = weights[i];
      if (!(w > 0) || !std::isfinite(w)) failure = "NURBS weight not positive";
      s->controlPoints.insert(s->controlPoints.end(), {p.x * w, p.y * w, p.z * w, w});
    } else {
      s->controlPoints.insert(s->controlPoints.end(), {p.x, p.y, p.z});
    }
  }
  s->uMin = s->knotsU.front();
  s->uMax = s->knotsU.back();
  s->vMin = s->knotsV.front();
  s->vMax = s->knotsV.back();
  if (degree[0] > 30 || degree[1] > 30) failure = "NURBS degree above 30";
  return failure.empty() ? s : nullptr;
}

// The loops of an analytic face: each starts with its orientation bit; its entries are curve
// references or curves, and the face codes NewLoop / EndLoop close them.
void Decoder::ReadAnaLoops(PendingFace& face) {
  if (!in_.ReadBoolean()) return;  // untrimmed: the surface's natural extent
  for (;;) {
    face.loopBits.push_back(in_.ReadBoolean());
    face.loops.emplace_back();
    for (;;) {
      Charge(sizeof(void*));
      if (!in_.ReadBoolean()) {
        face.loops.back().push_back(&CurveAt(U(referenceBits_)));
        continue;
      }
      if (in_.ReadBoolean()) {
        uint32_t code = U(2);
        if (code == 3) {
          const uint32_t more = U(2);
          if (more != 1) Malformed(more == 0 ? "compressed ellipse (no known layout)" : "unknown compressed curve code");
        }
        CurveEntry& entry = AddCurve();
        ReadCurveBody(code, entry);
        face.loops.back().push_back(&entry);
        continue;
      }
      const uint32_t control = U(4);
      if (control == kNewLoop) break;
      if (control == kEndLoop) return;
      Malformed("face kind " + std::to_string(control) + " inside a loop");
    }
  }
}

// The surface of an analytic face from its trailing fields and its loops.
Surface* Decoder::ReadAnaSurface(PendingFace& face, V3 planeNormal) {
  const std::vector<V3> points = LoopPoints(face);
  auto revolution = [&](uint32_t type, V3 origin, V3 axis) {
    Surface* s = NewSurface(type);
    SetFrame(s->transform, origin, SeamDirection(face, origin, axis), axis);
    s->uMin = 0;
    s->uMax = 2 * kPi;
    s->vMin = -kUnbounded;
    s->vMax = kUnbounded;
    return s;
  };
  switch (face.kind) {
    case kAnaPlane: {
      if (points.empty()) {
        face.failure = "untrimmed plane (no extent)";
        return nullptr;
      }
      // Through the loops' mean level along the normal.
      double level = 0;
      for (V3 p : points) level += Dot(p, planeNormal);
      level /= static_cast<double>(points.size());
      Surface* s = NewSurface(kSurfacePlane);
      SetFrame(s->transform, points.front() + (level - Dot(points.front(), planeNormal)) * planeNormal,
               Perpendicular(planeNormal), planeNormal);
      s->uMin = s->vMin = -kUnbounded;
      s->uMax = s->vMax = kUnbounded;
      return s;
    }
    case kAnaCylinder: {
      // The radius is not stored: the loops' median distance from the axis.
      const V3 origin = CP();
      const V3 axis = Unit(CP());
      if (points.empty() || Norm(axis) == 0) {
        face.failure = points.empty() ? "untrimmed cylinder (radius not stored)" : "cylinder without an axis";
        return nullptr;
      }
      std::vector<double> radii;
      for (V3 p : points) radii.push_back(Norm(Cross(p - origin, axis)));
      Surface* s = revolution(kSurfaceCylinder, origin, axis);
      s->radius = Median(radii);
      return s;
    }
    case kAnaCone: {
      // Axis point and apex; the half-angle from the loops.
      const V3 axisPoint = CP();
      const V3 apex = CP();
      const V3 axis = Unit(axisPoint - apex);
      std::vector<double> slopes;
      for (V3 p : points) {
        const double h = Dot(p - apex, axis);
        if (std::fabs(h) > tolerance_ / 10) slopes.push_back(Norm(Cross(p - apex, axis)) / h);  // not the apex
      }
      if (slopes.empty() || Norm(axis) == 0) {
        face.failure = slopes.empty() ? "cone without loop points off its apex" : "cone without an axis";
        return nullptr;
      }
      const double slope = Median(slopes);
      const double height = Distance(axisPoint, apex);
      Surface* s = revolution(kSurfaceCone, axisPoint, axis);
      s->semiAngle = std::atan(slope);
      s->radius = height * slope;
      if (!(std::fabs(s->semiAngle) > 0) || !std::isfinite(s->radius)) {
        face.failure = "cone without an opening angle";
        return nullptr;
      }
      return s;
    }
    case kAnaSphere: {
      const V3 centre = CP();
      if (points.empty()) {
        face.failure = "untrimmed sphere (radius not stored)";
        return nullptr;
      }
      std::vector<double> radii;
      V3 mean;
      for (V3 p : points) {
        radii.push_back(Distance(p, centre));
        mean = mean + Unit(p - centre);
      }
      // Poles away from the face: of the axes 5° apart over a half sphere (and the ring across
      // the loop points' mean direction), the one whose poles lie farthest from every loop
      // point. An axis merely across the mean may lie in the plane of a band along a great
      // circle, or of a band all round (whose mean is nothing), with a pole on the band: OCCT's
      // face then covers the rest of the sphere.
      std::vector<V3> candidates;
      if (Norm(mean) > 1e-9 * static_cast<double>(points.size())) {
        const V3 m = Unit(mean);
        const V3 a0 = Perpendicular(m), b0 = Cross(m, a0);
        for (int k = 0; k < 36; ++k) candidates.push_back(std::cos(kPi * k / 36) * a0 + std::sin(kPi * k / 36) * b0);
      }
      for (int i = 0; i <= 18; ++i) {
        const double polar = kPi / 2 * i / 18;
        for (int k = 0; k < (i == 0 ? 1 : 72); ++k) {
          const double around = 2 * kPi * k / 72;
          candidates.push_back({std::sin(polar) * std::cos(around), std::sin(polar) * std::sin(around), std::cos(polar)});
        }
      }
      V3 axis{0, 0, 1};
      double best = HUGE_VAL;
      for (V3 candidate : candidates) {
        double nearest = 0;  // the largest |cos| of the angle between a loop point and the axis
        for (V3 p : points) nearest = std::max(nearest, std::fabs(Dot(Unit(p - centre), candidate)));
        if (nearest < best - 1e-9) {
          best = nearest;
          axis = candidate;
        }
      }
      Surface* s = revolution(kSurfaceSphere, centre, axis);
      s->radius = Median(radii);
      s->vMin = -kPi / 2;
      s->vMax = kPi / 2;
      return s;
    }
    case kAnaTorus: {
      // Centre, then the x and y axes whose lengths are the major and minor radii; the axis
      // is their cross product.
      const V3 centre = CP();
      const V3 x = CP();
      const V3 y = ReadVector();
      const V3 axis = Unit(Cross(x, y));
      if (Norm(axis) == 0 || !(Norm(y) > 0)) {
        face.failure = "torus without axes";
        return nullptr;
      }
      Surface* s = NewSurface(kSurfaceTorus);
      SetFrame(s->transform, centre, points.empty() ? Unit(x) : SeamDirection(face, centre, axis), axis);
      s->majorRadius = Norm(x);
      s->minorRadius = Norm(y);
      s->uMin = s->vMin = 0;
      s->uMax = s->vMax = 2 * kPi;
      return s;
    }
    case kAnaNurbs: {
      std::string failure;
      Surface* s = ReadCompressedNurbs(failure);
      if (s == nullptr) face.failure = failure;
      return s;
    }
    default:
      Malformed("generic surface of a compressed face (not read)");
  }
}

PendingFace Decoder::ReadFace() {
  ++facesRead_;
  PendingFace face;
  if (in_.ReadBoolean()) Malformed("curve where a face was expected");
  const uint32_t kind = U(4);
  face.kind = kind;
  if (kind == kNewLoop || kind == kEndLoop) Malformed("loop control code where a face was expected");
  if (kind == kInvalidKind) Malformed("invalid face kind 15");
  inIso_ = IsIsoKind(kind);
  if (kind == kIsoNurbs) {
    ReadIsoNurbs(face);
    return face;
  }
  V3 planeNormal;
  bool firstIsMajor = false;
  if (kind == kIsoPlane || kind == kAnaPlane) {
    // Unit normal: x and y stored, z from them and a sign bit.
    const double nx = in_.ReadDouble();
    const double ny = in_.ReadDouble();
    const bool zPositive = in_.ReadBoolean();
    const double zz = 1 - nx * nx - ny * ny;
    const double nz = zz > 0 ? std::sqrt(zz) : 0;
    planeNormal = Unit(V3{nx, ny, zPositive ? nz : -nz});
    if (Norm(planeNormal) == 0) face.failure = "plane normal not a unit vector";
  } else if (kind == kIsoTorus) {
    firstIsMajor = in_.ReadBoolean();
  }
  face.surfaceWithShell = in_.ReadBoolean();
  if (IsIsoKind(kind)) {
    ReadIsoFace(face, planeNormal, firstIsMajor);
    return face;
  }
  ReadAnaLoops(face);
  if (kind == kAnaTorus && !face.loops.empty()) {
    // A torus bounded by points only carries one of its points.
    bool pointsOnly = true;
    for (const auto& loop : face.loops) {
      for (const CurveEntry* c : loop) pointsOnly = pointsOnly && c->IsPoint();
    }
    if (pointsOnly) CP();
  }
  Surface* surface = ReadAnaSurface(face, planeNormal);
  FinishFace(face, surface);
  return face;
}

// An iso face: a four-sided patch whose sides c1, c2 are stored (or referenced) and whose
// sides c3, c4 follow from them: corners A = start of c1, B = end of c1 = start of c2, C = end
// of c2, D; c3 runs C→D and c4 D→A.
void Decoder::ReadIsoFace(PendingFace& face, V3 planeNormal, bool firstIsMajor) {
  face.loopBits.push_back(in_.ReadBoolean());
  const CurveEntry& c1 = ReadRefOrCurve();
  const CurveEntry& c2 = ReadRefOrCurve();
  const bool c3New = in_.ReadBoolean();
  const CurveEntry* c3 = c3New ? nullptr : &CurveAt(U(referenceBits_));
  const bool c4New = in_.ReadBoolean();
  const CurveEntry* c4 = c4New ? nullptr : &CurveAt(U(referenceBits_));
  const Vertex* v34 = c3New && c4New ? ReadVertex() : nullptr;

  // Which way c1 and c2 run: c1's loop end is the end nearer to c2.
  const Vertex* corners[4] = {};  // A, B, C, D
  bool f1 = true, f2 = true;
  if (c1.HasEnds() && c2.HasEnds()) {
    const double e = std::min(Gap(c1.end, c2.start), Gap(c1.end, c2.end));
    const double s = std::min(Gap(c1.start, c2.start), Gap(c1.start, c2.end));
    f1 = e <= s;
    corners[0] = f1 ? c1.start : c1.end;
    corners[1] = f1 ? c1.end : c1.start;
    f2 = NearEnd(c2, corners[1]) == c2.start;
    corners[2] = f2 ? c2.end : c2.start;
    corners[3] = v34;
    if (c3 != nullptr && c3->HasEnds()) {
      corners[3] = FarEnd(*c3, corners[2]);
    } else if (c4 != nullptr && c4->HasEnds()) {
      corners[3] = FarEnd(*c4, corners[0]);
    }
  }
  const bool cornersKnown = corners[0] && corners[1] && corners[2] && corners[3];
  // The implicit sides take their places in the curve list, c3 then c4.
  CurveEntry* n3 = nullptr;
  CurveEntry* n4 = nullptr;
  if (c3 == nullptr) {
    n3 = &AddCurve();
    n3->start = corners[2];
    n3->end = corners[3];
    c3 = n3;
  }
  if (c4 == nullptr) {
    n4 = &AddCurve();
    n4->start = corners[3];
    n4->end = corners[0];
    c4 = n4;
  }
  face.loops.push_back({&c1, &c2, c3, c4});
  Surface* surface = nullptr;
  std::string failure;
  if (!cornersKnown) {
    failure = "corners of an iso face not known (a side could not be built)";
  } else if (face.kind == kIsoPlane) {
    for (CurveEntry* n : {n3, n4}) {
      if (n != nullptr) n->edge = LineEdge(n->start, n->end);
    }
    if (face.failure.empty()) {
      surface = NewSurface(kSurfacePlane);
      SetFrame(surface->transform, At(corners[0]), Perpendicular(planeNormal), planeNormal);
      surface->uMin = surface->vMin = -kUnbounded;
      surface->uMax = surface->vMax = kUnbounded;
    }
  } else {
    surface = BuildIsoRevolution(face.kind, firstIsMajor, c1, f1, c2, f2, corners, n3, n4, failure);
  }
  for (CurveEntry* n : {n3, n4}) {
    if (n != nullptr && n->edge == nullptr && n->failure.empty()) {
      n->failure = failure.empty() ? "side of an iso face that could not be built" : failure;
    }
  }
  if (face.failure.empty()) face.failure = failure;
  FinishFace(face, surface);
}

// Iso faces on surfaces of revolution: one of c1, c2 is a parallel (an arc about the axis), the
// other a meridian (a straight line or an arc in a plane through the axis). The opposite
// parallel runs through the far corner about the same axis; the opposite meridian is the stored
// one turned about the axis by the parallel's angle. The shape follows the sides: two arcs make
// a torus (a sphere when the meridian is centred on the axis), an arc and a line a cylinder or
// a cone; writers label some such faces with a neighbouring kind (a bent pipe as a cylinder),
// so the kind only says which arc the writer meant as the parallel.
Surface* Decoder::BuildIsoRevolution(uint32_t kind, bool firstIsMajor, const CurveEntry& c1, bool f1,
                                     const CurveEntry& c2, bool f2, const Vertex* const corners[4],
                                     CurveEntry* c3, CurveEntry* c4, std::string& failure) {
  const Arc a1 = f1 ? c1.arc : c1.arc.Reversed();
  const Arc a2 = f2 ? c2.arc : c2.arc.Reversed();
  // The meridian lies in a plane through the parallel's axis: its points within the body's
  // tolerance of the plane through the axis and its middle (its own normal, from three
  // quantised points of a small arc, can be degrees off).
  auto holds = [&](const Arc& par, const Arc& mer) {
    const V3 middle = mer.PointAt(mer.sweep / 2);
    const V3 across = Unit(Cross(par.normal, middle - par.centre));
    if (Norm(across) == 0) return false;
    for (V3 p : {mer.start, mer.PointAt(mer.sweep)}) {
      if (std::fabs(Dot(p - par.centre, across)) > tolerance_) return false;
    }
    return std::fabs(Dot(par.normal, mer.normal)) <= 0.5;
  };
  bool firstParallel;
  if (c1.hasArc && c2.hasArc) {
    // When both readings hold (the sides meet on the torus's equator), a torus face follows its
    // bit, another one (a bent pipe labelled a cylinder) takes the larger arc as the parallel.
    const bool first = holds(a1, a2), second = holds(a2, a1);
    if (!first && !second) {
      failure = "iso face whose circular sides do not make a torus";
      return nullptr;
    }
    firstParallel = first && second ? (kind == kIsoTorus ? firstIsMajor : a1.radius >= a2.radius) : first;
  } else if (c1.hasArc != c2.hasArc) {
    firstParallel = c1.hasArc;
  } else {
    failure = "iso face of revolution without a circular side";
    return nullptr;
  }
  const bool meridianArc = c1.hasArc && c2.hasArc;
  const Arc& par = firstParallel ? a1 : a2;
  const Arc& mer = firstParallel ? a2 : a1;  // meaningful when the meridian is an arc
  const V3 pc = par.centre, np = par.normal;
  const double theta = par.sweep;
  // The meridian's ends: on the parallel (B) and away from it.
  const V3 near = At(corners[1]);
  const V3 far = At(firstParallel ? corners[2] : corners[0]);
  uint32_t type = kSurfaceTorus;
  double slope = 0;
  if (!meridianArc) {
    // A straight side off the planes through the axis: the arc moved along it.
    const V3 across = Unit(Cross(np, near - pc));
    if (std::fabs(Dot(far - near, across)) > tolerance_) return BuildIsoExtrusion(par, far - near, firstParallel, c3, c4);
    const double h = Dot(far - pc, np) - Dot(near - pc, np);
    const double rhoFar = Norm(Cross(far - pc, np));
    if (!(std::fabs(h) > tolerance_ / 100)) {
      failure = "iso face whose straight side runs across its axis";
      return nullptr;
    }
    slope = (rhoFar - par.radius) / h;
    type = std::fabs(rhoFar - par.radius) <= tolerance_ / 100 ? kSurfaceCylinder : kSurfaceCone;
  } else {
    const V3 centre = pc + Dot(mer.centre - pc, np) * np;
    if (Distance(mer.centre, centre) <= tolerance_ / 100) type = kSurfaceSphere;
  }
  // The opposite parallel, run backwards from start to end. Its sweep is the angle between its
  // own corners, nearest θ: on some near-cylinders the far corners stand a few hundredths of a
  // radian closer than the near ones, and an arc of θ from one would overshoot the other.
  auto parallelThrough = [&](V3 start, V3 end) {
    Arc arc;
    arc.centre = pc + Dot(start - pc, np) * np;
    arc.normal = -np;
    arc.start = start;
    arc.radius = Distance(start, arc.centre);
    arc.sweep = theta;
    const V3 a = start - arc.centre;
    const V3 b = end - arc.centre - Dot(end - arc.centre, np) * np;
    if (Norm(a) > tolerance_ / 100 && Norm(b) > tolerance_ / 100) {
      const double turn = std::atan2(Dot(Cross(a, b), arc.normal), Dot(a, b));
      arc.sweep = theta + std::remainder(turn - theta, 2 * kPi);
    }
    return arc;
  };
  // The meridian turned about the axis by angle and run backwards, from start.
  auto turnedMeridian = [&](double angle, V3 start) {
    Arc arc;
    arc.centre = Rotate(mer.centre, pc, np, angle);
    arc.normal = -(Rotate(mer.centre + mer.normal, pc, np, angle) - arc.centre);
    arc.start = start;
    arc.radius = Distance(start, arc.centre);
    arc.sweep = mer.sweep;
    return arc;
  };
  auto build = [&](CurveEntry* n, bool parallel, const Arc& arc) {
    if (n == nullptr) return;
    if (!parallel && !meridianArc) {
      n->edge = LineEdge(n->start, n->end);
      return;
    }
    if (!(arc.radius > 0) || !Finite(arc.centre)) {
      n->failure = "side of an iso face without a radius";
      return;
    }
    n->shape = Shape::kArc;
    n->hasArc = true;
    n->arc = arc;
    n->edge = ArcEdge(arc, n->start, n->end);
  };
  if (firstParallel) {
    build(c3, true, parallelThrough(At(corners[2]), At(corners[3])));
    build(c4, false, turnedMeridian(-theta, At(corners[3])));
  } else {
    build(c3, false, turnedMeridian(theta, At(corners[2])));
    build(c4, true, parallelThrough(At(corners[3]), At(corners[0])));
  }

  // The surface: axis along the parallel's normal, local X towards the parallel's start, so
  // that the face spans angles 0 to θ.
  const V3 toStart = par.start - pc;
  const V3 x = Unit(toStart - Dot(toStart, np) * np);
  Surface* s = NewSurface(type);
  s->uMin = 0;
  s->uMax = 2 * kPi;
  s->vMin = -kUnbounded;
  s->vMax = kUnbounded;
  switch (type) {
    case kSurfaceCylinder:
      SetFrame(s->transform, pc, x, np);
      s->radius = par.radius;
      break;
    case kSurfaceCone:
      SetFrame(s->transform, pc, x, np);
      s->radius = par.radius;
      s->semiAngle = std::atan(slope);
      break;
    case kSurfaceSphere:
      SetFrame(s->transform, mer.centre, x, np);
      s->radius = mer.radius;
      s->vMin = -kPi / 2;
      s->vMax = kPi / 2;
      break;
    default: {
      const V3 centre = pc + Dot(mer.centre - pc, np) * np;
      SetFrame(s->transform, centre, x, np);
      s->majorRadius = Distance(mer.centre, centre);
      s->minorRadius = mer.radius;
      s->vMin = 0;
      s->vMax = 2 * kPi;
      break;
    }
  }
  return s;
}

// An iso face whose arc side moves along its straight side without turning about an axis (a
// cylinder whose straight side is not parallel to the arc's axis): the arc extruded. The
// opposite arc is the stored one moved by the straight side; the other side is straight.
Surface* Decoder::BuildIsoExtrusion(const Arc& arc, V3 sweep, bool firstIsArc, CurveEntry* c3, CurveEntry* c4) {
  // c1 arc A→B and c2 straight B→C: c3 is the arc moved to C, run back to D; c4 is straight.
  // c1 straight A→B and c2 arc B→C: c3 is straight; c4 is the arc moved to A, run back.
  CurveEntry* movedArc = firstIsArc ? c3 : c4;
  CurveEntry* straight = firstIsArc ? c4 : c3;
  if (straight != nullptr) straight->edge = LineEdge(straight->start, straight->end);
  if (movedArc != nullptr) {
    Arc moved = arc;
    moved.centre = arc.centre + sweep;
    moved.start = arc.start + sweep;
    moved = moved.Reversed();
    moved.start = At(movedArc->start);
    movedArc->shape = Shape::kArc;
    movedArc->hasArc = true;
    movedArc->arc = moved;
    movedArc->edge = ArcEdge(moved, movedArc->start, movedArc->end);
  }
  // The base runs counter-clockwise about the sweep, so that the surface's normal points away
  // from the arc's centre as a cylinder's does.
  const Arc b = Dot(arc.normal, sweep) >= 0 ? arc : arc.Reversed();
  Curve* base = NewCurve(kCurveCircle);
  SetArcFrame(base->transform, b.centre, b.start, b.normal);
  base->radius = b.radius;
  base->tMin = 0;
  base->tMax = b.sweep;
  Surface* s = NewSurface(kSurfaceExtrusion);
  s->baseCurve = base;
  ToArray(sweep, s->sweep);
  s->uMin = 0;
  s->uMax = arc.sweep;
  s->vMin = 0;
  s->vMax = 1;
  return s;
}

// The boundary of a NURBS surface along one side of its parameter square, as a NURBS curve:
// 0 v = min (u increasing), 1 u = max (v increasing), 2 v = max (u increasing), 3 u = min
// (v increasing). The surface must be clamped on that side.
Curve* Decoder::SideCurve(const Surface& s, int side) {
  const bool alongU = side == 0 || side == 2;
  const size_t stride = s.rational ? 4 : 3;
  const size_t count = alongU ? s.countU : s.countV;
  Curve* c = NewCurve(kCurveNurbs);
  c->rational = s.rational;
  c->degree = alongU ? s.degreeU : s.degreeV;
  c->knots = alongU ? s.knotsU : s.knotsV;
  for (size_t k = 0; k < count; ++k) {
    const size_t i = alongU ? k : (side == 1 ? s.countU - 1 : 0);
    const size_t j = alongU ? (side == 0 ? 0 : s.countV - 1) : k;
    const double* p = &s.controlPoints[(i * s.countV + j) * stride];
    c->controlPoints.insert(c->controlPoints.end(), p, p + stride);
  }
  c->tMin = c->knots[c->degree];
  c->tMax = c->knots[count];
  return c;
}

// IsoNurbs: a NURBS surface bounded by four sides, each a reference, a side of the parameter
// square, a circle or a straight segment; the corners between two stored sides follow them.
// Which side of the square each one is comes from the corners and the referenced curves.
void Decoder::ReadIsoNurbs(PendingFace& face) {
  face.surfaceWithShell = in_.ReadBoolean();
  face.loopBits.push_back(in_.ReadBoolean());
  // Where the loop starts on the parameter square and which way it runs (see below).
  bool senses[3];
  for (bool& b : senses) b = in_.ReadBoolean();
  std::string failure;
  Surface* surface = ReadCompressedNurbs(failure);
  const CurveEntry* sides[4] = {};
  CurveEntry* stored[4] = {};
  CircleData circles[4];
  for (int i = 0; i < 4; ++i) {
    if (in_.ReadBoolean()) {
      sides[i] = &CurveAt(U(referenceBits_));
      continue;
    }
    CurveEntry& e = AddCurve();
    stored[i] = &e;
    sides[i] = &e;
    if (in_.ReadBoolean()) {
      e.shape = Shape::kSide;
    } else if (in_.ReadBoolean()) {
      e.shape = Shape::kArc;
      circles[i] = ReadCircleData(nullptr);
    } else {
      e.shape = Shape::kSegment;
    }
  }
  // Corner k ends side k; it is stored when both its sides are, in the order 3, 0, 1, 2.
  const Vertex* corners[4] = {};
  for (int k : {3, 0, 1, 2}) {
    if (stored[k] != nullptr && stored[(k + 1) % 4] != nullptr) corners[k] = ReadVertex();
  }
  face.loops.push_back({sides[0], sides[1], sides[2], sides[3]});
  auto fail = [&](const std::string& why) {
    for (CurveEntry* e : stored) {
      if (e != nullptr) e->failure = why;
    }
    face.failure = why;
  };
  if (surface == nullptr) {
    fail(failure.empty() ? "IsoNurbs surface could not be built" : failure);
    return;
  }
  if (surface->knotsU.size() < 2 * (surface->degreeU + 1) || surface->knotsV.size() < 2 * (surface->degreeV + 1) ||
      surface->knotsU[0] != surface->knotsU[surface->degreeU] || surface->knotsV[0] != surface->knotsV[surface->degreeV] ||
      surface->knotsU.back() != surface->knotsU[surface->knotsU.size() - 1 - surface->degreeU] ||
      surface->knotsV.back() != surface->knotsV[surface->knotsV.size() - 1 - surface->degreeV]) {
    fail("IsoNurbs surface not clamped");
    return;
  }
  for (int i = 0; i < 4; ++i) {
    if (stored[i] == nullptr && (!sides[i]->HasEnds() || sides[i]->edge == nullptr)) {
      fail("IsoNurbs face on a side that could not be built");
      return;
    }
  }
  // The square's corners counter-clockwise in (u, v): S00, S10, S11, S01; side s joins corner
  // s to corner s + 1.
  Curve* squareSides[4];
  for (int s = 0; s < 4; ++s) squareSides[s] = SideCurve(*surface, s);
  const V3 square[4] = {CurvePoint(*squareSides[0], squareSides[0]->tMin), CurvePoint(*squareSides[0], squareSides[0]->tMax),
                        CurvePoint(*squareSides[1], squareSides[1]->tMax), CurvePoint(*squareSides[3], squareSides[3]->tMax)};
  auto sideSamples = [&](int s) {
    std::vector<V3> samples;
    const Curve& c = *squareSides[s];
    for (int k = 0; k <= 32; ++k) samples.push_back(CurvePoint(c, c.tMin + (c.tMax - c.tMin) * k / 32));
    return samples;
  };
  // Loop corner k lies on square corner (offset + direction·k) mod 4. In every face of the
  // samples the fit of the stored corners, the referenced sides' ends and the circles' middles
  // picks offset = first sense + 2 · second sense, counter-clockwise, and the third sense is
  // set: the senses' choice stands unless another one fits better by more than the tolerance.
  int bestOffset = 0, bestDirection = 1;
  double bestScore = -1, statedScore = 0;
  const int statedOffset = (senses[0] ? 1 : 0) + (senses[1] ? 2 : 0);
  const int statedDirection = senses[2] ? 1 : -1;
  for (int direction : {1, -1}) {
    for (int offset = 0; offset < 4; ++offset) {
      auto corner = [&](int k) { return square[((offset + direction * k) % 4 + 4) % 4]; };
      double score = 0;
      for (int k = 0; k < 4; ++k) {
        const V3 from = corner(k + 3), to = corner(k);
        if (corners[k] != nullptr) score += Distance(At(corners[k]), to);
        if (stored[k] == nullptr && sides[k]->HasEnds()) {
          const V3 a = At(sides[k]->start), b = At(sides[k]->end);
          score += std::min(Distance(a, from) + Distance(b, to), Distance(b, from) + Distance(a, to));
        }
        if (stored[k] != nullptr && stored[k]->shape == Shape::kArc && !(circles[k].particular && circles[k].full)) {
          Arc arc;
          if (!MakeArc(circles[k], from, to, arc)) {
            score += 1e300;
            continue;
          }
          const V3 middle = arc.PointAt(arc.sweep / 2);
          const int s = direction > 0 ? ((offset + direction * (k + 3)) % 4 + 4) % 4 : ((offset + direction * k) % 4 + 4) % 4;
          double nearest = -1;
          for (V3 p : sideSamples(s)) {
            const double d = Distance(p, middle);
            if (nearest < 0 || d < nearest) nearest = d;
          }
          score += nearest;
        }
      }
      if (offset == statedOffset && direction == statedDirection) statedScore = score;
      if (bestScore < 0 || score < bestScore) {
        bestScore = score;
        bestOffset = offset;
        bestDirection = direction;
      }
    }
  }
  if (statedScore <= bestScore + tolerance_) {
    bestOffset = statedOffset;
    bestDirection = statedDirection;
  }
  auto squareIndex = [&](int k) { return ((bestOffset + bestDirection * k) % 4 + 4) % 4; };
  // Corners the stream does not store come from the referenced sides.
  for (int k = 0; k < 4; ++k) {
    if (corners[k] != nullptr) continue;
    const V3 target = square[squareIndex(k)];
    for (int i : {k, (k + 1) % 4}) {
      const CurveEntry* r = sides[i];
      if (corners[k] == nullptr && stored[i] == nullptr && r->HasEnds()) {
        corners[k] = Distance(At(r->start), target) <= Distance(At(r->end), target) ? r->start : r->end;
      }
    }
    if (corners[k] == nullptr) {
      fail("IsoNurbs corner not known");
      return;
    }
  }
  for (int k = 0; k < 4; ++k) {
    CurveEntry* e = stored[k];
    if (e == nullptr) continue;
    const Vertex* from = corners[(k + 3) % 4];
    const Vertex* to = corners[k];
    if (e->shape == Shape::kSide) {
      // The square's side from corner(k-1) to corner(k), in its own direction.
      const int a = squareIndex(k + 3), b = squareIndex(k);
      const int s = bestDirection > 0 ? a : b;
      const bool natural = s == 0 || s == 1 ? (bestDirection > 0) : (bestDirection < 0);
      e->start = natural ? from : to;
      e->end = natural ? to : from;
      e->edge = NewEdge(squareSides[s], e->start, e->end);
    } else if (e->shape == Shape::kArc) {
      e->start = from;
      e->end = to;
      CircleEdge(circles[k], *e);
    } else {
      e->start = from;
      e->end = to;
      e->edge = LineEdge(from, to);
    }
  }
  FinishFace(face, surface);
}

// A Hermite curve's interior points are rounded, and on some curves of one writer they sag
// inside the arcs they follow by up to seven tolerances: the edge then lies off its faces, the
// faces' meshes follow it, and they part from the surfaces by as much. Each interior point is
// moved onto the surfaces of the faces that use the curve (the nearest point of each in turn,
// until it lies on all of them), where that point is found and lies within kMaxBend
// tolerances; the pieces between the points are built again with the stored directions.
void Decoder::BendHermitesOntoFaces(const Body& body, size_t bits) {
  if (hermites_.empty() || !toleranceUsable_) return;
  constexpr double kMaxBend = 10;
  std::unordered_map<const Curve*, std::vector<const Surface*>> surfaces;
  for (const Connex* connex : body.connexes) {
    for (const Shell* shell : connex->shells) {
      for (const Shell::Use& use : shell->faces) {
        for (const Loop* loop : use.face->loops) {
          for (const CoEdge* ce : loop->coEdges) {
            if (ce->edge == nullptr || ce->edge->curve == nullptr) continue;
            std::vector<const Surface*>& list = surfaces[ce->edge->curve];
            if (std::find(list.begin(), list.end(), use.face->surface) == list.end()) list.push_back(use.face->surface);
          }
        }
      }
    }
  }
  // Nearest points on NURBS surfaces cost hundreds of evaluations each: a body may spend work in
  // proportion to its size in the stream, so that curves of many points announced in few bits
  // cost little. The samples' bodies spend at most 6 % of it.
  const size_t budget = (size_t{1} << 20) + 1024 * bits;
  size_t work = 0;
  std::unordered_map<const Surface*, std::vector<V3>> grids;
  for (Hermite& h : hermites_) {
    const auto found = surfaces.find(h.curve);
    if (found == surfaces.end() || found->second.size() > 2) continue;
    const std::vector<const Surface*>& on = found->second;
    // Where the search on each NURBS surface starts: the grid point nearest the first point.
    std::vector<double> us(on.size(), 0), vs(on.size(), 0);
    for (size_t k = 0; k < on.size(); ++k) {
      const Surface& s = *on[k];
      if (s.type != kSurfaceNurbs || !NurbsUsable(s) || work > budget) continue;
      auto cached = grids.find(&s);
      if (cached == grids.end()) cached = grids.emplace(&s, SurfaceGrid(s, work)).first;
      const std::vector<V3>& grid = cached->second;
      size_t best = 0;
      for (size_t g = 1; g < grid.size(); ++g) {
        if (Distance(grid[g], h.points[1]) < Distance(grid[best], h.points[1])) best = g;
      }
      GridParameters(s, best, &us[k], &vs[k]);
    }
    bool moved = false;
    for (size_t i = 1; i + 1 < h.points.size(); ++i) {
      // Rounds of nearest points until a round moves the point by less than a hundredth of the
      // tolerance; where two faces meet at a tangent the rounds creep, and a point that the last
      // round moved by less than a tenth lies that near both.
      V3 q = h.points[i];
      double lastMove = 0;
      bool failed = false;
      for (int round = 0; round < 10 && !failed; ++round) {
        lastMove = 0;
        for (size_t k = 0; k < on.size() && !failed; ++k) {
          V3 next;
          failed = work > budget || !NearestOnSurface(*on[k], q, us[k], vs[k], next, work);
          ++work;
          if (failed) break;
          lastMove = std::max(lastMove, Distance(next, q));
          q = next;
        }
        if (lastMove <= tolerance_ / 100) break;
      }
      if (failed || !(lastMove <= tolerance_ / 10) || !(Distance(q, h.points[i]) <= kMaxBend * tolerance_)) continue;
      h.points[i] = q;
      moved = true;
    }
    if (moved) SetHermitePoles(*h.curve, h.points, h.directions);
  }
}

void Decoder::ReadShell(Shell& shell, uint32_t& faceIndex, Body& body, CompressedBodyReport& report) {
  const bool singleFace = in_.ReadBoolean();
  const uint32_t n = singleFace ? 1 : NU();
  NeedBits(n, 7, "face count");
  std::vector<PendingFace> iso, ana;
  for (uint32_t i = 0; i < n; ++i) {
    PendingFace f = ReadFace();
    ++report.facesByKind[f.kind];
    (IsIsoKind(f.kind) ? iso : ana).push_back(std::move(f));
  }
  // The original face order: bit i says whether face i is the next iso face or the next
  // analytic one (the stream holds the iso faces first).
  std::vector<bool> isIso(n);
  size_t ones = 0;
  for (uint32_t i = 0; i < n; ++i) {
    isIso[i] = in_.ReadBoolean();
    if (isIso[i]) ++ones;
  }
  const bool ordered = ones == iso.size();
  size_t nextIso = 0, nextAna = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const bool takeIso = ordered ? isIso[i] : nextIso < iso.size();
    PendingFace& f = takeIso ? iso[nextIso++] : ana[nextAna++];
    const uint32_t index = faceIndex++;
    ++report.faces;
    if (!toleranceUsable_) {
      f.face = nullptr;
      f.failure = "body tolerance not a positive number";
    }
    if (f.face == nullptr) {
      body.leftOut.push_back(LeftOutFace{index, SurfaceTypeOfKind(f.kind), f.failure});
      continue;
    }
    ++report.facesBuilt;
    // Orientation 1: the surface's own normal points out of the material.
    shell.faces.push_back(Shell::Use{f.face, static_cast<uint8_t>(f.surfaceWithShell ? 1 : 0)});
  }
}

void Decoder::ReadBrep(Body& body, CompressedBodyReport& report) {
  const size_t firstBit = in_.BitPosition();
  ReadBodyStart(report);
  referenceBits_ = NU();
  if (referenceBits_ > 31) Malformed("reference width beyond 31 bits");
  isoVertexCount_ = U(referenceBits_);
  isoCurveCount_ = U(referenceBits_);
  uint32_t faceIndex = 0;
  auto newShell = [&](Connex& connex) -> Shell& {
    context_.shells.push_back(std::make_unique<Shell>());
    connex.shells.push_back(context_.shells.back().get());
    return *context_.shells.back();
  };
  auto newConnex = [&]() -> Connex& {
    context_.connexes.push_back(std::make_unique<Connex>());
    body.connexes.push_back(context_.connexes.back().get());
    return *context_.connexes.back();
  };
  if (in_.ReadBoolean()) {
    ReadShell(newShell(newConnex()), faceIndex, body, report);
  } else {
    const uint32_t connexes = NU();
    NeedBits(connexes, 6, "connex count");
    for (uint32_t c = 0; c < connexes; ++c) {
      Connex& connex = newConnex();
      const uint32_t shells = NU();
      NeedBits(shells, 7, "shell count");
      for (uint32_t s = 0; s < shells; ++s) ReadShell(newShell(connex), faceIndex, body, report);
    }
  }
  for (uint32_t i = 0; i < faceIndex; ++i) ReadBaseTopology();
  BendHermitesOntoFaces(body, in_.BitPosition() - firstBit);
}

void Decoder::ReadWire(Body& body, CompressedBodyReport& report) {
  ReadBodyStart(report);
  in_.ReadBoolean();  // always set in the files seen
  wireBody_ = true;
  const uint32_t code = ReadCurveCode();
  CurveEntry& entry = AddCurve();
  ReadCurveBody(code, entry);
  if (entry.edge != nullptr && toleranceUsable_) body.wire = entry.edge;
}

}  // namespace

CompressedBodyReport ReadCompressedBody(BitReader& in, uint32_t type, Context& context, Body& body,
                                        const CompressedBodyOptions& options) {
  CompressedBodyReport report;
  body.type = type;
  Decoder decoder(in, context, options);
  try {
    if (type == kTopoBrepDataCompressed) {
      decoder.ReadBrep(body, report);
    } else if (type == kTopoSingleWireBodyCompressed) {
      decoder.ReadWire(body, report);
    } else {
      throw UndecodableBody("not a compressed body type: " + std::to_string(type));
    }
  } catch (const ParseError& e) {
    // Named by the body's type, so that a section's stop reason says what stopped it.
    throw UndecodableBody(TypeName(type) + " (type " + std::to_string(type) + "): " + e.what());
  }
  return report;
}

}  // namespace brep
}  // namespace prc
