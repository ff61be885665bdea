// The module Tessiva.api as the host meets it: loaded with LoadLibraryExA and entered through
// the exported PlugInMain, against test-local host tables. Covers the export table, the
// handshake through the real entry, the toolbar bitmap carried as resource 102, the menu, the
// version gate in front of the Export command, and the help file next to the module.
#include <gtest/gtest.h>

#include <afxdlgs.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <zepgui_calls.h>

#include "test_host.h"

namespace fs = std::filesystem;

namespace {

using testhost::TheHost;

// The handle the simulated host hands the loaded module during the handshake.
ASExtension const kExtension = reinterpret_cast<ASExtension>(0x5e7);

// Reads the whole file as bytes; a missing file yields an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of the test's own, removed afterwards.
struct ScratchFolder {
  fs::path path;
  // mkdtemp fills in the XXXXXX of the pattern in place, so it gets the string's own writable
  // buffer; path then names the created folder.
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "tessiva-plugin-XXXXXX").string();
    path = ::mkdtemp(&pattern[0]);
  }
  ~ScratchFolder() {
    // The error_code form keeps removal failures from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// An opener program that writes its arguments, one a line, into a log file; installed as
// the shell's opener for the life of the object.
struct RecordingOpener {
  ScratchFolder folder;
  // Declared after folder, so folder.path is already set when this initializer runs.
  fs::path log = folder.path / "opened.log";
  RecordingOpener() {
    fs::path script = folder.path / "opener.sh";
    // Each argument is appended as its own line, so two openings of the same file leave two
    // identical lines.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                          << log.string() << "'\n";
    // owner_all makes the script executable for the shell opener.
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("TESSIVA_SHELL_OPENER", script.c_str(), 1);
  }
  // Only the variable is unset here; the folder and its log are removed afterwards, when the
  // member is destroyed.
  ~RecordingOpener() { ::unsetenv("TESSIVA_SHELL_OPENER"); }
  // Empty when the opener never ran, since the log is created only by a run.
  std::string Opened() const { return fs::exists(log) ? ReadFile(log) : std::string(); }
};

// Counts the save dialogs shown and cancels each.
int gDialogsShown = 0;
// Hooked in place of the save dialog: each showing is counted and the hook returns 0.
int CancelDialog(const AfxFileDialogSettings&, CString&, void*) {
  ++gDialogsShown;
  return 0;
}

// Yields null when the module does not export PlugInMain, since GetProcAddress then returns null.
PlugInMainProc PlugInMainOf(HMODULE module) {
  // void (*)() converts to and from any function type without a warning.
  return reinterpret_cast<PlugInMainProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "PlugInMain")));
}

class ModuleTest : public ::testing::Test {
 protected:
  HMODULE module_ = nullptr;

  // Resets the host, drains recorded GUI calls and the dialog count, and installs CancelDialog so
  // Export's save dialogs are counted, not shown.
  void SetUp() override {
    testhost::Reset();
    ZEPGUITakeCalls();
    gDialogsShown = 0;
    AfxFileDialogHook hook{&CancelDialog, nullptr, nullptr};
    AfxSetFileDialogHook(&hook);
  }
  void TearDown() override {
    // Frees a module the test left loaded. Tests that free it themselves set module_ to null
    // first.
    if (module_ != nullptr) FreeLibrary(module_);
    AfxSetFileDialogHook(nullptr);
  }

  // Loads a module file and runs the whole handshake and init; true when all succeeded.
  bool LoadAndInit(const fs::path& file = TESSIVA_PLUGIN_FILE) {
    module_ = LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module_ == nullptr) {
      ADD_FAILURE() << "cannot load " << file;
      return false;
    }
    auto main = PlugInMainOf(module_);
    if (main == nullptr) {
      ADD_FAILURE() << file << " does not export PlugInMain";
      return false;
    }
    testhost::HandshakeResult result =
        testhost::RunHandshake(main, reinterpret_cast<HINSTANCE>(module_), kExtension);
    // A failed setup or handshake returns false without its own failure message; the caller's
    // ASSERT_TRUE reports it.
    if (!result.setupOk || !result.handshakeOk) return false;
    // Init comes from the record the handshake filled, as the host would call it.
    auto init = reinterpret_cast<PlugInCallbackProc>(result.record.initCallback);
    return init() != 0;
  }

  static void Choose(const std::string& itemName) {
    testhost::MenuItem* item = testhost::FindItem(itemName);
    ASSERT_NE(item, nullptr) << "no menu item " << itemName;
    // Runs the item as the host would, with null client data. The ASSERT above returns only from
    // this helper on a missing item.
    item->execute(nullptr);
  }
};

// Runs nm -D --defined-only and keeps the last space-separated field of each line, so
// "0000000000001234 T PlugInMain" yields "PlugInMain". If the pipe cannot be opened, the set is
// empty.
std::set<std::string> DynamicSymbols(const std::string& file) {
  std::set<std::string> symbols;
  std::string command = std::string(TESSIVA_NM) + " -D --defined-only '" + file + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return symbols;
  char line[4096];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::string text(line);
    size_t name = text.find_last_of(' ');
    if (name == std::string::npos) continue;
    std::string symbol = text.substr(name + 1);
    while (!symbol.empty() && (symbol.back() == '\n' || symbol.back() == '\r')) symbol.pop_back();
    symbols.insert(symbol);
  }
  ::pclose(pipe);
  return symbols;
}

// PlugInMain and the list's names for this build's target (a name followed by another target
// is that target's spelling).
std::set<std::string> ExpectedExports() {
  // PlugInMain is always expected, whatever the list holds.
  std::set<std::string> expected{"PlugInMain"};
  std::ifstream list(TESSIVA_EXPORTS_LIST);
  std::string line;
  while (std::getline(list, line)) {
    size_t hash = line.find('#');
    // Text after '#' is a comment; a line left with no name is skipped.
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string name;
    std::string target;
    if (!(fields >> name)) continue;
    // A second field names a target, and the line counts only for this build's target. A line
    // holding just a name applies to every target.
    if (fields >> target && target != TESSIVA_EXPORTS_TARGET) continue;
    expected.insert(name);
  }
  return expected;
}

TEST_F(ModuleTest, ExportsExactlyPlugInMainAndTheListedLibraryMembers) {
  // Both directions are checked name by name, so the module exports exactly the expected set.
  std::set<std::string> exported = DynamicSymbols(TESSIVA_PLUGIN_FILE);
  ASSERT_FALSE(exported.empty()) << "no dynamic symbols read from the module";
  std::set<std::string> expected = ExpectedExports();
  for (const std::string& name : expected) {
    EXPECT_TRUE(exported.count(name)) << "not exported: " << name;
  }
  for (const std::string& name : exported) {
    EXPECT_TRUE(expected.count(name)) << "exported but not on the list: " << name;
  }
  EXPECT_EQ(fs::path(TESSIVA_PLUGIN_FILE).filename(), "Tessiva.api");
}

// Through the real export: an offer of 0x30000 is answered 0x20000, and 0x10000 passes through but
// setup refuses it. PlugInSetup itself must not be exported.
TEST_F(ModuleTest, HandshakeThroughTheExportedEntry) {
  module_ = LoadLibraryExA(TESSIVA_PLUGIN_FILE, nullptr, 0);
  ASSERT_NE(module_, nullptr);
  auto main = PlugInMainOf(module_);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(GetProcAddress(module_, "PlugInSetup"), nullptr) << "internal routine exported";

  PlugInSetupProc setup = nullptr;
  PlugInStartupRecord startup{0, reinterpret_cast<HINSTANCE>(module_)};
  ASUns32 answered = 0;
  EXPECT_TRUE(main(0x30000, &answered, &setup, &startup));
  EXPECT_EQ(answered, 0x20000u) << "offered 3.0";
  ASSERT_NE(setup, nullptr);
  EXPECT_TRUE(main(0x10000, &answered, &setup, &startup));
  EXPECT_EQ(answered, 0x10000u) << "offered 1.0";
  PlugInSetupRecord record{answered, kExtension, testhost::SetupCoreTable(), nullptr};
  EXPECT_FALSE(setup(answered, &record)) << "setup accepted handshake version 1.0";

  // Reset so the full handshake's requests are counted alone: two AcroSupport requests plus the
  // twelve tables, fourteen in all.
  testhost::Reset();
  testhost::HandshakeResult result =
      testhost::RunHandshake(main, reinterpret_cast<HINSTANCE>(module_), kExtension);
  EXPECT_TRUE(result.setupOk);
  EXPECT_TRUE(result.handshakeOk);
  EXPECT_EQ(testhost::AtomText(result.record.extensionName), "AcroSDK:Tessiva");
  EXPECT_EQ(TheHost().requests.size(), 14u) << "AcroSupport twice and the twelve tables";
}

TEST_F(ModuleTest, ToolbarButtonShowsBitmap102CarriedInsideTheModule) {
  ASSERT_TRUE(LoadAndInit());
  testhost::ToolButton* button = testhost::FindButton("ADBE:Tessiva");
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->icon, nullptr) << "the button got no bitmap";

  BITMAP bitmap{};
  // At 4 bits per pixel a 20-pixel row takes 80 bits, or 10 bytes, padded to a multiple of 4 as
  // 12. Twenty rows make the 240 pixel bytes compared below.
  ASSERT_EQ(GetObjectA(button->icon, sizeof(bitmap), &bitmap), static_cast<int>(sizeof(bitmap)));
  EXPECT_EQ(bitmap.bmWidth, 20);
  EXPECT_EQ(bitmap.bmHeight, 20);
  EXPECT_EQ(bitmap.bmBitsPixel, 4) << "bitmap 102 must have 16 colours";
  EXPECT_EQ(bitmap.bmWidthBytes, 12);

  // The pixels are those of the picture in the sources.
  std::string file = ReadFile(fs::path(TESSIVA_SOURCE_DIR) / "plugin/resources/tessiva_toolbar.bmp");
  // 14 bytes of file header, 40 of info header, 64 of palette (16 colours of 4 bytes) and 240 of
  // pixels.
  ASSERT_EQ(file.size(), 14u + 40u + 64u + 240u) << "not a 20 x 20, 16-colour bitmap file";
  // The pixel offset is read from bytes 10 and 11, low byte first. It must be 118, so the pixels
  // run to the end of the file.
  uint32_t offset = static_cast<unsigned char>(file[10]) | static_cast<unsigned char>(file[11]) << 8;
  ASSERT_EQ(file.size(), offset + 240u);
  EXPECT_EQ(std::string(static_cast<const char*>(bitmap.bmBits), 240), file.substr(offset))
      << "the bitmap the module carries differs from tessiva_toolbar.bmp";

  // The resource is the module's own: not the program's, not under another identifier, and
  // not read from a file beside the module.
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(102)), nullptr);
  // Neither the program nor another identifier in the module yields this bitmap, and no .bmp file
  // sits beside the module.
  EXPECT_EQ(LoadBitmapA(reinterpret_cast<HINSTANCE>(module_), MAKEINTRESOURCEA(103)), nullptr);
  for (const auto& entry : fs::directory_iterator(fs::path(TESSIVA_PLUGIN_FILE).parent_path())) {
    EXPECT_NE(entry.path().extension(), ".bmp") << "a bitmap file lies beside the module";
  }
  // The button's bitmap is freed by the test; every test that runs init deletes it.
  DeleteObject(button->icon);
}

TEST_F(ModuleTest, MenuOfTheLoadedModuleReadsExportHelpAbout) {
  ASSERT_TRUE(LoadAndInit());
  ASSERT_EQ(TheHost().menubar.size(), 1u);
  EXPECT_EQ(testhost::ItemTitles(TheHost().menubar[0]),
            (std::vector<std::string>{"&Export", "&Help", "&About"}));
  DeleteObject(testhost::FindButton("ADBE:Tessiva")->icon);
}

// Each case chooses Export from the menu and then clicks the button. Host 9 must show two save
// dialogs, both cancelled by the hook, with no alert; hosts 8 and 10 show two gate alerts and no
// dialog.
TEST_F(ModuleTest, ExportIsGatedToAcrobatNineWithoutShowingTheDialog) {
  ASSERT_TRUE(LoadAndInit());
  DeleteObject(testhost::FindButton("ADBE:Tessiva")->icon);
  struct Case {
    ASInt16 major;
    bool dialog;
  } cases[] = {{8, false}, {10, false}, {9, true}};
  for (const Case& c : cases) {
    TheHost().appMajor = c.major;
    TheHost().alerts.clear();
    gDialogsShown = 0;
    Choose("ADBE:Tessiva_Export");
    testhost::FindButton("ADBE:Tessiva")->execute(nullptr);
    if (c.dialog) {
      EXPECT_EQ(gDialogsShown, 2) << "host " << c.major << ": the save dialog was not shown";
      EXPECT_TRUE(TheHost().alerts.empty()) << "host " << c.major << ": " << TheHost().alerts[0];
    } else {
      EXPECT_EQ(gDialogsShown, 0) << "host " << c.major << ": the dialog was shown";
      EXPECT_EQ(TheHost().alerts,
                std::vector<std::string>(2, "This plug-in is designed to work with Acrobat 9 only"))
          << "host " << c.major;
    }
  }
}

// About is reached through the plug-in menu on host 9 and through the host's About item on host
// 10. The title changes with the host, and one About call is recorded each time.
TEST_F(ModuleTest, AboutShowsTheProductTitleOnAnyHost) {
  ASSERT_TRUE(LoadAndInit());
  DeleteObject(testhost::FindButton("ADBE:Tessiva")->icon);
  struct Case {
    ASInt16 major;
    const char* item;
    const char* title;
  } cases[] = {{9, "ADBE:Tessiva_About", "Tessiva for Acrobat 9 version 1.0"},
               {10, "ADBE:AboutTessiva", "Tessiva for Acrobat ???? version 1.0"}};
  for (const Case& c : cases) {
    TheHost().appMajor = c.major;
    Choose(c.item);
    std::vector<ZEPGUICall> calls = ZEPGUITakeCalls();
    ASSERT_EQ(calls.size(), 1u) << c.item;
    EXPECT_EQ(calls[0].text, std::string("About(\"") + c.title + "\", null)") << c.item;
  }
}

TEST_F(ModuleTest, HelpOpensTessivaChmBesideTheModule) {
  fs::path help = fs::path(TESSIVA_PLUGIN_FILE).parent_path() / "Tessiva.chm";
  ASSERT_TRUE(fs::exists(help)) << "the build did not place Tessiva.chm beside the module";
  EXPECT_EQ(ReadFile(help).substr(0, 4), "ITSF") << "Tessiva.chm is not a compiled help file";

  RecordingOpener opener;
  ASSERT_TRUE(LoadAndInit());
  DeleteObject(testhost::FindButton("ADBE:Tessiva")->icon);
  // Both Help routes run on a host 8, each passing the full path of Tessiva.chm beside the module
  // to the opener, hence two identical log lines.
  TheHost().appMajor = 8;  // Help works on any host
  Choose("ADBE:Tessiva_Help");
  Choose("ADBE:Tessiva");
  EXPECT_EQ(opener.Opened(), help.string() + "\n" + help.string() + "\n");
  EXPECT_TRUE(TheHost().alerts.empty()) << TheHost().alerts[0];
}

TEST_F(ModuleTest, HelpSaysSoWhenTheFileIsMissingOrTheModuleIsRenamed) {
  RecordingOpener opener;
  struct Case {
    const char* what;
    const char* moduleName;
  } cases[] = {{"no help file beside the module", "Tessiva.api"},
               {"module under another name: looked for beside the program", "Renamed.api"}};
  // The first case has no Tessiva.chm beside the copy. The second places one beside a module named
  // Renamed.api, yet Help looks in the program's folder and fails there. Both cases show the alert
  // and never run the opener.
  for (const Case& c : cases) {
    ScratchFolder folder;
    fs::path copy = folder.path / c.moduleName;
    // Each case copies the module into its own scratch folder, which is removed at the end of the
    // iteration.
    fs::copy_file(TESSIVA_PLUGIN_FILE, copy);
    if (std::string(c.moduleName) != "Tessiva.api") {
      // A help file beside the renamed module is not the one looked for.
      fs::copy_file(fs::path(TESSIVA_PLUGIN_FILE).parent_path() / "Tessiva.chm",
                    folder.path / "Tessiva.chm");
    }
    testhost::Reset();
    ASSERT_TRUE(LoadAndInit(copy)) << c.what;
    DeleteObject(testhost::FindButton("ADBE:Tessiva")->icon);
    Choose("ADBE:Tessiva_Help");
    EXPECT_EQ(TheHost().alerts,
              std::vector<std::string>{"Error displaying Tessiva for Acrobat help file."})
        << c.what;
    EXPECT_EQ(opener.Opened(), "") << c.what << ": the opener was run";
    // The copy is freed before the folder's destructor deletes it. module_ is set to null so
    // TearDown does not free it again.
    FreeLibrary(module_);
    module_ = nullptr;
  }
}

}  // namespace
