// The `tessiva` program run as a user runs it, with the real plug-in module loaded from its
// plug_ins folder: the command line and its exit codes (0 done, 1 failed with a reason, 2 usage,
// 3 written with warnings), the menus and button the plug-in adds, the handshake with tables
// missing, About and Help, the version gate, and exports of the fixture 3D PDFs, read back with
// ezdxf and compared with the fixtures' expected meshes, with their messages (and the 3D
// library's reasons) and the overwrite rule; files with exact and compressed bodies: Asymptote's,
// and the real-world samples when the shared folder is beside the checkout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dxf_check.h"
#include "support/prc_writer.h"
#include "test_pdf.h"

extern char** environ;

namespace {

const std::string kProgram = TESSIVA_PROGRAM;
const std::string kFixtures = TESSIVA_FIXTURES;

struct Outcome {
  int status = -1;  // the exit status; 128 + the signal when the program was killed
  std::string out, err;
};

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether `parts` stand in `text` in this order.
bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    at = text.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
  }
  return true;
}

class Tessiva : public ::testing::Test {
 protected:
  void SetUp() override { ::mkdir(TempFolder().c_str(), 0700); }

  // Runs the program in the test's own folder with TEMP pointing into it (and no other spelling
  // of TEMP, nor an opener for Help, from the environment), standard input not a terminal, and
  // `env` ("NAME=value") set.
  Outcome Program(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::map<std::string, std::string> set = {{"TEMP", "TEMP=" + TempFolder()}};
    for (const std::string& e : env) set[nameOf(e)] = e;  // the test's own TEMP wins
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string name = nameOf(*e);
      if (name == "TMP" || name == "temp" || name == "TESSIVA_SHELL_OPENER" || set.count(name)) continue;
      environment.push_back(*e);
    }
    for (const auto& entry : set) environment.push_back(entry.second);
    std::vector<std::string> arguments{kProgram};
    arguments.insert(arguments.end(), args.begin(), args.end());

    std::vector<char*> envp, argv;
    for (std::string& e : environment) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    for (std::string& a : arguments) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    const std::string outFile = folder_.File(".stdout"), errFile = folder_.File(".stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder_.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome run;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot run " << kProgram;
      return run;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = testpdf::ReadFile(outFile);
    run.err = testpdf::ReadFile(errFile);
    std::remove(outFile.c_str());
    std::remove(errFile.c_str());
    return run;
  }
  std::string TempFolder() const { return folder_.File("temp"); }
  bool TempPRCFileLeft() const { return Exists(TempFolder() + "/ZEPTemp.prc"); }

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
    EXPECT_TRUE(Contains(r.err, c.says)) << what << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, "Usage: tessiva")) << what;
  }
  Outcome help = Program({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: tessiva", 0), 0u) << "help goes to standard output";
}

TEST_F(Tessiva, MenusShowWhatThePlugInAddedInOrder) {
  Outcome r = Program({"menus"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Menubar: File Edit View Document Comments Forms Tools Advanced Tessiva Window Help\n"))
      << "the plug-in menu belongs at position 8:\n" << r.out;
  EXPECT_TRUE(InOrder(r.out, {"Tessiva (ADBE:TessivaMenu):", "&Export", "ADBE:Tessiva_Export", "&Help",
                              "ADBE:Tessiva_Help", "&About", "ADBE:Tessiva_About"}))
      << "the plug-in menu must read Export, Help, About:\n" << r.out;
  EXPECT_TRUE(Contains(r.out, "(UsingExtensions):\n  Tessiva              ADBE:Tessiva\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "(AboutExtensions):\n  Tessiva...           ADBE:AboutTessiva\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "ADBE:Tessiva         before endToolsGroup, \"Activates Tessiva command\""))
      << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(Tessiva, PlugInIsRefusedWhenATableItNeedsIsNotOffered) {
  struct Case {
    const char* offer;
    bool loads;
  };
  const Case cases[] = {{"Cos=5.0", false},       {"AcroSupport=5.0", false}, {"AcroSupport=none", false},
                        {"PDSWrite=none", false}, {"PDSysFont=none", false},  {"Core=4.0", false},
                        {"PDSysFont=4.0", true},  {"PDSysFont=4.5", true},    {"Win=5.0", true},
                        {"AcroView=6.0", true}};
  for (const Case& c : cases) {
    Outcome r = Program({"menus", "--offer-table", c.offer});
    EXPECT_EQ(r.status, 0) << c.offer;
    EXPECT_EQ(Contains(r.out, "ADBE:Tessiva_Export"), c.loads) << c.offer << "\n" << r.out;
    EXPECT_EQ(Contains(r.err, "Tessiva.api not loaded: its setup failed"), !c.loads) << c.offer << ": " << r.err;
  }
  Outcome r = Program({"export", kFixtures + "/fx-no-3d-haru.pdf", "--offer-table", "PDSWrite=none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "there is no menu item ADBE:Tessiva_Export")) << r.err;
}

TEST_F(Tessiva, AboutShowsTheTitleForTheHostVersion) {
  struct Case {
    std::vector<std::string> args;
    const char* title;
  };
  const Case cases[] = {{{"about"}, "About box: Tessiva for Acrobat 9 version 1.0\n"},
                        {{"about", "--host-version", "9.3"}, "About box: Tessiva for Acrobat 9 version 1.0\n"},
                        {{"about", "--host-version", "8.0"}, "About box: Tessiva for Acrobat ???? version 1.0\n"},
                        {{"about", "--host-version", "10.0"}, "About box: Tessiva for Acrobat ???? version 1.0\n"}};
  for (const Case& c : cases) {
    Outcome r = Program(c.args);
    EXPECT_EQ(r.status, 0) << c.args.back() << "\n" << r.err;
    EXPECT_EQ(r.out, c.title) << c.args.back();
  }
}

// Help is not behind the version gate: it opens the help file beside the module on any host.
TEST_F(Tessiva, HelpOpensTheHelpFileBesideTheModuleOrSaysItCannot) {
  const std::string log = folder_.File("opened.log");
  const std::string opener = folder_.File("opener.sh");
  FILE* script = std::fopen(opener.c_str(), "w");
  ASSERT_NE(script, nullptr);
  std::fprintf(script, "#!/bin/sh\nprintf '%%s\\n' \"$@\" >> '%s'\n", log.c_str());
  std::fclose(script);
  ::chmod(opener.c_str(), 0700);
  Outcome r = Program({"help", "--host-version", "10.0"}, {"TESSIVA_SHELL_OPENER=" + opener});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string programFolder = kProgram.substr(0, kProgram.rfind('/'));
  EXPECT_EQ(testpdf::ReadFile(log), programFolder + "/plug_ins/Tessiva.chm\n");

  r = Program({"help"}, {"TESSIVA_SHELL_OPENER=false"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error displaying Tessiva for Acrobat help file.\n");
}

// Each fixture PDF exports to a drawing that ezdxf reads and audits clean, holding the fixture's
// expected meshes, and the program's one line says what the file holds.
TEST_F(Tessiva, ExportTurnsFixturePdfsIntoTheirExpectedMeshes) {
  for (const char* pdf : {"fx-triangle-m15.pdf", "fx-multi-haru.pdf", "fx-mgl-tri.pdf", "fx-no-3d-haru.pdf",
                          "fx-3dref-beamer.pdf"}) {
    SCOPED_TRACE(pdf);
    const dxfcheck::ExpectedExport fixture = dxfcheck::ExpectedFor(pdf);
    ASSERT_EQ(fixture.result, "success") << "the fixture's expected files could not be read";
    const std::string name(pdf);
    const std::string out = folder_.File(name.substr(0, name.size() - 4) + ".dxf");
    Outcome r = Program({"export", kFixtures + "/" + pdf, out});
    ASSERT_EQ(r.status, 0) << r.err;

    const dxfcheck::EzdxfReading drawing = dxfcheck::ReadWithEzdxf(out);
    ASSERT_TRUE(drawing.readable) << drawing.output;
    EXPECT_EQ(drawing.version, "AC1009");
    EXPECT_EQ(drawing.auditErrors, 0) << drawing.output;
    EXPECT_EQ(drawing.auditFixes, 0) << drawing.output;
    EXPECT_EQ(dxfcheck::MismatchWithExpected(drawing, fixture.meshes), "") << drawing.output;

    int triangles = 0;
    for (const dxfcheck::Entity& e : drawing.entities) triangles += e.faceCount;
    const size_t meshes = drawing.entities.size();
    EXPECT_EQ(r.out, "Wrote " + out + ": " + std::to_string(meshes) + (meshes == 1 ? " mesh, " : " meshes, ") +
                         std::to_string(triangles) + (triangles == 1 ? " triangle" : " triangles") +
                         ", DXF R12 (AC1009)\n");
    EXPECT_FALSE(TempPRCFileLeft()) << "the temporary PRC file was left behind";
  }
}

TEST_F(Tessiva, ExportNamesTheFileAsGiven) {
  // A relative name is written in the current folder and printed as given.
  Outcome r = Program({"export", kFixtures + "/fx-no-3d-haru.pdf", "empty.dxf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote empty.dxf: 0 meshes, 0 triangles, DXF R12 (AC1009)\n");
  EXPECT_TRUE(Contains(testpdf::ReadFile(folder_.File("empty.dxf")), "AC1009"));

  // A name without extension gets .dxf; the version named by its release.
  r = Program({"export", kFixtures + "/fx-multi-haru.pdf", "multi", "--dxf-version", "R12"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Wrote multi.dxf: 6 meshes, ", 0), 0u) << "six tessellations in the document:\n" << r.out;
  EXPECT_TRUE(Exists(folder_.File("multi.dxf")));
}

TEST_F(Tessiva, ExportWithoutArgumentsExportsTheBundledExample) {
  Outcome r = Program({"export"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Wrote tessiva-example.dxf: ", 0), 0u) << r.out;
  const dxfcheck::EzdxfReading drawing = dxfcheck::ReadWithEzdxf(folder_.File("tessiva-example.dxf"));
  ASSERT_TRUE(drawing.readable) << drawing.output;
  EXPECT_EQ(drawing.auditErrors, 0) << drawing.output;
  EXPECT_FALSE(drawing.entities.empty()) << "the example's 3D content did not reach the drawing";
}

TEST_F(Tessiva, ExistingOutputIsReplacedOnlyWhenForced) {
  const std::string out = folder_.File("keep.dxf");
  FILE* f = std::fopen(out.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("mine", f);
  std::fclose(f);
  const std::string in = kFixtures + "/fx-no-3d-haru.pdf";
  Outcome r = Program({"export", in, "keep.dxf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "keep.dxf exists; not replaced (use --force to replace it)")) << r.err;
  EXPECT_EQ(testpdf::ReadFile(out), "mine") << "replaced without --force";
  r = Program({"export", in, "keep.dxf", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(testpdf::ReadFile(out), "mine");
}

TEST_F(Tessiva, FailedExportsExitWithOneAndTheMessageExactly) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* err;  // standard error, exactly; null: the library's own text, not checked here
  };
  const std::string multi = kFixtures + "/fx-multi-haru.pdf";
  const std::string triangle = kFixtures + "/fx-triangle-m15.pdf";
  const char* const gate = "This plug-in is designed to work with Acrobat 9 only\n";
  const Case cases[] = {
      // The version gate in front of Export: any host but 9.x.
      {{"export", multi, "a.dxf", "--host-version", "8.0"}, {}, gate},
      {{"export", triangle, "a.dxf", "--host-version", "10.0"}, {}, gate},
      {{"export", multi, "a.dxf", "--host-version", "10.1"}, {}, gate},
      {{"export", multi, "a.dxf"}, {"TEMP=" + folder_.File("no-such-folder")}, "Unable to create PRC file\n"},
      {{"export", multi, "a.dxf", "--dxf-version", "3"}, {}, nullptr},
      // The alert exactly, then the 3D library's reason for what the plug-in could not use.
      {{"export", kFixtures + "/fx-wire-haru.pdf", "a.dxf"}, {},
       "Unsupported tesselation type\n"
       "3D library: representation item 0 of part 0 of file structure 0 holds a wire tessellation (type 175)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    Outcome r = Program(c.args, c.env);
    EXPECT_EQ(r.status, 1) << r.err;
    if (c.err != nullptr) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_NE(r.err, "");
    }
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(Exists(folder_.File("a.dxf"))) << "a failed export wrote a file";
    EXPECT_FALSE(TempPRCFileLeft()) << "the temporary PRC file was left behind";
  }
  Outcome missing = Program({"export", folder_.File("missing.pdf")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.err, "missing.pdf")) << missing.err;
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
  EXPECT_FALSE(Exists(folder_.File("strict.dxf"))) << "a strict export that failed wrote a file";
}

// Files with exact or compressed bodies (the real-world samples read in place, skipped when
// absent), each wrapped in a 3D PDF and exported: the exit status, one polyface mesh per body
// meshed, every face the 3D library left out warned of with its surface and reason (and no
// other warning), and a drawing ezdxf reads and audits clean, holding the triangles the program
// reports.
struct BrepSample {
  const char* file;
  int status;
  int meshes;
  // Faces left out, by "SURFACE: reason" (matched by its beginning).
  std::map<std::string, int> leftOut;
  int triangles = 0;  // where the count is the writer's own (0: not checked)
  const char* folder = TESSIVA_BREP_SAMPLES;
};

void PrintTo(const BrepSample& s, std::ostream* os) { *os << s.file; }

class TessivaBrepSamples : public Tessiva, public ::testing::WithParamInterface<BrepSample> {};

TEST_P(TessivaBrepSamples, ExportsWithEveryLeftOutFaceWarned) {
  const BrepSample& sample = GetParam();
  const std::string prcPath = std::string(sample.folder) + "/" + sample.file;
  std::ifstream file(prcPath, std::ios::binary);
  if (!file) GTEST_SKIP() << "no " << prcPath;
  std::vector<testpdf::Page> pages(1);
  pages[0].annots.resize(1);
  pages[0].annots[0].content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  const std::string in = folder_.File("sample.pdf"), out = folder_.File("sample.dxf");
  testpdf::Write(in, pages);

  const Outcome r = Program({"export", in, out, "--force"});
  EXPECT_EQ(r.status, sample.status) << r.err;
  // "tessiva: warning: 3D library: file structure F, context C, body B, face I (SURFACE): REASON"
  std::map<std::string, int> leftOut;
  int warnings = 0;
  size_t at = 0;
  while (at < r.err.size()) {
    const size_t end = std::min(r.err.find('\n', at), r.err.size());
    const std::string line = r.err.substr(at, end - at);
    at = end + 1;
    // The summary line ("written with 1 warning: ...") is not a warning of its own.
    if (!Contains(line, "warning:") || line.rfind("tessiva: written with ", 0) == 0) continue;
    ++warnings;
    const size_t face = line.find(", face ");
    const size_t open = line.find(" (", face == std::string::npos ? line.size() : face);
    const size_t close = line.find("): ", open == std::string::npos ? line.size() : open);
    if (line.rfind("tessiva: warning: 3D library: file structure ", 0) != 0 || close == std::string::npos) continue;
    ++leftOut[line.substr(open + 2, close - open - 2) + ": " + line.substr(close + 3)];
  }
  int expectedFaces = 0;
  for (const auto& [what, n] : sample.leftOut) expectedFaces += n;
  EXPECT_EQ(warnings, expectedFaces) << "one warning per face left out, nothing else:\n" << r.err;
  // Reasons are matched by their beginning: the rest names values of the face.
  for (const auto& [what, n] : sample.leftOut) {
    int found = 0;
    for (const auto& [text, count] : leftOut) found += text.rfind(what, 0) == 0 ? count : 0;
    EXPECT_EQ(found, n) << what << "\n" << r.err;
  }
  if (sample.status == 3) {
    EXPECT_TRUE(Contains(r.err, "tessiva: written with ")) << r.err;
  }

  const dxfcheck::EzdxfReading drawing = dxfcheck::ReadWithEzdxf(out);
  ASSERT_TRUE(drawing.readable) << drawing.output;
  EXPECT_EQ(drawing.auditErrors, 0) << drawing.output;
  EXPECT_EQ(drawing.auditFixes, 0) << drawing.output;
  EXPECT_EQ(dxfcheck::CheckR12Structure(out), std::vector<std::string>());
  int triangles = 0;
  for (const dxfcheck::Entity& e : drawing.entities) {
    EXPECT_EQ(e.type, "polyface");
    triangles += e.faceCount;
  }
  EXPECT_EQ(static_cast<int>(drawing.entities.size()), sample.meshes);
  EXPECT_GT(triangles, 0);
  if (sample.triangles != 0) {
    EXPECT_EQ(triangles, sample.triangles);
  }
  EXPECT_EQ(r.out, "Wrote " + out + ": " + std::to_string(drawing.entities.size()) +
                       (drawing.entities.size() == 1 ? " mesh, " : " meshes, ") + std::to_string(triangles) +
                       " triangles, DXF R12 (AC1009)\n");
}

// A sample's test name: its file name without the extension and without a leading "real-" or
// "asy-", dashes as underscores.
std::string SampleName(const ::testing::TestParamInfo<BrepSample>& sample) {
  std::string name = sample.param.file;
  name = name.substr(0, name.find('.'));
  for (const std::string prefix : {"real-", "asy-"}) {
    if (name.rfind(prefix, 0) == 0) name = name.substr(prefix.size());
  }
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    RealBodies, TessivaBrepSamples,
    ::testing::Values(BrepSample{"real-b1.prc", 0, 2, {}},
                      BrepSample{"real-b2.prc", 0, 2, {}},
                      BrepSample{"real-b3.prc", 0, 3, {}},
                      BrepSample{"real-b4.prc", 3, 17, {{"plane: the mesher made no triangles", 2}}},
                      BrepSample{"real-b5.prc", 0, 9, {}},
                      // Items with the writer's tessellation beside their bodies export it.
                      BrepSample{"real-b6.prc", 0, 2, {}, 9445}),
    SampleName);

// Asymptote's exact bodies (tests/data/brep), one body per surface: every face meshed.
INSTANTIATE_TEST_SUITE_P(
    AsymptoteBodies, TessivaBrepSamples,
    ::testing::Values(BrepSample{"asy-sphere.prc", 0, 2, {}, 0, TESSIVA_BREP_FIXTURES},
                      BrepSample{"asy-nurbs-sphere.prc", 0, 4, {}, 0, TESSIVA_BREP_FIXTURES},
                      BrepSample{"asy-closed-cylinder.prc", 0, 3, {}, 0, TESSIVA_BREP_FIXTURES},
                      BrepSample{"asy-cone.prc", 0, 4, {}, 0, TESSIVA_BREP_FIXTURES},
                      BrepSample{"asy-patch.prc", 0, 1, {}, 0, TESSIVA_BREP_FIXTURES}),
    SampleName);

// Asymptote's compressed bodies (tests/data/brep_compressed), one body per patch: every patch
// meshed, the bent tube's 236 unevenly rounded ones too.
INSTANTIATE_TEST_SUITE_P(
    AsymptoteCompressedBodies, TessivaBrepSamples,
    ::testing::Values(BrepSample{"box.prc", 0, 6, {}, 12, TESSIVA_BREP_COMPRESSED_FIXTURES},
                      BrepSample{"twisted.prc", 0, 1, {}, 0, TESSIVA_BREP_COMPRESSED_FIXTURES},
                      BrepSample{"bicubic.prc", 0, 1, {}, 0, TESSIVA_BREP_COMPRESSED_FIXTURES},
                      BrepSample{"sphere.prc", 0, 16, {}, 0, TESSIVA_BREP_COMPRESSED_FIXTURES},
                      BrepSample{"bentpipe.prc", 0, 236, {}, 0, TESSIVA_BREP_COMPRESSED_FIXTURES}),
    SampleName);

}  // namespace
