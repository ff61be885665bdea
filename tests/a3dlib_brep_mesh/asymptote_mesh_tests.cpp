// Asymptote's exact bodies (tests/data/brep, made from the .asy sources there) read from their
// files and meshed by the library's tessellator, measured against the shapes the sources draw:
// volume and area within 0.5 %, every mesh point on the surface, every triangle within the
// deflection (at its corners; twice it at its centre, where the mesher does not hold it),
// normals outward, and closed shapes closed. Asymptote writes every surface as a body of its
// own and puts the placement of spheres, cylinders and disks into the items' coordinate
// systems, which the library does not apply: the bodies are measured in their own space (the
// NURBS patches carry their placement in their control points).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "prc_reader.h"
#include "shape_measures.h"

namespace brep_test {
namespace {

// The bodies of a file, in file order, each with its context.
struct FileBodies {
  std::unique_ptr<prc::ModelFile> model;
  std::vector<std::pair<const Context*, const Body*>> bodies;
};

FileBodies Load(const std::string& name) {
  FileBodies f;
  f.model = prc::ReadModelFileFromPath(std::string(TESSIVA_TEST_DATA) + "/brep/" + name);
  for (const auto& fs : f.model->fileStructures) {
    EXPECT_EQ(fs->geometry.stopReason, "") << name;
    for (const auto& context : fs->geometry.contexts) {
      for (const Body& body : context->bodies) f.bodies.push_back({context.get(), &body});
    }
  }
  return f;
}

// Meshes of several bodies as one.
BodyMesh Union(const FileBodies& f, const std::vector<size_t>& bodies, const MeshOptions& options) {
  BodyMesh all;
  for (size_t b : bodies) {
    const BodyMesh m = TessellateBody(*f.bodies.at(b).first, *f.bodies.at(b).second, options);
    for (const FaceFailure& failure : m.failures) ADD_FAILURE() << "body " << b << " face " << failure.face << ": " << failure.reason;
    const uint32_t base = static_cast<uint32_t>(all.points.size() / 3);
    all.points.insert(all.points.end(), m.points.begin(), m.points.end());
    all.normals.insert(all.normals.end(), m.normals.begin(), m.normals.end());
    for (uint32_t t : m.triangles) all.triangles.push_back(base + t);
    all.faces += m.faces;
    all.facesMeshed += m.facesMeshed;
    all.linearDeflection = std::max(all.linearDeflection, m.linearDeflection);
  }
  return all;
}

struct Case {
  const char* file;
  std::vector<size_t> bodies;  // the bodies that make the shape
  Shape shape;
  bool closed;  // one closed mesh expected
  // Points where the patches degenerate (a NURBS sphere's poles): the surface has no normal
  // there, and the mesh's points there take the one the mesher gives.
  std::vector<V3> poles = {};
};

// The shape with its outward direction turned in.
Shape Inward(Shape s) {
  const auto outward = s.outward;
  s.outward = [outward](const V3& p) { return Scaled(outward(p), -1); };
  s.volume = -s.volume;
  return s;
}

// The unit cylinder's side: radius 1 about the z axis, 0 <= z <= 1.
Shape UnitCylinderSide() {
  Shape s;
  s.area = 2 * kPi;
  s.distance = [](const V3& p) { return std::fabs(std::hypot(p[0], p[1]) - 1) + std::max({0.0, -p[2], p[2] - 1}); };
  s.outward = [](const V3& p) { return Unit({p[0], p[1], 0}); };
  return s;
}

// The unit disk about the origin in the plane z = 0. As a ruled surface from the unit circle
// (running counter-clockwise about +z) in to its centre, its normal, across × along, is −z;
// Asymptote states no orientation, so the mesh faces that way.
Shape UnitDisk() {
  Shape s;
  s.area = kPi;
  s.distance = [](const V3& p) { return std::fabs(p[2]) + std::max(0.0, std::hypot(p[0], p[1]) - 1); };
  s.outward = [](const V3&) { return V3{0, 0, -1}; };
  return s;
}

// Mesh points whose normal is off the shape's outward direction (by more than Measure allows),
// other than at the poles.
size_t NormalsOffAwayFromPoles(const BodyMesh& m, const Case& c) {
  size_t off = 0;
  for (uint32_t i = 0; i < m.points.size() / 3; ++i) {
    const V3 p = Point(m, i);
    if (Dot(Normal(m, i), c.shape.outward(p)) > 0.2) continue;
    bool pole = false;
    for (const V3& q : c.poles) pole = pole || Norm(Sub(p, q)) < 1e-6;
    if (!pole) ++off;
  }
  return off;
}

TEST(BrepAsymptoteMesh, ShapesAreMeasuredAsDrawn) {
  if (!CanTessellate()) GTEST_SKIP() << "built without the tessellator";
  Shape hemisphere = Sphere({0, 0, 0}, 1);
  hemisphere.area = 2 * kPi;
  const Case cases[] = {
      // A sphere surface over its whole domain: one face, one body.
      {"asy-sphere.prc", {0}, Sphere({0, 0, 0}, 1), true},
      // The upper half of one: open, its area half the sphere's.
      {"asy-sphere.prc", {1}, hemisphere, false},
      // Four rational patches with unclamped knots, placed by their control points, one body
      // each: their meshes meet along the patches' borders point for point. Asymptote states
      // each patch's normal as out of the material, and the patches' own normals point in: the
      // mesh follows the file, all its triangles facing in.
      {"asy-nurbs-sphere.prc", {0, 1, 2, 3}, Inward(Sphere({1, 2, 3}, 2)), true, {{1, 2, 1}, {1, 2, 5}}},
      // The closed cylinder's side and its two disks, each a body of its own in its own (unit)
      // space, so each an open surface: the disks are ruled surfaces between circles of
      // radius 1 and 0, both the unit disk there.
      {"asy-closed-cylinder.prc", {0}, UnitCylinderSide(), false},
      {"asy-closed-cylinder.prc", {1}, UnitDisk(), false},
      {"asy-closed-cylinder.prc", {2}, UnitDisk(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const FileBodies f = Load(c.file);
    const double size = 1;  // the shapes' scale
    for (const double deflection : {0.0, 1e-3}) {
      MeshOptions options;
      options.linearDeflection = deflection;
      const BodyMesh m = Union(f, c.bodies, options);
      ASSERT_FALSE(m.triangles.empty());
      const Measures r = Measure(m, c.shape, 1e-6 * size);
      std::printf("[ measured ] %s bodies %zu: %zu triangles, deflection %g: area %.6g (shape %.6g), volume %.6g "
                  "(shape %.6g), open edges %zu, worst point %.3g, worst centre %.3g, inward normals %zu\n",
                  c.file, c.bodies.size(), m.triangles.size() / 3, m.linearDeflection, r.area, c.shape.area, r.volume,
                  c.shape.volume, r.openEdges, r.worstNode, r.worstCentre, r.inwardNormals);
      EXPECT_NEAR(r.area, c.shape.area, 5e-3 * c.shape.area);
      if (c.closed) {
        EXPECT_NEAR(r.volume, c.shape.volume, 5e-3 * std::fabs(c.shape.volume));
        EXPECT_EQ(r.openEdges, 0u);
      }
      EXPECT_LT(r.worstNode, 1e-6 * size);
      EXPECT_LE(r.worstCentre, 2 * m.linearDeflection);
      EXPECT_EQ(NormalsOffAwayFromPoles(m, c), 0u);
      if (c.poles.empty()) {
        EXPECT_EQ(r.inwardNormals, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace brep_test
