// Whole files with exact bodies: Asymptote's (made once, kept in tests/data/brep), the
// real-world samples beside the project (skipped when absent), and files whose geometry section
// cannot be read, which must still load.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "bit_reader.h"
#include "brep_eval.h"
#include "mesh_measures.h"
#include "prc_reader.h"
#include "support/prc_writer.h"

namespace {

namespace fs = std::filesystem;
namespace brep = prc::brep;

const fs::path kBrepData = fs::path(TESSIVA_TEST_DATA) / "brep";
const fs::path kSampleFolder = TESSIVA_BREP_SAMPLES;

std::unique_ptr<prc::ModelFile> Load(const fs::path& path,
                                     prc::Undecodable undecodable = prc::Undecodable::kKeepWithoutTriangles,
                                     prc::BodyMeshes bodyMeshes = prc::BodyMeshes::kWhereNoTessellation) {
  return prc::ReadModelFileFromPath(path.string(), prc::ReadLimits(), undecodable, bodyMeshes);
}

// The samples' records alone: meshing their bodies takes long under the sanitizers. A build
// without the tessellator loads them whole, for the warning it gives.
std::unique_ptr<prc::ModelFile> LoadRecords(const fs::path& path) {
  return Load(path, prc::Undecodable::kKeepWithoutTriangles,
              brep::CanTessellate() ? prc::BodyMeshes::kNone : prc::BodyMeshes::kWhereNoTessellation);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Faces of the section's bodies by their surface's type name; faces whose surface is a
// reference to one stored earlier count as "reused".
std::map<std::string, int> FaceSurfaces(const brep::GeometrySection& g, int* faces = nullptr) {
  std::map<std::string, int> out;
  int n = 0;
  for (const auto& context : g.contexts) {
    for (const brep::Body& body : context->bodies) {
      for (const brep::Connex* connex : body.connexes) {
        for (const brep::Shell* shell : connex->shells) {
          for (const brep::Shell::Use& use : shell->faces) {
            ++n;
            ++out[use.face->surfaceShared ? "reused" : brep::TypeName(use.face->surface->type)];
          }
        }
      }
    }
  }
  if (faces != nullptr) *faces = n;
  return out;
}

const brep::Surface& OnlySurface(const brep::Context& c, size_t body) {
  return *c.bodies.at(body).connexes.at(0)->shells.at(0)->faces.at(0).face->surface;
}

std::vector<const prc::RepresentationItem*> Items(const prc::ModelFile& model) {
  std::vector<const prc::RepresentationItem*> out;
  for (const auto& fs : model.fileStructures) {
    for (const auto& part : fs->parts) out.insert(out.end(), part->flatItems.begin(), part->flatItems.end());
  }
  return out;
}

// The warning a build without tessellator gives for n items, or none with the tessellator.
void ExpectUntessellatedWarning(const prc::ModelFile& model, size_t items) {
  if (brep::CanTessellate()) return;
  ASSERT_EQ(model.warnings.size(), 1u);
  EXPECT_EQ(model.warnings[0], "file structure 0: " + std::to_string(items) + (items == 1 ? " item keeps" : " items keep") +
                                   " no tessellation: this build has no exact-geometry tessellator");
}

// The points of a NURBS surface over its knot ranges, n × n of them.
template <class F>
void ForSurfacePoints(const brep::Surface& s, int n, F&& f) {
  const double u0 = s.knotsU[s.degreeU], u1 = s.knotsU[s.knotsU.size() - 1 - s.degreeU];
  const double v0 = s.knotsV[s.degreeV], v1 = s.knotsV[s.knotsV.size() - 1 - s.degreeV];
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) f(breptest::EvaluateNurbsSurface(s, u0 + (u1 - u0) * i / n, v0 + (v1 - v0) * j / n));
  }
}

// ---- Asymptote -------------------------------------------------------------------------------

TEST(BrepAsymptote, ExactSpheresAreSphereSurfacesOverTheirWholeDomain) {
  const auto model = Load(kBrepData / "asy-sphere.prc");
  const brep::GeometrySection& g = model->fileStructures[0]->geometry;
  ASSERT_EQ(g.stopReason, "");
  ASSERT_EQ(g.contexts.size(), 1u);
  const brep::Context& c = *g.contexts[0];
  ASSERT_EQ(c.bodies.size(), 2u);
  for (size_t b = 0; b < 2; ++b) {
    const brep::Surface& s = OnlySurface(c, b);
    EXPECT_EQ(s.type, brep::kSurfaceSphere);
    EXPECT_EQ(s.radius, 1.0);
    EXPECT_NEAR(s.uMax, 2 * M_PI, 1e-12);
    EXPECT_NEAR(s.vMax, M_PI / 2, 1e-12);
    EXPECT_TRUE(c.bodies[b].connexes[0]->shells[0]->faces[0].face->loops.empty()) << "untrimmed";
    EXPECT_EQ(c.bodies[b].connexes[0]->shells[0]->faces[0].orientation, 2) << "Asymptote states none";
  }
  EXPECT_NEAR(OnlySurface(c, 0).vMin, -M_PI / 2, 1e-12) << "the whole sphere";
  EXPECT_EQ(OnlySurface(c, 1).vMin, 0.0) << "the upper half";
  const auto items = Items(*model);
  ASSERT_EQ(items.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(items[i]->type, prc::kTypeRiBrepModel);
    EXPECT_EQ(items[i]->brepContext, 1u);
    EXPECT_EQ(items[i]->brepBody, i + 1);
    EXPECT_NE(items[i]->localSystem, 0u) << "the placement is the item's coordinate system";
  }
  ExpectUntessellatedWarning(*model, 2);
}

TEST(BrepAsymptote, NurbsSpheresLieOnTheSphereWhenPointsAreDividedByTheirWeights) {
  const auto model = Load(kBrepData / "asy-nurbs-sphere.prc");
  const brep::GeometrySection& g = model->fileStructures[0]->geometry;
  ASSERT_EQ(g.stopReason, "");
  const brep::Context& c = *g.contexts.at(0);
  ASSERT_EQ(c.bodies.size(), 4u);
  for (size_t b = 0; b < 4; ++b) {
    const brep::Surface& s = OnlySurface(c, b);
    ASSERT_EQ(s.type, brep::kSurfaceNurbs);
    EXPECT_TRUE(s.rational);
    EXPECT_EQ(s.degreeU, 2u);
    EXPECT_EQ(s.degreeV, 3u);
    double worst = 0;
    ForSurfacePoints(s, 12, [&](const breptest::Point& p) {
      worst = std::max(worst, std::fabs(std::hypot(p[0] - 1, p[1] - 2, p[2] - 3) - 2));
    });
    EXPECT_LT(worst, 1e-12) << "patch " << b << ": radius 2 about (1, 2, 3)";
  }
  ExpectUntessellatedWarning(*model, 4);
}

TEST(BrepAsymptote, AClosedCylinderIsACylinderAndTwoRuledDisks) {
  const auto model = Load(kBrepData / "asy-closed-cylinder.prc");
  const brep::GeometrySection& g = model->fileStructures[0]->geometry;
  ASSERT_EQ(g.stopReason, "");
  const brep::Context& c = *g.contexts.at(0);
  ASSERT_EQ(c.bodies.size(), 3u);
  const brep::Surface& side = OnlySurface(c, 0);
  EXPECT_EQ(side.type, brep::kSurfaceCylinder);
  EXPECT_EQ(side.radius, 1.0);
  EXPECT_EQ(side.vMin, 0.0);
  EXPECT_EQ(side.vMax, 1.0);
  for (size_t b = 1; b < 3; ++b) {
    const brep::Surface& disk = OnlySurface(c, b);
    ASSERT_EQ(disk.type, brep::kSurfaceRuled);
    ASSERT_NE(disk.ruledFirst, nullptr);
    ASSERT_NE(disk.ruledSecond, nullptr);
    EXPECT_EQ(disk.ruledFirst->type, brep::kCurveCircle);
    EXPECT_EQ(disk.ruledFirst->radius, 1.0);
    EXPECT_EQ(disk.ruledSecond->radius, 0.0);
    EXPECT_EQ(disk.vCoeffA, -1.0);
    EXPECT_NEAR(disk.vCoeffB, 2 * M_PI, 1e-12);
  }
  // Each body is placed by its item's coordinate system; the two disks by different ones.
  const auto items = Items(*model);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_NE(items[0]->localSystem, 0u);
  EXPECT_NE(items[2]->localSystem, items[1]->localSystem);
  ExpectUntessellatedWarning(*model, 3);
}

TEST(BrepAsymptote, ConeAndPatchAreNurbsSurfacesAsDrawn) {
  const auto cone = Load(kBrepData / "asy-cone.prc");
  const brep::Context& c = *cone->fileStructures[0]->geometry.contexts.at(0);
  ASSERT_EQ(c.bodies.size(), 4u);
  for (size_t b = 0; b < 4; ++b) {
    const brep::Surface& s = OnlySurface(c, b);
    ASSERT_EQ(s.type, brep::kSurfaceNurbs);
    EXPECT_FALSE(s.rational);
    double worst = 0;
    ForSurfacePoints(s, 12, [&](const breptest::Point& p) {
      worst = std::max(worst, std::fabs(std::hypot(p[0], p[1]) - (1 - p[2])));
    });
    EXPECT_LT(worst, 1e-3) << "patch " << b << " near the cone of apex (0, 0, 1) over the unit circle";
  }

  const auto patch = Load(kBrepData / "asy-patch.prc");
  const brep::Surface& s = OnlySurface(*patch->fileStructures[0]->geometry.contexts.at(0), 0);
  ASSERT_EQ(s.type, brep::kSurfaceNurbs);
  ASSERT_EQ(s.countU, 4u);
  ASSERT_EQ(s.countV, 4u);
  // The control points of asy-patch.asy, row by row: point (i, j) at i · 4 + j.
  const double z[4][4] = {{0, 1, 0, 1}, {1, 2, 1, 0}, {0, 1, 0, 1}, {1, 0, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double* p = &s.controlPoints[3 * static_cast<size_t>(i * 4 + j)];
      EXPECT_EQ(p[0], j) << i << "," << j;
      EXPECT_EQ(p[1], i) << i << "," << j;
      EXPECT_EQ(p[2], z[i][j]) << i << "," << j;
    }
  }
}

// Asymptote's default for a patch is a compressed body: decoded (the rectangle (0,0,0) to
// (2,1,0) as a bilinear patch) and meshed where the build has a tessellator.
TEST(BrepAsymptote, ACompressedBodyIsDecodedAndMeshed) {
  const fs::path file = fs::path(TESSIVA_TEST_DATA) / "fixtures" / "fx-brep.prc";
  const auto model = Load(file);
  const brep::GeometrySection& g = model->fileStructures[0]->geometry;
  EXPECT_EQ(g.stopReason, "");
  ASSERT_EQ(g.contexts.size(), 1u);
  ASSERT_EQ(g.contexts[0]->bodies.size(), 1u);
  const brep::Body& body = g.contexts[0]->bodies[0];
  EXPECT_EQ(body.type, brep::kTopoBrepDataCompressed);
  EXPECT_TRUE(body.leftOut.empty());
  ASSERT_EQ(body.connexes.size(), 1u);
  ASSERT_EQ(body.connexes[0]->shells.size(), 1u);
  ASSERT_EQ(body.connexes[0]->shells[0]->faces.size(), 1u);
  EXPECT_EQ(body.connexes[0]->shells[0]->faces[0].face->surface->type, brep::kSurfaceNurbs);
  const prc::Tessellation* tess = Items(*model).at(0)->tess;
  if (!brep::CanTessellate()) {
    EXPECT_EQ(tess, nullptr);
    return;
  }
  EXPECT_TRUE(model->warnings.empty());
  ASSERT_NE(tess, nullptr);
  // The mesh covers the rectangle: its triangles' area is 2, give or take the control points'
  // rounding (a step of the body's tolerance / 5 = 0.0057 at most).
  double area = 0;
  for (size_t c = 0; c + 5 < tess->triangulated.size(); c += 6) {
    const double* a = &tess->coords[tess->triangulated[c + 1]];
    const double* b = &tess->coords[tess->triangulated[c + 3]];
    const double* d = &tess->coords[tess->triangulated[c + 5]];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    area += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
  }
  EXPECT_NEAR(area, 2, 0.02);
  // A strict load has nothing to refuse.
  EXPECT_NO_THROW(Load(file, prc::Undecodable::kFailRead));
}


// ---- sections that cannot be read ------------------------------------------------------------

// A part with an item that needs body 1 of context 1 and one that has a tessellation.
prctest::PrcRecipe BrepItemRecipe() {
  prctest::PrcRecipe recipe = prctest::GridRecipe(2);
  prctest::ItemRecipe item;
  item.type = prc::kTypeRiBrepModel;
  item.brepContext = 1;
  item.brepBody = 1;
  recipe.parts[0].items.push_back(item);
  return recipe;
}

TEST(BrepFiles, AGeometrySectionThatCannotBeReadLeavesTheRestOfTheModel) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> geometry;  // the inflated section
    const char* reason;
  };
  const Case cases[] = {
      {"another section's entity",
       [](std::vector<uint8_t>& s) {
         prctest::BitWriter w;
         w.UnsignedInteger(307);
         s = w.Bytes();
       },
       "expected 306 (geometry section), found 307"},
      {"cut short", [](std::vector<uint8_t>& s) { s.resize(1); }, "section truncated"},
      {"a body of an unknown type",
       [](std::vector<uint8_t>& s) {
         prctest::BitWriter w;
         w.UnsignedInteger(306);
         w.Empty();
         w.UnsignedInteger(1);
         w.UnsignedInteger(141);
         w.Empty();
         w.Character(0);
         w.Double(0);
         w.Double(0);
         w.Boolean(false);
         w.Boolean(false);
         w.UnsignedInteger(1);
         w.UnsignedInteger(300);
         s = w.Bytes();
       },
       "expected a body (153..156), found type 300"},
  };
  for (const Case& c : cases) {
    prctest::PrcRecipe recipe = BrepItemRecipe();
    recipe.patchInflated = [&](int section, std::vector<uint8_t>& inflated) {
      if (section == 4) c.geometry(inflated);
    };
    const std::vector<uint8_t> bytes = prctest::WritePrc(recipe);
    std::unique_ptr<prc::ModelFile> model;
    ASSERT_NO_THROW(model = prc::ReadModelFile(bytes.data(), bytes.size())) << c.name;
    const auto items = Items(*model);
    ASSERT_EQ(items.size(), 2u) << c.name;
    EXPECT_NE(items[0]->tess, nullptr) << c.name << ": the tessellation is read as before";
    EXPECT_EQ(items[1]->tess, nullptr) << c.name;
    EXPECT_EQ(items[1]->brepBody, 1u) << c.name;
    EXPECT_TRUE(Contains(model->fileStructures[0]->geometry.stopReason, c.reason))
        << c.name << ": " << model->fileStructures[0]->geometry.stopReason;
    ASSERT_EQ(model->warnings.size(), 1u) << c.name;
    EXPECT_TRUE(Contains(model->warnings[0], "1 item keeps no tessellation: the exact bodies were not read"))
        << c.name << ": " << model->warnings[0];
  }
}

TEST(BrepFiles, ACorruptGeometryStreamLeavesTheRestOfTheModel) {
  std::vector<uint8_t> bytes = prctest::WritePrc(BrepItemRecipe());
  // The zlib stream of section 4 overwritten with bytes that are not one.
  const size_t begin = prctest::GetU32(bytes, prctest::kSectionOffsetsAt + 16);
  const size_t end = prctest::GetU32(bytes, prctest::kSectionOffsetsAt + 20);
  for (size_t i = begin; i < end; ++i) bytes[i] = 0xA5;
  std::unique_ptr<prc::ModelFile> model;
  ASSERT_NO_THROW(model = prc::ReadModelFile(bytes.data(), bytes.size()));
  EXPECT_TRUE(Contains(model->fileStructures[0]->geometry.stopReason, "geometry section cannot be inflated"))
      << model->fileStructures[0]->geometry.stopReason;
  EXPECT_NE(Items(*model).at(0)->tess, nullptr);
  EXPECT_EQ(model->warnings.size(), 1u);
}

// The inputs kept for fuzzing (written by write_fuzz_inputs) lead into every entity the reader
// reads, and one of them to a compressed body.
TEST(BrepFiles, TheFuzzingInputsReachEveryEntityTheReaderReads) {
  const auto model = Load(fs::path(TESSIVA_TEST_DATA) / "prc" / "brep-every-entity.prc");
  const brep::GeometrySection& g = model->fileStructures[0]->geometry;
  ASSERT_EQ(g.stopReason, "");
  ASSERT_EQ(g.contexts.size(), 2u);
  std::set<uint32_t> surfaces, curves;
  for (const auto& s : g.contexts[0]->surfaces) surfaces.insert(s->type);
  for (const auto& c : g.contexts[0]->curves) curves.insert(c->type);
  EXPECT_EQ(surfaces.size(), 16u);
  EXPECT_EQ(curves, (std::set<uint32_t>{12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 24, 25}));
  EXPECT_EQ(g.contexts[0]->bodies.at(1).type, brep::kTopoSingleWireBody);

  const auto stops = Load(fs::path(TESSIVA_TEST_DATA) / "prc" / "brep-stops-at-a-compressed-body.prc");
  EXPECT_EQ(stops->fileStructures[0]->geometry.stopReason.rfind("compressed B-rep body (type 156): ", 0), 0u)
      << stops->fileStructures[0]->geometry.stopReason;
  EXPECT_EQ(stops->fileStructures[0]->geometry.stopContext, 1u);
}

// ---- real-world samples ----------------------------------------------------------------------

struct Sample {
  const char* file;
  size_t bodies;
  int faces;
  std::map<std::string, int> surfaces;
};

// The faces and their surfaces as the samples' table lists them, except real-b3's split of
// cylinders (88 here, 89 there) and faces on a reused surface (64 here, 63 there): in real-b3
// every face's vertices lie on its surface and every crossing point of its intersection curves
// on both their surfaces, so the references are read right, and a face either refers back to
// its surface or does not.
const Sample kSamples[] = {
    {"real-b1.prc", 2, 165, {{"plane", 97}, {"cylinder", 43}, {"cone", 21}, {"torus", 4}}},
    {"real-b2.prc", 1, 162, {{"cylinder", 57}, {"plane", 57}, {"cone", 27}, {"torus", 17}, {"NURBS surface", 4}}},
    {"real-b3.prc", 3, 319,
     {{"plane", 115}, {"cylinder", 88}, {"reused", 64}, {"Blend02 surface", 19}, {"sphere", 17}, {"torus", 13},
      {"extrusion surface", 2}, {"cone", 1}}},
    {"real-b4.prc", 17, 722, {{"plane", 576}, {"cylinder", 62}, {"torus", 48}, {"NURBS surface", 30}, {"cone", 6}}},
    {"real-b5.prc", 7, 534, {{"NURBS surface", 534}}},
    {"real-b6.prc", 2, 262,
     {{"cylinder", 57}, {"plane", 51}, {"Blend03 surface", 40}, {"torus", 21}, {"cone", 14},
      {"surface of revolution", 2}, {"reused", 77}}},
};

class BrepSamples : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kSampleFolder / "real-b1.prc")) GTEST_SKIP() << "no B-rep samples in " << kSampleFolder;
  }
};

TEST_F(BrepSamples, EveryFaceIsReadWithTheSurfaceTheTableLists) {
  for (const Sample& sample : kSamples) {
    // real-b6's items have tessellations of their own: loaded whole, it meshes nothing.
    const bool own = std::string(sample.file) == "real-b6.prc";
    const auto model = own ? Load(kSampleFolder / sample.file) : LoadRecords(kSampleFolder / sample.file);
    const brep::GeometrySection& g = model->fileStructures.at(0)->geometry;
    EXPECT_EQ(g.stopReason, "") << sample.file;
    EXPECT_LE(g.trailingBits, 8u) << sample.file << ": read to the end of the section";
    size_t bodies = 0;
    for (const auto& c : g.contexts) bodies += c->bodies.size();
    EXPECT_EQ(bodies, sample.bodies) << sample.file;
    int faces = 0;
    EXPECT_EQ(FaceSurfaces(g, &faces), sample.surfaces) << sample.file;
    EXPECT_EQ(faces, sample.faces) << sample.file;

    // Every body is a B-rep body some item refers to, once.
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    for (const prc::RepresentationItem* item : Items(*model)) {
      if (item->brepBody != 0) ++uses[{item->brepContext - 1, item->brepBody - 1}];
    }
    EXPECT_EQ(uses.size(), bodies) << sample.file;
    for (const auto& [where, n] : uses) {
      ASSERT_LT(where.first, g.contexts.size()) << sample.file;
      ASSERT_LT(where.second, g.contexts[where.first]->bodies.size()) << sample.file;
      EXPECT_EQ(g.contexts[where.first]->bodies[where.second].type, brep::kTopoBrepData) << sample.file;
      EXPECT_EQ(n, 1) << sample.file;
    }
    if (own) {
      EXPECT_TRUE(model->warnings.empty()) << "its items have tessellations of their own";
    } else {
      ExpectUntessellatedWarning(*model, bodies);
    }
  }
}

// The geometry holds together: each edge's 3D curve at its range ends meets the edge's
// vertices, each face's vertices lie on its surface, each crossing point of an intersection
// curve on both surfaces. Tolerances are relative to the context's extent: writers of one family
// leave gaps of up to 1e-4 of it between a face and its vertices.
TEST_F(BrepSamples, CurvesMeetTheirVerticesAndVerticesLieOnTheirFaces) {
  for (const Sample& sample : kSamples) {
    const auto model = LoadRecords(kSampleFolder / sample.file);
    int edges = 0, misfits = 0, offFace = 0, crossings = 0, offSupport = 0;
    for (const auto& c : model->fileStructures.at(0)->geometry.contexts) {
      const double extent = breptest::VertexExtent(*c);
      const double edgeTolerance = std::max(1e-5 * extent, 10 * c->tolerance);
      for (const auto& e : c->edges) {
        const auto gap = breptest::EdgeEndGap(*e);
        if (!gap) continue;
        ++edges;
        if (*gap > edgeTolerance) ++misfits;
      }
      for (const auto& f : c->faces) {
        for (const brep::Loop* loop : f->loops) {
          for (const brep::CoEdge* co : loop->coEdges) {
            if (co->edge == nullptr || co->edge->start == nullptr) continue;
            for (const brep::Vertex* v : {co->edge->start, co->edge->end}) {
              const auto d = breptest::DistanceToSurface(*f->surface, {v->point[0], v->point[1], v->point[2]});
              if (d && *d > 1e-3 * extent) ++offFace;
            }
          }
        }
      }
      for (const auto& curve : c->curves) {
        if (curve->type != brep::kCurveIntersection) continue;
        for (const brep::Surface* s : curve->supports) {
          for (size_t i = 0; s != nullptr && i + 2 < curve->crossingPoints.size(); i += 3) {
            const auto d = breptest::DistanceToSurface(
                *s, {curve->crossingPoints[i], curve->crossingPoints[i + 1], curve->crossingPoints[i + 2]});
            if (!d) continue;
            ++crossings;
            if (*d > 1e-9 * extent) ++offSupport;
          }
        }
      }
    }
    EXPECT_EQ(misfits, 0) << sample.file << ": of " << edges << " edges";
    EXPECT_EQ(offFace, 0) << sample.file;
    EXPECT_EQ(offSupport, 0) << sample.file << ": of " << crossings << " crossing points";
    if (std::string(sample.file) == "real-b3.prc") {
      EXPECT_GT(crossings, 800) << "its intersection curves lie on planes, cylinders, cones and tori";
    }
    if (std::string(sample.file) != "real-b6.prc") {
      EXPECT_GT(edges, 300) << sample.file << ": its edges have 3D curves";
    }
  }
}

// Bodies whose shells are all closed mesh to closed, consistently wound meshes: every edge
// used once each way once points within 1e-6 of the body's size are joined. A body with faces
// left out opens where they are, but no face of it may be wound against its neighbour.
struct ClosedBodies {
  const char* file;
  // Bodies (context, body) known to break the rule, with what was measured.
  std::map<std::pair<size_t, size_t>, const char*> apart;
};

void PrintTo(const ClosedBodies& s, std::ostream* os) { *os << s.file; }

class BrepSampleMeshes : public ::testing::TestWithParam<ClosedBodies> {};

TEST_P(BrepSampleMeshes, ClosedShellsMeshClosedAndWoundOneWay) {
  const ClosedBodies& sample = GetParam();
  if (!brep::CanTessellate()) GTEST_SKIP() << "this build has no tessellator";
  if (!fs::exists(kSampleFolder / sample.file)) GTEST_SKIP() << "no " << sample.file << " in " << kSampleFolder;
  const auto model = LoadRecords(kSampleFolder / sample.file);
  size_t checked = 0;
  for (const auto& fs : model->fileStructures) {
    for (size_t c = 0; c < fs->geometry.contexts.size(); ++c) {
      const brep::Context& context = *fs->geometry.contexts[c];
      for (size_t b = 0; b < context.bodies.size(); ++b) {
        const brep::Body& body = context.bodies[b];
        if (!breptest::ShellsClosed(body) || sample.apart.count({c, b}) != 0) continue;
        const brep::BodyMesh mesh = brep::TessellateBody(context, body);
        const meshmeasure::Soup soup = breptest::SoupOf(mesh);
        ASSERT_FALSE(soup.triangles.empty()) << "context " << c << " body " << b;
        const meshmeasure::Soup welded = meshmeasure::Weld(soup, 1e-6 * meshmeasure::Diagonal(soup));
        EXPECT_EQ(meshmeasure::SameWayEdges(welded), 0u) << "context " << c << " body " << b;
        if (mesh.failures.empty()) {
          EXPECT_EQ(meshmeasure::OpenEdges(welded), 0u) << "context " << c << " body " << b;
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrepSampleMeshes,
    ::testing::Values(
        // real-b1 holds three cylinders flagged as facing out while their loops run clockwise
        // about the surface normal (fillets whose material lies outside the cylinder).
        ClosedBodies{"real-b1.prc", {}}, ClosedBodies{"real-b2.prc", {}},
        // real-b3 holds intersection curves stored as closed loops beyond their edges, and
        // others whose sparse points need the stored tangents to pass through the vertices.
        ClosedBodies{"real-b3.prc", {}},
        ClosedBodies{"real-b4.prc",
                     // A planar ring (face 194) cut by a slit, its one edge used both ways, along
                     // the curve where faces 186 and 189 meet on another edge: four faces' sides
                     // along one curve, and 2 edges that two triangles run the same way.
                     {{{9, 0}, "slit ring along the edge of faces 186 and 189"},
                      {{12, 0}, "slit ring along the edge of faces 186 and 189"}}},
        ClosedBodies{"real-b5.prc", {}},
        // real-b6's body closes with its 40 fillets (Blend03 surfaces) meshed.
        ClosedBodies{"real-b6.prc", {}}),
    [](const ::testing::TestParamInfo<ClosedBodies>& sample) {
      const std::string name = sample.param.file;
      return name.substr(5, name.find('.') - 5);
    });

}  // namespace
