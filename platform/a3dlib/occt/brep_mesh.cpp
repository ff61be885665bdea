// Tessellation of exact B-rep bodies with Open CASCADE.
//
// A body's faces are rebuilt one by one as OCCT faces: the carrier surface (brep_geometry),
// edges shared by the file's object identity and built once (from the 3D curve where there is
// one, else from a co-edge's UV curve), wires in loop order oriented by the co-edge and loop
// signs, the face-in-shell sign applied when the triangles are collected. Each face is healed
// (missing pcurves and seams, small gaps), all faces are meshed together so that shared edges
// are discretised once, and each face's triangles are taken with true surface normals.
// Anything refused or failing inside OCCT costs only the face concerned.
#include "brep_geometry.h"
#include "brep_model.h"

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <GeomConvert.hxx>
#include <GeomConvert_CompCurveToBSplineCurve.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_BezierSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Poly_Triangulation.hxx>
#include <Precision.hxx>
#include <ShapeAnalysis_Surface.hxx>
#include <ShapeBuild_ReShape.hxx>
#include <ShapeFix_Face.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace prc {
namespace brep {

bool CanTessellate() { return true; }

namespace {

using occt::CurveGeometry;
using occt::SurfaceGeometry;

// Default deflections: the chordal one a fraction of the body's bounding-box diagonal, the
// angular one in radians.
constexpr double kDefaultLinearFraction = 2.5e-4;
constexpr double kDefaultAngular = 0.25;
// A compressed body's quantum coarsens its default deflection up to this fraction of its size.
constexpr double kMaxQuantumFraction = 0.05;
// Angular deflections asked for are kept within these bounds.
constexpr double kMinAngular = 0.05;
constexpr double kMaxAngular = 1.0;
// A face larger than this many linear deflections is not meshed: its triangle count would be
// out of all proportion.
constexpr double kMaxFaceSizeInDeflections = 2e4;
// Gaps between consecutive co-edges of a loop are closed up to this many model units (and at
// most this fraction of the body's size).
constexpr double kGapModelUnits = 5e-3;
constexpr double kGapBodyFraction = 5e-3;
// Triangles of one body: the index type's bound.
constexpr size_t kTriangleCeiling = size_t{1} << 30;

constexpr const char* kZeroLength = "edge of zero length";

std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string FailureText(const Standard_Failure& failure) {
  const char* text = failure.GetMessageString();
  std::string reason = "Open CASCADE: ";
  reason += failure.DynamicType()->Name();
  if (text != nullptr && *text != '\0') reason += std::string(" (") + text + ")";
  return reason;
}

// Whether every face of the shape lies on a B-spline or Bézier surface.
bool OnSplineSurfaces(const TopoDS_Shape& shape) {
  bool any = false;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    Handle(Geom_Surface) surface = BRep_Tool::Surface(TopoDS::Face(it.Current()));
    while (!surface.IsNull() && surface->IsKind(STANDARD_TYPE(Geom_RectangularTrimmedSurface))) {
      surface = Handle(Geom_RectangularTrimmedSurface)::DownCast(surface)->BasisSurface();
    }
    if (surface.IsNull() ||
        !(surface->IsKind(STANDARD_TYPE(Geom_BSplineSurface)) || surface->IsKind(STANDARD_TYPE(Geom_BezierSurface)))) {
      return false;
    }
    any = true;
  }
  return any;
}

// Whether a point lies within `limit` of a surface: Gauss-Newton steps towards the nearest
// point, from the parameters `uv`, within the surface's bounds. Every point reached bounds the
// distance from above, so a step that goes astray can only deny it.
bool NearSurface(const Geom_Surface& surface, const gp_Pnt& p, gp_Pnt2d uv, double limit) {
  double u0, u1, v0, v1;
  surface.Bounds(u0, u1, v0, v1);
  constexpr int kSteps = 8;
  for (int step = 0;; ++step) {
    gp_Pnt s;
    gp_Vec su, sv;
    surface.D1(uv.X(), uv.Y(), s, su, sv);
    const gp_Vec r(s, p);
    if (r.Magnitude() <= limit) return true;
    if (step == kSteps) return false;
    const double a = su.Dot(su), b = su.Dot(sv), c = sv.Dot(sv);
    const double det = a * c - b * b;
    if (!(det > 1e-12 * a * c)) return false;
    const double du = (r.Dot(su) * c - r.Dot(sv) * b) / det;
    const double dv = (r.Dot(sv) * a - r.Dot(su) * b) / det;
    uv.SetCoord(std::min(std::max(uv.X() + du, u0), u1), std::min(std::max(uv.Y() + dv, v0), v1));
  }
}

// Whether every triangle's centre lies within `limit` of the surface of its face, over the
// shape's faces, starting from the centre of its corners' parameters. False where a face has
// no mesh or no parameters at its nodes.
bool CentresWithin(const TopoDS_Shape& shape, double limit) {
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    const TopoDS_Face& face = TopoDS::Face(it.Current());
    TopLoc_Location location;
    const Handle(Poly_Triangulation)& mesh = BRep_Tool::Triangulation(face, location);
    if (mesh.IsNull() || !mesh->HasUVNodes()) return false;
    // The surface with the face's placement, as the nodes with theirs.
    const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
    if (surface.IsNull()) return false;
    const gp_Trsf& trsf = location.Transformation();
    for (int t = 1; t <= mesh->NbTriangles(); ++t) {
      int a, b, c;
      mesh->Triangle(t).Get(a, b, c);
      const gp_Pnt p = gp_Pnt((mesh->Node(a).XYZ() + mesh->Node(b).XYZ() + mesh->Node(c).XYZ()) / 3).Transformed(trsf);
      const gp_Pnt2d start((mesh->UVNode(a).XY() + mesh->UVNode(b).XY() + mesh->UVNode(c).XY()) / 3);
      if (!NearSurface(*surface, p, start, limit)) return false;
    }
  }
  return true;
}

struct FaceUse {
  const Face* face = nullptr;
  uint8_t orientation = 1;
};

class BodyTessellator {
 public:
  BodyTessellator(const Context& context, const Body& body, const MeshOptions& options, BodyMesh* mesh)
      : context_(context), body_(body), options_(options), mesh_(*mesh) {}

  void Run();

 private:
  void Work();
  void Report();
  void ClosePeriodic(size_t index);
  void MoveSeams(size_t index);
  struct EdgeUse {
    const CoEdge* coEdge = nullptr;
    size_t face = 0;
    bool forwardInFace = true;  // the edge runs start → end in the face's wire
  };
  struct BuiltEdge {
    bool done = false;
    bool degenerate = false;  // no geometry, coinciding ends: left out of its wires
    TopoDS_Edge edge;
    std::string error;
  };
  struct VertexClass {
    gp_XYZ sum;
    int count = 0;
    bool finite = true;
    double spread = 0;  // the largest distance of a member from the centre
    TopoDS_Vertex vertex;
    bool built = false;
  };

  void CollectFaces();
  void SetTolerances();
  const Vertex* Root(const Vertex* v);
  void Join(const Vertex* a, const Vertex* b);
  bool VertexOf(const Vertex* v, TopoDS_Vertex* out, std::string* why);
  bool BuildFace(size_t index, TopoDS_Face* out, std::vector<TopoDS_Edge>* firstLoop, std::string* why);
  bool EdgeFor(const CoEdge& coEdge, TopoDS_Edge* out, bool* degenerate, std::string* why);
  void BuildEdge(const Edge& edge, BuiltEdge* built);
  bool EdgeFrom3d(const Edge& edge, const CurveGeometry& g, TopoDS_Edge* out, std::string* why);
  void TrimToVertices(const Edge& edge, Handle(Geom_Curve)* curve, double* u0, double* u1);
  bool EdgeFromUV(const Edge& edge, const EdgeUse& use, TopoDS_Edge* out, std::string* why);
  bool EdgeEnds(const Edge& edge, const gp_Pnt& p0, const gp_Pnt& p1, TopoDS_Vertex* v0,
                TopoDS_Vertex* v1, std::string* why);
  bool UntrimmedFace(size_t index, TopoDS_Face* out, std::string* why);
  bool EndsCoincide(const Edge& edge);
  Bnd_Box BoundedBox();
  Bnd_Box TightBox(size_t index);
  void Mesh();
  void Collect(size_t index, const TopoDS_Shape& shape);
  void Refuse(size_t index, std::string reason) {
    if (errors_[index].empty()) errors_[index] = std::move(reason);
  }

  const Context& context_;
  const Body& body_;
  const MeshOptions& options_;
  BodyMesh& mesh_;

  double scale_ = 1;
  double baseTol_ = Precision::Confusion();
  double gapTol_ = Precision::Confusion();
  double maxTol_ = Precision::Confusion();

  std::vector<FaceUse> faces_;
  std::vector<std::string> errors_;  // per face; empty while the face is fine
  std::vector<SurfaceGeometry> surfaces_;
  std::vector<TopoDS_Shape> built_;  // per face: the healed face (or faces)
  std::vector<bool> loopTurned_;  // per face: the healing ran its first loop the other way
  std::vector<uint8_t> madePeriodic_;  // per face: 1 U, 2 V made periodic by ClosePeriodic

  std::unordered_map<const Vertex*, const Vertex*> parent_;
  std::unordered_map<const Vertex*, VertexClass> classes_;
  std::unordered_map<const Edge*, std::vector<EdgeUse>> uses_;
  std::unordered_map<const Edge*, BuiltEdge> edges_;
};

// The largest distance between the first and the last row of poles of a B-spline surface, in
// U (rows) or in V (columns); infinite unless both ends are clamped and rational weights match.
double SeamGap(const Geom_BSplineSurface& s, bool inU) {
  const int degree = inU ? s.UDegree() : s.VDegree();
  const int knots = inU ? s.NbUKnots() : s.NbVKnots();
  const int firstMult = inU ? s.UMultiplicity(1) : s.VMultiplicity(1);
  const int lastMult = inU ? s.UMultiplicity(knots) : s.VMultiplicity(knots);
  if (firstMult != degree + 1 || lastMult != degree + 1 || (inU ? s.IsUPeriodic() : s.IsVPeriodic())) return HUGE_VAL;
  const int n = inU ? s.NbUPoles() : s.NbVPoles();
  const int m = inU ? s.NbVPoles() : s.NbUPoles();
  double gap = 0;
  for (int k = 1; k <= m; ++k) {
    const int i0 = inU ? 1 : k, j0 = inU ? k : 1, i1 = inU ? n : k, j1 = inU ? k : n;
    if (std::fabs(s.Weight(i0, j0) - s.Weight(i1, j1)) > 1e-9 * s.Weight(i0, j0)) return HUGE_VAL;
    gap = std::max(gap, s.Pole(i0, j0).Distance(s.Pole(i1, j1)));
  }
  return gap;
}

void BodyTessellator::CollectFaces() {
  for (const Connex* connex : body_.connexes) {
    if (connex == nullptr) continue;
    for (const Shell* shell : connex->shells) {
      if (shell == nullptr) continue;
      for (const Shell::Use& use : shell->faces) faces_.push_back(FaceUse{use.face, use.orientation});
    }
  }
  errors_.assign(faces_.size(), std::string());
  surfaces_.assign(faces_.size(), SurfaceGeometry());
  built_.assign(faces_.size(), TopoDS_Shape());
  loopTurned_.assign(faces_.size(), false);
  madePeriodic_.assign(faces_.size(), 0);
}

const Vertex* BodyTessellator::Root(const Vertex* v) {
  auto it = parent_.find(v);
  if (it == parent_.end()) {
    parent_.emplace(v, v);
    return v;
  }
  while (it->second != v) {
    const Vertex* up = it->second;
    const auto upIt = parent_.find(up);
    it->second = upIt->second;  // halve the path
    v = up;
    it = upIt;
  }
  return v;
}

void BodyTessellator::Join(const Vertex* a, const Vertex* b) {
  const Vertex* ra = Root(a);
  const Vertex* rb = Root(b);
  if (ra != rb) parent_[rb] = ra;
}

// Tolerances from the context's and the body's size; vertices a loop fails to chain through
// (a co-edge ends near, not at, the next one's start) are joined.
void BodyTessellator::SetTolerances() {
  Bnd_Box box;
  auto addVertex = [&](const Vertex* v) {
    if (v == nullptr) return;
    Root(v);
    if (std::isfinite(v->point[0]) && std::isfinite(v->point[1]) && std::isfinite(v->point[2])) {
      box.Add(gp_Pnt(v->point[0] * scale_, v->point[1] * scale_, v->point[2] * scale_));
    }
  };
  auto startOf = [](const CoEdge* c) { return c->sameSenseAsEdge ? c->edge->start : c->edge->end; };
  auto endOf = [](const CoEdge* c) { return c->sameSenseAsEdge ? c->edge->end : c->edge->start; };
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (faces_[i].face == nullptr) continue;
    for (const Loop* loop : faces_[i].face->loops) {
      if (loop == nullptr) continue;
      for (const CoEdge* c : loop->coEdges) {
        if (c == nullptr || c->edge == nullptr) continue;
        addVertex(c->edge->start);
        addVertex(c->edge->end);
        uses_[c->edge].push_back(EdgeUse{c, i, c->sameSenseAsEdge == loop->sameSenseAsSurface});
      }
    }
  }
  const double size = box.IsVoid() ? 0.0 : std::sqrt(box.SquareExtent());
  const double confusion = Precision::Confusion();
  double tol = context_.tolerance * scale_;
  if (!std::isfinite(tol) || tol < confusion) tol = confusion;
  baseTol_ = std::min(tol, std::max(confusion, 1e-4 * size));
  gapTol_ = std::max(baseTol_, std::min(kGapModelUnits * scale_, kGapBodyFraction * size));
  maxTol_ = std::max(2 * gapTol_, 1e-4 * size);

  for (const FaceUse& use : faces_) {
    if (use.face == nullptr) continue;
    for (const Loop* loop : use.face->loops) {
      if (loop == nullptr) continue;
      const size_t n = loop->coEdges.size();
      for (size_t k = 0; k < n; ++k) {
        const CoEdge* a = loop->coEdges[k];
        const CoEdge* b = loop->coEdges[(k + 1) % n];
        if (a == nullptr || b == nullptr || a->edge == nullptr || b->edge == nullptr) continue;
        const Vertex* end = endOf(a);
        const Vertex* start = startOf(b);
        if (end == nullptr || start == nullptr || end == start) continue;
        const gp_Pnt p(end->point[0], end->point[1], end->point[2]);
        const gp_Pnt q(start->point[0], start->point[1], start->point[2]);
        const double gap = p.Distance(q) * scale_;
        if (std::isfinite(gap) && gap <= gapTol_) Join(end, start);
      }
    }
  }
  for (auto& entry : parent_) {
    const Vertex* v = entry.first;
    VertexClass& cls = classes_[Root(v)];
    const gp_XYZ p(v->point[0] * scale_, v->point[1] * scale_, v->point[2] * scale_);
    if (!std::isfinite(p.X()) || !std::isfinite(p.Y()) || !std::isfinite(p.Z()) || p.Modulus() > occt::kMaxLength) {
      cls.finite = false;
      continue;
    }
    cls.sum += p;
    ++cls.count;
  }
  for (auto& entry : parent_) {
    const Vertex* v = entry.first;
    VertexClass& cls = classes_[Root(v)];
    if (!cls.finite || cls.count < 2) continue;
    const gp_XYZ p(v->point[0] * scale_, v->point[1] * scale_, v->point[2] * scale_);
    cls.spread = std::max(cls.spread, (p - cls.sum / cls.count).Modulus());
  }
}

bool BodyTessellator::VertexOf(const Vertex* v, TopoDS_Vertex* out, std::string* why) {
  VertexClass& cls = classes_[Root(v)];
  if (!cls.finite || cls.count == 0) {
    *why = "vertex out of range";
    return false;
  }
  if (!cls.built) {
    const gp_Pnt centre(cls.sum / cls.count);
    // Joined vertices: the tolerance covers every one of them.
    const double tol = 1.01 * cls.spread + baseTol_;
    BRep_Builder builder;
    builder.MakeVertex(cls.vertex, centre, tol);
    cls.built = true;
  }
  *out = cls.vertex;
  return true;
}

// The vertices of an edge whose geometry starts at p0 and ends at p1. A vertex further from
// its end than the gap tolerance is not trusted: the edge gets a vertex of its own there, and
// the wire healing connects what it can.
bool BodyTessellator::EdgeEnds(const Edge& edge, const gp_Pnt& p0, const gp_Pnt& p1, TopoDS_Vertex* v0,
                               TopoDS_Vertex* v1, std::string* why) {
  BRep_Builder builder;
  const Vertex* ends[2] = {edge.start, edge.end};
  const gp_Pnt points[2] = {p0, p1};
  TopoDS_Vertex* outs[2] = {v0, v1};
  for (int i = 0; i < 2; ++i) {
    if (ends[i] == nullptr) {
      builder.MakeVertex(*outs[i], points[i], baseTol_);
      continue;
    }
    if (!VertexOf(ends[i], outs[i], why)) return false;
    const double distance = BRep_Tool::Pnt(*outs[i]).Distance(points[i]);
    if (distance > gapTol_) {
      builder.MakeVertex(*outs[i], points[i], baseTol_);
    } else if (distance > BRep_Tool::Tolerance(*outs[i])) {
      builder.UpdateVertex(*outs[i], 1.01 * distance + baseTol_);
    }
  }
  if (edge.start == nullptr && edge.end == nullptr && p0.Distance(p1) <= baseTol_) *v1 = *v0;
  // Where the curve's ends meet, OCCT takes the edge for a closed one and wants one vertex at
  // both ends: two vertex records there, or an end vertex replaced above, would be refused.
  if (p0.Distance(p1) <= Precision::Confusion() && !v0->IsSame(*v1)) {
    builder.UpdateVertex(*v0, std::max(BRep_Tool::Tolerance(*v0), BRep_Tool::Tolerance(*v1)));
    *v1 = *v0;
  }
  return true;
}

// A curve through stored points may run beyond its edge: writers store the whole intersection
// of two surfaces, a closed loop, for an edge along a piece of it. The curve is cut where the
// edge's vertices lie on it; on a closed curve the edge is the shorter of the two pieces
// between them. An edge whose vertices lie at the curve's ends, or at one point, or off the
// curve, keeps the whole curve.
void BodyTessellator::TrimToVertices(const Edge& edge, Handle(Geom_Curve)* curve, double* u0, double* u1) {
  if (edge.start == nullptr || edge.end == nullptr) return;
  const gp_Pnt s(edge.start->point[0] * scale_, edge.start->point[1] * scale_, edge.start->point[2] * scale_);
  const gp_Pnt e(edge.end->point[0] * scale_, edge.end->point[1] * scale_, edge.end->point[2] * scale_);
  // Vertices and curve ends are compared closely: an edge may be shorter than the gaps that
  // loops are closed across.
  const double close = std::max(10 * baseTol_, Precision::Confusion());
  if (s.Distance(e) <= close) return;
  const gp_Pnt first = (*curve)->Value(*u0), last = (*curve)->Value(*u1);
  auto atEnd = [&](const gp_Pnt& p) { return p.Distance(first) <= close || p.Distance(last) <= close; };
  if (atEnd(s) && atEnd(e)) return;
  GeomAPI_ProjectPointOnCurve onS(s, *curve, *u0, *u1), onE(e, *curve, *u0, *u1);
  if (onS.NbPoints() == 0 || onE.NbPoints() == 0 || onS.LowerDistance() > gapTol_ || onE.LowerDistance() > gapTol_) {
    return;
  }
  double a = onS.LowerDistanceParameter(), b = onE.LowerDistanceParameter();
  if (a > b) std::swap(a, b);
  if (!(b - a > Precision::PConfusion())) return;
  const bool closed = first.Distance(last) <= close;
  if (closed) {
    GeomAdaptor_Curve adaptor(*curve);
    const double inside = GCPnts_AbscissaPoint::Length(adaptor, a, b);
    const double whole = GCPnts_AbscissaPoint::Length(adaptor, *u0, *u1);
    if (whole - inside < inside) {
      // The piece across the closing point: from b to the end, then from the start to a.
      GeomConvert_CompCurveToBSplineCurve join(
          GeomConvert::CurveToBSplineCurve(new Geom_TrimmedCurve(*curve, b, *u1)));
      if (*u0 < a && join.Add(GeomConvert::CurveToBSplineCurve(new Geom_TrimmedCurve(*curve, *u0, a)), gapTol_)) {
        Handle(Geom_BSplineCurve) piece = join.BSplineCurve();
        *curve = piece;
        *u0 = piece->FirstParameter();
        *u1 = piece->LastParameter();
      }
      return;
    }
  }
  *u0 = a;
  *u1 = b;
}

bool BodyTessellator::EdgeFrom3d(const Edge& edge, const CurveGeometry& g, TopoDS_Edge* out, std::string* why) {
  double t0 = g.first, t1 = g.last;
  if (!g.throughPoints && edge.hasTrim) {
    t0 = edge.trimMin;
    t1 = edge.trimMax;
  }
  if (!std::isfinite(t0) || !std::isfinite(t1) || occt::IsUnboundedMark(t0) || occt::IsUnboundedMark(t1)) {
    *why = "edge without a bounded interval";
    return false;
  }
  double u0 = g.throughPoints ? t0 : g.map(t0);
  double u1 = g.throughPoints ? t1 : g.map(t1);
  if (!(u1 - u0 > Precision::PConfusion()) || !std::isfinite(u1 - u0)) {
    *why = "edge with an empty interval";
    return false;
  }
  Handle(Geom_Curve) curve = g.curve;
  if (g.throughPoints) TrimToVertices(edge, &curve, &u0, &u1);
  gp_Pnt p0 = curve->Value(u0), p1 = curve->Value(u1);
  if (g.throughPoints && edge.start != nullptr && edge.end != nullptr) {
    // A curve through stored points has no parameter of the file: run it from the vertex
    // nearer its start.
    const gp_Pnt s(edge.start->point[0] * scale_, edge.start->point[1] * scale_, edge.start->point[2] * scale_);
    if (s.Distance(p1) < s.Distance(p0)) {
      curve = curve->Reversed();
      const double r0 = curve->ReversedParameter(u1), r1 = curve->ReversedParameter(u0);
      u0 = r0;
      u1 = r1;
      p0 = curve->Value(u0);
      p1 = curve->Value(u1);
    }
  }
  const gp_Pnt middle = curve->Value(0.5 * (u0 + u1));
  if (std::max({p0.Distance(p1), p0.Distance(middle), p1.Distance(middle)}) <= Precision::Confusion()) {
    *why = kZeroLength;
    return false;
  }
  TopoDS_Vertex v0, v1;
  if (!EdgeEnds(edge, p0, p1, &v0, &v1, why)) return false;
  BRepBuilderAPI_MakeEdge make(curve, v0, v1, u0, u1);
  if (!make.IsDone()) {
    *why = "edge not built from its " + occt::TypeName(edge.curve->type) + " curve (error " +
           std::to_string(static_cast<int>(make.Error())) + ")";
    return false;
  }
  *out = make.Edge();
  return true;
}

bool BodyTessellator::EdgeFromUV(const Edge& edge, const EdgeUse& use, TopoDS_Edge* out, std::string* why) {
  const SurfaceGeometry& surface = surfaces_[use.face];
  Handle(Geom2d_BSplineCurve) uv;
  double p0 = 0, p1 = 0;
  if (!occt::MakeUVCurve(*use.coEdge->uvCurve, surface, &uv, &p0, &p1, why)) return false;
  // The pcurve runs from the edge's start to its end.
  auto orient = [](const CoEdge& c, Handle(Geom2d_BSplineCurve)* curve, double* first, double* last) {
    if (c.sameSenseAsEdge == c.uvSameSenseAsLoop) return;
    const double f = (*curve)->ReversedParameter(*last), l = (*curve)->ReversedParameter(*first);
    *curve = Handle(Geom2d_BSplineCurve)::DownCast((*curve)->Reversed());
    *first = f;
    *last = l;
  };
  orient(*use.coEdge, &uv, &p0, &p1);
  const Handle(Geom_Surface)& s = surface.surface;
  const gp_Pnt2d a = uv->Value(p0), b = uv->Value(p1);
  const gp_Pnt q0 = s->Value(a.X(), a.Y()), q1 = s->Value(b.X(), b.Y());
  TopoDS_Vertex v0, v1;
  if (!EdgeEnds(edge, q0, q1, &v0, &v1, why)) return false;
  BRepBuilderAPI_MakeEdge make(uv, s, v0, v1, p0, p1);
  if (!make.IsDone()) {
    *why = "edge not built from its UV curve (error " + std::to_string(static_cast<int>(make.Error())) + ")";
    return false;
  }
  TopoDS_Edge e = make.Edge();
  const gp_Pnt2d m = uv->Value(0.5 * (p0 + p1));
  const gp_Pnt qm = s->Value(m.X(), m.Y());
  if (std::max({q0.Distance(q1), q0.Distance(qm), q1.Distance(qm)}) <= baseTol_) {
    // The UV curve maps to one point (a pole, an apex): a degenerate edge, pcurve only.
    BRep_Builder().Degenerated(e, Standard_True);
    *out = e;
    return true;
  }
  if (!BRepLib::BuildCurve3d(e, baseTol_)) {
    *why = "no 3D curve from the edge's UV curve";
    return false;
  }
  // A seam: the edge twice in one face, each use with its UV curve. OCCT keeps one pcurve per
  // direction of use, both on the edge's parameter: the second is the first moved by the offset
  // between the two curves' starts.
  for (const EdgeUse& other : uses_[&edge]) {
    if (other.coEdge == use.coEdge || other.face != use.face || other.coEdge->uvCurve == nullptr ||
        other.forwardInFace == use.forwardInFace) {
      continue;
    }
    Handle(Geom2d_BSplineCurve) second;
    double f = 0, l = 0;
    std::string ignored;
    if (!occt::MakeUVCurve(*other.coEdge->uvCurve, surface, &second, &f, &l, &ignored)) break;
    orient(*other.coEdge, &second, &f, &l);
    const gp_Vec2d offset(uv->Value(p0), second->Value(f));
    Handle(Geom2d_Curve) moved = Handle(Geom2d_Curve)::DownCast(uv->Translated(offset));
    BRep_Builder builder;
    if (use.forwardInFace) {
      builder.UpdateEdge(e, uv, moved, s, TopLoc_Location(), BRep_Tool::Tolerance(e));
    } else {
      builder.UpdateEdge(e, moved, uv, s, TopLoc_Location(), BRep_Tool::Tolerance(e));
    }
    break;
  }
  *out = e;
  return true;
}

void BodyTessellator::BuildEdge(const Edge& edge, BuiltEdge* built) {
  std::string reason;
  CurveGeometry g;
  bool haveCurve = false;
  if (edge.curve != nullptr) {
    haveCurve = occt::MakeCurve(*edge.curve, scale_, &g, &reason);
    if (haveCurve && !edge.curve->is3d) {
      haveCurve = false;
      reason = "edge with a 2D curve";
    }
    if (haveCurve && !g.throughPoints) {
      if (EdgeFrom3d(edge, g, &built->edge, &reason)) return;
      haveCurve = false;
      if (reason == kZeroLength && EndsCoincide(edge)) {
        built->degenerate = true;
        return;
      }
    }
  }
  // From a co-edge's UV curve, on a face whose surface was built.
  for (const EdgeUse& use : uses_[&edge]) {
    if (use.coEdge->uvCurve == nullptr || !errors_[use.face].empty() || !surfaces_[use.face].ownParameters) continue;
    std::string why;
    if (EdgeFromUV(edge, use, &built->edge, &why)) return;
    if (reason.empty()) reason = why;
  }
  if (haveCurve && g.throughPoints) {
    if (EdgeFrom3d(edge, g, &built->edge, &reason)) return;
  }
  if (edge.curve == nullptr && reason.empty()) {
    // No geometry at all: a degenerate edge (cone apex, sphere pole) when its ends coincide.
    if (EndsCoincide(edge)) {
      built->degenerate = true;
      return;
    }
    reason = "edge without a curve";
  }
  built->error = reason.empty() ? "edge not built" : reason;
}

bool BodyTessellator::EndsCoincide(const Edge& edge) {
  if (edge.start == edge.end) return true;
  if (edge.start == nullptr || edge.end == nullptr) return false;
  if (Root(edge.start) == Root(edge.end)) return true;
  const gp_Pnt a(edge.start->point[0], edge.start->point[1], edge.start->point[2]);
  const gp_Pnt b(edge.end->point[0], edge.end->point[1], edge.end->point[2]);
  const double d = a.Distance(b) * scale_;
  return std::isfinite(d) && d <= gapTol_;
}

bool BodyTessellator::EdgeFor(const CoEdge& coEdge, TopoDS_Edge* out, bool* degenerate, std::string* why) {
  if (coEdge.edge == nullptr) {
    *why = "co-edge without an edge";
    return false;
  }
  BuiltEdge& built = edges_[coEdge.edge];
  if (!built.done) {
    built.done = true;
    try {
      BuildEdge(*coEdge.edge, &built);
    } catch (const Standard_Failure& failure) {
      built.error = FailureText(failure);
    }
  }
  if (!built.error.empty()) {
    *why = built.error;
    return false;
  }
  *degenerate = built.degenerate;
  *out = built.edge;
  return true;
}

bool BodyTessellator::UntrimmedFace(size_t index, TopoDS_Face* out, std::string* why) {
  const Face& face = *faces_[index].face;
  const SurfaceGeometry& g = surfaces_[index];
  double u0 = g.uMin, u1 = g.uMax, v0 = g.vMin, v1 = g.vMax;
  bool bounded = g.bounded;
  if (!g.ownParameters) {
    // An approximation with parameters of its own, made over the face's range: all of it.
    g.surface->Bounds(u0, u1, v0, v1);
    bounded = std::isfinite(u0) && std::isfinite(u1) && std::isfinite(v0) && std::isfinite(v1);
  } else if (face.hasTrimDomain) {
    const double* d = face.trimDomain;
    bounded = std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2]) && std::isfinite(d[3]);
    for (int i = 0; i < 4; ++i) bounded = bounded && !occt::IsUnboundedMark(d[i]);
    if (bounded) {
      double a0, b0, a1, b1;
      g.ToOcct(d[0], d[1], &a0, &b0);
      g.ToOcct(d[2], d[3], &a1, &b1);
      u0 = std::min(a0, a1);
      u1 = std::max(a0, a1);
      v0 = std::min(b0, b1);
      v1 = std::max(b0, b1);
    }
  }
  if (!bounded) {
    *why = "face without loops on an unbounded surface";
    return false;
  }
  // Within the surface's own range; one turn at most in a periodic direction.
  double su0, su1, sv0, sv1;
  g.surface->Bounds(su0, su1, sv0, sv1);
  if (g.surface->IsUPeriodic()) {
    u1 = std::min(u1, u0 + g.surface->UPeriod());
  } else {
    u0 = std::max(u0, su0);
    u1 = std::min(u1, su1);
  }
  if (g.surface->IsVPeriodic()) {
    v1 = std::min(v1, v0 + g.surface->VPeriod());
  } else {
    v0 = std::max(v0, sv0);
    v1 = std::min(v1, sv1);
  }
  if (!(u1 - u0 > Precision::PConfusion()) || !(v1 - v0 > Precision::PConfusion()) ||
      !std::isfinite(u1 - u0) || !std::isfinite(v1 - v0)) {
    *why = "face without loops over an empty domain";
    return false;
  }
  BRepBuilderAPI_MakeFace make(g.surface, u0, u1, v0, v1, baseTol_);
  if (!make.IsDone()) {
    *why = "face over its surface's domain not built (error " + std::to_string(static_cast<int>(make.Error())) + ")";
    return false;
  }
  *out = make.Face();
  return true;
}

// The face as built from the file, with the edges of its first loop as they run in its wire.
bool BodyTessellator::BuildFace(size_t index, TopoDS_Face* out, std::vector<TopoDS_Edge>* firstLoop,
                                std::string* why) {
  const Face& face = *faces_[index].face;
  if (face.loops.empty()) return UntrimmedFace(index, out, why);
  BRep_Builder builder;
  TopoDS_Face result;
  builder.MakeFace(result, surfaces_[index].surface, baseTol_);
  int wires = 0;
  for (const Loop* loop : face.loops) {
    if (loop == nullptr) continue;
    std::vector<TopoDS_Edge> edges;
    for (const CoEdge* coEdge : loop->coEdges) {
      if (coEdge == nullptr) {
        *why = "null co-edge";
        return false;
      }
      TopoDS_Edge edge;
      bool degenerate = false;
      if (!EdgeFor(*coEdge, &edge, &degenerate, why)) return false;
      if (degenerate) continue;
      edges.push_back(coEdge->sameSenseAsEdge ? edge : TopoDS::Edge(edge.Reversed()));
    }
    if (edges.empty()) continue;
    if (!loop->sameSenseAsSurface) {
      // The stored traversal has the face on its right: run it backwards.
      std::reverse(edges.begin(), edges.end());
      for (TopoDS_Edge& e : edges) e.Reverse();
    }
    if (wires == 0) *firstLoop = edges;
    TopoDS_Wire wire;
    builder.MakeWire(wire);
    for (const TopoDS_Edge& e : edges) builder.Add(wire, e);
    builder.Add(result, wire);
    ++wires;
  }
  if (wires == 0) {
    *why = "face without a usable loop";
    return false;
  }
  *out = result;
  return true;
}

// Whether the healing reversed the face's first loop: most of that loop's edges found in the
// healed face run the other way there. The healing turns a loop that runs clockwise about the
// surface normal, so that the face is the region the loop encloses. Some writers store a face
// so, with its orientation flag set as if the loop ran the usual way: the loop then says on
// which side the material lies, and the mesh is turned with it.
bool OuterLoopTurned(const std::vector<TopoDS_Edge>& firstLoop, const TopoDS_Shape& healed,
                     const ShapeBuild_ReShape& reshape) {
  std::vector<TopoDS_Edge> found;
  for (TopExp_Explorer it(healed, TopAbs_EDGE); it.More(); it.Next()) found.push_back(TopoDS::Edge(it.Current()));
  size_t same = 0, turned = 0;
  for (const TopoDS_Edge& edge : firstLoop) {
    const TopoDS_Shape now = reshape.Value(edge);
    if (now.IsNull() || now.ShapeType() != TopAbs_EDGE) continue;
    const TopoDS_Edge* match = nullptr;
    int matches = 0;
    for (const TopoDS_Edge& e : found) {
      if (!e.IsSame(now)) continue;
      match = &e;
      ++matches;
    }
    if (matches != 1) continue;  // gone, split, or a seam run both ways
    (match->Orientation() == now.Orientation() ? same : turned) += 1;
  }
  return turned > same;
}

// A B-spline surface that closes on itself (its first and last rows of poles coincide within
// the face's tolerance) is made periodic in that direction for a face whose loops carry no UV
// curves: the healing then computes the loops' pcurves across the closing line and adds the
// seam that a tube's two end loops need. On a surface merely closed, the pcurves stop at the
// closing line and each such loop became a face of its own, a strip along the loop.
void BodyTessellator::ClosePeriodic(size_t index) {
  const Face& face = *faces_[index].face;
  for (const Loop* loop : face.loops) {
    for (const CoEdge* c : loop->coEdges) {
      if (c != nullptr && c->uvCurve != nullptr) return;
    }
  }
  Handle(Geom_BSplineSurface) s = Handle(Geom_BSplineSurface)::DownCast(surfaces_[index].surface);
  if (s.IsNull()) return;
  const double tolerance = std::max(baseTol_, face.tolerance * scale_);
  const bool closedU = SeamGap(*s, true) <= tolerance, closedV = SeamGap(*s, false) <= tolerance;
  if (!closedU && !closedV) return;
  s = Handle(Geom_BSplineSurface)::DownCast(s->Copy());
  if (closedU) {
    for (int j = 1; j <= s->NbVPoles(); ++j) s->SetPole(s->NbUPoles(), j, s->Pole(1, j));
    s->SetUPeriodic();
  }
  if (closedV) {
    for (int i = 1; i <= s->NbUPoles(); ++i) s->SetPole(i, s->NbVPoles(), s->Pole(i, 1));
    s->SetVPeriodic();
  }
  surfaces_[index].surface = s;
  madePeriodic_[index] = static_cast<uint8_t>((closedU ? 1 : 0) | (closedV ? 2 : 0));
}

// Where the loops of a face made periodic do not go round its surface, the seam is moved into
// the widest stretch of the period that no loop reaches. A small face near the closing line
// otherwise has its pcurves cut there, and the healing joins the pieces the long way round
// the surface: the face became the rest of the surface instead (a corner fillet whose loop
// runs along the closing line and ends near the surface's pole).
void BodyTessellator::MoveSeams(size_t index) {
  if (madePeriodic_[index] == 0) return;
  Handle(Geom_BSplineSurface) s = Handle(Geom_BSplineSurface)::DownCast(surfaces_[index].surface);
  if (s.IsNull()) return;
  const Face& face = *faces_[index].face;
  // Points along the face's edges, in the surface's parameters. Points where the surface
  // hardly moves along a direction (near a pole) say little about where the loop lies in it,
  // and are left out for that direction.
  ShapeAnalysis_Surface analysis(s);
  double u0, u1, v0, v1;
  s->Bounds(u0, u1, v0, v1);
  double largestDu = 0, largestDv = 0;
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      gp_Pnt p;
      gp_Vec du, dv;
      s->D1(u0 + (u1 - u0) * i / 8, v0 + (v1 - v0) * j / 8, p, du, dv);
      largestDu = std::max(largestDu, du.Magnitude());
      largestDv = std::max(largestDv, dv.Magnitude());
    }
  }
  std::vector<double> us, vs;
  constexpr int kSamples = 16;
  for (const Loop* loop : face.loops) {
    if (loop == nullptr) continue;
    for (const CoEdge* coEdge : loop->coEdges) {
      if (coEdge == nullptr) return;
      TopoDS_Edge edge;
      bool degenerate = false;
      std::string why;
      if (!EdgeFor(*coEdge, &edge, &degenerate, &why)) return;
      if (degenerate) continue;
      double first, last;
      Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, first, last);
      if (curve.IsNull()) return;
      for (int k = 0; k <= kSamples; ++k) {
        const gp_Pnt p = curve->Value(first + (last - first) * k / kSamples);
        const gp_Pnt2d uv = analysis.ValueOfUV(p, maxTol_);
        gp_Pnt at;
        gp_Vec du, dv;
        s->D1(uv.X(), uv.Y(), at, du, dv);
        if (du.Magnitude() > largestDu / 20) us.push_back(uv.X());
        if (dv.Magnitude() > largestDv / 20) vs.push_back(uv.Y());
      }
    }
  }
  // A parameter brought into the period [start, start + period).
  auto wrap = [](double x, double start, double period) {
    return start + std::fmod(std::fmod(x - start, period) + period, period);
  };
  // The widest stretch of the period free of loop points; the seam moves to its middle when
  // it is at least a quarter of the period and the seam is not already well inside it.
  auto free = [&](std::vector<double> values, double start, double period, double* middle) {
    if (values.empty() || !(period > 0)) return false;
    for (double& x : values) x = wrap(x, start, period);
    std::sort(values.begin(), values.end());
    double widest = values.front() + period - values.back(), from = values.back();
    for (size_t k = 1; k < values.size(); ++k) {
      if (values[k] - values[k - 1] > widest) {
        widest = values[k] - values[k - 1];
        from = values[k - 1];
      }
    }
    if (widest < period / 4) return false;
    *middle = from + widest / 2;
    const double seam = start + period;  // the seam, seen from the stretch's side
    const double offset = std::fmod(seam - from, period);
    return offset < widest / 4 || offset > widest * 3 / 4;
  };
  auto moveTo = [&](bool inU, double middle) {
    const double start = inU ? u0 : v0, period = inU ? u1 - u0 : v1 - v0;
    middle = wrap(middle, start, period);
    if (inU) {
      s->InsertUKnot(middle, 1, Precision::PConfusion());
    } else {
      s->InsertVKnot(middle, 1, Precision::PConfusion());
    }
    const int knots = inU ? s->NbUKnots() : s->NbVKnots();
    int nearest = 1;
    for (int k = 1; k <= knots; ++k) {
      const double knot = inU ? s->UKnot(k) : s->VKnot(k), best = inU ? s->UKnot(nearest) : s->VKnot(nearest);
      if (std::fabs(knot - middle) < std::fabs(best - middle)) nearest = k;
    }
    if (inU) {
      s->SetUOrigin(nearest);
    } else {
      s->SetVOrigin(nearest);
    }
  };
  double middleU = 0, middleV = 0;
  const bool moveU = (madePeriodic_[index] & 1) != 0 && free(us, u0, u1 - u0, &middleU);
  const bool moveV = (madePeriodic_[index] & 2) != 0 && free(vs, v0, v1 - v0, &middleV);
  if (!moveU && !moveV) return;
  s = Handle(Geom_BSplineSurface)::DownCast(s->Copy());
  if (moveU) moveTo(true, middleU);
  if (moveV) moveTo(false, middleV);
  surfaces_[index].surface = s;
}

void BodyTessellator::Run() {
  CollectFaces();
  mesh_.faces = static_cast<uint32_t>(faces_.size());
  mesh_.faceTriangles.assign(faces_.size(), 0);
  Work();
  Report();
}

void BodyTessellator::Report() {
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (errors_[i].empty()) continue;
    const Face* face = faces_[i].face;
    const uint32_t type = face != nullptr && face->surface != nullptr ? face->surface->type : 0;
    mesh_.failures.push_back(FaceFailure{static_cast<uint32_t>(i), type, errors_[i]});
  }
}

void BodyTessellator::Work() {
  if (faces_.empty()) return;
  scale_ = context_.scale;
  if (!std::isfinite(scale_) || !(scale_ > 0) || scale_ > 1e6) {
    for (size_t i = 0; i < faces_.size(); ++i) Refuse(i, "context scale " + Number(scale_) + " is not usable");
    return;
  }
  SetTolerances();

  for (size_t i = 0; i < faces_.size(); ++i) {
    const Face* face = faces_[i].face;
    if (face == nullptr || face->surface == nullptr) {
      Refuse(i, "face without a surface");
      continue;
    }
    std::string why;
    try {
      if (!occt::MakeSurface(*face->surface, scale_, &surfaces_[i], &why)) {
        Refuse(i, why);
      } else {
        ClosePeriodic(i);
      }
    } catch (const Standard_Failure& failure) {
      Refuse(i, FailureText(failure));
    } catch (const std::exception& e) {
      Refuse(i, e.what());
    }
  }

  Handle(ShapeBuild_ReShape) reshape = new ShapeBuild_ReShape;
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (!errors_[i].empty()) continue;
    std::string why;
    try {
      MoveSeams(i);
      TopoDS_Face face;
      std::vector<TopoDS_Edge> firstLoop;
      if (!BuildFace(i, &face, &firstLoop, &why)) {
        Refuse(i, why);
        continue;
      }
      ShapeFix_Face fix;
      fix.SetContext(reshape);
      fix.Init(TopoDS::Face(reshape->Apply(face)));
      fix.SetPrecision(baseTol_);
      fix.SetMaxTolerance(maxTol_);
      fix.Perform();
      built_[i] = fix.Result();
      loopTurned_[i] = fix.Status(ShapeExtend_DONE2) && OuterLoopTurned(firstLoop, built_[i], *reshape);
      mesh_.facesTurned += loopTurned_[i] ? 1 : 0;
    } catch (const Standard_Failure& failure) {
      Refuse(i, FailureText(failure));
    } catch (const std::exception& e) {
      Refuse(i, e.what());
    }
  }
  // Edges replaced while healing later faces are replaced in the earlier ones too.
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (!errors_[i].empty() || built_[i].IsNull()) continue;
    try {
      built_[i] = reshape->Apply(built_[i]);
    } catch (const Standard_Failure& failure) {
      Refuse(i, FailureText(failure));
    } catch (const std::exception& e) {
      Refuse(i, e.what());
    }
  }
  Mesh();
}

// The body's size from bounded geometry: the edges of its built faces, faces without loops
// (built over a bounded domain), and faces with loops whose box stays within the edges' box
// grown by its own diagonal (a surface may bulge beyond its edges, not without bound). A face
// whose healing left it without usable pcurves is boxed over its whole surface, which may be
// unbounded: it must not set the deflection of the others.
Bnd_Box BodyTessellator::BoundedBox() {
  Bnd_Box edges;
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (!errors_[i].empty()) continue;
    try {
      for (TopExp_Explorer it(built_[i], TopAbs_EDGE); it.More(); it.Next()) {
        const TopoDS_Edge& edge = TopoDS::Edge(it.Current());
        if (!BRep_Tool::Degenerated(edge)) BRepBndLib::Add(edge, edges, Standard_False);
      }
    } catch (const Standard_Failure& failure) {
      Refuse(i, FailureText(failure));
    } catch (const std::exception& e) {
      Refuse(i, e.what());
    }
  }
  Bnd_Box box = edges;
  Bnd_Box reach = edges;
  if (!edges.IsVoid()) reach.Enlarge(std::sqrt(edges.SquareExtent()));
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (!errors_[i].empty()) continue;
    Bnd_Box face;
    try {
      BRepBndLib::Add(built_[i], face, Standard_False);
    } catch (const Standard_Failure& failure) {
      Refuse(i, FailureText(failure));
      continue;
    } catch (const std::exception& e) {
      Refuse(i, e.what());
      continue;
    }
    if (face.IsVoid()) continue;
    const bool untrimmed = faces_[i].face->loops.empty();
    auto within = [&reach](const Bnd_Box& b) {
      double x0, y0, z0, x1, y1, z1;
      b.Get(x0, y0, z0, x1, y1, z1);
      return !reach.IsVoid() && !reach.IsOut(gp_Pnt(x0, y0, z0)) && !reach.IsOut(gp_Pnt(x1, y1, z1));
    };
    if (!untrimmed && !within(face)) face = TightBox(i);
    if (untrimmed || (!face.IsVoid() && within(face))) box.Add(face);
  }
  return box;
}

// A face's box from its geometry within its pcurves' bounds. The plain box of a B-spline face
// takes the poles of every knot span the face touches: a band across a surface of one span
// (the writers extend some surfaces a thousand times the part's size in a direction) is boxed
// as the whole surface. Slower than the plain box; asked for where that one is out of bounds.
Bnd_Box BodyTessellator::TightBox(size_t index) {
  Bnd_Box box;
  try {
    BRepBndLib::AddOptimal(built_[index], box, Standard_False, Standard_False);
  } catch (const Standard_Failure& failure) {
    Refuse(index, FailureText(failure));
    box.SetVoid();
  }
  return box;
}

void BodyTessellator::Mesh() {
  const Bnd_Box box = BoundedBox();
  if (box.IsVoid()) return;
  const double diagonal = std::sqrt(box.SquareExtent());
  double linear = options_.linearDeflection;
  if (!std::isfinite(linear) || !(linear > 0)) {
    linear = kDefaultLinearFraction * diagonal;
    // A compressed body's control nets are rounded to steps of a fifth of its tolerance: a
    // finer mesh would follow the rounding, not the shape.
    if (body_.type == kTopoBrepDataCompressed) {
      for (const FaceUse& use : faces_) {
        const double quantum = use.face->tolerance / 5 * scale_;
        if (std::isfinite(quantum)) linear = std::max(linear, std::min(quantum, kMaxQuantumFraction * diagonal));
      }
    }
  }
  double angular = options_.angularDeflection;
  if (!std::isfinite(angular) || !(angular > 0)) angular = kDefaultAngular;
  angular = std::min(std::max(angular, kMinAngular), kMaxAngular);
  if (!std::isfinite(linear) || !(linear > 0)) {
    for (size_t i = 0; i < faces_.size(); ++i) Refuse(i, "body of no size");
    return;
  }
  mesh_.linearDeflection = linear;
  mesh_.angularDeflection = angular;

  // Faces whose size would call for an unbounded number of triangles are left out.
  TopoDS_Compound all;
  BRep_Builder builder;
  builder.MakeCompound(all);
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (!errors_[i].empty()) continue;
    Bnd_Box faceBox;
    try {
      BRepBndLib::Add(built_[i], faceBox, Standard_False);
    } catch (const Standard_Failure& failure) {
      Refuse(i, FailureText(failure));
      continue;
    }
    double size = faceBox.IsVoid() ? 0.0 : std::sqrt(faceBox.SquareExtent());
    if (!std::isfinite(size) || size > kMaxFaceSizeInDeflections * linear) {
      faceBox = TightBox(i);
      size = faceBox.IsVoid() ? 0.0 : std::sqrt(faceBox.SquareExtent());
    }
    if (!std::isfinite(size) || size > kMaxFaceSizeInDeflections * linear) {
      Refuse(i, "face of size " + Number(size) + " too large for the deflection " + Number(linear));
      continue;
    }
    builder.Add(all, built_[i]);
  }

  IMeshTools_Parameters parameters;
  parameters.Deflection = linear;
  parameters.Angle = angular;
  parameters.InParallel = Standard_False;
  parameters.Relative = Standard_False;
  // One face alone; a failure costs only that face.
  auto meshAlone = [&](size_t i, const IMeshTools_Parameters& with) {
    try {
      BRepMesh_IncrementalMesh mesher(built_[i], with);
    } catch (const Standard_Failure& failure) {
      Refuse(i, FailureText(failure));
    } catch (const std::exception& e) {
      Refuse(i, e.what());
    }
  };
  // OCCT's check of each triangle's centre against the surface point at the centre's
  // parameters refines faces whose parameters run unevenly far beyond the deflection. Flat
  // faces with curved parameters are meshed alone without it first; the body's meshing then
  // keeps their triangles and edges.
  IMeshTools_Parameters unchecked = parameters;
  unchecked.ControlSurfaceDeflection = Standard_False;
  auto meshFlatFaces = [&] {
    for (size_t i = 0; i < faces_.size(); ++i) {
      if (errors_[i].empty() && surfaces_[i].flatButCurvedParameters) meshAlone(i, unchecked);
    }
  };
  meshFlatFaces();
  // A body whose faces all lie on B-spline surfaces (a patch or a few, as Asymptote writes
  // them) is meshed without the check first, and that mesh stays when every triangle's centre
  // lies within the deflection of the surface itself; otherwise the body is meshed again with
  // the check. Bodies with other faces are meshed with it: unchecked, the meshes of
  // some analytic faces (tori) stray beyond the deflection.
  bool meshed = false;
  bool splines = false;
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (!errors_[i].empty()) continue;
    splines = OnSplineSurfaces(built_[i]);
    if (!splines) break;
  }
  if (splines) {
    try {
      BRepMesh_IncrementalMesh mesher(all, unchecked);
      meshed = true;
      for (size_t i = 0; i < faces_.size() && meshed; ++i) {
        meshed = !errors_[i].empty() || CentresWithin(built_[i], linear);
      }
    } catch (const Standard_Failure&) {
      meshed = false;
    } catch (const std::exception& e) {
      for (size_t i = 0; i < faces_.size(); ++i) Refuse(i, e.what());
      return;
    }
    if (!meshed) {
      BRepTools::Clean(all);
      meshFlatFaces();
    }
  }
  try {
    if (!meshed) {
      BRepMesh_IncrementalMesh mesher(all, parameters);
    }
  } catch (const std::exception& e) {
    // Memory ran out (or the like): no face keeps a mesh.
    for (size_t i = 0; i < faces_.size(); ++i) Refuse(i, e.what());
  } catch (const Standard_Failure&) {
    // Mesh face by face, so that only the faces that fail are lost.
    for (size_t i = 0; i < faces_.size(); ++i) {
      if (errors_[i].empty()) meshAlone(i, parameters);
    }
  }

  size_t limit = std::min(options_.maxTriangles, kTriangleCeiling);
  size_t total = 0;
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (!errors_[i].empty()) continue;
    size_t count = 0;
    for (TopExp_Explorer it(built_[i], TopAbs_FACE); it.More(); it.Next()) {
      TopLoc_Location location;
      const Handle(Poly_Triangulation)& triangles = BRep_Tool::Triangulation(TopoDS::Face(it.Current()), location);
      if (!triangles.IsNull()) count += static_cast<size_t>(triangles->NbTriangles());
    }
    if (count == 0) Refuse(i, "the mesher made no triangles");
    total += count;
  }
  if (total > limit) {
    for (size_t i = 0; i < faces_.size(); ++i) {
      Refuse(i, "the body's mesh would have " + std::to_string(total) + " triangles, more than " +
                    std::to_string(limit));
    }
    return;
  }
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (!errors_[i].empty()) continue;
    try {
      Collect(i, built_[i]);
      ++mesh_.facesMeshed;
    } catch (const Standard_Failure& failure) {
      Refuse(i, FailureText(failure));
    } catch (const std::exception& e) {
      Refuse(i, e.what());
    }
  }
}

void BodyTessellator::Collect(size_t index, const TopoDS_Shape& shape) {
  // Gather into local arrays first: a failure halfway leaves the body's mesh untouched.
  std::vector<double> points, normals;
  std::vector<uint32_t> triangles;
  const size_t base = mesh_.points.size() / 3;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    const TopoDS_Face& face = TopoDS::Face(it.Current());
    TopLoc_Location location;
    const Handle(Poly_Triangulation)& mesh = BRep_Tool::Triangulation(face, location);
    if (mesh.IsNull()) continue;
    // Triangles run counter-clockwise about the surface normal of the face's own surface;
    // a reversed face, a face whose surface normal points into the material, or a face whose
    // first loop the healing turned, turns them.
    const bool reversed =
        ((face.Orientation() == TopAbs_REVERSED) != (faces_[index].orientation == 0)) != loopTurned_[index];
    const gp_Trsf& trsf = location.Transformation();
    const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
    const size_t first = base + points.size() / 3;
    const int nodes = mesh->NbNodes();
    std::vector<gp_Vec> fallback(static_cast<size_t>(nodes));
    std::vector<bool> known(static_cast<size_t>(nodes), false);
    for (int n = 1; n <= nodes; ++n) {
      const gp_Pnt p = mesh->Node(n).Transformed(trsf);
      points.insert(points.end(), {p.X(), p.Y(), p.Z()});
      gp_Dir normal;
      if (mesh->HasUVNodes()) {
        const gp_Pnt2d uv = mesh->UVNode(n);
        GeomLProp_SLProps props(surface, uv.X(), uv.Y(), 1, Precision::Confusion());
        if (props.IsNormalDefined()) {
          normal = props.Normal();
          known[static_cast<size_t>(n - 1)] = true;
        }
      }
      if (reversed) normal.Reverse();
      normals.insert(normals.end(), {normal.X(), normal.Y(), normal.Z()});
    }
    for (int t = 1; t <= mesh->NbTriangles(); ++t) {
      int a, b, c;
      mesh->Triangle(t).Get(a, b, c);
      if (reversed) std::swap(b, c);
      if (a < 1 || b < 1 || c < 1 || a > nodes || b > nodes || c > nodes) continue;
      triangles.insert(triangles.end(), {static_cast<uint32_t>(first + static_cast<size_t>(a - 1)),
                                         static_cast<uint32_t>(first + static_cast<size_t>(b - 1)),
                                         static_cast<uint32_t>(first + static_cast<size_t>(c - 1))});
      // Where the surface has no normal (a pole, an apex), the triangles' normals stand in.
      const gp_Pnt pa = mesh->Node(a), pb = mesh->Node(b), pc = mesh->Node(c);
      const gp_Vec n = gp_Vec(pa, pb).Crossed(gp_Vec(pa, pc)).Transformed(trsf);
      for (int k : {a, b, c}) fallback[static_cast<size_t>(k - 1)] += n;
    }
    for (int n = 0; n < nodes; ++n) {
      if (known[static_cast<size_t>(n)]) continue;
      const gp_Vec& v = fallback[static_cast<size_t>(n)];
      const double length = v.Magnitude();
      double* out = &normals[(first - base + static_cast<size_t>(n)) * 3];
      if (length > 0) {
        out[0] = v.X() / length;
        out[1] = v.Y() / length;
        out[2] = v.Z() / length;
      }
    }
  }
  mesh_.points.insert(mesh_.points.end(), points.begin(), points.end());
  mesh_.normals.insert(mesh_.normals.end(), normals.begin(), normals.end());
  mesh_.triangles.insert(mesh_.triangles.end(), triangles.begin(), triangles.end());
  mesh_.faceTriangles[index] = static_cast<uint32_t>(triangles.size() / 3);
}

// The whole body lost: every face reported with the one reason.
void ReportAll(const Body& body, const std::string& reason, BodyMesh* mesh) {
  *mesh = BodyMesh{};
  try {
    for (const Connex* connex : body.connexes) {
      if (connex == nullptr) continue;
      for (const Shell* shell : connex->shells) {
        if (shell == nullptr) continue;
        for (const Shell::Use& use : shell->faces) {
          const uint32_t type = use.face != nullptr && use.face->surface != nullptr ? use.face->surface->type : 0;
          mesh->failures.push_back(FaceFailure{mesh->faces++, type, reason});
        }
      }
    }
  } catch (const std::bad_alloc&) {
    mesh->failures.clear();
  }
}

}  // namespace

BodyMesh TessellateBody(const Context& context, const Body& body, const MeshOptions& options) {
  BodyMesh mesh;
  try {
    BodyTessellator(context, body, options, &mesh).Run();
  } catch (const Standard_Failure& failure) {
    ReportAll(body, FailureText(failure), &mesh);
  } catch (const std::bad_alloc&) {
    ReportAll(body, "out of memory", &mesh);
  } catch (const std::exception& e) {
    ReportAll(body, e.what(), &mesh);
  } catch (...) {
    ReportAll(body, "tessellation failed", &mesh);
  }
  return mesh;
}

}  // namespace brep
}  // namespace prc
