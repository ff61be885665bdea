// The reading pass when the 3D library cannot be loaded: no 3D library lies beside this test
// program. Nothing of the document is read and nothing at the temporary path is touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/error_text.h"
#include "model/prc_extraction.h"
#include "tessiva_host.h"
#include "test_pdf.h"

namespace {

TEST(ReadingPassWithoutLibrary, FailsBeforeTheScanAndLeavesTheTemporaryPathAlone) {
  host::ResetActivity();
  testpdf::ImportHostTables();
  testpdf::TempFolder folder;
  setenv("temp", folder.path().c_str(), 1);
  // Something already at the temporary path, left by an earlier pass of another process.
  const std::string tempFile = folder.File("ZEPTemp.prc");
  testpdf::Write(tempFile, {});
  const std::string before = testpdf::ReadFile(tempFile);

  testpdf::Annot prc;
  prc.content = "prc";
  const std::string pdf = folder.File("in.pdf");
  testpdf::Write(pdf, {testpdf::Page{{prc}}});
  std::string error;
  AVDoc doc = host::OpenDocument(pdf, &error);
  ASSERT_NE(doc, nullptr) << error;

  MeshList meshes;
  EXPECT_EQ(ExtractDocumentMeshes(doc, meshes), 0);
  EXPECT_EQ(gErrorText, "Unable to load Acrobat 3D Library (A3DLIB.DLL)");
  EXPECT_EQ(host::DocumentActivity().pagesAcquired, 0) << "the document was scanned";
  EXPECT_EQ(testpdf::ReadFile(tempFile), before) << "the temporary path was touched";
  host::CloseDocument(doc);
  unsetenv("temp");
}

}  // namespace
