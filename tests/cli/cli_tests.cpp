// The `tessiva` program run as a user runs it, with the real plug-in module: the command line
// and its exit codes (0 done, 1 failed with a reason, 2 usage, 3 written with warnings), the
// menus the plug-in adds, exports and their messages (with the 3D library's reasons), the
// overwrite rule, and the handshake with tables missing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/prc_writer.h"
#include "test_pdf.h"

namespace {

const std::string kProgram = TESSIVA_PROGRAM;
const std::string kFixtures = TESSIVA_FIXTURES;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

class Tessiva : public ::testing::Test {
 protected:
  // Runs the program in the test's own folder, with "temp" pointing into it and stdin not a
  // terminal. `env` adds variables ("NAME=value").
  Outcome Program(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::string command = "cd " + Quote(folder_.path()) + " && env TEMP=" + Quote(TempFolder());
    for (const std::string& e : env) command += " " + Quote(e);
    command += " " + Quote(kProgram);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " </dev/null >" + Quote(folder_.File("out.txt")) + " 2>" + Quote(folder_.File("err.txt"));
    Outcome run;
    int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = testpdf::ReadFile(folder_.File("out.txt"));
    run.err = testpdf::ReadFile(folder_.File("err.txt"));
    return run;
  }
  std::string TempFolder() const { return folder_.File("temp"); }
  void SetUp() override { mkdir(TempFolder().c_str(), 0700); }

  testpdf::TempFolder folder_;
};

TEST_F(Tessiva, UsageErrorsExitWithTwoAndSayWhat) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"menus", "--shiny"}, "unknown option --shiny"},
      {{"export", "--dxf-version", "R99"}, "--dxf-version"},
      {{"export", "--host-version", "nine"}, "--host-version"},
      {{"export", "a.pdf", "b.dxf", "c"}, "too many arguments"},
      {{"menus", "x.pdf"}, "too many arguments"},
      {{"menus", "--strict"}, "belong to export"},
      {{"about", "--force"}, "--force"},
      {{"menus", "--offer-table", "Nope=1.0"}, "no host function table is named Nope"},
  };
  for (const Case& c : cases) {
    Outcome r = Program(c.args);
    std::string what = c.args.empty() ? "(no arguments)" : c.args[0] + "...";
    EXPECT_EQ(r.status, 2) << what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << what << ": " << r.err;
    EXPECT_NE(r.err.find("Usage: tessiva"), std::string::npos) << what;
  }
  Outcome help = Program({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: tessiva", 0), 0u) << "help goes to standard output";
}

TEST_F(Tessiva, MenusShowWhatThePlugInAddedInOrder) {
  Outcome r = Program({"menus"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Menubar: File Edit View Document Comments Forms Tools Advanced Tessiva Window Help\n"),
            std::string::npos)
      << "the plug-in menu belongs at position 8:\n" << r.out;
  size_t exportAt = r.out.find("ADBE:Tessiva_Export");
  size_t helpAt = r.out.find("ADBE:Tessiva_Help");
  size_t aboutAt = r.out.find("ADBE:Tessiva_About");
  ASSERT_NE(aboutAt, std::string::npos) << r.out;
  EXPECT_LT(exportAt, helpAt);
  EXPECT_LT(helpAt, aboutAt) << "the menu must read Export, Help, About";
  EXPECT_NE(r.out.find("(UsingExtensions):\n  Tessiva              ADBE:Tessiva\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(AboutExtensions):\n  Tessiva...           ADBE:AboutTessiva\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ADBE:Tessiva         before endToolsGroup, \"Activates Tessiva command\""),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(Tessiva, PlugInIsRefusedWhenATableItNeedsIsNotOffered) {
  struct Case {
    const char* offer;
    bool loads;
  };
  for (Case c : {Case{"PDSWrite=none", false}, Case{"Cos=5.0", false}, Case{"AcroSupport=5.0", false},
                 Case{"PDSysFont=4.0", true}, Case{"PDSysFont=4.5", true}}) {
    Outcome r = Program({"menus", "--offer-table", c.offer});
    EXPECT_EQ(r.status, 0) << c.offer;
    EXPECT_EQ(r.out.find("ADBE:Tessiva_Export") != std::string::npos, c.loads) << c.offer << "\n" << r.out;
    EXPECT_EQ(r.err.find("not loaded: its setup failed") != std::string::npos, !c.loads) << c.offer << ": " << r.err;
  }
  Outcome r = Program({"export", kFixtures + "/fx-no-3d-haru.pdf", "--offer-table", "PDSWrite=none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("there is no menu item ADBE:Tessiva_Export"), std::string::npos) << r.err;
}

TEST_F(Tessiva, ExportOfADocumentWithout3DWritesAnEmptyDrawing) {
  Outcome r = Program({"export", kFixtures + "/fx-no-3d-haru.pdf", "empty.dxf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote empty.dxf: 0 meshes, 0 triangles, DXF R12 (AC1009)\n");
  EXPECT_NE(testpdf::ReadFile(folder_.File("empty.dxf")).find("AC1009"), std::string::npos);
}

TEST_F(Tessiva, ExportWritesTheMeshesOfEveryPRCAnnotation) {
  Outcome r = Program({"export", kFixtures + "/fx-multi-haru.pdf", "multi", "--dxf-version", "R12"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Wrote multi.dxf: 6 meshes, ", 0), 0u)
      << "a name without extension gets .dxf; six tessellations in the document:\n" << r.out;
  struct stat st;
  EXPECT_NE(stat((TempFolder() + "/ZEPTemp.prc").c_str(), &st), 0) << "temporary PRC file left";
}

TEST_F(Tessiva, ExportWithoutArgumentsExportsTheBundledExample) {
  Outcome r = Program({"export"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Wrote tessiva-example.dxf: ", 0), 0u) << r.out;
}

TEST_F(Tessiva, ExistingOutputIsReplacedOnlyWhenForced) {
  const std::string out = folder_.File("keep.dxf");
  FILE* f = std::fopen(out.c_str(), "w");
  std::fputs("mine", f);
  std::fclose(f);
  const std::string in = kFixtures + "/fx-no-3d-haru.pdf";
  Outcome r = Program({"export", in, "keep.dxf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("keep.dxf exists; not replaced (use --force to replace it)"), std::string::npos) << r.err;
  EXPECT_EQ(testpdf::ReadFile(out), "mine") << "replaced without --force";
  r = Program({"export", in, "keep.dxf", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(testpdf::ReadFile(out), "mine");
}

TEST_F(Tessiva, FailedExportsExitWithOneAndTheMessageExactly) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* err;  // standard error, exactly
  };
  const std::string multi = kFixtures + "/fx-multi-haru.pdf";
  const Case cases[] = {
      {{"export", multi, "a.dxf", "--host-version", "8.0"}, {},
       "This plug-in is designed to work with Acrobat 9 only\n"},
      {{"export", multi, "a.dxf", "--host-version", "10.1"}, {},
       "This plug-in is designed to work with Acrobat 9 only\n"},
      {{"export", multi, "a.dxf"}, {"TEMP=" + folder_.File("no-such-folder")}, "Unable to create PRC file\n"},
      {{"export", multi, "a.dxf", "--dxf-version", "3"}, {}, nullptr},  // the library's own text
      // The alert exactly, then the 3D library's reason for what the plug-in could not use.
      {{"export", kFixtures + "/fx-wire-haru.pdf", "a.dxf"}, {},
       "Unsupported tesselation type\n"
       "3D library: representation item 0 of part 0 of file structure 0 holds a wire tessellation (type 175)\n"},
  };
  for (const Case& c : cases) {
    Outcome r = Program(c.args, c.env);
    EXPECT_EQ(r.status, 1) << c.args.back() << "\n" << r.err;
    if (c.err != nullptr) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_NE(r.err, "");
    }
    EXPECT_EQ(r.out, "");
    struct stat st;
    EXPECT_NE(stat(folder_.File("a.dxf").c_str(), &st), 0) << "a failed export wrote a file";
  }
  Outcome missing = Program({"export", folder_.File("missing.pdf")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("missing.pdf"), std::string::npos) << missing.err;
}

// A part the 3D library cannot decode is left out: the rest is written, one warning names the
// part and why, and the status is 3. With --strict the load fails as before: status 1, the
// alert, the library's reason on the next line, and no file.
TEST_F(Tessiva, UndecodablePartIsLeftOutWithAWarningUnlessStrict) {
  std::vector<testpdf::Page> pages(1);
  pages[0].annots.resize(1);
  const std::vector<uint8_t> prc = prctest::WritePrc(prctest::GridWithInconsistentCompressedRecipe());
  pages[0].annots[0].content.assign(prc.begin(), prc.end());
  const std::string in = folder_.File("part.pdf");
  testpdf::Write(in, pages);
  const std::string reason =
      "compressed tessellation: cannot be decoded consistently: points left over at triangle 1 of 1";

  Outcome r = Program({"export", in});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.out, "Wrote " + folder_.File("part.dxf") + ": 1 mesh, 2 triangles, DXF R12 (AC1009)\n");
  EXPECT_EQ(r.err,
            "tessiva: warning: 3D library: file structure 0, tessellation 1 (1 triangle announced) "
            "left without triangles: " + reason + "\n"
            "tessiva: written with 1 warning: the parts named above are left out\n");

  r = Program({"export", in, "strict.dxf", "--strict"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unable to load model file\n3D library: highly compressed tessellation 1 cannot be decoded: " +
                       reason + "\n");
  struct stat st;
  EXPECT_NE(stat(folder_.File("strict.dxf").c_str(), &st), 0) << "a strict export that failed wrote a file";
}

TEST_F(Tessiva, AboutAndHelpChooseThePlugInsItems) {
  Outcome r = Program({"about"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "About box: Tessiva for Acrobat 9 version 1.0\n");
  r = Program({"about", "--host-version", "8.0"});
  EXPECT_EQ(r.out, "About box: Tessiva for Acrobat ???? version 1.0\n");

  r = Program({"help"}, {"TESSIVA_SHELL_OPENER=true"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Program({"help"}, {"TESSIVA_SHELL_OPENER=false"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error displaying Tessiva for Acrobat help file.\n");
}

}  // namespace
