// A3DLIB.dll through the real loading path: the program runs beside the library, binds it
// with LoadA3DLibrary and reads every fixture PRC with the model walk; plus the operations'
// contract (versions, records, release by null handle, handles after delete) and hostile
// files through A3DAsmModelFileLoadFromFile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "a3d_standin.h"
#include "common/error_text.h"
#include "model/a3d_binding.h"
#include "model/a3d_record.h"
#include "model/model_walk.h"
#include "support/json_reader.h"
#include "support/prc_writer.h"

namespace fs = std::filesystem;
using prctest::Json;

namespace {

// Each expected structure lies in the "expected" subdirectory as a .json file, and its "file"
// member names the PRC file, relative to this directory.
const fs::path kFixtures = fs::path(TESSIVA_TEST_DATA) / "fixtures";

// Set once by the environment's SetUp, and read by StandIn to look up exports by name.
HMODULE gLibrary = nullptr;

// The library is loaded and initialised once for the whole program, as one reading pass.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Both the member and the global get the handle; TearDown uses the member to decide whether
    // there is anything to terminate and unload.
    module_ = gLibrary = LoadA3DLibrary();
    ASSERT_NE(module_, nullptr) << "A3DLIB.dll not loaded: " << GetErrorText().GetString();
    // The library is initialised here once; individual tests that terminate or reinitialise it
    // must leave it initialised for the tests after them.
    ASSERT_EQ(InitializeA3DLibrary(), 1) << "A3DLIB.dll refused: " << GetErrorText().GetString();
  }
  void TearDown() override {
    // Reached even when initialisation failed, so a loaded but refused library is still terminated
    // and unloaded.
    if (module_ != nullptr) {
      TerminateA3DLibrary();
      UnloadA3DLibrary(module_);
    }
  }

 private:
  HMODULE module_ = nullptr;
};
// Registering during static initialisation puts the environment in place before the tests run; the
// testing framework takes ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

template <class F>
F Op(A3DFunctionIndex index) {
  // Forwards to A3DCall, so each call site names both the function-pointer type and the index it
  // must match.
  return A3DCall<F>(index);
}

// A loaded model, deleted at scope end.
struct Model {
  A3DAsmModelFile* handle = nullptr;
  // Stays -1 until the load call writes a status.
  A3DStatus status = -1;
  explicit Model(const std::string& path) {
    // A failed load is expected to leave the handle null, which several tests check directly.
    status = Op<PFA3DAsmModelFileLoadFromFile>(kA3DAsmModelFileLoadFromFile)(path.c_str(), nullptr, &handle);
  }
  ~Model() {
    // Only a non-null handle is deleted, so a refused load is never passed to delete.
    if (handle != nullptr) Op<PFA3DAsmModelFileDelete>(kA3DAsmModelFileDelete)(handle);
  }
};

// Several calls reuse a name such as "hostile.prc"; each call overwrites the earlier file, and the
// earlier Model has already gone out of scope by then.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path path = fs::path(::testing::TempDir()) / name;
  std::ofstream out(path, std::ios::binary);
  // Empty bytes give an empty file, which the "empty" hostile case relies on.
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// ---- fixtures --------------------------------------------------------------------------------

// What the walk must produce for a fixture, derived from its expected structure: the
// occurrences in walk order (prototype, external data, children, then the part), each item's
// tessellation either a mesh (its coordinates and PRC triangles) or the message that ends the
// walk.
struct ExpectedMesh {
  std::vector<double> coords;
  std::vector<std::array<int, 3>> triangles;
  // When true, coords and triangles stay empty and only a non-empty face list is checked.
  bool fromBody = false;  // the item's exact body meshed by the library: triangles, values unknown
};

// Whether the library was built with its tessellator of exact bodies.
constexpr bool kExactTessellator = TESSIVA_EXACT_TESSELLATOR;
struct ExpectedWalk {
  std::vector<ExpectedMesh> meshes;
  // The text must equal the library's error text exactly, since it is compared with STREQ.
  std::string failure;  // empty: the walk succeeds
};

bool CollectOccurrence(const Json& fx, int index, ExpectedWalk& out);

// Appends one expected mesh, or sets the failure and returns false, which stops all further
// collection just as the walk stops at the first unusable item.
bool CollectItem(const Json& fx, const Json& item, ExpectedWalk& out) {
  const int t = item["tessellation"].Int();
  // A negative index means the item has no tessellation of its own in the fixture.
  if (t < 0) {
    // A B-rep model without a tessellation of its own (fx-brep: Asymptote's patch, a compressed
    // body) gets its exact body's mesh where the library has a tessellator.
    if (kExactTessellator && item["kind"].text == "BrepModel") {
      ExpectedMesh mesh;
      mesh.fromBody = true;
      out.meshes.push_back(mesh);
      return true;
    }
    out.failure = "Unable to retrieve tesselation data";
    return false;
  }
  const Json& tess = fx["tessellations"][static_cast<size_t>(t)];
  // Any tessellation type other than 172 ends the walk with this message.
  if (tess["type"].Int() != 172) {
    out.failure = "Unsupported tesselation type";
    return false;
  }
  ExpectedMesh mesh;
  // The coordinates are flat x, y, z triples, in the order the mesh's vertices must appear.
  for (const Json& c : tess["coordinates"].items) mesh.coords.push_back(c.number);
  for (const Json& tri : tess["prc_triangles"]["triangles"].items) {
    mesh.triangles.push_back({tri[0].Int(), tri[1].Int(), tri[2].Int()});
  }
  out.meshes.push_back(mesh);
  return true;
}

// Recurses in walk order: prototype, then external data, then each child, then the items of the
// part. For example, an occurrence with prototype 2 and a part of two items yields occurrence 2's
// meshes first, then item 0, then item 1. A negative reference means the occurrence has none.
bool CollectOccurrence(const Json& fx, int index, ExpectedWalk& out) {
  const Json& po = fx["product_occurrences"][static_cast<size_t>(index)];
  for (const char* ref : {"prototype", "external_data"}) {
    // A false result from any nested call is passed straight up, so nothing after the failing item
    // is collected.
    if (po[ref].Int() >= 0 && !CollectOccurrence(fx, po[ref].Int(), out)) return false;
  }
  for (const Json& child : po["children"].items) {
    if (!CollectOccurrence(fx, child.Int(), out)) return false;
  }
  if (po["part"].Int() >= 0) {
    for (const Json& item : fx["part_definitions"][static_cast<size_t>(po["part"].Int())]["items"].items) {
      if (!CollectItem(fx, item, out)) return false;
    }
  }
  return true;
}

std::vector<std::string> FixtureNames() {
  std::vector<std::string> names;
  // The directory order is unspecified, so the names are collected and then sorted to make the
  // test order the same on every run.
  for (const auto& entry : fs::directory_iterator(kFixtures / "expected")) {
    const std::string stem = entry.path().stem().string();
    // Calling rfind with position 0 tests for the "fx-" prefix; other .json files in the directory
    // are ignored.
    if (entry.path().extension() == ".json" && stem.rfind("fx-", 0) == 0) names.push_back(stem);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(A3DLibFixtures, EveryFixtureWalksToTheTrianglesOfItsPrcLayout) {
  const auto names = FixtureNames();
  ASSERT_FALSE(names.empty()) << "no expected fixture structures found";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Json fx = prctest::ReadJsonFile((kFixtures / "expected" / (name + ".json")).string());
    ExpectedWalk expected;
    for (const Json& root : fx["root_product_occurrences"].items) {
      // Once a root fails, the remaining roots are skipped, because the walk also stops there.
      if (!CollectOccurrence(fx, root.Int(), expected)) break;
    }

    Model model((kFixtures / fx["file"].text).string());
    ASSERT_EQ(model.status, A3D_SUCCESS) << "fixture not loaded";
    MeshList meshes;
    // Clearing the error text first means a stale message from an earlier fixture cannot satisfy
    // the failure check.
    SetErrorText("");
    const int walked = WalkModelFile(model.handle, meshes);
    if (expected.failure.empty()) {
      EXPECT_EQ(walked, 1) << "walk failed: " << GetErrorText().GetString();
    } else {
      EXPECT_EQ(walked, 0) << "walk should have failed";
      EXPECT_STREQ(GetErrorText().GetString(), expected.failure.c_str());
    }
    // Meshes appended before a failing item remain in the list, so the count is checked whether or
    // not the walk succeeded.
    ASSERT_EQ(static_cast<size_t>(meshes.Count()), expected.meshes.size()) << "meshes appended";
    for (size_t m = 0; m < expected.meshes.size(); ++m) {
      const ON_Mesh& mesh = meshes[static_cast<int>(m)];
      const ExpectedMesh& want = expected.meshes[m];
      if (want.fromBody) {
        EXPECT_GT(mesh.FaceCount(), 0) << "mesh " << m << " of an exact body";
        continue;
      }
      // Each vertex takes three coordinates, so two vertices need six coordinate values.
      ASSERT_EQ(static_cast<size_t>(mesh.VertexCount()) * 3, want.coords.size()) << "vertices of mesh " << m;
      for (int v = 0; v < mesh.VertexCount(); ++v) {
        const ON_3fPoint& p = mesh.m_V[v];
        const double* c = &want.coords[3 * static_cast<size_t>(v)];
        // The tolerance is 1e-4 times (1 + |c|); for c = 100 it is 0.0101, which allows for the
        // mesh storing its points as floats.
        EXPECT_NEAR(p.x, c[0], 1e-4 * (1 + std::fabs(c[0]))) << "mesh " << m << " vertex " << v;
        EXPECT_NEAR(p.y, c[1], 1e-4 * (1 + std::fabs(c[1]))) << "mesh " << m << " vertex " << v;
        EXPECT_NEAR(p.z, c[2], 1e-4 * (1 + std::fabs(c[2]))) << "mesh " << m << " vertex " << v;
      }
      ASSERT_EQ(static_cast<size_t>(mesh.FaceCount()), want.triangles.size()) << "triangles of mesh " << m;
      for (int f = 0; f < mesh.FaceCount(); ++f) {
        const ON_MeshFace& face = mesh.m_F[f];
        const std::array<int, 3> got = {face.vi[0], face.vi[1], face.vi[2]};
        // The corners are compared as ordered triples, so a rotated or flipped triangle counts as
        // a mismatch.
        EXPECT_EQ(got, want.triangles[static_cast<size_t>(f)]) << "mesh " << m << " triangle " << f
                                                                << " (corners and their order)";
      }
    }
  }
}

// Checks the records one level at a time, but only the roots and their parts; every root is
// expected to have neither a prototype nor external data.
TEST(A3DLibFixtures, StructureAndTypeCodesMatchTheFixtures) {
  for (const std::string& name : FixtureNames()) {
    SCOPED_TRACE(name);
    const Json fx = prctest::ReadJsonFile((kFixtures / "expected" / (name + ".json")).string());
    Model model((kFixtures / fx["file"].text).string());
    ASSERT_EQ(model.status, A3D_SUCCESS);

    const A3DFilledRecord<A3DAsmModelFileData> file(model.handle, "model file");
    ASSERT_TRUE(file.Filled());
    ASSERT_EQ(file->m_uiPOccurrencesSize, fx["root_product_occurrences"].size());

    // Each root: its children and its part's items, with each item's tessellation type.
    for (A3DUns32 r = 0; r < file->m_uiPOccurrencesSize; ++r) {
      const Json& po = fx["product_occurrences"][static_cast<size_t>(fx["root_product_occurrences"][r].Int())];
      // The record is filled here, and Filled() reports whether the get call succeeded.
      const A3DFilledRecord<A3DAsmProductOccurrenceData> occ(file->m_ppPOccurrences[r], "occurrence");
      ASSERT_TRUE(occ.Filled());
      EXPECT_EQ(occ->m_uiPOccurrencesSize, po["children"].size());
      EXPECT_EQ(occ->m_pPrototype, nullptr);
      EXPECT_EQ(occ->m_pExternalData, nullptr);
      ASSERT_EQ(occ->m_pPart != nullptr, po["part"].Int() >= 0);
      if (occ->m_pPart == nullptr) continue;

      const Json& items = fx["part_definitions"][static_cast<size_t>(po["part"].Int())]["items"];
      const A3DFilledRecord<A3DAsmPartDefinitionData> part(occ->m_pPart, "part");
      ASSERT_TRUE(part.Filled());
      ASSERT_EQ(part->m_uiRepItemsSize, items.size());
      for (A3DUns32 i = 0; i < part->m_uiRepItemsSize; ++i) {
        const A3DFilledRecord<A3DRiRepresentationItemData> item(part->m_ppRepItems[i], "item");
        ASSERT_TRUE(item.Filled());
        const int t = items[i]["tessellation"].Int();
        // This follows CollectItem's three cases: a B-rep with an exact tessellator gets a mesh of
        // type 172, any other item without a tessellation has a null base, and otherwise the
        // fixture's type is expected.
        if (t < 0 && kExactTessellator && items[i]["kind"].text == "BrepModel") {
          A3DEEntityType type = 0;
          ASSERT_EQ(Op<PFA3DEntityGetType>(kA3DEntityGetType)(item->m_pTessBase, &type), A3D_SUCCESS);
          EXPECT_EQ(type, static_cast<A3DEEntityType>(172)) << "the exact body's mesh";
        } else if (t < 0) {
          EXPECT_EQ(item->m_pTessBase, nullptr) << "item without tessellation";
        } else {
          A3DEEntityType type = 0;
          ASSERT_EQ(Op<PFA3DEntityGetType>(kA3DEntityGetType)(item->m_pTessBase, &type), A3D_SUCCESS);
          EXPECT_EQ(type, static_cast<A3DEEntityType>(fx["tessellations"][static_cast<size_t>(t)]["type"].Int()));
        }
      }
    }
  }
}

// ---- the operations' contract ----------------------------------------------------------------

TEST(A3DLibOperations, InitialisesOnlyForTheVersionItReports) {
  // Starting minor at -1 makes the GE check fail if the call never writes it.
  A3DInt32 major = 0, minor = -1;
  Op<PFA3DDllGetVersion>(kA3DDllGetVersion)(&major, &minor);
  EXPECT_EQ(major, 2);
  EXPECT_GE(minor, 0);
  const auto init = Op<PFA3DDllInitialize>(kA3DDllInitialize);
  // Only the exact reported version is accepted. The last call reinitialises with it and leaves
  // the library usable for later tests.
  EXPECT_NE(init(major + 1, minor), A3D_SUCCESS);
  EXPECT_NE(init(major, minor + 1), A3D_SUCCESS);
  EXPECT_EQ(init(major, minor), A3D_SUCCESS);
}

TEST(A3DLibOperations, LoadsNothingBeforeInitialisation) {
  // Terminating first shows that a load made without initialisation is refused.
  Op<PFA3DDllTerminate>(kA3DDllTerminate)();
  Model model((kFixtures / "fx-triangle.prc").string());
  EXPECT_NE(model.status, A3D_SUCCESS);
  EXPECT_EQ(model.handle, nullptr);
  A3DInt32 major = 0, minor = 0;
  Op<PFA3DDllGetVersion>(kA3DDllGetVersion)(&major, &minor);
  // ASSERT is used here because every later test needs the library initialised again.
  ASSERT_EQ(Op<PFA3DDllInitialize>(kA3DDllInitialize)(major, minor), A3D_SUCCESS);
}

TEST(A3DLibOperations, ReleaseByNullHandleFreesOnlyWhatWasFilled) {
  Model model((kFixtures / "fx-triangle.prc").string());
  ASSERT_EQ(model.status, A3D_SUCCESS);
  const auto get = Op<PFA3DAsmModelFileGet>(kA3DAsmModelFileGet);
  A3DAsmModelFileData data;
  // Prepared but never filled, so the first release has nothing to free and must fail.
  PrepareA3DRecord(data);
  EXPECT_NE(get(nullptr, &data), A3D_SUCCESS) << "release of a record that holds nothing";
  ASSERT_EQ(get(model.handle, &data), A3D_SUCCESS);
  // The fixture has exactly one root occurrence.
  ASSERT_EQ(data.m_uiPOccurrencesSize, 1u);
  EXPECT_NE(data.m_ppPOccurrences[0], nullptr);
  // A release through a null handle empties the record, as the next two checks show, which is why
  // a second release fails.
  EXPECT_EQ(get(nullptr, &data), A3D_SUCCESS) << "release of a filled record";
  EXPECT_EQ(data.m_uiPOccurrencesSize, 0u);
  EXPECT_EQ(data.m_ppPOccurrences, nullptr);
  EXPECT_NE(get(nullptr, &data), A3D_SUCCESS) << "second release of the same record";
}

// Two records filled from the same tessellation are two records: each holds the tessellation's
// data until it is itself released, whatever becomes of the other.
TEST(A3DLibOperations, EachFilledRecordHoldsItsDataUntilItIsReleased) {
  // The recipe is kept so that the released records can later be compared with the coordinates and
  // indices it wrote.
  prctest::PrcRecipe recipe = prctest::GridRecipe(8);
  Model model(WriteTemp("records.prc", prctest::WritePrc(recipe)));
  ASSERT_EQ(model.status, A3D_SUCCESS);
  const auto fileGet = Op<PFA3DAsmModelFileGet>(kA3DAsmModelFileGet);
  const auto occGet = Op<PFA3DAsmProductOccurrenceGet>(kA3DAsmProductOccurrenceGet);
  const auto partGet = Op<PFA3DAsmPartDefinitionGet>(kA3DAsmPartDefinitionGet);
  const auto itemGet = Op<PFA3DRiRepresentationItemGet>(kA3DRiRepresentationItemGet);
  const auto baseGet = Op<PFA3DTessBaseGet>(kA3DTessBaseGet);
  const auto tessGet = Op<PFA3DTess3DGet>(kA3DTess3DGet);
  A3DAsmModelFileData file;
  PrepareA3DRecord(file);
  ASSERT_EQ(fileGet(model.handle, &file), A3D_SUCCESS);
  A3DAsmProductOccurrenceData occ;
  PrepareA3DRecord(occ);
  ASSERT_EQ(occGet(file.m_ppPOccurrences[0], &occ), A3D_SUCCESS);
  A3DAsmPartDefinitionData part;
  PrepareA3DRecord(part);
  ASSERT_EQ(partGet(occ.m_pPart, &part), A3D_SUCCESS);
  A3DRiRepresentationItemData item;
  PrepareA3DRecord(item);
  ASSERT_EQ(itemGet(part.m_ppRepItems[0], &item), A3D_SUCCESS);

  A3DTessBaseData base[2];
  A3DTess3DData tess[2];
  // Each tessellation record is filled twice from the same handle, giving two independent records.
  for (int i = 0; i < 2; ++i) {
    PrepareA3DRecord(base[i]);
    PrepareA3DRecord(tess[i]);
    ASSERT_EQ(baseGet(item.m_pTessBase, &base[i]), A3D_SUCCESS);
    ASSERT_EQ(tessGet(item.m_pTessBase, &tess[i]), A3D_SUCCESS);
  }
  const std::vector<double>& coords = recipe.tessellations[0].coords;
  const std::vector<uint32_t>& indices = recipe.tessellations[0].indices;
  // Releasing the first pair must leave the second pair's arrays intact and equal to what the
  // recipe wrote.
  EXPECT_EQ(baseGet(nullptr, &base[0]), A3D_SUCCESS);
  EXPECT_EQ(tessGet(nullptr, &tess[0]), A3D_SUCCESS);
  EXPECT_EQ(base[0].m_pdCoords, nullptr) << "a released record is emptied";
  ASSERT_EQ(base[1].m_uiCoordSize, coords.size());
  EXPECT_EQ(std::vector<double>(base[1].m_pdCoords, base[1].m_pdCoords + base[1].m_uiCoordSize), coords);
  ASSERT_EQ(tess[1].m_uiTriangulatedIndexSize, indices.size());
  EXPECT_EQ(std::vector<uint32_t>(tess[1].m_puiTriangulatedIndexes,
                                  tess[1].m_puiTriangulatedIndexes + tess[1].m_uiTriangulatedIndexSize),
            indices);
  EXPECT_EQ(baseGet(nullptr, &base[1]), A3D_SUCCESS);
  EXPECT_EQ(tessGet(nullptr, &tess[1]), A3D_SUCCESS);
  EXPECT_NE(tessGet(nullptr, &tess[1]), A3D_SUCCESS) << "second release of the same record";
  // The outer records are released in the reverse order of filling, and their statuses are not
  // checked.
  itemGet(nullptr, &item);
  partGet(nullptr, &part);
  occGet(nullptr, &occ);
  fileGet(nullptr, &file);
}

TEST(A3DLibOperations, RefusesWrongRecordSizesWrongHandlesAndHandlesOfDeletedModels) {
  auto model = std::make_unique<Model>((kFixtures / "fx-triangle.prc").string());
  ASSERT_EQ(model->status, A3D_SUCCESS);
  A3DAsmModelFileData file;
  PrepareA3DRecord(file);
  // Any size other than the one PrepareA3DRecord sets makes the get call fail.
  file.m_usStructSize = 24;  // a 32-bit size on a 64-bit build
  EXPECT_NE(Op<PFA3DAsmModelFileGet>(kA3DAsmModelFileGet)(model->handle, &file), A3D_SUCCESS);
  // Preparing the record again restores the correct size before the real fill.
  PrepareA3DRecord(file);
  ASSERT_EQ(Op<PFA3DAsmModelFileGet>(kA3DAsmModelFileGet)(model->handle, &file), A3D_SUCCESS);
  // The root handle is kept after its record is released; it stays usable while the model lives,
  // so the next refusal is about the handle's type only.
  A3DAsmProductOccurrence* root = file.m_ppPOccurrences[0];
  Op<PFA3DAsmModelFileGet>(kA3DAsmModelFileGet)(nullptr, &file);

  A3DAsmPartDefinitionData part;
  PrepareA3DRecord(part);
  EXPECT_NE(Op<PFA3DAsmPartDefinitionGet>(kA3DAsmPartDefinitionGet)(root, &part), A3D_SUCCESS)
      << "an occurrence handle passed as a part definition";
  // The address of a local int is not an entity, so the type query must fail instead of reading it
  // as one.
  int notAnEntity = 0;
  A3DEEntityType type = 0;
  EXPECT_NE(Op<PFA3DEntityGetType>(kA3DEntityGetType)(&notAnEntity, &type), A3D_SUCCESS);

  A3DAsmModelFile* deleted = model->handle;
  // Resetting the pointer runs Model's destructor, which deletes the model; after that, both the
  // kept root handle and a second delete must be refused.
  model.reset();
  A3DAsmProductOccurrenceData occ;
  PrepareA3DRecord(occ);
  EXPECT_NE(Op<PFA3DAsmProductOccurrenceGet>(kA3DAsmProductOccurrenceGet)(root, &occ), A3D_SUCCESS)
      << "occurrence of a deleted model";
  EXPECT_NE(Op<PFA3DAsmModelFileDelete>(kA3DAsmModelFileDelete)(deleted), A3D_SUCCESS) << "second delete";
}

TEST(A3DLibOperations, WireTessellationsHaveCoordinatesButNoTriangles) {
  Model model((kFixtures / "fx-wire.prc").string());
  ASSERT_EQ(model.status, A3D_SUCCESS);
  MeshList meshes;
  // The walk gives 0 because a wire tessellation yields no mesh; the records below show why.
  ASSERT_EQ(WalkModelFile(model.handle, meshes), 0);
  // Reach the tessellation through the records.
  A3DAsmModelFileData file;
  PrepareA3DRecord(file);
  ASSERT_EQ(Op<PFA3DAsmModelFileGet>(kA3DAsmModelFileGet)(model.handle, &file), A3D_SUCCESS);
  A3DAsmProductOccurrenceData occ;
  PrepareA3DRecord(occ);
  ASSERT_EQ(Op<PFA3DAsmProductOccurrenceGet>(kA3DAsmProductOccurrenceGet)(file.m_ppPOccurrences[0], &occ), 0);
  A3DAsmPartDefinitionData part;
  PrepareA3DRecord(part);
  ASSERT_EQ(Op<PFA3DAsmPartDefinitionGet>(kA3DAsmPartDefinitionGet)(occ.m_pPart, &part), 0);
  A3DRiRepresentationItemData item;
  PrepareA3DRecord(item);
  ASSERT_EQ(Op<PFA3DRiRepresentationItemGet>(kA3DRiRepresentationItemGet)(part.m_ppRepItems[0], &item), 0);

  A3DTessBaseData base;
  PrepareA3DRecord(base);
  ASSERT_EQ(Op<PFA3DTessBaseGet>(kA3DTessBaseGet)(item.m_pTessBase, &base), A3D_SUCCESS);
  // Nine coordinates are three points of three values each.
  EXPECT_EQ(base.m_uiCoordSize, 9u);
  A3DTess3DData tess;
  PrepareA3DRecord(tess);
  // The base record fills but the triangle record is refused, so only the base record is released
  // below.
  EXPECT_NE(Op<PFA3DTess3DGet>(kA3DTess3DGet)(item.m_pTessBase, &tess), A3D_SUCCESS);
  // The unary plus turns the captureless lambda into a plain function pointer, which gives the
  // braced list a single element type.
  for (auto release : {+[](void* r) { Op<PFA3DTessBaseGet>(kA3DTessBaseGet)(nullptr, static_cast<A3DTessBaseData*>(r)); }}) {
    release(&base);
  }
  Op<PFA3DRiRepresentationItemGet>(kA3DRiRepresentationItemGet)(nullptr, &item);
  Op<PFA3DAsmPartDefinitionGet>(kA3DAsmPartDefinitionGet)(nullptr, &part);
  Op<PFA3DAsmProductOccurrenceGet>(kA3DAsmProductOccurrenceGet)(nullptr, &occ);
  Op<PFA3DAsmModelFileGet>(kA3DAsmModelFileGet)(nullptr, &file);
}

TEST(A3DLibOperations, HostileFilesGetAStatusAndNoModel) {
  const auto good = prctest::WritePrc(prctest::GridRecipe(8));
  // Keeps only the first half of a valid file's bytes.
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  auto badOffset = good;
  // Overwrites one section offset with a value far beyond the end of the file.
  prctest::PutU32(badOffset, prctest::kSectionOffsetsAt + 12, 0x7FFFFFFF);
  prctest::PrcRecipe cyclic = prctest::GridRecipe(2);
  cyclic.occurrences = {{"a", 0, 1, -1, {}}, {"b", -1, 0, -1, {}}};
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"not PRC", {'%', 'P', 'D', 'F', '-', '1', '.', '4'}},
      {"truncated", truncated},
      {"section offset beyond the file", badOffset},
      {"cyclic prototypes", prctest::WritePrc(cyclic)},
  };
  // Each Model is destroyed at the end of its iteration, before the next case rewrites the same
  // file.
  for (const auto& c : cases) {
    Model model(WriteTemp("hostile.prc", c.bytes));
    EXPECT_NE(model.status, A3D_SUCCESS) << c.name;
    EXPECT_EQ(model.handle, nullptr) << c.name;
  }
  // This file is never written, so the load must fail on a path that does not exist.
  Model missing((fs::path(::testing::TempDir()) / "no-such-file.prc").string());
  EXPECT_NE(missing.status, A3D_SUCCESS) << "missing file";
}

// ---- the stand-in's own queries ------------------------------------------------------------

template <class F>
F StandIn(const char* name) {
  // The exports are looked up by name, not by function index; a missing one adds a non-fatal
  // failure and still returns null.
  auto f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(gLibrary, name)));
  if (f == nullptr) ADD_FAILURE() << name << " is not exported";
  return f;
}

// Sets strictness and collects warnings for the scope; puts the default back afterwards.
struct StandInSession {
  std::vector<std::string> warnings;
  explicit StandInSession(bool strict) {
    // Passes Collect together with this session as the context, so warnings go to this session's
    // vector.
    StandIn<PFA3DStandInConfigure>(A3D_STANDIN_CONFIGURE)(strict ? 1 : 0, &Collect, this);
    // Draining any reason left over from earlier tests means later TakeReason calls see only what
    // this session caused.
    TakeReason();
  }
  // Puts back the default non-strict mode with no warning handler, so later tests are not affected
  // by this session.
  ~StandInSession() { StandIn<PFA3DStandInConfigure>(A3D_STANDIN_CONFIGURE)(0, nullptr, nullptr); }
  static void Collect(const char* text, void* self) {
    static_cast<StandInSession*>(self)->warnings.emplace_back(text);
  }
  static std::string TakeReason() {
    char buffer[512];
    const uint32_t length = StandIn<PFA3DStandInTakeReason>(A3D_STANDIN_TAKE_REASON)(buffer, sizeof buffer);
    // A length of 0 means no reason; otherwise the text is read up to the first NUL in the buffer.
    return length == 0 ? std::string() : std::string(buffer);
  }
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// By default a part that cannot be decoded loses only its triangles: the load succeeds, the
// walk hands out a mesh with its points and no triangles, and one warning says which and why.
TEST(A3DLibStandIn, UndecodablePartIsKeptWithoutTrianglesAndWarnedOf) {
  StandInSession session(false);
  Model model(WriteTemp("inconsistent.prc", prctest::WritePrc(prctest::GridWithInconsistentCompressedRecipe())));
  ASSERT_EQ(model.status, A3D_SUCCESS);
  // One undecodable tessellation gives exactly one warning, and the load still succeeds.
  ASSERT_EQ(session.warnings.size(), 1u);
  EXPECT_TRUE(Contains(session.warnings[0], "file structure 0, tessellation 1 (1 triangle announced) left without triangles"))
      << session.warnings[0];
  EXPECT_TRUE(Contains(session.warnings[0], "points left over")) << session.warnings[0];
  MeshList meshes;
  ASSERT_EQ(WalkModelFile(model.handle, meshes), 1) << GetErrorText().GetString();
  // The decodable part yields a mesh with two faces; the undecodable one keeps its points but has
  // no faces.
  ASSERT_EQ(meshes.Count(), 2);
  EXPECT_EQ(meshes[0].FaceCount(), 2);
  EXPECT_EQ(meshes[1].FaceCount(), 0);
  EXPECT_GT(meshes[1].VertexCount(), 0);
}

// Strict: the same files fail to load, nothing is warned of, and the reason says which
// tessellation and why.
TEST(A3DLibStandIn, StrictLoadFailsOnAnUndecodablePartAndSaysWhy) {
  const struct {
    const char* name;
    prctest::PrcRecipe recipe;
    const char* reason;
  } cases[] = {
      {"read whole, walk inconsistent", prctest::GridWithInconsistentCompressedRecipe(),
       "highly compressed tessellation 1 cannot be decoded: compressed tessellation: cannot be decoded "
       "consistently: points left over"},
      {"cut short", prctest::GridWithUndecodableCompressedRecipe(),
       "highly compressed tessellation 1 cannot be read: section truncated"},
  };
  for (const auto& c : cases) {
    // A fresh session for each case sets strict mode, and its destructor resets that mode before
    // the next case.
    StandInSession session(true);
    Model model(WriteTemp("strict.prc", prctest::WritePrc(c.recipe)));
    EXPECT_NE(model.status, A3D_SUCCESS) << c.name;
    EXPECT_EQ(model.handle, nullptr) << c.name;
    EXPECT_TRUE(session.warnings.empty()) << c.name;
    const std::string reason = StandInSession::TakeReason();
    EXPECT_TRUE(Contains(reason, c.reason)) << c.name << ": " << reason;
    // A second take returns an empty string, which shows that the reason is handed out once and
    // then cleared.
    EXPECT_EQ(StandInSession::TakeReason(), "") << c.name << ": a reason is given once";
  }
}

// A grid, and a B-rep model item whose body is a compressed body that cannot be decoded (its
// one face is of the invalid kind 15).
prctest::PrcRecipe UndecodableCompressedBodyRecipe() {
  // The grid supplies item 0; the item appended here becomes item 1 of part 0, as the reasons in
  // later tests show.
  prctest::PrcRecipe recipe = prctest::GridRecipe(2);
  prctest::ItemRecipe item;
  item.type = 232;
  item.brepContext = 1;
  item.brepBody = 1;
  recipe.parts[0].items.push_back(item);
  // The writes must stay in this order: the library reads the geometry section in the same
  // sequence, so a moved or missing write changes how everything after it is read.
  prctest::BitWriter g;
  g.UnsignedInteger(306);
  g.Empty();
  g.UnsignedInteger(1);
  g.UnsignedInteger(141);  // a context with one body
  g.Empty();
  g.Character(0);
  g.Double(1e-8);
  g.Double(1e-6);
  g.Boolean(false);
  g.Boolean(false);
  g.UnsignedInteger(1);
  g.UnsignedInteger(156);  // no base, tolerance 0.01, references of one bit, no iso entries
  g.Boolean(false);
  g.Character(0);
  g.Double(0.01);
  g.Bits(1, 5);
  g.Bits(1, 1);
  g.Bits(0, 2);
  g.Boolean(true);  // one shell of one face
  g.Boolean(true);
  g.Boolean(false);
  // This is the invalid face kind 15 named in the comment above, written in four bits.
  g.Bits(15, 4);
  g.UnsignedInteger(0);
  // Replaces the geometry section of the written file with these bytes.
  recipe.geometry = g.Bytes();
  return recipe;
}

// An item whose exact body cannot be reached (here in a compressed body that cannot be decoded,
// which stops the section) keeps no tessellation: the load warns through the handler, a strict
// load fails.
TEST(A3DLibStandIn, ExactBodiesOutOfReachAreWarnedOfOrFailAStrictLoad) {
  // Written once and loaded twice, first non-strictly and then strictly.
  const std::string path = WriteTemp("undecodable-body.prc", prctest::WritePrc(UndecodableCompressedBodyRecipe()));
  // The expected text ends at "at bit ", so only the prefix is compared and the bit position that
  // follows is not fixed.
  const std::string text =
      "file structure 0: 1 item keeps no tessellation: the exact bodies were not read (the geometry section "
      "stopped at context 0, body 0: compressed B-rep body (type 156): invalid face kind 15 at bit ";
  {
    StandInSession session(false);
    Model model(path);
    ASSERT_EQ(model.status, A3D_SUCCESS);
    ASSERT_EQ(session.warnings.size(), 1u);
    EXPECT_EQ(session.warnings[0].rfind(text, 0), 0u) << session.warnings[0];
  }
  StandInSession session(true);
  Model model(path);
  EXPECT_NE(model.status, A3D_SUCCESS);
  EXPECT_TRUE(session.warnings.empty());
  // In strict mode the same text comes back as the reason, prefixed with "exact geometry: ".
  EXPECT_EQ(StandInSession::TakeReason().rfind("exact geometry: " + text, 0), 0u);
}

// What the walk cannot use comes with the library's reason; a walk that succeeds leaves none.
TEST(A3DLibStandIn, ReasonNamesWhatTheCallerCouldNotHave) {
  prctest::PrcRecipe pointSet = prctest::GridRecipe(2);
  // Appends a second item with no tessellation (index -1), which is the point-set case below.
  pointSet.parts[0].items.push_back(prctest::ItemRecipe{236, -1, {}});
  const auto good = prctest::WritePrc(prctest::GridRecipe(8));
  const std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  const struct {
    const char* name;
    std::string path;
    bool loads, walks;
    const char* reason;  // empty: none
  } cases[] = {
      {"wire tessellation", (kFixtures / "fx-wire.prc").string(), true, false,
       "representation item 0 of part 0 of file structure 0 holds a wire tessellation (type 175)"},
      {"B-rep without tessellation",
       WriteTemp("undecodable-body.prc", prctest::WritePrc(UndecodableCompressedBodyRecipe())), true, false,
       "representation item 1 of part 0 of file structure 0 is a B-rep model and has no tessellation"},
      {"point set", WriteTemp("point-set.prc", prctest::WritePrc(pointSet)), true, false,
       "representation item 1 of part 0 of file structure 0 is a point set and has no tessellation"},
      {"truncated file", WriteTemp("truncated.prc", truncated), false, false, "file shorter than its header says"},
      {"sound file", WriteTemp("sound.prc", good), true, true, ""},
  };
  for (const auto& c : cases) {
    StandInSession session(false);
    Model model(c.path);
    // ASSERT here ends the whole test at the first case whose load outcome is wrong.
    ASSERT_EQ(model.status == A3D_SUCCESS, c.loads) << c.name;
    if (c.loads) {
      MeshList meshes;
      EXPECT_EQ(WalkModelFile(model.handle, meshes), c.walks ? 1 : 0) << c.name;
    }
    // The reason is taken after the walk, so it covers both the load and the walk; the session's
    // constructor has already drained anything older.
    const std::string reason = StandInSession::TakeReason();
    // An empty reason string in the table means the case expects no reason at all.
    if (*c.reason == '\0') {
      EXPECT_EQ(reason, "") << c.name;
    } else {
      EXPECT_TRUE(Contains(reason, c.reason)) << c.name << ": " << reason;
    }
  }
}

// Kept hostile files: "refused-*.prc" must be refused; any other file (inputs the fuzzer
// found) must load or be refused cleanly, and when it loads every record must fill and release.
TEST(A3DLibOperations, KeptHostileFilesAreRefusedOrReadCleanly) {
  // This is a different directory from the fixtures, holding kept hostile inputs.
  const fs::path dir = fs::path(TESSIVA_TEST_DATA) / "prc";
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".prc") continue;
    ++files;
    const std::string name = entry.path().filename().string();
    Model model(entry.path().string());
    // A name with the "refused-" prefix must fail to load and must leave no handle.
    if (name.rfind("refused-", 0) == 0) {
      EXPECT_NE(model.status, A3D_SUCCESS) << name << " was not refused";
      EXPECT_EQ(model.handle, nullptr) << name;
      continue;
    }
    // Any other file may be refused; it only has to not misbehave when it loads.
    if (model.status != A3D_SUCCESS) continue;
    MeshList meshes;
    WalkModelFile(model.handle, meshes);  // either outcome; the sanitizers watch the reads
  }
  // This guards against a missing or empty directory, which would otherwise pass the test with
  // nothing checked.
  EXPECT_GT(files, 0u) << "no kept hostile files in " << dir;
}

}  // namespace
