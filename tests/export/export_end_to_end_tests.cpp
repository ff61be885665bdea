// Fixture 3D PDFs exported through ExportDocumentToDXF with everything real: the host stand-in
// over the PDF file, the reading pass with A3DLIB.dll beside the program, and the drawing
// library; the DXF file is read back by ezdxf and compared with the fixture's expected meshes.
#include <gtest/gtest.h>

#include <afxdlgs.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "dxf_check.h"
#include "output/export_command.h"
#include "tessiva_host.h"

namespace fs = std::filesystem;

namespace {

struct ExpectedMesh {
  int vertices = 0;
  // The triangles in each reading the fixture's files allow (one, or two where triangles are
  // stored without normals and the readings differ).
  std::vector<std::vector<dxfcheck::Triangle>> readings;
};
struct Expected {
  std::string result;
  std::vector<ExpectedMesh> meshes;
};

// What the fixture's expected files say the reading pass gathers from `pdf`.
Expected ExpectedFor(const std::string& pdf) {
  Expected e;
  std::string command = std::string(TESSIVA_DEBIAN_PYTHON) + " '" + EXPECTED_MESHES + "' '" +
                        FIXTURES_EXPECTED + "' '" + pdf + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return e;
  std::string output;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  ::pclose(pipe);
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "result") {
      words >> e.result;
    } else if (kind == "mesh") {
      e.meshes.emplace_back();
      words >> e.meshes.back().vertices;
    } else if (kind == "reading" && !e.meshes.empty()) {
      e.meshes.back().readings.emplace_back();
    } else if (kind == "t" && !e.meshes.empty() && !e.meshes.back().readings.empty()) {
      dxfcheck::Triangle t;
      for (auto& corner : t) {
        for (float& c : corner) {
          std::string text;
          words >> text;
          c = static_cast<float>(std::strtod(text.c_str(), nullptr));
        }
      }
      e.meshes.back().readings.back().push_back(t);
    }
  }
  return e;
}

std::string gTypedName;
int AnswerDialog(const AfxFileDialogSettings&, CString& name, void*) {
  name = gTypedName.c_str();
  return 1;
}

class ExportEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "export-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
    ::setenv("temp", dir_.c_str(), 1);
    static const AfxFileDialogHook hook = {&AnswerDialog, nullptr, nullptr};
    AfxSetFileDialogHook(&hook);
    host::ResetTables();
    host::SetAlertEcho(false);
    host::ClearAlerts();
    // The tables the plug-in imports at setup, as the handshake leaves them.
    gCoreHFT = host::GetTable("Core", 0x20000);
    gAcroSupportHFT = host::GetTable("AcroSupport", 0x20000);
    gCosHFT = host::GetTable("Cos", 0x20000);
    gPDModelHFT = host::GetTable("PDModel", 0x20000);
    gAcroViewHFT = host::GetTable("AcroView", 0x20000);
    ASSERT_TRUE(gCoreHFT && gAcroSupportHFT && gCosHFT && gPDModelHFT && gAcroViewHFT);
  }
  void TearDown() override {
    if (doc_ != nullptr) host::CloseDocument(doc_);
    AfxSetFileDialogHook(nullptr);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  void Open(const std::string& pdf) {
    std::string error;
    doc_ = host::OpenDocument(std::string(FIXTURES_DIR) + "/" + pdf, &error);
    ASSERT_NE(doc_, nullptr) << error;
  }

  fs::path dir_;
  AVDoc doc_ = nullptr;
};

TEST_F(ExportEndToEnd, FixturePdfsExportToTheirExpectedMeshes) {
  for (const char* pdf : {"fx-multi-haru.pdf", "fx-triangle-m15.pdf", "fx-mgl-tri.pdf", "fx-no-3d-haru.pdf"}) {
    SCOPED_TRACE(pdf);
    Expected expected = ExpectedFor(pdf);
    ASSERT_EQ(expected.result, "success") << "the fixture's expected files could not be read";
    Open(pdf);
    gTypedName = (dir_ / fs::path(pdf).stem()).string();  // typed without extension
    const std::string path = gTypedName + ".dxf";

    EXPECT_EQ(ExportDocumentToDXF(), 1);
    EXPECT_TRUE(host::Alerts().empty()) << host::Alerts().front();
    EXPECT_EQ(dxfcheck::CheckR12Structure(path), std::vector<std::string>());
    dxfcheck::EzdxfReading r = dxfcheck::ReadWithEzdxf(path);
    ASSERT_TRUE(r.readable) << r.output;
    EXPECT_EQ(r.version, "AC1009");
    EXPECT_EQ(r.auditErrors, 0) << r.output;
    EXPECT_EQ(r.auditFixes, 0) << r.output;
    // Each mesh is one polyface mesh holding the triangles of one allowed reading, or no entity
    // when that reading has no triangle.
    size_t next = 0;
    for (size_t m = 0; m < expected.meshes.size(); ++m) {
      const ExpectedMesh& mesh = expected.meshes[m];
      bool matched = false;
      for (const std::vector<dxfcheck::Triangle>& reading : mesh.readings) {
        if (reading.empty()) {
          matched = true;
          continue;
        }
        if (next >= r.entities.size()) continue;
        dxfcheck::EzdxfReading one;
        one.entities = {r.entities[next]};
        if (r.entities[next].type == "polyface" && r.entities[next].vertexCount == mesh.vertices &&
            dxfcheck::TrianglesOf(one) == reading) {
          matched = true;
          ++next;
          break;
        }
      }
      EXPECT_TRUE(matched) << "mesh " << m << " (entity " << next
                           << ") differs from the fixture's triangles\n" << r.output;
      if (!matched) break;
    }
    EXPECT_EQ(next, r.entities.size()) << "the drawing has more entities than the fixture's meshes\n"
                                       << r.output;
    host::CloseDocument(doc_);
    doc_ = nullptr;
  }
}

TEST_F(ExportEndToEnd, FailingReadingPassShowsItsMessageAndWritesNothing) {
  Open("fx-wire-haru.pdf");
  gTypedName = (dir_ / "wire.dxf").string();
  EXPECT_EQ(ExportDocumentToDXF(), 0);
  ASSERT_EQ(host::Alerts().size(), 1u);
  EXPECT_EQ(host::Alerts()[0], "Unsupported tesselation type");
  EXPECT_FALSE(fs::exists(gTypedName)) << "a failed reading pass must write nothing";
}

}  // namespace
