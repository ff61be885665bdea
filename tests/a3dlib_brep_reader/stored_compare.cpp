/*
 * Compares, for each item that carries both the writer's stored tessellation and the mesh made
 * from its exact body, the two meshes against each other and against the body's surfaces. Compare
 * resolves each item's context and body and hands them to CompareItem. When the face counts line
 * up, CompareItem cuts both meshes into per-face soups, takes each mesh's largest sag on analytic
 * surfaces as its measured deflection, and derives a tolerance and a bound from these. It then
 * samples each mesh and measures distances to the other in both directions, per face and pooled;
 * otherwise it compares the whole meshes. Describe turns the resulting figures into text.
 */
#include "stored_compare.h"

#include <algorithm>
#include <cstdio>

#include "brep_model.h"
#include "mesh_measures.h"
#include "record_geometry.h"

namespace storedcompare {

namespace {

namespace brep = prc::brep;
using meshmeasure::Point;
using meshmeasure::Soup;

// The triangles [first, first + count) of a tessellation in the callers' layout (a normal entry
// and a point entry per corner).
Soup Triangles(const prc::Tessellation& tess, size_t first, size_t count) {
  Soup soup;
  // Every coordinate triple becomes a point, whatever the triangle range, so the indices below
  // address the whole coordinate array.
  for (size_t i = 0; i + 2 < tess.coords.size(); i += 3) soup.points.push_back({tess.coords[i], tess.coords[i + 1], tess.coords[i + 2]});
  // Six entries per triangle; the loop also stops where the array runs short, so a count past the
  // end yields fewer triangles rather than a read out of range.
  for (size_t t = first; t < first + count && 6 * t + 5 < tess.triangulated.size(); ++t) {
    const uint32_t* c = &tess.triangulated[6 * t];
    // The odd entries are point offsets into coords; dividing by 3 gives the point index. For
    // example, entries 0, 9, 3 at c[1], c[3], c[5] make the triangle of points 0, 3 and 1.
    soup.triangles.push_back({c[1] / 3, c[3] / 3, c[5] / 3});
  }
  return soup;
}

Point Mid(const Point& a, const Point& b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}; }

// Points on the triangles: corners, edge middles, centres.
std::vector<Point> Samples(const Soup& s) {
  std::vector<Point> out;
  // Seven samples per triangle: three corners, three edge middles and the centre.
  out.reserve(7 * s.triangles.size());
  for (const auto& t : s.triangles) {
    const Point& a = s.points[t[0]];
    const Point& b = s.points[t[1]];
    const Point& c = s.points[t[2]];
    out.insert(out.end(), {a, b, c, Mid(a, b), Mid(b, c), Mid(c, a),
                           {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3}});
  }
  return out;
}

// The share of `ours`'s area whose triangles face against the nearest triangle of `theirs`
// (by centres; the faces are small enough to search whole).
double AreaFacingAgainst(const Soup& ours, const Soup& theirs) {
  using meshmeasure::Cross;
  using meshmeasure::Dot;
  using meshmeasure::Sub;
  auto centreAndNormal = [](const Soup& s, const std::array<uint32_t, 3>& t, Point* centre) {
    const Point &a = s.points[t[0]], &b = s.points[t[1]], &c = s.points[t[2]];
    *centre = {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
    // The cross product is left unnormalised: its length is twice the triangle's area, which
    // weights the share below and cancels in its ratio.
    return Cross(Sub(b, a), Sub(c, a));
  };
  std::vector<Point> centres, normals;
  for (const auto& t : theirs.triangles) {
    Point c;
    normals.push_back(centreAndNormal(theirs, t, &c));
    centres.push_back(c);
  }
  double area = 0, against = 0;
  for (const auto& t : ours.triangles) {
    Point c;
    const Point n = centreAndNormal(ours, t, &c);
    size_t nearest = 0;
    // -1 marks that no candidate has been seen yet, so the first centre always becomes the
    // nearest. The search is linear over all of theirs for each of ours.
    double best = -1;
    for (size_t j = 0; j < centres.size(); ++j) {
      const Point d = Sub(centres[j], c);
      if (best < 0 || Dot(d, d) < best) {
        best = Dot(d, d);
        nearest = j;
      }
    }
    const double a = meshmeasure::Norm(n);
    area += a;
    // With no triangles in theirs, nothing counts as against. An empty or degenerate ours gives
    // area 0 and a share of 0.
    if (!centres.empty() && Dot(n, normals[nearest]) < 0) against += a;
  }
  return area > 0 ? against / area : 0;
}

Quantiles Of(std::vector<double> d) {
  Quantiles q;
  q.samples = d.size();
  if (d.empty()) return q;
  std::sort(d.begin(), d.end());
  // Takes the element at floor(f × n), clamped to the last. With 150 samples, 0.99 × 150 = 148.5
  // picks d[148]; with 10 samples, 9.9 picks d[9], the maximum.
  auto at = [&](double f) { return d[std::min(d.size() - 1, static_cast<size_t>(f * static_cast<double>(d.size())))]; };
  q.q95 = at(0.95);
  q.q99 = at(0.99);
  q.max = d.back();
  return q;
}

// Distances from the samples to a mesh (appended to `out`).
void Measure(const std::vector<Point>& samples, const Soup& to, double reach, std::vector<double>& out) {
  // An empty target gives every sample the reach, so it counts as far off as is searched, never as
  // near.
  if (to.triangles.empty()) {
    out.insert(out.end(), samples.size(), reach);
    return;
  }
  const meshmeasure::Distances distances(to, reach);
  for (const Point& p : samples) out.push_back(distances.To(p));
}

// The largest distance from the middles of the triangles' edges and from their centres to an
// analytic surface (the mesh in the item's unit, the surface in the context's); -1 for planes
// and for surfaces that are not analytic.
double Sag(const Soup& s, const brep::Surface& surface, double scale) {
  // A negative distance at the origin marks a surface with no analytic distance. Planes also
  // return -1, so the callers' maxima skip them.
  if (recordgeom::SurfaceDistance(surface, {0, 0, 0}) < 0 || surface.type == brep::kSurfacePlane) return -1;
  double sag = 0;
  auto at = [&](const Point& p) {
    // Points are brought into the context's unit and the distance is scaled back. With scale 10, a
    // point at (20,0,0) is measured at (2,0,0), and a distance of 0.1 reports 1.
    sag = std::max(sag, scale * recordgeom::SurfaceDistance(surface, {p[0] / scale, p[1] / scale, p[2] / scale}));
  };
  for (const auto& t : s.triangles) {
    const Point& a = s.points[t[0]];
    const Point& b = s.points[t[1]];
    const Point& c = s.points[t[2]];
    at(Mid(a, b));
    at(Mid(b, c));
    at(Mid(c, a));
    at({(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3});
  }
  return sag;
}

// Planes, cylinders, cones, spheres and extrusions get the tighter per-face bound (the tolerance)
// below; every other type is held to the sum of the deflections.
bool DoublyCurved(uint32_t type) {
  return type != brep::kSurfacePlane && type != brep::kSurfaceCylinder && type != brep::kSurfaceCone &&
         type != brep::kSurfaceSphere &&
         type != brep::kSurfaceExtrusion;
}

// Only the 99th percentile decides; single far samples do not take a face out of the count.
bool Within(const Quantiles& q, double bound) { return q.q99 <= bound; }

ItemFigures CompareItem(const prc::PartDefinition& part, const prc::RepresentationItem& item, const brep::Context& context,
                        const brep::Body& body) {
  const prc::Tessellation& theirs = *item.tess;
  const prc::Tessellation& ours = *item.bodyTess;
  ItemFigures f;
  f.part = part.index;
  f.item = item.indexInPart;
  f.ours = ours.triangulated.size() / 6;
  f.theirs = theirs.triangulated.size() / 6;
  f.ourDeflection = ours.bodyDeflection;
  // Surfaces are gathered in connex, shell and face-use order, the order in which both meshes list
  // their faces' triangle counts.
  std::vector<const brep::Surface*> surfaces;
  for (const brep::Connex* c : body.connexes) {
    for (const brep::Shell* s : c->shells) {
      for (const brep::Shell::Use& u : s->faces) surfaces.push_back(u.face->surface);
    }
  }
  f.bodyFaces = static_cast<uint32_t>(surfaces.size());
  f.storedFaces = static_cast<uint32_t>(theirs.faceTriangles.size());
  f.facesMatch = f.bodyFaces == f.storedFaces && ours.faceTriangles.size() == f.bodyFaces;
  // A face of ours with zero triangles counts as left out, whether or not the faces match.
  for (uint32_t n : ours.faceTriangles) f.leftOut += n == 0 ? 1 : 0;

  // Per face: each mesh's sag on the exact surfaces measures its deflection.
  std::vector<Soup> ourFaces, theirFaces;
  if (f.facesMatch) {
    // Running offsets: each face's triangles follow the previous face's in the triangulated array.
    size_t oursAt = 0, theirsAt = 0;
    for (uint32_t i = 0; i < f.bodyFaces; ++i) {
      ourFaces.push_back(Triangles(ours, oursAt, ours.faceTriangles[i]));
      theirFaces.push_back(Triangles(theirs, theirsAt, theirs.faceTriangles[i]));
      oursAt += ours.faceTriangles[i];
      theirsAt += theirs.faceTriangles[i];
      // A face without a surface still gets its soups, so indices stay aligned with the surfaces,
      // but it adds nothing to the deflections.
      if (surfaces[i] == nullptr) continue;
      f.writerDeflection = std::max(f.writerDeflection, Sag(theirFaces.back(), *surfaces[i], context.scale));
      f.ourMeasured = std::max(f.ourMeasured, Sag(ourFaces.back(), *surfaces[i], context.scale));
    }
  }
  // For example, ours 0.01 as asked, 0.012 as measured and the writer's 0.02 give a tolerance of
  // 0.02 and a bound of 0.012 + 0.02 = 0.032.
  f.tolerance = std::max({f.ourDeflection, f.ourMeasured, f.writerDeflection});
  f.bound = std::max(f.ourDeflection, f.ourMeasured) + f.writerDeflection;
  // Distances are searched this far (beyond it a sample counts as this far): well past the
  // bound, in cells wide enough that a large planar triangle spans few of them.
  const double reach = 20 * f.tolerance;

  // Unmatched faces leave ourFaces empty and the per-face list unfilled; only the pooled figures
  // are set.
  if (!f.facesMatch) {
    // Whole meshes.
    std::vector<double> there, back;
    Measure(Samples(Triangles(ours, 0, f.ours)), Triangles(theirs, 0, f.theirs), reach, there);
    Measure(Samples(Triangles(theirs, 0, f.theirs)), Triangles(ours, 0, f.ours), reach, back);
    f.oursOnTheirs = Of(std::move(there));
    f.theirsOnOurs = Of(std::move(back));
    return f;
  }
  // Face by face; the whole meshes' figures pool the faces' samples, each measured to the
  // other mesh's same face (no nearer than to the whole mesh). The writer's faces that ours
  // left out are not held against it.
  std::vector<double> allThere, allBack;
  for (uint32_t i = 0; i < f.bodyFaces; ++i) {
    // A face missing on either side is skipped, so faces.size() plus the left-out count can fall
    // short of bodyFaces only where the writer stored no triangles.
    if (ourFaces[i].triangles.empty() || theirFaces[i].triangles.empty()) continue;
    FaceFigures face;
    face.face = i;
    face.surfaceType = surfaces[i] != nullptr ? surfaces[i]->type : 0;
    face.ours = ourFaces[i].triangles.size();
    face.theirs = theirFaces[i].triangles.size();
    std::vector<double> there, back;
    Measure(Samples(ourFaces[i]), theirFaces[i], reach, there);
    Measure(Samples(theirFaces[i]), ourFaces[i], reach, back);
    allThere.insert(allThere.end(), there.begin(), there.end());
    allBack.insert(allBack.end(), back.begin(), back.end());
    face.oursOnTheirs = Of(std::move(there));
    face.theirsOnOurs = Of(std::move(back));
    face.writerSag = surfaces[i] != nullptr ? Sag(theirFaces[i], *surfaces[i], context.scale) : -1;
    face.ourSag = surfaces[i] != nullptr ? Sag(ourFaces[i], *surfaces[i], context.scale) : -1;
    face.facingAgainst = AreaFacingAgainst(ourFaces[i], theirFaces[i]);
    // A face counts as wound against the writer's when more than half its area does.
    if (face.facingAgainst > 0.5) ++f.facesAgainst;
    face.bound = DoublyCurved(face.surfaceType) ? f.bound : f.tolerance;
    if (Within(face.oursOnTheirs, face.bound) && Within(face.theirsOnOurs, face.bound)) ++f.facesWithin;
    f.faces.push_back(face);
  }
  f.oursOnTheirs = Of(std::move(allThere));
  f.theirsOnOurs = Of(std::move(allBack));
  return f;
}

}  // namespace

// Both context and body are 1-based indices with 0 for none; items whose indices are zero or out
// of range are skipped, so the result can be shorter than the number of items with both meshes.
std::vector<ItemFigures> Compare(const prc::ModelFile& model) {
  std::vector<ItemFigures> out;
  for (const auto& fs : model.fileStructures) {
    for (const auto& part : fs->parts) {
      for (const prc::RepresentationItem* item : part->flatItems) {
        if (item->tess == nullptr || item->bodyTess == nullptr) continue;
        const brep::GeometrySection& g = fs->geometry;
        if (item->brepContext == 0 || item->brepContext > g.contexts.size()) continue;
        const brep::Context& context = *g.contexts[item->brepContext - 1];
        if (item->brepBody == 0 || item->brepBody > context.bodies.size()) continue;
        out.push_back(CompareItem(*part, *item, context, context.bodies[item->brepBody - 1]));
      }
    }
  }
  return out;
}

std::string Describe(const ItemFigures& f, bool faces) {
  // A line longer than the 512-byte buffer is cut short by snprintf rather than overrunning it.
  char line[512];
  std::snprintf(line, sizeof line,
                "part %u item %u: %u faces (%u stored%s), %zu left out; triangles ours %zu, theirs %zu; deflection ours "
                "%.3g (measured %.3g), writer's %.3g (measured); ours on theirs 95/99/max %.3g/%.3g/%.3g, theirs on ours %.3g/%.3g/%.3g; "
                "faces within %zu of %zu, wound against the writer's %zu\n",
                f.part, f.item, f.bodyFaces, f.storedFaces, f.facesMatch ? ", matched" : ", not matched", f.leftOut,
                f.ours, f.theirs, f.ourDeflection, f.ourMeasured, f.writerDeflection, f.oursOnTheirs.q95, f.oursOnTheirs.q99,
                f.oursOnTheirs.max, f.theirsOnOurs.q95, f.theirsOnOurs.q99, f.theirsOnOurs.max, f.facesWithin,
                f.faces.size(), f.facesAgainst);
  std::string text = line;
  // Only the item's summary line unless the per-face lines are asked for.
  if (!faces) return text;
  for (const FaceFigures& face : f.faces) {
    std::snprintf(line, sizeof line,
                  "  face %u (%s): triangles %zu/%zu; ours on theirs 99/max %.3g/%.3g, theirs on ours %.3g/%.3g; "
                  "sag on the exact surface: writer's %.3g, ours %.3g; bound %.3g; area wound against %.2f\n",
                  face.face, prc::brep::TypeName(face.surfaceType).c_str(), face.ours, face.theirs,
                  face.oursOnTheirs.q99, face.oursOnTheirs.max, face.theirsOnOurs.q99, face.theirsOnOurs.max,
                  face.writerSag, face.ourSag, face.bound, face.facingAgainst);
    text += line;
  }
  return text;
}

}  // namespace storedcompare
