// A decoded mesh against the bounding box its part states: whole files read through the reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bit_reader.h"
#include "prc_reader.h"
#include "support/prc_writer.h"
#include "support/type173_writer.h"

namespace {

// One triangle at (8,0,0), (10,0,0), (9,1,0), tolerance 0.5, as the part's only item.
prctest::PrcRecipe TriangleRecipe() {
  const type173::Entity e = type173::SeedTriangle();
  type173::BitWriter bits;
  e.Write(bits);

  prctest::PrcRecipe recipe;
  prctest::TessRecipe tess;
  tess.type = 173;
  tess.body = bits.bytes();
  tess.bodyBits = bits.bits();
  recipe.tessellations.push_back(tess);
  recipe.parts.push_back(prctest::PartRecipe{{prctest::ItemRecipe{237, 0, {}}}});
  recipe.occurrences.push_back(prctest::OccurrenceRecipe{"triangle", 0, -1, -1, {}});
  return recipe;
}

// A strict read by default: a mesh that fails the check fails the read.
std::unique_ptr<prc::ModelFile> Read(const prctest::PrcRecipe& recipe,
                                     prc::Undecodable undecodable = prc::Undecodable::kFailRead) {
  const std::vector<uint8_t> bytes = prctest::WritePrc(recipe);
  return prc::ReadModelFile(bytes.data(), bytes.size(), prc::ReadLimits(), undecodable);
}

TEST(CompressedInPartBox, MeshOutsideAStatedBoxFailsTheLoad) {
  struct Case {
    const char* name;
    std::vector<double> box;  // min x, y, z, max x, y, z
    uint32_t localSystem;
    bool loads;
  } cases[] = {
      {"inside the box", {0, -1, -1, 20, 20, 1}, 0, true},
      {"inside within the drift allowed (20 tolerances)", {17, 0, 0, 30, 1, 1}, 0, true},
      {"beyond the drift allowed", {19, 0, 0, 30, 1, 1}, 0, false},
      {"far outside", {100, 100, 100, 200, 200, 200}, 0, false},
      {"no box stated: all zero", {0, 0, 0, 0, 0, 0}, 0, true},
      {"no box stated: minimum above maximum", {1, 0, 0, -1, 0, 0}, 0, true},
      {"item in its own coordinate system", {100, 100, 100, 200, 200, 200}, 1, true},
  };
  for (const Case& c : cases) {
    prctest::PrcRecipe recipe = TriangleRecipe();
    std::copy(c.box.begin(), c.box.end(), recipe.parts[0].box);
    recipe.parts[0].items[0].localSystem = c.localSystem;
    if (!c.loads) {
      EXPECT_THROW(Read(recipe), prc::ParseError) << c.name;
      continue;
    }
    std::unique_ptr<prc::ModelFile> model;
    ASSERT_NO_THROW(model = Read(recipe)) << c.name;
    const prc::Tessellation& tess = *model->fileStructures[0]->tessellations[0];
    EXPECT_EQ(tess.type, 172u) << c.name;
    EXPECT_EQ(tess.coords.size(), 9u) << c.name;
  }
}

// The same check applies to an item inside a set, and a set's own coordinate system exempts its
// members as the item's own does.
TEST(CompressedInPartBox, SetMembersAreCheckedUnlessTheSetHasItsOwnSystem) {
  for (uint32_t setSystem : {0u, 1u}) {
    prctest::PrcRecipe recipe = TriangleRecipe();
    const double far[6] = {100, 100, 100, 200, 200, 200};
    std::copy(far, far + 6, recipe.parts[0].box);
    prctest::ItemRecipe set{239, -1, {recipe.parts[0].items[0]}};
    set.localSystem = setSystem;
    recipe.parts[0].items = {set};
    if (setSystem == 0) {
      EXPECT_THROW(Read(recipe), prc::ParseError);
    } else {
      EXPECT_NO_THROW(Read(recipe));
    }
  }
}

// Read without strictness, a mesh outside its box keeps its points and loses its triangles.
TEST(CompressedInPartBox, ReadingOnKeepsAMeshOutsideItsBoxWithoutTriangles) {
  prctest::PrcRecipe recipe = TriangleRecipe();
  const double far[6] = {100, 100, 100, 200, 200, 200};
  std::copy(far, far + 6, recipe.parts[0].box);
  const auto model = Read(recipe, prc::Undecodable::kKeepWithoutTriangles);
  const prc::Tessellation& tess = *model->fileStructures[0]->tessellations[0];
  EXPECT_EQ(tess.type, 172u);
  EXPECT_EQ(tess.coords.size(), 9u);
  EXPECT_TRUE(tess.triangulated.empty());
  EXPECT_NE(tess.undecodedReason.find("outside the part's bounding box"), std::string::npos)
      << tess.undecodedReason;
}

}  // namespace
