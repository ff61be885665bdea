// The plug-in end to end through the program users run: `tessiva` loads Tessiva.api from its
// plug_ins folder, runs the handshake and init, and chooses the plug-in's menu items. Checked
// here: the menus it lists, setup against hosts that lack tables, About and Help, the version
// gate, and exports of the fixture 3D PDFs read back with ezdxf.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "dxf_check.h"

namespace fs = std::filesystem;

// The process environment, copied into the child's environment by Run.
extern char** environ;

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, which is
// what the help check compares against when the opener never ran.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// exitCode stays -1 only when the program could not be started; otherwise it holds the exit status
// or 128 plus the signal number.
struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

// A scratch folder that is the program's current folder and its TEMP.
class ProgramTest : public ::testing::Test {
 protected:
  fs::path dir_;

  // mkdtemp replaces the XXXXXX in place, so pattern afterwards names the folder it created;
  // &pattern[0] gives it the writable buffer it needs.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessiva-program-XXXXXX").string();
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
  }
  // Errors are ignored so that a leftover file cannot fail a test that already passed.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs `tessiva args...` in the scratch folder, with TEMP set to it and `extraEnv`
  // ("NAME=value") added, and no terminal on standard input.
  Outcome Run(const std::vector<std::string>& args,
              const std::vector<std::string>& extraEnv = {}) {
    // The parent's TEMP, TMP, temp and TESSIVA_SHELL_OPENER are dropped so the child's temporary
    // folder is always the scratch folder and only an opener passed in extraEnv reaches it.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      // An entry without '=' gives npos, and substr then takes the whole entry as the name.
      std::string name = entry.substr(0, entry.find('='));
      if (name == "TEMP" || name == "TMP" || name == "temp" || name == "TESSIVA_SHELL_OPENER") {
        continue;
      }
      env.push_back(entry);
    }
    env.push_back("TEMP=" + dir_.string());
    for (const std::string& e : extraEnv) env.push_back(e);
    std::vector<char*> envp;
    // envp points into the strings of env, so env must not change until the spawn is done.
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    // argv[0] is also the path posix_spawn runs directly, with no PATH search.
    std::vector<std::string> argStrings{TESSIVA_PROGRAM};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    fs::path outFile = dir_ / ".stdout", errFile = dir_ / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Standard output and error go to files in the scratch folder and are read back only after the
    // child has exited.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string cwd = fs::current_path().string();
    // The child inherits the current folder, so this process switches to the scratch folder for
    // the spawn and switches back at once.
    fs::current_path(dir_);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    fs::current_path(cwd);
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot run " << TESSIVA_PROGRAM;
      return outcome;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit gives its status; a death by signal maps above 128, e.g. signal 9 gives 137.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadFile(outFile);
    outcome.err = ReadFile(errFile);
    // Removed so the scratch folder holds only what the program itself wrote.
    fs::remove(outFile);
    fs::remove(errFile);
    return outcome;
  }
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The positions of `parts` in `text`, in order; false when one is missing or out of order.
bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  // Each search starts just past the previous match, so parts cannot overlap or reuse text. For
  // example, "Export Help" with {"Help", "Export"} finds Help at 7, then searches for Export from
  // 11 and returns false. An empty parts list returns true.
  size_t at = 0;
  for (const std::string& part : parts) {
    at = text.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
  }
  return true;
}

TEST_F(ProgramTest, MenusShowThePluginMenuExportHelpAboutAndItsButton) {
  Outcome o = Run({"menus"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_TRUE(Contains(o.out, "Tessiva (ADBE:TessivaMenu):")) << o.out;
  EXPECT_TRUE(InOrder(o.out, {"Tessiva (ADBE:TessivaMenu):", "&Export", "ADBE:Tessiva_Export",
                              "&Help", "ADBE:Tessiva_Help", "&About", "ADBE:Tessiva_About"}))
      << "the plug-in menu does not read Export, Help, About:\n" << o.out;
  // The plug-in's toolbar button must be placed before endToolsGroup with its help text.
  EXPECT_TRUE(InOrder(o.out, {"ADBE:Tessiva ", "before endToolsGroup", "Activates Tessiva command"}))
      << o.out;
  EXPECT_TRUE(o.err.empty()) << o.err;
}

TEST_F(ProgramTest, SetupFailsOnHostsWithoutTheTablesItNeeds) {
  struct Case {
    const char* offer;
    bool loads;
  } cases[] = {{"Cos=5.0", false},          {"AcroSupport=5.0", false}, {"AcroSupport=none", false},
               {"PDSWrite=none", false},    {"PDSysFont=none", false},  {"Core=4.0", false},
               {"PDSysFont=4.0", true},     {"Win=5.0", true},          {"AcroView=6.0", true}};
  // Each case is a separate run: a failed setup still exits 0, so the only sign of it is the
  // missing menu plus the message on standard error.
  for (const Case& c : cases) {
    Outcome o = Run({"menus", "--offer-table", c.offer});
    EXPECT_EQ(o.exitCode, 0) << c.offer;
    EXPECT_EQ(Contains(o.out, "ADBE:TessivaMenu"), c.loads) << c.offer << "\n" << o.out;
    EXPECT_EQ(Contains(o.err, "Tessiva.api not loaded: its setup failed"), !c.loads)
        << c.offer << "\n" << o.err;
  }
}

TEST_F(ProgramTest, AboutShowsTheTitleForTheHostVersion) {
  struct Case {
    const char* host;
    const char* title;
  } cases[] = {{"9.0", "About box: Tessiva for Acrobat 9 version 1.0\n"},
               {"9.3", "About box: Tessiva for Acrobat 9 version 1.0\n"},
               {"8.0", "About box: Tessiva for Acrobat ???? version 1.0\n"},
               {"10.0", "About box: Tessiva for Acrobat ???? version 1.0\n"}};
  for (const Case& c : cases) {
    Outcome o = Run({"about", "--host-version", c.host});
    EXPECT_EQ(o.exitCode, 0) << c.host << "\n" << o.err;
    EXPECT_EQ(o.out, c.title) << c.host;
  }
}

TEST_F(ProgramTest, HelpOpensTheHelpFileBesideTheModule) {
  fs::path log = dir_ / "opened.log";
  fs::path opener = dir_ / "opener.sh";
  // The opener script appends each argument it receives on its own line to the log, so the log
  // shows exactly what path the program asked to open.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log.string() << "'\n";
  // owner_all makes the script executable for the spawn.
  fs::permissions(opener, fs::perms::owner_all);
  Outcome o = Run({"help", "--host-version", "10.0"}, {"TESSIVA_SHELL_OPENER=" + opener.string()});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  fs::path help = fs::path(TESSIVA_PROGRAM).parent_path() / "plug_ins" / "Tessiva.chm";
  EXPECT_EQ(ReadFile(log), help.string() + "\n");

  // /bin/false makes the opener fail, which the program must report with exit code 1.
  Outcome failing = Run({"help"}, {"TESSIVA_SHELL_OPENER=/bin/false"});
  EXPECT_EQ(failing.exitCode, 1);
  EXPECT_TRUE(Contains(failing.err, "Error displaying Tessiva for Acrobat help file.\n")) << failing.err;
}

TEST_F(ProgramTest, ExportOnHostsOtherThanAcrobatNineStopsAtTheGate) {
  for (const char* host : {"8.0", "10.0"}) {
    Outcome o = Run({"export", std::string(FIXTURES_DIR) + "/fx-triangle-m15.pdf", "out.dxf",
                     "--host-version", host});
    EXPECT_EQ(o.exitCode, 1) << host;
    EXPECT_TRUE(Contains(o.err, "This plug-in is designed to work with Acrobat 9 only\n"))
        << host << "\n" << o.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.dxf")) << host << ": a file was written";
  }
}

// Whether the drawing holds the expected meshes in order: each one polyface mesh with the
// triangles of one allowed reading, or no entity where that reading has no triangle.
std::string CompareWithExpected(const dxfcheck::EzdxfReading& r,
                                const std::vector<dxfcheck::ExpectedMesh>& expected) {
  // next indexes the drawing's entities; each expected mesh consumes at most one. An empty reading
  // marks the mesh as allowed to be absent, but the loop still tries the remaining readings, so a
  // matching entity is consumed when present. For example, with one entity matching mesh 0 and
  // mesh 1 readings {{}, {t}}, mesh 1 is satisfied with next at 1, and the final count check
  // passes.
  size_t next = 0;
  for (size_t m = 0; m < expected.size(); ++m) {
    bool matched = false;
    for (const std::vector<dxfcheck::Triangle>& reading : expected[m].readings) {
      if (reading.empty()) {
        matched = true;
        continue;
      }
      // Once no entity is left, only an empty reading can satisfy this mesh.
      if (next >= r.entities.size()) continue;
      dxfcheck::EzdxfReading one;
      // TrianglesOf is given a reading holding only this entity, so the triangles are compared per
      // mesh.
      one.entities = {r.entities[next]};
      if (r.entities[next].type == "polyface" &&
          r.entities[next].vertexCount == expected[m].vertices &&
          dxfcheck::TrianglesOf(one) == reading) {
        matched = true;
        ++next;
        break;
      }
    }
    if (!matched) return "mesh " + std::to_string(m) + " differs from the fixture's triangles";
  }
  if (next != r.entities.size()) return "the drawing has more entities than the fixture's meshes";
  // An empty string means the drawing matches the fixture.
  return std::string();
}

TEST_F(ProgramTest, ExportTurnsFixturePdfsIntoDxfFilesThatEzdxfAuditsClean) {
  for (const char* pdf : {"fx-triangle-m15.pdf", "fx-multi-haru.pdf", "fx-mgl-tri.pdf",
                          "fx-no-3d-haru.pdf", "fx-3dref-beamer.pdf"}) {
    SCOPED_TRACE(pdf);
    const dxfcheck::ExpectedExport fixture = dxfcheck::ExpectedFor(pdf);
    const std::vector<dxfcheck::ExpectedMesh>& expected = fixture.meshes;
    // Checked before running the program, so a broken fixture is not reported as a bad export.
    ASSERT_EQ(fixture.result, "success") << "the fixture's expected files could not be read";
    // The output is named after the PDF's stem, e.g. fx-triangle-m15.pdf becomes
    // fx-triangle-m15.dxf in the scratch folder.
    fs::path out = dir_ / (fs::path(pdf).stem().string() + ".dxf");
    Outcome o = Run({"export", std::string(FIXTURES_DIR) + "/" + pdf, out.string()});
    ASSERT_EQ(o.exitCode, 0) << o.err;

    dxfcheck::EzdxfReading r = dxfcheck::ReadWithEzdxf(out.string());
    ASSERT_TRUE(r.readable) << r.output;
    EXPECT_EQ(r.version, "AC1009");
    EXPECT_EQ(r.auditErrors, 0) << r.output;
    EXPECT_EQ(r.auditFixes, 0) << r.output;
    EXPECT_EQ(CompareWithExpected(r, expected), "") << r.output;

    // The program's one line says what the file holds.
    int triangles = 0;
    for (const dxfcheck::Entity& e : r.entities) triangles += e.faceCount;
    size_t meshes = r.entities.size();
    EXPECT_EQ(o.out, "Wrote " + out.string() + ": " + std::to_string(meshes) +
                         (meshes == 1 ? " mesh, " : " meshes, ") + std::to_string(triangles) +
                         (triangles == 1 ? " triangle" : " triangles") + ", DXF R12 (AC1009)\n");
  }
}

TEST_F(ProgramTest, ExportOfUnreadable3dContentSaysWhyAndWritesNothing) {
  Outcome o = Run({"export", std::string(FIXTURES_DIR) + "/fx-wire-haru.pdf", "wire.dxf"});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_TRUE(Contains(o.err, "Unsupported tesselation type\n")) << o.err;
  EXPECT_FALSE(fs::exists(dir_ / "wire.dxf"));
  // TEMP points at the scratch folder, so a leftover temporary PRC file would appear here.
  EXPECT_FALSE(fs::exists(dir_ / "ZEPTemp.prc")) << "the temporary PRC file was left behind";
}

TEST_F(ProgramTest, ExportWithoutArgumentsExportsTheBundledExample) {
  Outcome o = Run({"export"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  // With no arguments the output name is relative, so it lands in the current folder, which Run
  // makes the scratch folder.
  EXPECT_TRUE(Contains(o.out, "Wrote tessiva-example.dxf: ")) << o.out;
  dxfcheck::EzdxfReading r = dxfcheck::ReadWithEzdxf((dir_ / "tessiva-example.dxf").string());
  ASSERT_TRUE(r.readable) << r.output;
  EXPECT_EQ(r.auditErrors, 0) << r.output;
  EXPECT_FALSE(r.entities.empty()) << "the example's 3D content did not reach the drawing";
}

}  // namespace
