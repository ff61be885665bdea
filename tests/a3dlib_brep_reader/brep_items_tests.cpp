// Bodies presented as tessellations: which items get their body's mesh, the layout callers read,
// and what is said about everything left out, on models built in memory with a tessellator
// whose answers the test sets.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "bit_reader.h"
#include "brep_items.h"

namespace {

using prc::RepresentationItem;
namespace brep = prc::brep;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A one-file-structure model with one part ("P") and a geometry section of one context.
struct Model {
  std::unique_ptr<prc::ModelFile> model = std::make_unique<prc::ModelFile>();
  prc::FileStructure* fs = nullptr;
  prc::PartDefinition* part = nullptr;
  brep::Context* context = nullptr;

  Model() {
    model->fileStructures.push_back(std::make_unique<prc::FileStructure>());
    fs = model->fileStructures[0].get();
    fs->parts.push_back(std::make_unique<prc::PartDefinition>());
    part = fs->parts[0].get();
    part->name = "P";
    fs->geometry.present = true;
    fs->geometry.contextsDeclared = 1;
    fs->geometry.contexts.push_back(std::make_unique<brep::Context>());
    context = fs->geometry.contexts[0].get();
  }

  // A BrepData body of `faces` planar faces in one shell; returns its index.
  uint32_t AddBody(int faces) {
    brep::Context& c = *context;
    c.surfaces.push_back(std::make_unique<brep::Surface>());
    c.surfaces.back()->type = brep::kSurfacePlane;
    c.shells.push_back(std::make_unique<brep::Shell>());
    for (int i = 0; i < faces; ++i) {
      c.faces.push_back(std::make_unique<brep::Face>());
      c.faces.back()->surface = c.surfaces.back().get();
      c.shells.back()->faces.push_back({c.faces.back().get(), 1});
    }
    c.connexes.push_back(std::make_unique<brep::Connex>());
    c.connexes.back()->shells.push_back(c.shells.back().get());
    brep::Body body;
    body.type = brep::kTopoBrepData;
    body.connexes.push_back(c.connexes.back().get());
    c.bodies.push_back(body);
    return static_cast<uint32_t>(c.bodies.size() - 1);
  }

  // An item of `type` on body `body` (context 0), listed in the part (or in `set`).
  RepresentationItem* AddItem(uint32_t type, int body, RepresentationItem* set = nullptr) {
    auto item = std::make_unique<RepresentationItem>(type);
    if (body >= 0) {
      item->brepContext = 1;
      item->brepBody = static_cast<uint32_t>(body) + 1;
    }
    item->part = part;
    RepresentationItem* raw = item.get();
    if (set != nullptr) {
      set->members.push_back(std::move(item));
    } else {
      part->items.push_back(std::move(item));
    }
    raw->indexInPart = static_cast<uint32_t>(part->flatItems.size());
    part->flatItems.push_back(raw);
    return raw;
  }
};

// A tessellator that gives each face one triangle (three entries of its own), except the faces
// listed in `fails`, and counts the bodies it is asked for.
struct FakeTessellator {
  std::set<uint32_t> fails;
  std::map<const brep::Body*, int> calls;

  prc::BodyTessellator Function() {
    return [this](const brep::Context&, const brep::Body& body) {
      ++calls[&body];
      brep::BodyMesh mesh;
      for (const brep::Connex* connex : body.connexes) {
        for (const brep::Shell* shell : connex->shells) {
          for (const brep::Shell::Use& use : shell->faces) {
            const uint32_t face = mesh.faces++;
            const bool fail = fails.count(face) != 0;
            mesh.faceTriangles.push_back(fail ? 0 : 1);
            if (fail) {
              mesh.failures.push_back({face, use.face->surface->type, "the mesher gave up"});
              continue;
            }
            const auto first = static_cast<uint32_t>(mesh.points.size() / 3);
            mesh.points.insert(mesh.points.end(), {0, 0, double(face), 1, 0, double(face), 0, 1, double(face)});
            mesh.normals.insert(mesh.normals.end(), {0, 0, 1, 0, 0, 1, 0, 0, 1});
            mesh.triangles.insert(mesh.triangles.end(), {first, first + 1, first + 2});
            ++mesh.facesMeshed;
          }
        }
      }
      return mesh;
    };
  }
};

TEST(BrepItems, ABodyMeshIsPresentedAsA3DTessellationInTheCallersLayout) {
  Model m;
  m.AddBody(2);
  RepresentationItem* item = m.AddItem(prc::kTypeRiBrepModel, 0);
  FakeTessellator fake;
  prc::TessellateBrepItems(*m.model, prc::Undecodable::kKeepWithoutTriangles, fake.Function());
  ASSERT_NE(item->tess, nullptr);
  ASSERT_EQ(m.fs->tessellations.size(), 1u);
  EXPECT_EQ(item->tess, m.fs->tessellations[0].get());
  EXPECT_EQ(item->tessIndex, 0u);
  EXPECT_EQ(item->tess->type, prc::kTypeTess3D);
  EXPECT_EQ(item->tess->coords.size(), 18u);
  EXPECT_EQ(item->tess->normals.size(), 18u);
  // Per corner a normal entry, then a point entry: offsets into the arrays.
  EXPECT_EQ(item->tess->triangulated, (std::vector<uint32_t>{0, 0, 3, 3, 6, 6, 9, 9, 12, 12, 15, 15}));
  EXPECT_EQ(item->tess->coords[9 + 2], 1.0) << "the second face's first point";
  EXPECT_TRUE(m.model->warnings.empty());
}

TEST(BrepItems, OnlyItemsWithABodyAndNoTessellationGetTheMeshOnceForEachBody) {
  Model m;
  const uint32_t shared = m.AddBody(1);
  const uint32_t own = m.AddBody(1);
  const uint32_t plane = m.AddBody(1);
  const uint32_t inSet = m.AddBody(1);
  m.fs->tessellations.push_back(std::make_unique<prc::Tessellation>(prc::kTypeTess3D));
  prc::Tessellation* writers = m.fs->tessellations[0].get();

  RepresentationItem* first = m.AddItem(prc::kTypeRiBrepModel, static_cast<int>(shared));
  RepresentationItem* second = m.AddItem(prc::kTypeRiBrepModel, static_cast<int>(shared));
  RepresentationItem* withOwn = m.AddItem(prc::kTypeRiBrepModel, static_cast<int>(own));
  withOwn->tessIndex = 0;
  withOwn->tess = writers;
  RepresentationItem* planeItem = m.AddItem(prc::kTypeRiPlane, static_cast<int>(plane));
  RepresentationItem* curve = m.AddItem(prc::kTypeRiCurve, static_cast<int>(plane));
  RepresentationItem* noBody = m.AddItem(prc::kTypeRiBrepModel, -1);
  RepresentationItem* set = m.AddItem(prc::kTypeRiSet, -1);
  RepresentationItem* member = m.AddItem(prc::kTypeRiBrepModel, static_cast<int>(inSet), set);

  FakeTessellator fake;
  prc::TessellateBrepItems(*m.model, prc::Undecodable::kKeepWithoutTriangles, fake.Function());
  const auto& bodies = m.context->bodies;
  EXPECT_EQ(fake.calls[&bodies[shared]], 1) << "one body, one mesh, however many items";
  EXPECT_EQ(fake.calls.count(&bodies[own]), 0u) << "an item with its own tessellation keeps it";
  EXPECT_EQ(fake.calls.size(), 3u);
  ASSERT_NE(first->tess, nullptr);
  EXPECT_EQ(second->tess, first->tess);
  EXPECT_EQ(second->tessIndex, first->tessIndex);
  EXPECT_EQ(withOwn->tess, writers);
  EXPECT_NE(planeItem->tess, nullptr);
  EXPECT_EQ(curve->tess, nullptr) << "curves have wire bodies";
  EXPECT_EQ(noBody->tess, nullptr);
  EXPECT_EQ(set->tess, nullptr);
  EXPECT_NE(member->tess, nullptr) << "set members are items like any other";
  EXPECT_EQ(m.fs->tessellations.size(), 4u);
  EXPECT_TRUE(m.model->warnings.empty());
}

// The diagnostic reading meshes the bodies of items that have their own tessellation too, beside
// it: the item keeps what callers see, the body's mesh (with its faces' triangle counts) goes to
// bodyTess, a body shared with an item without tessellation is meshed once, and its left-out
// faces are warned of.
TEST(BrepItems, BesideStoredTessellationsTheBodysMeshIsKeptApart) {
  for (const prc::BodyMeshes mode : {prc::BodyMeshes::kWhereNoTessellation, prc::BodyMeshes::kAlsoBesideStored}) {
    const bool beside = mode == prc::BodyMeshes::kAlsoBesideStored;
    Model m;
    const uint32_t own = m.AddBody(3);
    m.fs->tessellations.push_back(std::make_unique<prc::Tessellation>(prc::kTypeTess3D));
    prc::Tessellation* writers = m.fs->tessellations[0].get();
    RepresentationItem* withOwn = m.AddItem(prc::kTypeRiBrepModel, static_cast<int>(own));
    withOwn->tessIndex = 0;
    withOwn->tess = writers;
    RepresentationItem* without = m.AddItem(prc::kTypeRiBrepModel, static_cast<int>(own));

    FakeTessellator fake;
    fake.fails = {1};
    prc::TessellateBrepItems(*m.model, prc::Undecodable::kKeepWithoutTriangles, fake.Function(), mode);
    EXPECT_EQ(fake.calls[&m.context->bodies[own]], 1);
    EXPECT_EQ(withOwn->tess, writers) << "the item keeps its own tessellation";
    EXPECT_EQ(withOwn->tessIndex, 0u);
    ASSERT_NE(without->tess, nullptr);
    EXPECT_EQ(without->tess->faceTriangles, (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_EQ(m.model->warnings.size(), 1u) << "face 1 left out";
    if (beside) {
      EXPECT_EQ(withOwn->bodyTess, without->tess);
      EXPECT_EQ(withOwn->bodyTessIndex, without->tessIndex);
    } else {
      EXPECT_EQ(withOwn->bodyTess, nullptr);
      EXPECT_EQ(withOwn->bodyTessIndex, UINT32_MAX);
    }
    // Only the item with its own tessellation: meshed in the diagnostic reading alone.
    Model alone;
    const uint32_t body = alone.AddBody(2);
    alone.fs->tessellations.push_back(std::make_unique<prc::Tessellation>(prc::kTypeTess3D));
    RepresentationItem* item = alone.AddItem(prc::kTypeRiBrepModel, static_cast<int>(body));
    item->tessIndex = 0;
    item->tess = alone.fs->tessellations[0].get();
    FakeTessellator second;
    prc::TessellateBrepItems(*alone.model, prc::Undecodable::kKeepWithoutTriangles, second.Function(), mode);
    EXPECT_EQ(second.calls.size(), beside ? 1u : 0u);
    EXPECT_EQ(alone.fs->tessellations.size(), beside ? 2u : 1u);
    EXPECT_EQ(item->bodyTess != nullptr, beside);
    EXPECT_EQ(item->tess, alone.fs->tessellations[0].get());
  }
}

// A stored tessellation that could not be decoded (kept without triangles) gives way to the
// body's mesh: the item gets the mesh, and the stored one is marked as replaced when no item uses
// it any more, so that its load warning is not given. An item without a body keeps it (and the
// warning stays); the diagnostic reading keeps the two apart; a body of no triangles changes
// nothing.
TEST(BrepItems, AnUndecodedTessellationGivesWayToTheBodysMesh) {
  auto undecoded = [](Model& m) {
    m.fs->tessellations.push_back(std::make_unique<prc::Tessellation>(prc::kTypeTess3D));
    prc::Tessellation* t = m.fs->tessellations.back().get();
    t->undecodedReason = "compressed tessellation: cannot be decoded consistently";
    return t;
  };
  auto use = [](RepresentationItem* item, prc::Tessellation* t, uint32_t index) {
    item->tess = t;
    item->tessIndex = index;
  };
  {
    Model m;
    prc::Tessellation* stored = undecoded(m);
    RepresentationItem* item = m.AddItem(prc::kTypeRiBrepModel, static_cast<int>(m.AddBody(2)));
    use(item, stored, 0);
    FakeTessellator fake;
    prc::TessellateBrepItems(*m.model, prc::Undecodable::kKeepWithoutTriangles, fake.Function());
    ASSERT_NE(item->tess, stored);
    EXPECT_EQ(item->tess->triangulated.size(), 2u * 2 * 3) << "two faces of one triangle";
    EXPECT_EQ(item->tessIndex, 1u);
    EXPECT_TRUE(stored->replacedByBodies);
    EXPECT_TRUE(m.model->warnings.empty());
  }
  {
    Model m;
    prc::Tessellation* stored = undecoded(m);
    RepresentationItem* withBody = m.AddItem(prc::kTypeRiBrepModel, static_cast<int>(m.AddBody(1)));
    RepresentationItem* withoutBody = m.AddItem(prc::kTypeRiBrepModel, -1);
    use(withBody, stored, 0);
    use(withoutBody, stored, 0);
    FakeTessellator fake;
    prc::TessellateBrepItems(*m.model, prc::Undecodable::kKeepWithoutTriangles, fake.Function());
    EXPECT_NE(withBody->tess, stored);
    EXPECT_EQ(withoutBody->tess, stored);
    EXPECT_FALSE(stored->replacedByBodies) << "an item still has nothing but the undecoded one";
  }
  {
    Model m;
    prc::Tessellation* stored = undecoded(m);
    RepresentationItem* item = m.AddItem(prc::kTypeRiBrepModel, static_cast<int>(m.AddBody(1)));
    use(item, stored, 0);
    FakeTessellator fake;
    prc::TessellateBrepItems(*m.model, prc::Undecodable::kKeepWithoutTriangles, fake.Function(),
                             prc::BodyMeshes::kAlsoBesideStored);
    EXPECT_EQ(item->tess, stored) << "the diagnostic reading keeps the stored one where it was";
    EXPECT_NE(item->bodyTess, nullptr);
    EXPECT_FALSE(stored->replacedByBodies);
  }
  {
    Model m;
    prc::Tessellation* stored = undecoded(m);
    RepresentationItem* item = m.AddItem(prc::kTypeRiBrepModel, static_cast<int>(m.AddBody(1)));
    use(item, stored, 0);
    FakeTessellator fake;
    fake.fails = {0};
    prc::TessellateBrepItems(*m.model, prc::Undecodable::kKeepWithoutTriangles, fake.Function());
    EXPECT_EQ(item->tess, stored) << "a body of no triangles is no better";
    EXPECT_FALSE(stored->replacedByBodies);
    EXPECT_EQ(m.model->warnings.size(), 1u) << "its face left out";
  }
}

// A reading of the records alone meshes nothing and says nothing, even of faces left out.
TEST(BrepItems, ARecordsOnlyReadingMeshesNothing) {
  Model m;
  RepresentationItem* item = m.AddItem(prc::kTypeRiBrepModel, static_cast<int>(m.AddBody(2)));
  m.AddItem(prc::kTypeRiBrepModel, 5);  // a body the section does not hold
  FakeTessellator fake;
  fake.fails = {0};
  prc::TessellateBrepItems(*m.model, prc::Undecodable::kFailRead, fake.Function(), prc::BodyMeshes::kNone);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(item->tess, nullptr);
  EXPECT_TRUE(m.fs->tessellations.empty());
  EXPECT_TRUE(m.model->warnings.empty());
}

TEST(BrepItems, EveryFaceLeftOutIsOneWarningAndABodyWithoutTrianglesKeepsNoTessellation) {
  Model m;
  m.AddBody(3);
  m.AddBody(2);
  RepresentationItem* partly = m.AddItem(prc::kTypeRiBrepModel, 0);
  RepresentationItem* none = m.AddItem(prc::kTypeRiBrepModel, 1);
  FakeTessellator fake;
  fake.fails = {0, 1};  // the whole second body, two faces of the first
  prc::TessellateBrepItems(*m.model, prc::Undecodable::kKeepWithoutTriangles, fake.Function());
  ASSERT_NE(partly->tess, nullptr);
  EXPECT_EQ(partly->tess->triangulated.size(), 6u);
  EXPECT_EQ(none->tess, nullptr);
  EXPECT_EQ(none->tessIndex, UINT32_MAX);
  EXPECT_EQ(m.model->warnings,
            (std::vector<std::string>{
                "file structure 0, context 0, body 0, face 0 (plane): the mesher gave up",
                "file structure 0, context 0, body 0, face 1 (plane): the mesher gave up",
                "file structure 0, context 0, body 1, face 0 (plane): the mesher gave up",
                "file structure 0, context 0, body 1, face 1 (plane): the mesher gave up",
            }));
}

TEST(BrepItems, BodiesOutOfReachAreWarnedOnlyWhenAnItemNeedsThem) {
  Model m;
  m.AddBody(1);
  m.AddBody(1);
  brep::GeometrySection& g = m.fs->geometry;
  g.contextsDeclared = 3;
  g.stopReason = "compressed B-rep body (type 156)";
  g.stopContext = 0;
  g.stopBody = 1;
  m.context->bodies[1].connexes.clear();
  m.context->bodies[1].unreadReason = g.stopReason;

  // An item with a tessellation of its own on an unread body: nothing to say.
  RepresentationItem* cached = m.AddItem(prc::kTypeRiBrepModel, 1);
  m.fs->tessellations.push_back(std::make_unique<prc::Tessellation>(prc::kTypeTess3D));
  cached->tessIndex = 0;
  cached->tess = m.fs->tessellations[0].get();
  FakeTessellator fake;
  prc::TessellateBrepItems(*m.model, prc::Undecodable::kKeepWithoutTriangles, fake.Function());
  EXPECT_TRUE(m.model->warnings.empty());

  // Items that need the unread body, a body of a context the section stopped before, and a
  // body the read context does not have.
  RepresentationItem* unread = m.AddItem(prc::kTypeRiBrepModel, 1);
  RepresentationItem* laterContext = m.AddItem(prc::kTypeRiBrepModel, -1);
  laterContext->brepContext = 3;
  laterContext->brepBody = 1;
  RepresentationItem* missing = m.AddItem(prc::kTypeRiBrepModel, 7);
  RepresentationItem* readable = m.AddItem(prc::kTypeRiBrepModel, 0);
  prc::TessellateBrepItems(*m.model, prc::Undecodable::kKeepWithoutTriangles, fake.Function());
  EXPECT_EQ(unread->tess, nullptr);
  EXPECT_EQ(laterContext->tess, nullptr);
  EXPECT_EQ(missing->tess, nullptr);
  EXPECT_NE(readable->tess, nullptr);
  EXPECT_EQ(m.model->warnings,
            (std::vector<std::string>{
                "file structure 0: representation item 3 of part 'P' refers to body 7 of context 0, which "
                "the geometry section does not hold",
                "file structure 0: 2 items keep no tessellation: the exact bodies were not read (the geometry "
                "section stopped at context 0, body 1: compressed B-rep body (type 156))",
            }));
}

TEST(BrepItems, AStrictLoadFailsOnTheFirstThingLeftOut) {
  Model m;
  m.AddBody(2);
  m.AddItem(prc::kTypeRiBrepModel, 0);
  FakeTessellator fake;
  fake.fails = {1};
  try {
    prc::TessellateBrepItems(*m.model, prc::Undecodable::kFailRead, fake.Function());
    ADD_FAILURE() << "a face left out must fail a strict load";
  } catch (const prc::ParseError& e) {
    EXPECT_EQ(std::string(e.what()),
              "exact geometry: file structure 0, context 0, body 0, face 1 (plane): the mesher gave up");
  }
}

TEST(BrepItems, WithoutATessellatorOneWarningSaysSo) {
  Model m;
  m.AddBody(2);
  m.AddBody(2);
  RepresentationItem* a = m.AddItem(prc::kTypeRiBrepModel, 0);
  m.AddItem(prc::kTypeRiBrepModel, 1);
  prc::TessellateBrepItems(*m.model, prc::Undecodable::kKeepWithoutTriangles, prc::BodyTessellator());
  EXPECT_EQ(a->tess, nullptr);
  EXPECT_EQ(m.model->warnings, (std::vector<std::string>{"file structure 0: 2 items keep no tessellation: this "
                                                         "build has no exact-geometry tessellator"}));
  // The build's own tessellator: the stand-in without one reports every face left out.
  if (!brep::CanTessellate()) {
    const brep::BodyMesh mesh = brep::TessellateBody(*m.context, m.context->bodies[0]);
    EXPECT_EQ(mesh.faces, 2u);
    ASSERT_EQ(mesh.failures.size(), 2u);
    EXPECT_EQ(mesh.failures[1].face, 1u);
    EXPECT_EQ(mesh.failures[1].surfaceType, brep::kSurfacePlane);
    EXPECT_EQ(mesh.failures[1].reason, "this build has no exact-geometry tessellator");
    EXPECT_TRUE(mesh.triangles.empty());
  }
}

TEST(BrepItems, AMeshThatDoesNotHoldTogetherIsNotHandedOut) {
  Model m;
  m.AddBody(1);
  RepresentationItem* item = m.AddItem(prc::kTypeRiBrepModel, 0);
  const prc::BodyTessellator broken = [](const brep::Context&, const brep::Body&) {
    brep::BodyMesh mesh;
    mesh.faces = mesh.facesMeshed = 1;
    mesh.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.normals = mesh.points;
    mesh.triangles = {0, 1, 3};
    return mesh;
  };
  prc::TessellateBrepItems(*m.model, prc::Undecodable::kKeepWithoutTriangles, broken);
  EXPECT_EQ(item->tess, nullptr);
  ASSERT_EQ(m.model->warnings.size(), 1u);
  EXPECT_TRUE(Contains(m.model->warnings[0], "context 0, body 0: the tessellator's triangles name entries")) << m.model->warnings[0];
}

}  // namespace
