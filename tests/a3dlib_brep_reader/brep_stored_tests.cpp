// real-b6 (../shared/fixtures/brep, read in place; skipped when absent) carries its writer's own
// tessellation beside each exact body: read so that the bodies are meshed beside it, the
// library's mesh and the writer's must lie on each other within the larger of the two
// deflections, item by item and face by face (the stored faces follow the body's faces); see
// stored_compare.h for how the deflections are measured and where their sum is the bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>

#include "prc_reader.h"
#include "stored_compare.h"

namespace {

namespace fs = std::filesystem;
namespace brep = prc::brep;

const fs::path kSample = fs::path(TESSIVA_BREP_SAMPLES) / "real-b6.prc";

TEST(BrepBesideStored, TheWritersTessellationOfRealB6AgreesWithOurs) {
  if (!fs::exists(kSample)) GTEST_SKIP() << "no " << kSample;
  if (!brep::CanTessellate()) GTEST_SKIP() << "built without the tessellator";
  const auto model = prc::ReadModelFileFromPath(kSample.string(), prc::ReadLimits(),
                                                prc::Undecodable::kKeepWithoutTriangles,
                                                prc::BodyMeshes::kAlsoBesideStored);
  // What callers see is the writer's tessellation; the body's mesh is beside it.
  size_t items = 0;
  for (const auto& f : model->fileStructures) {
    for (const auto& part : f->parts) {
      for (const prc::RepresentationItem* item : part->flatItems) {
        if (item->brepBody == 0 || item->tess == nullptr) continue;
        ++items;
        ASSERT_NE(item->bodyTess, nullptr) << "item " << item->indexInPart << " of part " << part->index;
        EXPECT_NE(item->bodyTess, item->tess);
        EXPECT_EQ(std::accumulate(item->bodyTess->faceTriangles.begin(), item->bodyTess->faceTriangles.end(), size_t{0}),
                  item->bodyTess->triangulated.size() / 6);
        EXPECT_EQ(std::accumulate(item->tess->faceTriangles.begin(), item->tess->faceTriangles.end(), size_t{0}),
                  item->tess->triangulated.size() / 6);
      }
    }
  }
  const std::vector<storedcompare::ItemFigures> figures = storedcompare::Compare(*model);
  ASSERT_GT(items, 0u);
  ASSERT_EQ(figures.size(), items);
  size_t faces = 0, within = 0, bodyFaces = 0;
  for (const storedcompare::ItemFigures& f : figures) {
    SCOPED_TRACE(storedcompare::Describe(f, false));
    // The writer stores one face per body face, in body order; every face both meshed is
    // compared.
    EXPECT_TRUE(f.facesMatch);
    EXPECT_EQ(f.faces.size() + f.leftOut, f.bodyFaces);
    // The writer's deflection, measured from its sag on the exact surfaces, is of the order of
    // ours.
    EXPECT_GT(f.writerDeflection, f.ourDeflection / 4);
    EXPECT_LT(f.writerDeflection, f.ourDeflection * 4);
    // 99 % of the samples both ways within the larger deflection, none beyond the sum of the
    // two (saddle-shaped faces, where the meshes may lie to either side of the surface).
    EXPECT_LE(f.oursOnTheirs.q99, f.tolerance);
    EXPECT_LE(f.theirsOnOurs.q99, f.tolerance);
    EXPECT_LE(f.oursOnTheirs.max, f.bound);
    // The writer's mesh of one fillet (face 90, a Blend03 surface) has points up to 0.75 off
    // ours (its 99th percentile 0.27), although that fillet meets the edges it shares with its
    // neighbours within 0.001: on Blend03 faces the writer's farthest points are held to twice
    // the bound, on every other face to the bound.
    for (const storedcompare::FaceFigures& face : f.faces) {
      SCOPED_TRACE("face " + std::to_string(face.face));
      EXPECT_LE(face.theirsOnOurs.max, (face.surfaceType == brep::kSurfaceBlend03 ? 2 : 1) * f.bound);
    }
    faces += f.faces.size();
    within += f.facesWithin;
    bodyFaces += f.bodyFaces;
  }
  // Every face is meshed, the Blend03 fillets too, and nothing is warned of.
  size_t leftOut = 0;
  for (const storedcompare::ItemFigures& f : figures) leftOut += f.leftOut;
  EXPECT_EQ(leftOut, 0u);
  EXPECT_TRUE(model->warnings.empty()) << model->warnings.front();
  EXPECT_EQ(faces + leftOut, bodyFaces);
  EXPECT_EQ(within, faces) << "faces whose meshes part beyond their bound";
  // Every face compared is wound as the writer winds it: the orientation signs, including those
  // of cones and tori whose parameter along the axis runs backwards, are read alike.
  for (const storedcompare::ItemFigures& f : figures) EXPECT_EQ(f.facesAgainst, 0u) << storedcompare::Describe(f, true);
}

}  // namespace
