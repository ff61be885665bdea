// The plug-in module as the host meets it on Windows: Tessiva.api loaded from the plug-ins
// folder as the host loads plug-ins (LOAD_WITH_ALTERED_SEARCH_PATH, so the libraries it imports
// are found beside it), entered through its undecorated export PlugInMain, the handshake run
// against the test host's tables, then PlugInInit. Also the toolbar bitmap 102 from the
// module's resource section, and the Help command. This program imports none of the module's
// libraries itself.
//
//   module_host_test <plug-ins folder> handshake
//   module_host_test <plug-ins folder> help-found <log file>
//   module_host_test <plug-ins folder> help-missing <log file>
//
// For the help cases the test makes the .chm file type open with help_opener.exe (beside this
// program), which writes the path it was given into the log file instead of showing the help;
// the previous association is put back afterwards.
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "test_host.h"

using wintest::Check;
using wintest::CheckEqual;

namespace {

ASExtension const kExtension = reinterpret_cast<ASExtension>(0x5e7);

PlugInMainProc PlugInMainOf(HMODULE module) {
  return reinterpret_cast<PlugInMainProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "PlugInMain")));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Loads the module, runs the handshake and PlugInInit. Null on failure (already reported).
HMODULE LoadAndInitialise(const std::string& pluginFolder) {
  std::string path = pluginFolder + "\\Tessiva.api";
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!Check(module != nullptr, "Tessiva.api loads from " + pluginFolder + " (error " +
                                    std::to_string(GetLastError()) + ")")) {
    return nullptr;
  }
  PlugInMainProc main = PlugInMainOf(module);
  if (!Check(main != nullptr, "the module exports PlugInMain by its undecorated name")) {
    return nullptr;
  }
  testhost::Reset();
  testhost::HandshakeResult result = testhost::RunHandshake(main, module, kExtension);
  Check(result.answeredVersion == HOST_HANDSHAKE_VERSION, "PlugInMain answers version 2.0");
  Check(result.setupOk, "setup imports every host table");
  if (!Check(result.handshakeOk, "the handshake succeeds")) return nullptr;
  CheckEqual(testhost::AtomText(result.record.extensionName), "AcroSDK:Tessiva",
             "the extension name");
  PlugInCallbackProc init = reinterpret_cast<PlugInCallbackProc>(
      reinterpret_cast<void (*)()>(result.record.initCallback));
  if (!Check(init != nullptr, "the handshake registers PlugInInit")) return nullptr;
  Check(init() != 0, "PlugInInit returns true");
  return module;
}

std::string ModuleFolder(HMODULE module) {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  char full[MAX_PATH] = {};
  GetFullPathNameA(std::string(path, length).c_str(), MAX_PATH, full, nullptr);
  std::string folder(full);
  return folder.substr(0, folder.find_last_of("\\/"));
}

void CheckHandshakeAndInit(const std::string& pluginFolder) {
  HMODULE module = LoadAndInitialise(pluginFolder);
  if (module == nullptr) return;

  // The module's libraries came from its own folder.
  const std::string folder = ModuleFolder(module);
  for (const char* library : {"mfc.dll", "opennurbs.dll", "ZEPGUI80.dll", "ZEPDD80.dll"}) {
    HMODULE loaded = GetModuleHandleA(library);
    if (Check(loaded != nullptr, std::string(library) + " was loaded with the module")) {
      Check(_stricmp(ModuleFolder(loaded).c_str(), folder.c_str()) == 0,
            std::string(library) + " was loaded from the module's folder " + folder + " (from " +
                ModuleFolder(loaded) + ")");
    }
  }

  testhost::Menu* menu = testhost::FindMenu("ADBE:TessivaMenu");
  if (Check(menu != nullptr, "PlugInInit adds the menu \"Tessiva\"")) {
    std::vector<std::string> titles = testhost::ItemTitles(menu);
    std::string joined;
    for (const std::string& title : titles) joined += title + "|";
    CheckEqual(joined, "&Export|&Help|&About|", "the menu's items in order");
  }
  testhost::ToolButton* button = testhost::FindButton("ADBE:Tessiva");
  if (Check(button != nullptr, "PlugInInit adds the toolbar button")) {
    Check(button->icon != nullptr, "the button's picture, bitmap 102, was loaded from the module");
  }

  // Bitmap 102 as the resource compiler stored it: 20 x 20 pixels, 16 colours.
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(102), MAKEINTRESOURCEA(2) /*RT_BITMAP*/);
  if (Check(resource != nullptr, "the module carries bitmap resource 102")) {
    const BITMAPINFOHEADER* header =
        static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module, resource)));
    if (Check(header != nullptr, "resource 102 can be read")) {
      Check(header->biWidth == 20 && header->biHeight == 20,
            "resource 102 is 20 x 20 (is " + std::to_string(header->biWidth) + " x " +
                std::to_string(header->biHeight) + ")");
      Check(header->biBitCount == 4, "resource 102 has 16 colours (4 bits per pixel, is " +
                                         std::to_string(header->biBitCount) + ")");
    }
  }
  HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(102));
  if (Check(bitmap != nullptr, "LoadBitmapA loads bitmap 102 from the module")) {
    BITMAP info{};
    Check(GetObjectA(bitmap, sizeof info, &info) == sizeof info, "GetObjectA describes it");
    Check(info.bmWidth == 20 && info.bmHeight == 20,
          "the loaded bitmap is 20 x 20 (is " + std::to_string(info.bmWidth) + " x " +
              std::to_string(info.bmHeight) + ")");
    DeleteObject(bitmap);
  }
  Check(LoadBitmapA(module, MAKEINTRESOURCEA(103)) == nullptr,
        "no bitmap 103: LoadBitmapA fails for a resource the module lacks");
  FreeLibrary(module);
}

// Makes .chm files open with help_opener.exe for the life of the object.
class ChmAssociation {
 public:
  explicit ChmAssociation(const std::string& logFile) {
    std::string opener = wintest::ProgramFolder() + "help_opener.exe";
    std::string command = "\"" + opener + "\" \"" + logFile + "\" \"%1\"";
    char previous[256] = {};
    LONG size = sizeof previous;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, ".chm", previous, &size) == ERROR_SUCCESS) {
      previous_ = previous;
      hadPrevious_ = true;
    }
    ok_ = RegSetValueA(HKEY_CLASSES_ROOT, ".chm", REG_SZ, "TessivaTest.HelpFile", 0) ==
              ERROR_SUCCESS &&
          RegSetValueA(HKEY_CLASSES_ROOT, "TessivaTest.HelpFile\\shell\\open\\command", REG_SZ,
                       command.c_str(), 0) == ERROR_SUCCESS;
  }
  ~ChmAssociation() {
    if (hadPrevious_) {
      RegSetValueA(HKEY_CLASSES_ROOT, ".chm", REG_SZ, previous_.c_str(), 0);
    } else {
      RegDeleteKeyA(HKEY_CLASSES_ROOT, ".chm");
    }
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "TessivaTest.HelpFile\\shell\\open\\command");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "TessivaTest.HelpFile\\shell\\open");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "TessivaTest.HelpFile\\shell");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "TessivaTest.HelpFile");
  }
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool hadPrevious_ = false;
  bool ok_ = false;
};

// What the opener wrote, waiting up to 20 seconds for it (ShellExecuteA does not wait for the
// program it starts).
std::string WaitForLog(const std::string& logFile, bool expectSomething) {
  for (int i = 0; i < (expectSomething ? 200 : 20); ++i) {
    std::string text = ReadText(logFile);
    if (!text.empty()) return text;
    Sleep(100);
  }
  return ReadText(logFile);
}

void CheckHelp(const std::string& pluginFolder, const std::string& logFile, bool present) {
  DeleteFileA(logFile.c_str());
  std::string help = pluginFolder + "\\Tessiva.chm";
  bool exists = GetFileAttributesA(help.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!Check(exists == present, present ? "Tessiva.chm is beside the module"
                                        : "this plug-ins folder has no Tessiva.chm")) {
    return;
  }
  ChmAssociation association(logFile);
  if (!Check(association.ok(), "the test's opener is registered for .chm files")) return;
  HMODULE module = LoadAndInitialise(pluginFolder);
  if (module == nullptr) return;
  testhost::MenuItem* item = testhost::FindItem("ADBE:Tessiva_Help");
  if (Check(item != nullptr && item->execute != nullptr, "the menu has the Help command")) {
    item->execute(item->executeData);
  }
  std::string opened = WaitForLog(logFile, present);
  if (present) {
    Check(testhost::TheHost().alerts.empty(), "no alert when the help file is there");
    char full[MAX_PATH];
    GetFullPathNameA(help.c_str(), MAX_PATH, full, nullptr);
    std::string expected = std::string(full) + "\n";
    Check(_stricmp(opened.c_str(), expected.c_str()) == 0,
          "Help opens Tessiva.chm beside the module (opened \"" + opened + "\", expected \"" +
              expected + "\")");
  } else {
    CheckEqual(opened, "", "nothing is opened when the help file is missing");
    std::string alerts;
    for (const std::string& alert : testhost::TheHost().alerts) alerts += alert + "|";
    CheckEqual(alerts, "Error displaying Tessiva for Acrobat help file.|",
               "Help alerts when the help file is missing");
  }
  FreeLibrary(module);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 2 ? argv[2] : "";
  if (argc == 3 && mode == "handshake") {
    CheckHandshakeAndInit(argv[1]);
  } else if (argc == 4 && (mode == "help-found" || mode == "help-missing")) {
    CheckHelp(argv[1], argv[3], mode == "help-found");
  } else {
    std::fprintf(stderr, "usage: module_host_test <plug-ins folder> handshake|help-found|help-missing [log]\n");
    return 2;
  }
  return wintest::Result();
}
