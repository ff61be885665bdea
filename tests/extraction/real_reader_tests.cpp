// The fixture PDFs through the reading pass and the real PRC reader (A3DLIB.dll, copied beside
// this test program): the meshes the expected files list, in page and annotation order. Each
// mesh is compared with what the reader makes of the fixture's PRC file loaded directly, so a
// byte lost or reordered on the way through the host and the temporary file shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/error_text.h"
#include "model/a3d_binding.h"
#include "model/prc_extraction.h"
#include "tessiva_host.h"
#include "test_pdf.h"

namespace {

const std::string kFixtures = TESSIVA_FIXTURES;

struct ExpectedMesh {
  const char* prc;   // the PRC file it comes from
  int tessellation;  // its position among that file's meshes
  int vertices;
  int triangles;     // -1: not checked (see below)
};

struct Case {
  const char* pdf;
  const char* failure;  // null: the pass succeeds
  std::vector<ExpectedMesh> meshes;
};

// From expected/pdfs.json. For fx-quad-tess.prc and fx-mgl-tri.prc (triangles stored without
// normals) the expected files give two readings of the triangle list that disagree, so their
// triangle counts are left to the reader's own tests; the meshes must still equal the reader's
// direct reading of the PRC file.
// Whether the library was built with its tessellator of exact bodies.
constexpr bool kExactTessellator = TESSIVA_EXACT_TESSELLATOR;

const std::vector<Case> kCases = {
    {"fx-multi-haru.pdf", nullptr,
     {{"fx-triangle.prc", 0, 3, 1}, {"fx-parts.prc", 0, 3, 1}, {"fx-parts.prc", 1, 3, 1},
      {"fx-parts.prc", 2, 3, 1}, {"fx-quad-tess.prc", 0, 4, -1}, {"fx-triangle.prc", 0, 3, 1}}},
    {"fx-triangle-m15.pdf", nullptr, {{"fx-triangle.prc", 0, 3, 1}}},
    {"fx-mgl-tri.pdf", nullptr, {{"fx-mgl-tri.prc", 0, 3, -1}}},
    {"fx-no-3d-haru.pdf", nullptr, {}},
    {"fx-3dref-beamer.pdf", nullptr, {}},
    {"fx-richmedia-media9.pdf", nullptr, {}},
    {"fx-wire-haru.pdf", "Unsupported tesselation type", {}},
    // Asymptote's patch is a compressed exact body: meshed where the library has a tessellator.
    kExactTessellator ? Case{"fx-brep-haru.pdf", nullptr, {{"fx-brep.prc", 0, 4, 2}}}
                      : Case{"fx-brep-haru.pdf", "Unable to retrieve tesselation data", {}},
};

bool SameMesh(const ON_Mesh& a, const ON_Mesh& b) {
  if (a.m_V.Count() != b.m_V.Count() || a.m_F.Count() != b.m_F.Count()) return false;
  for (int i = 0; i < a.m_V.Count(); ++i) {
    if (a.m_V[i].x != b.m_V[i].x || a.m_V[i].y != b.m_V[i].y || a.m_V[i].z != b.m_V[i].z) return false;
  }
  for (int i = 0; i < a.m_F.Count(); ++i) {
    for (int k = 0; k < 4; ++k) {
      if (a.m_F[i].vi[k] != b.m_F[i].vi[k]) return false;
    }
  }
  return true;
}

class RealReader : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ResetActivity();
    host::SetAlertEcho(false);
    testpdf::ImportHostTables();
    setenv("temp", folder_.path().c_str(), 1);
  }
  void TearDown() override { unsetenv("temp"); }

  // What the reader makes of a fixture PRC file loaded directly.
  static MeshList Direct(const std::string& prc) {
    MeshList meshes;
    HMODULE library = LoadA3DLibrary();
    EXPECT_NE(library, nullptr) << gErrorText.GetString();
    if (library == nullptr) return meshes;
    if (InitializeA3DLibrary()) {
      EXPECT_EQ(LoadAndWalkPRCFile((kFixtures + "/" + prc).c_str(), meshes), 1)
          << prc << ": " << gErrorText.GetString();
      TerminateA3DLibrary();
    }
    UnloadA3DLibrary(library);
    return meshes;
  }

  testpdf::TempFolder folder_;
};

// The pass hands the library the temporary path as the plug-in builds it on Windows,
// "%s\\ZEPTemp.prc"; the library must read the backslash as a folder separator.
TEST_F(RealReader, LoadsTheTemporaryPathAsThePassSpellsIt) {
  std::string content = testpdf::ReadFile(kFixtures + "/fx-triangle.prc");
  FILE* f = std::fopen(folder_.File("ZEPTemp.prc").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  HMODULE library = LoadA3DLibrary();
  ASSERT_NE(library, nullptr) << gErrorText.GetString();
  ASSERT_EQ(InitializeA3DLibrary(), 1) << gErrorText.GetString();
  MeshList meshes;
  std::string windowsPath = folder_.path() + "\\ZEPTemp.prc";
  EXPECT_EQ(LoadAndWalkPRCFile(windowsPath.c_str(), meshes), 1)
      << "A3DLIB.dll cannot open \"" << windowsPath
      << "\": it does not read a backslash as a folder separator, as the library does on Windows";
  EXPECT_EQ(meshes.Count(), 1);
  TerminateA3DLibrary();
  UnloadA3DLibrary(library);
}

TEST_F(RealReader, FixturesGiveTheExpectedMeshesInPageAndAnnotationOrder) {
  for (const Case& c : kCases) {
    std::string error;
    AVDoc doc = host::OpenDocument(kFixtures + "/" + c.pdf, &error);
    ASSERT_NE(doc, nullptr) << error;
    gErrorText = "";
    MeshList meshes;
    int result = ExtractDocumentMeshes(doc, meshes);
    host::CloseDocument(doc);
    EXPECT_EQ(result, c.failure == nullptr ? 1 : 0) << c.pdf << ": " << gErrorText.GetString();
    if (c.failure != nullptr) {
      EXPECT_EQ(gErrorText, c.failure) << c.pdf;
      continue;
    }
    ASSERT_EQ(meshes.Count(), static_cast<int>(c.meshes.size())) << c.pdf;
    for (size_t i = 0; i < c.meshes.size(); ++i) {
      const ExpectedMesh& e = c.meshes[i];
      const ON_Mesh& m = meshes[static_cast<int>(i)];
      EXPECT_EQ(m.VertexCount(), e.vertices) << c.pdf << " mesh " << i;
      if (e.triangles >= 0) {
        EXPECT_EQ(m.TriangleCount(), e.triangles) << c.pdf << " mesh " << i;
      }
      MeshList direct = Direct(e.prc);
      ASSERT_GT(direct.Count(), e.tessellation) << e.prc;
      EXPECT_TRUE(SameMesh(m, direct[e.tessellation]))
          << c.pdf << " mesh " << i << " is not " << e.prc << " tessellation " << e.tessellation;
    }
  }
  EXPECT_FALSE(std::ifstream(folder_.File("ZEPTemp.prc")).good()) << "temporary file left behind";
}

}  // namespace
