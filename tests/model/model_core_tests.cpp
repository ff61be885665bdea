// The model-reading core (library binding, model walk, tessellation conversion) against a
// configurable 3D library found beside this test program, through the real loading path.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/error_text.h"
#include "fake_a3dlib_client.h"
#include "model/a3d_binding.h"
#include "model/model_walk.h"
#include "model/tessellation.h"

namespace {

// Labels for the six counter kinds, in the same order as fake::State::counters (0 model file
// through 5 3D tessellation), so a failing balance check in TearDown names the record kind.
const char* const kKindNames[6] = {"model file", "occurrence", "part definition",
                                   "representation item", "tessellation base", "3D tessellation"};

// Fixture that attaches to the configurable library, builds models in its state, and after each
// test checks that every record the code under test filled was released with the right size value.
class ModelCore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keep the library resident across the binding's own load and unload, so the test can
    // configure it before and inspect it after.
    state_ = AttachFakeA3D(&keep_);
    ASSERT_NE(state_, nullptr) << "the test library is not beside the test program";
    // Cleared so that each test sees only the messages written by its own calls.
    gErrorText = "";
  }
  void TearDown() override {
    if (state_ != nullptr) {
      // Checked even when the test failed part-way, so an error path that leaks a filled record is
      // caught as well.
      EXPECT_EQ(state_->outstanding, 0) << "filled records were not all released";
      EXPECT_EQ(state_->badSize, 0) << "a record was passed with a wrong size value";
      for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(state_->counters[k].fills, state_->counters[k].releases)
            << kKindNames[k] << " records: fills and releases differ";
      }
    }
    // module_ is set only by Bind, so a test that loads the library itself must also unload it
    // itself.
    if (module_ != nullptr) UnloadA3DLibrary(module_);
    // The extra reference from SetUp is dropped last, after the binding's unload, so the state
    // stays readable through the checks above.
    FreeLibrary(keep_);
  }

  // Loads and binds the library as a reading pass does.
  void Bind() {
    module_ = LoadA3DLibrary();
    ASSERT_NE(module_, nullptr) << gErrorText.GetString();
  }

  fake::Entity* Tess(const std::string& name, std::vector<double> coords,
                     std::vector<uint32_t> indexes) {
    fake::Entity* t = state_->Add(fake::Kind::Tess, name);
    t->coords = std::move(coords);
    t->indexes = std::move(indexes);
    return t;
  }
  // A part with one item holding a one-triangle tessellation whose x coordinates are `tag`,
  // so that each mesh tells where it came from.
  fake::Entity* TaggedPart(const std::string& name, double tag) {
    fake::Entity* part = state_->Add(fake::Kind::Part, name);
    fake::Entity* item = state_->Add(fake::Kind::Item, name + ".item");
    // With tag 5 the vertices are (5,0,0), (5,1,0) and (5,0,1); the index list is read in pairs
    // whose second entries 0, 3 and 6 are coordinate offsets, giving the triangle 0, 1, 2.
    item->tess = Tess(name + ".tess", {tag, 0, 0, tag, 1, 0, tag, 0, 1}, {0, 0, 0, 3, 0, 6});
    part->items.push_back(item);
    return part;
  }
  fake::Entity* Occurrence(const std::string& name, fake::Entity* part = nullptr) {
    fake::Entity* o = state_->Add(fake::Kind::Occurrence, name);
    o->part = part;
    return o;
  }
  // Replaces state_->modelFile, so a later call swaps in a new model over the same entities.
  fake::Entity* Model(std::vector<fake::Entity*> roots) {
    fake::Entity* m = state_->Add(fake::Kind::ModelFile, "model");
    m->occurrences = std::move(roots);
    state_->modelFile = m;
    return m;
  }
  // Reads the x of each mesh's first vertex, which TaggedPart sets to the part's tag.
  static std::vector<double> Tags(const MeshList& meshes) {
    std::vector<double> tags;
    for (int i = 0; i < meshes.Count(); ++i) tags.push_back(meshes[i].m_V[0].x);
    return tags;
  }

  HMODULE keep_ = nullptr;
  HMODULE module_ = nullptr;
  fake::State* state_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Binding

TEST(A3DNameList, HoldsTheNamesInTheirFixedOrder) {
  // The first and last names mark the two ends of the table; the checks below pin the twelve
  // operations the reader uses to their index constants.
  EXPECT_STREQ(kA3DFunctionNames[0], "A3DXXXGet");
  EXPECT_STREQ(kA3DFunctionNames[kA3DFunctionCount - 1], "A3DTopoMultipleVertexCreate");
  const struct {
    A3DFunctionIndex index;
    const char* name;
  } used[] = {
      {kA3DDllInitialize, "A3DDllInitialize"},
      {kA3DDllTerminate, "A3DDllTerminate"},
      {kA3DDllGetVersion, "A3DDllGetVersion"},
      {kA3DEntityGetType, "A3DEntityGetType"},
      {kA3DTessBaseGet, "A3DTessBaseGet"},
      {kA3DTess3DGet, "A3DTess3DGet"},
      {kA3DAsmModelFileLoadFromFile, "A3DAsmModelFileLoadFromFile"},
      {kA3DAsmModelFileGet, "A3DAsmModelFileGet"},
      {kA3DAsmModelFileDelete, "A3DAsmModelFileDelete"},
      {kA3DAsmProductOccurrenceGet, "A3DAsmProductOccurrenceGet"},
      {kA3DAsmPartDefinitionGet, "A3DAsmPartDefinitionGet"},
      {kA3DRiRepresentationItemGet, "A3DRiRepresentationItemGet"},
  };
  for (const auto& u : used) EXPECT_STREQ(kA3DFunctionNames[u.index], u.name);
  // Compares every pair once, about n*n/2 string comparisons over the whole table.
  for (int i = 0; i < kA3DFunctionCount; ++i) {
    for (int j = i + 1; j < kA3DFunctionCount; ++j) {
      EXPECT_STRNE(kA3DFunctionNames[i], kA3DFunctionNames[j]) << "name listed twice";
    }
  }
}

TEST_F(ModelCore, LoadBindsExportedOperationsAndLeavesOthersEmpty) {
  // Every entry is preset to a non-null value, so an operation the library does not export has to
  // be reset to null by the load itself.
  for (int i = 0; i < kA3DFunctionCount; ++i) gA3DFunctions[i] = reinterpret_cast<FARPROC>(1);
  Bind();
  EXPECT_NE(gA3DFunctions[kA3DTess3DGet], nullptr);
  // The bound address must be the one the kept handle reports for the same export.
  EXPECT_EQ(gA3DFunctions[kA3DTess3DGet], GetProcAddress(keep_, "A3DTess3DGet"));
  // Not exported by this library: the entry is emptied, not left stale.
  EXPECT_EQ(gA3DFunctions[0], nullptr);
  EXPECT_EQ(gA3DFunctions[kA3DFunctionCount - 1], nullptr);
  EXPECT_EQ(std::string(gErrorText), "");
}

struct VersionCase {
  const char* label;
  bool write;
  A3DInt32 major, minor;
  A3DStatus initStatus;
  int result;
  // The expected gErrorText; null means it must still read "before".
  const char* message;  // null: untouched
  bool initCalled;
};

class VersionGate : public ModelCore, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionGate, ChecksMajorThenMinorThenInitialises) {
  const VersionCase& c = GetParam();
  state_->writeVersion = c.write;
  state_->major = c.major;
  state_->minor = c.minor;
  state_->initializeStatus = c.initStatus;
  Bind();
  // Set after Bind, so that an unchanged message can be told apart from one the initialisation
  // wrote.
  gErrorText = "before";
  EXPECT_EQ(InitializeA3DLibrary(), c.result);
  EXPECT_EQ(std::string(gErrorText), c.message ? c.message : "before");
  // The version is asked for exactly once, whether or not it is accepted.
  EXPECT_EQ(state_->getVersionCalls, 1);
  EXPECT_EQ(state_->initializeCalls, c.initCalled ? 1 : 0);
  // On success the initialisation receives the version the library reported.
  if (c.initCalled) {
    EXPECT_EQ(state_->initializedMajor, c.major);
    EXPECT_EQ(state_->initializedMinor, c.minor);
  }
  EXPECT_EQ(state_->terminateCalls, 0);
}

const char kMajor[] = "Incompatible Acrobat 3D Library [Invalid major version]";
const char kMinor[] = "Incompatible Acrobat 3D Library [Invalid minor version]";
const char kInit[] = "Unable to initialize the Acrobat 3D Library";

// Only major 2 passes: 3.0, 1.5 and 3.-1 fail on the major, before the minor is checked. With
// major 2, minors 0, 1 and 99 pass, and -1 fails on the minor. When the library writes no version,
// the major message is expected. Initialisation statuses -3 and 7 both fail, so only 0 counts as
// success.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionGate,
    ::testing::Values(VersionCase{"v3_0", true, 3, 0, 0, 0, kMajor, false},
                      VersionCase{"v1_5", true, 1, 5, 0, 0, kMajor, false},
                      VersionCase{"v3_minus1", true, 3, -1, 0, 0, kMajor, false},
                      VersionCase{"v2_0", true, 2, 0, 0, 1, nullptr, true},
                      VersionCase{"v2_1", true, 2, 1, 0, 1, nullptr, true},
                      VersionCase{"v2_99", true, 2, 99, 0, 1, nullptr, true},
                      VersionCase{"v2_minus1", true, 2, -1, 0, 0, kMinor, false},
                      VersionCase{"nothing_written", false, 2, 1, 0, 0, kMajor, false},
                      VersionCase{"init_fails_negative", true, 2, 1, -3, 0, kInit, true},
                      VersionCase{"init_fails_positive", true, 2, 1, 7, 0, kInit, true}),
    [](const ::testing::TestParamInfo<VersionCase>& p) { return std::string(p.param.label); });

TEST_F(ModelCore, TwoPassesEachLoadBindAndTerminate) {
  for (int pass = 0; pass < 2; ++pass) {
    // Emptied on each pass so that the check below proves this pass bound the table again, rather
    // than finding the previous pass's addresses.
    for (int i = 0; i < kA3DFunctionCount; ++i) gA3DFunctions[i] = nullptr;
    HMODULE m = LoadA3DLibrary();
    ASSERT_NE(m, nullptr);
    EXPECT_NE(gA3DFunctions[kA3DAsmModelFileGet], nullptr) << "pass " << pass << " did not rebind";
    ASSERT_EQ(InitializeA3DLibrary(), 1);
    TerminateA3DLibrary();
    UnloadA3DLibrary(m);
  }
  EXPECT_EQ(state_->initializeCalls, 2);
  EXPECT_EQ(state_->terminateCalls, 2);
}

// ---------------------------------------------------------------------------------------------
// Model walk

TEST_F(ModelCore, WalkVisitsPrototypeExternalDataChildrenThenOwnPart) {
  // Root has a prototype, external data, two children (the second with a grandchild) and its own
  // part; a second root follows. The tags record where each mesh came from.
  fake::Entity* proto = Occurrence("proto", TaggedPart("proto.part", 1));
  fake::Entity* ext = Occurrence("ext", TaggedPart("ext.part", 2));
  fake::Entity* child1 = Occurrence("child1", TaggedPart("child1.part", 3));
  fake::Entity* grandchild = Occurrence("grandchild", TaggedPart("grandchild.part", 4));
  fake::Entity* child2 = Occurrence("child2", TaggedPart("child2.part", 5));
  child2->occurrences = {grandchild};
  fake::Entity* root = Occurrence("root", TaggedPart("root.part", 6));
  root->prototype = proto;
  root->externalData = ext;
  root->occurrences = {child1, child2};
  fake::Entity* second = Occurrence("second", TaggedPart("second.part", 7));
  Model({root, second});
  Bind();

  MeshList meshes;
  ASSERT_EQ(WalkModelFile(state_->modelFile, meshes), 1) << gErrorText.GetString();
  // Expected order: prototype (1), external data (2), child1 (3), grandchild (4) before child2's
  // own part (5), root's own part (6), then the second root (7).
  EXPECT_EQ(Tags(meshes), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
  // The grandchild's subtree comes before child2's own part.
  const std::vector<std::string> expectedStart = {"Get model", "Get root", "Get proto",
                                                  "Get proto.part", "Get proto.part.item",
                                                  "Get proto.part.tess"};
  ASSERT_GE(state_->log.size(), expectedStart.size());
  // The prototype is read, together with its part, item and tessellation, right after the root
  // record and before anything else of the root.
  EXPECT_EQ(std::vector<std::string>(state_->log.begin(), state_->log.begin() + 6), expectedStart);
}

// One prototype occurrence is referenced from two roots; it must be converted once per referencing
// path, not once overall.
TEST_F(ModelCore, SharedPrototypeIsWalkedOncePerPath) {
  fake::Entity* proto = Occurrence("proto", TaggedPart("proto.part", 9));
  fake::Entity* a = Occurrence("a");
  fake::Entity* b = Occurrence("b");
  a->prototype = proto;
  b->prototype = proto;
  Model({a, b});
  Bind();
  MeshList meshes;
  ASSERT_EQ(WalkModelFile(state_->modelFile, meshes), 1) << gErrorText.GetString();
  ASSERT_EQ(meshes.Count(), 2);
  // Both meshes come from the same prototype tessellation, whose second vertex has y equal to 1.
  EXPECT_EQ(meshes[0].m_V[1].y, meshes[1].m_V[1].y);
}

TEST_F(ModelCore, EmptyStructuresSucceedWithoutMeshes) {
  fake::Entity* empty = Occurrence("empty");
  fake::Entity* withEmptyPart = Occurrence("withEmptyPart", state_->Add(fake::Kind::Part, "p"));
  Model({empty, withEmptyPart});
  Bind();
  MeshList meshes;
  EXPECT_EQ(WalkModelFile(state_->modelFile, meshes), 1);
  EXPECT_EQ(meshes.Count(), 0);

  // A model with no roots also succeeds, and the reused list stays empty.
  Model({});
  EXPECT_EQ(WalkModelFile(state_->modelFile, meshes), 1);
  EXPECT_EQ(meshes.Count(), 0);
}

struct RefusalCase {
  const char* label;
  const char* refusing;  // name of the entity whose get is refused
  const char* message;
  std::vector<double> meshesBefore;
};

class WalkRefusal : public ModelCore, public ::testing::WithParamInterface<RefusalCase> {};

// root: prototype P (part Pp), children c1 (part 1), c2 (part 2), c3 (part 3), own part 4.
TEST_P(WalkRefusal, StopsAtTheFirstRefusalWithItsMessage) {
  const RefusalCase& c = GetParam();
  fake::Entity* proto = Occurrence("P", TaggedPart("Pp", 10));
  fake::Entity* c1 = Occurrence("c1", TaggedPart("c1p", 1));
  fake::Entity* c2 = Occurrence("c2", TaggedPart("c2p", 2));
  fake::Entity* c3 = Occurrence("c3", TaggedPart("c3p", 3));
  fake::Entity* root = Occurrence("root", TaggedPart("rootp", 4));
  root->prototype = proto;
  root->occurrences = {c1, c2, c3};
  Model({root});
  // The refused entity is chosen by name, so one model layout serves every case.
  for (fake::Entity& e : state_->entities) {
    if (e.name == c.refusing) e.refuse = true;
  }
  Bind();
  gErrorText = "";
  MeshList meshes;
  EXPECT_EQ(WalkModelFile(state_->modelFile, meshes), 0);
  EXPECT_EQ(std::string(gErrorText), c.message);
  // Meshes appended before the failure stay in the list: a failure at c2 or below keeps Pp (10)
  // and c1p (1).
  EXPECT_EQ(Tags(meshes), c.meshesBefore);
  // Nothing after the failing step was read.
  for (const std::string& entry : state_->log) {
    EXPECT_NE(entry, "Get c3") << "walk went on after the failure";
    EXPECT_NE(entry, "Get rootp") << "part definition walked after a failed child";
  }
}

// Each case refuses one level of the walk: model file, root, prototype, a later child, then that
// child's part, item and tessellation.
INSTANTIATE_TEST_SUITE_P(
    Cases, WalkRefusal,
    ::testing::Values(
        RefusalCase{"model_file", "model", "Unable to retrieve model file data", {}},
        RefusalCase{"root_occurrence", "root", "Unable to retrieve product occurence data", {}},
        RefusalCase{"prototype", "P", "Unable to retrieve product occurence data", {}},
        RefusalCase{"second_child", "c2", "Unable to retrieve product occurence data", {10, 1}},
        RefusalCase{"part_definition", "c2p", "Unable to retrieve part definition data", {10, 1}},
        RefusalCase{"representation_item", "c2p.item",
                    "Unable to retrieve representation item data", {10, 1}},
        RefusalCase{"tessellation", "c2p.tess", "Unable to retrieve tesselation data", {10, 1}}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.label); });

// The prototype is read first, so its refusal must stop the whole walk before the external data,
// the children, the root's part and the second root.
TEST_F(ModelCore, FailingPrototypeSkipsExternalDataChildrenAndPart) {
  fake::Entity* proto = Occurrence("P");
  proto->refuse = true;
  fake::Entity* root = Occurrence("root", TaggedPart("rootp", 4));
  root->prototype = proto;
  root->externalData = Occurrence("X", TaggedPart("Xp", 5));
  root->occurrences = {Occurrence("c", TaggedPart("cp", 6))};
  Model({root, Occurrence("root2", TaggedPart("root2p", 7))});
  Bind();
  MeshList meshes;
  EXPECT_EQ(WalkModelFile(state_->modelFile, meshes), 0);
  EXPECT_EQ(meshes.Count(), 0);
  // Exactly three reads: nothing after P was requested.
  EXPECT_EQ(state_->log, (std::vector<std::string>{"Get model", "Get root", "Get P"}));
}

TEST_F(ModelCore, UnsupportedTessellationEndsTheWalk) {
  // The part holds three items in order: a tagged triangle, a wire tessellation, then another
  // triangle.
  fake::Entity* part = TaggedPart("part", 1);
  fake::Entity* wireItem = state_->Add(fake::Kind::Item, "wire.item");
  wireItem->tess = Tess("wire", {0, 0, 0, 1, 0, 0}, {});
  wireItem->tess->type = kA3DTypeTess3DWire;
  part->items.push_back(wireItem);
  // Borrows the item of a part that is not itself in the model.
  part->items.push_back(TaggedPart("unused", 2)->items[0]);
  Model({Occurrence("root", part)});
  Bind();
  MeshList meshes;
  EXPECT_EQ(WalkModelFile(state_->modelFile, meshes), 0);
  EXPECT_EQ(std::string(gErrorText), "Unsupported tesselation type");
  // Only the first item's mesh is kept; the third item is never reached.
  EXPECT_EQ(Tags(meshes), (std::vector<double>{1}));
}

TEST_F(ModelCore, OccurrenceReachingItselfEndsTheWalkWithAMessage) {
  struct Shape {
    const char* label;
    int how;  // 0 own prototype, 1 external data loop, 2 child loop
  } shapes[] = {{"prototype is itself", 0}, {"external data loop", 1}, {"child loop", 2}};
  for (const Shape& s : shapes) {
    // Each shape is built on fresh entities; Model points modelFile at the new model. The counters
    // are not reset, so TearDown checks the fill and release balance over all three shapes
    // together.
    state_->entities.clear();
    fake::Entity* a = Occurrence("a", TaggedPart("ap", 1));
    fake::Entity* b = Occurrence("b", TaggedPart("bp", 2));
    if (s.how == 0) a->prototype = a;
    if (s.how == 1) { a->externalData = b; b->externalData = a; }
    if (s.how == 2) { a->occurrences = {b}; b->occurrences = {a}; }
    Model({a});
    // Bound once; module_ stays set for the later shapes.
    if (module_ == nullptr) Bind();
    MeshList meshes;
    gErrorText = "";
    EXPECT_EQ(WalkModelFile(state_->modelFile, meshes), 0) << s.label;
    EXPECT_EQ(std::string(gErrorText),
              "Invalid product structure [Product occurence contains itself]")
        << s.label;
  }
}

TEST_F(ModelCore, DeepNestingEndsTheWalkWithAMessageInsteadOfOverflowing) {
  fake::Entity* top = Occurrence("o0");
  fake::Entity* at = top;
  // A single chain 5000 occurrences deep, none of them with a part.
  for (int i = 1; i < 5000; ++i) {
    fake::Entity* next = Occurrence("o" + std::to_string(i));
    at->occurrences = {next};
    at = next;
  }
  Model({top});
  Bind();
  MeshList meshes;
  // The walk is expected to stop with a message rather than recurse 5000 levels.
  EXPECT_EQ(WalkModelFile(state_->modelFile, meshes), 0);
  EXPECT_EQ(std::string(gErrorText), "Invalid product structure [Too deeply nested]");

  // A nesting within the limit is walked to the bottom.
  state_->entities.clear();
  top = Occurrence("o0");
  at = top;
  // A chain of exactly kMaxProductDepth occurrences, o0 through o(limit-1), with a part only at
  // the bottom.
  for (int i = 1; i < kMaxProductDepth; ++i) {
    fake::Entity* next = Occurrence("o" + std::to_string(i));
    at->occurrences = {next};
    at = next;
  }
  at->part = TaggedPart("bottom", 42);
  Model({top});
  // The list is reused from the failed walk, which appended nothing because that chain had no
  // parts.
  EXPECT_EQ(WalkModelFile(state_->modelFile, meshes), 1) << gErrorText.GetString();
  EXPECT_EQ(Tags(meshes), (std::vector<double>{42}));
}

// ---------------------------------------------------------------------------------------------
// Tessellation conversion

struct ConversionCase {
  const char* label;
  std::vector<double> coords;
  std::vector<uint32_t> indexes;
  int vertices;
  std::vector<std::vector<int>> faces;
};

class Conversion : public ModelCore, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(Conversion, BuildsVerticesAndTrianglesAsRead) {
  const ConversionCase& c = GetParam();
  fake::Entity* t = Tess("t", c.coords, c.indexes);
  Bind();
  MeshList meshes;
  ASSERT_EQ(ConvertTessellation(t, meshes), 1) << gErrorText.GetString();
  ASSERT_EQ(meshes.Count(), 1);
  const ON_Mesh& m = meshes[0];
  ASSERT_EQ(m.VertexCount(), c.vertices);
  for (int i = 0; i < c.vertices; ++i) {
    // Each vertex takes three consecutive coordinates, narrowed to float.
    EXPECT_EQ(m.m_V[i].x, static_cast<float>(c.coords[3 * i]));
    EXPECT_EQ(m.m_V[i].y, static_cast<float>(c.coords[3 * i + 1]));
    EXPECT_EQ(m.m_V[i].z, static_cast<float>(c.coords[3 * i + 2]));
  }
  ASSERT_EQ(m.FaceCount(), static_cast<int>(c.faces.size()));
  for (size_t f = 0; f < c.faces.size(); ++f) {
    const ON_MeshFace& face = m.m_F[static_cast<int>(f)];
    // A triangle is stored as a four-corner face whose fourth corner repeats the third.
    EXPECT_EQ((std::vector<int>{face.vi[0], face.vi[1], face.vi[2], face.vi[3]}),
              (std::vector<int>{c.faces[f][0], c.faces[f][1], c.faces[f][2], c.faces[f][2]}))
        << "face " << f;
  }
  EXPECT_FALSE(m.HasVertexNormals());
  EXPECT_FALSE(m.HasTextureCoordinates());
}

// Index entries are read in pairs: the first of each pair is ignored and the second is a
// coordinate offset divided by three. Thirteen entries give two triangles, and the odd last entry
// is dropped. Seven coordinates give two vertices. Offsets 7 and 5 become corners 2 and 1 by
// integer division, and offset 300 becomes corner 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, Conversion,
    ::testing::Values(
        ConversionCase{"one_triangle", {0, 0, 0, 4, 0, 0, 0, 3, 0}, {0, 0, 0, 3, 0, 6}, 3,
                       {{0, 1, 2}}},
        ConversionCase{"normal_entries_ignored", {0, 0, 0, 1, 0, 0, 0, 1, 0},
                       {99, 0, 7, 3, 1234, 6}, 3, {{0, 1, 2}}},
        ConversionCase{"thirteen_entries_two_triangles",
                       {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0},
                       {0, 0, 0, 3, 0, 6, 0, 9, 0, 6, 0, 3, 0}, 4, {{0, 1, 2}, {3, 2, 1}}},
        ConversionCase{"seven_values_two_vertices", {1, 2, 3, 4, 5, 6, 7}, {}, 2, {}},
        ConversionCase{"entry_not_multiple_of_three", {0, 0, 0, 1, 0, 0, 0, 1, 0},
                       {0, 0, 0, 7, 0, 5}, 3, {{0, 2, 1}}},
        ConversionCase{"corner_past_the_vertices_kept", {0, 0, 0, 1, 0, 0, 0, 1, 0},
                       {0, 0, 0, 3, 0, 300}, 3, {{0, 1, 100}}},
        ConversionCase{"coordinates_without_triangles", {0, 0, 0, 1, 0, 0}, {}, 2, {}},
        ConversionCase{"empty", {}, {}, 0, {}},
        ConversionCase{"orientation_kept", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 6, 0, 3, 0, 0}, 3,
                       {{2, 1, 0}}}),
    [](const ::testing::TestParamInfo<ConversionCase>& p) { return std::string(p.param.label); });

TEST_F(ModelCore, CoordinatesAreStoredInSinglePrecision) {
  fake::Entity* t = Tess("t", {1234567.89, -0.1, 3.0e38}, {});
  Bind();
  MeshList meshes;
  ASSERT_EQ(ConvertTessellation(t, meshes), 1);
  // 1234567.89 lies between 2^20 and 2^21, where float values are 0.125 apart, so it is stored as
  // 1234567.875.
  EXPECT_EQ(meshes[0].m_V[0].x, 1234567.875f);
  EXPECT_EQ(static_cast<double>(meshes[0].m_V[0].x), 1234567.875);
  EXPECT_EQ(meshes[0].m_V[0].y, -0.1f);
  // 3.0e38 is still below the largest float, so it is stored without overflow.
  EXPECT_EQ(meshes[0].m_V[0].z, 3.0e38f);
}

// Each conversion appends after the meshes already in the list, so the order of the calls gives
// the order of the list.
TEST_F(ModelCore, ConversionAppendsACopyAfterEarlierMeshes) {
  Bind();
  MeshList meshes;
  ASSERT_EQ(ConvertTessellation(Tess("a", {1, 0, 0}, {}), meshes), 1);
  ASSERT_EQ(ConvertTessellation(Tess("b", {2, 0, 0}, {}), meshes), 1);
  EXPECT_EQ(Tags(meshes), (std::vector<double>{1, 2}));
}

// The mesh list holds copies, and keeps every mesh whole while it grows (it relocates its meshes
// then, as the toolkit's array does).
TEST(MeshListType, AppendCopiesAndGrowingKeepsEveryMeshWhole) {
  MeshList meshes;
  ON_Mesh source(4, 4, false, false);
  // Forty appends, each of a different size, make the list grow several times while it already
  // holds meshes.
  for (int m = 0; m < 40; ++m) {
    source.Destroy();
    for (int v = 0; v <= m; ++v) source.SetVertex(v, ON_3dPoint(m, v, 0.5));
    // Mesh m gets m+1 vertices and m-1 triangles (none for m below 2); for example, m = 39 gives
    // 40 vertices and 38 triangles.
    for (int f = 0; f + 2 <= m; ++f) source.SetTriangle(f, f, f + 1, f + 2);
    meshes.Append(source);
  }
  // A change to the source after the appends must not reach the stored copies.
  source.SetVertex(0, ON_3dPoint(-1, -1, -1));  // the list's copy does not follow
  ASSERT_EQ(meshes.Count(), 40);
  for (int m = 0; m < 40; ++m) {
    const ON_Mesh& mesh = meshes[m];
    ASSERT_EQ(mesh.VertexCount(), m + 1) << "mesh " << m;
    ASSERT_EQ(mesh.FaceCount(), m >= 2 ? m - 1 : 0) << "mesh " << m;
    for (int v = 0; v <= m; ++v) {
      EXPECT_EQ(mesh.m_V[v].x, static_cast<float>(m));
      EXPECT_EQ(mesh.m_V[v].y, static_cast<float>(v));
    }
    for (int f = 0; f + 2 <= m; ++f) {
      EXPECT_EQ(mesh.m_F[f].vi[0], f);
      EXPECT_EQ(mesh.m_F[f].vi[3], f + 2);
    }
  }
  // Move construction and move assignment of an element must carry its vertices and faces along
  // whole.
  ON_Mesh moved(std::move(meshes[39]));
  EXPECT_EQ(moved.VertexCount(), 40);
  ON_Mesh assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.FaceCount(), 38);
  EXPECT_EQ(assigned.m_V[39].y, 39.0f);
}

struct ConversionFailure {
  const char* label;
  // Each setup fails a different step: the base get, the type query, an unsupported wire or markup
  // type, or the 3D get.
  int setup;  // 0 base refused, 1 type refused, 2 wire type, 3 markup type, 4 3D refused
  const char* message;
};

class ConversionFails : public ModelCore, public ::testing::WithParamInterface<ConversionFailure> {};

TEST_P(ConversionFails, WritesItsMessageAndAppendsNothing) {
  const ConversionFailure& c = GetParam();
  fake::Entity* t = Tess("t", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 3, 0, 6});
  if (c.setup == 0) t->refuse = true;
  if (c.setup == 1) t->refuseType = true;
  if (c.setup == 2) t->type = kA3DTypeTess3DWire;
  if (c.setup == 3) t->type = kA3DTypeTessMarkup;
  if (c.setup == 4) t->refuse3D = true;
  Bind();
  MeshList meshes;
  EXPECT_EQ(ConvertTessellation(t, meshes), 0);
  EXPECT_EQ(std::string(gErrorText), c.message);
  // A failed conversion leaves the list untouched.
  EXPECT_EQ(meshes.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionFails,
    ::testing::Values(ConversionFailure{"base_refused", 0, "Unable to retrieve tesselation data"},
                      ConversionFailure{"type_refused", 1, "Unable to get tesselation type"},
                      ConversionFailure{"wire", 2, "Unsupported tesselation type"},
                      ConversionFailure{"markup", 3, "Unsupported tesselation type"},
                      ConversionFailure{"tess3d_refused", 4,
                                        "Unable to retrieve tesselation 3d data"}),
    [](const ::testing::TestParamInfo<ConversionFailure>& p) { return std::string(p.param.label); });

// A null handle is not rejected before the library is called; the message depends on how the
// library answers the first get.
TEST_F(ModelCore, NullTessellationHandleGoesToTheLibrary) {
  Bind();
  MeshList meshes;
  // A library that refuses a null handle: the first get's message.
  state_->refuseNullBase = true;
  EXPECT_EQ(ConvertTessellation(nullptr, meshes), 0);
  EXPECT_EQ(std::string(gErrorText), "Unable to retrieve tesselation data");
  // A library that hands out an empty record for it: the type query refuses next.
  state_->refuseNullBase = false;
  EXPECT_EQ(ConvertTessellation(nullptr, meshes), 0);
  EXPECT_EQ(std::string(gErrorText), "Unable to get tesselation type");
  EXPECT_EQ(meshes.Count(), 0);
}

}  // namespace
