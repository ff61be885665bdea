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

std::string gTypedName;
int AnswerDialog(const AfxFileDialogSettings&, CString& name, void*) {
  name = gTypedName.c_str();
  return 1;
}

class ExportEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so it is given the string's own writable
    // buffer, and dir_ is taken from it only after the call has succeeded.
    std::string pattern = (fs::temp_directory_path() / "export-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
    ::setenv("temp", dir_.c_str(), 1);
    // The hook is static because the pointer handed to AfxSetFileDialogHook must stay valid after
    // SetUp returns; TearDown clears it again.
    static const AfxFileDialogHook hook = {&AnswerDialog, nullptr, nullptr};
    AfxSetFileDialogHook(&hook);
    // Host tables, alerts and alert echo are reset so that alerts from an earlier test cannot
    // satisfy or fail this test's checks.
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
  // The document is closed here when an ASSERT left the loop with a document still open, and
  // before the folder holding the output is removed.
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
  // The list includes a PDF with no 3D content, whose export must still succeed and write a valid
  // file with the meshes its expected files give.
  for (const char* pdf : {"fx-multi-haru.pdf", "fx-triangle-m15.pdf", "fx-mgl-tri.pdf", "fx-no-3d-haru.pdf"}) {
    SCOPED_TRACE(pdf);
    dxfcheck::ExpectedExport expected = dxfcheck::ExpectedFor(pdf);
    ASSERT_EQ(expected.result, "success") << "the fixture's expected files could not be read";
    Open(pdf);
    gTypedName = (dir_ / fs::path(pdf).stem()).string();  // typed without extension
    // The name is typed without an extension, and the test expects the export to write it with
    // ".dxf" added.
    const std::string path = gTypedName + ".dxf";

    EXPECT_EQ(ExportDocumentToDXF(), 1);
    EXPECT_TRUE(host::Alerts().empty()) << host::Alerts().front();
    EXPECT_EQ(dxfcheck::CheckR12Structure(path), std::vector<std::string>());
    dxfcheck::EzdxfReading r = dxfcheck::ReadWithEzdxf(path);
    ASSERT_TRUE(r.readable) << r.output;
    EXPECT_EQ(r.version, "AC1009");
    EXPECT_EQ(r.auditErrors, 0) << r.output;
    EXPECT_EQ(r.auditFixes, 0) << r.output;
    EXPECT_EQ(dxfcheck::MismatchWithExpected(r, expected.meshes), "") << r.output;
    host::CloseDocument(doc_);
    doc_ = nullptr;
  }
}

// fx-wire-haru's reading pass fails, so the export returns 0, shows exactly that pass's message as
// one alert, and leaves nothing at the chosen name.
TEST_F(ExportEndToEnd, FailingReadingPassShowsItsMessageAndWritesNothing) {
  Open("fx-wire-haru.pdf");
  gTypedName = (dir_ / "wire.dxf").string();
  EXPECT_EQ(ExportDocumentToDXF(), 0);
  ASSERT_EQ(host::Alerts().size(), 1u);
  EXPECT_EQ(host::Alerts()[0], "Unsupported tesselation type");
  EXPECT_FALSE(fs::exists(gTypedName)) << "a failed reading pass must write nothing";
}

}  // namespace
