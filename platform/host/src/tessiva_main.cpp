// tessiva: the stand-in for the PDF application, and the program users run. It loads the
// plug-ins of its plug_ins folder, opens a document and chooses the plug-in's menu items; the
// dialogs the plug-in shows are answered from the command line.
#include <afxdlgs.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "a3d_standin.h"
#include "plugin_loader.h"
#include "tessiva_host.h"
#include "zepdd_host.h"

namespace {

// Turns the command line into Options, sets the host's application version and table offers, opens
// the 3D library, and loads the plug-ins of the plug_ins folder beside the program. It then runs
// one command and unloads everything afterwards. Commands work by choosing the plug-in's menu
// items through the host, and any alert raised during the choice counts as failure. For export,
// hooks fed from gSave and gDxfVersion answer the plug-in's save dialog and DXF-version question,
// and the drawing library's record of what it wrote supplies the summary. Warnings from the 3D
// library are counted in gLibrary and turn a finished export into exit status 3.
enum ExitCode { kDone = 0, kFailed = 1, kUsage = 2, kWarnings = 3 };

// Goes to standard output for --help, and to standard error after the problem text on a usage
// error.
const char kUsageText[] =
    "Usage: tessiva COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  export [IN.pdf] [OUT.dxf] [--force] [--dxf-version V] [--strict]\n"
    "      Export the 3D content of IN.pdf (default: the example shipped in examples/) as a\n"
    "      DXF file. OUT defaults to IN with the extension .dxf (for the example: in the\n"
    "      current folder). An existing OUT is replaced only with --force or after a yes on\n"
    "      a terminal. V is the DXF version to write: R12, AC1009 or the library's number 8.\n"
    "      A part whose compressed tessellation the 3D library cannot decode, or a face of an\n"
    "      exact body it cannot mesh, is left out with a warning and the rest is written (exit\n"
    "      status 3); with --strict the export fails instead and nothing is written.\n"
    "  menus     List the menubar, the plug-ins' menu items and their toolbar buttons.\n"
    "  about     Choose the plug-in's About item.\n"
    "  help      Choose the plug-in's Help item (opens Tessiva.chm).\n"
    "\n"
    "Options for every command:\n"
    "  --host-version X.Y         The application version the host reports (default 9.0).\n"
    "  --offer-table NAME=X.Y     Offer a host function table at another version, or with\n"
    "                             NAME=none not at all (for trying the plug-in's setup).\n"
    "  --help                     Show this text.\n"
    "\n"
    "Exit status: 0 done, 1 the command failed (the reason is on standard error), 2 usage,\n"
    "3 written with warnings (on standard error).\n"
    "The temporary PRC file goes to the folder named by TEMP (any case), else TMPDIR, else /tmp.\n";

// Filled only by ParseOptions. Each entry in offers pairs a table name with a packed version,
// where 0 means the table is not offered.
struct Options {
  std::string command;
  std::vector<std::string> files;
  bool force = false;
  bool strict = false;
  bool hasDxfVersion = false;
  int dxfVersion = 0;
  ASInt16 hostMajor = 9, hostMinor = 0;
  std::vector<std::pair<std::string, ASVersion>> offers;
};

// Always returns kUsage, so a caller can return its result directly as the exit code.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "tessiva: %s\n%s", problem.c_str(), kUsageText);
  return kUsage;
}

std::string ProgramFolder() {
  char path[4096];
  // readlink does not null-terminate, so the string is built from the returned length n. The
  // buffer is one byte shorter than its size.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // If the link cannot be read, the current folder stands in for the program's folder.
  if (n <= 0) return ".";
  std::string p(path, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

// The bundled example: beside the program in a build folder, in the data folder of an
// installation (the program in P/lib/tessiva, the example in P/share/tessiva/examples).
std::string ExampleDocument() {
  const std::string beside = ProgramFolder() + "/examples/tessiva-example.pdf";
  const std::string installed = ProgramFolder() + "/../../share/tessiva/examples/tessiva-example.pdf";
  // The installed copy is chosen only when the copy beside the program is unreadable and the
  // installed one is readable. Otherwise the path beside the program is returned even if it is
  // missing, so opening it reports the error.
  return access(beside.c_str(), R_OK) != 0 && access(installed.c_str(), R_OK) == 0 ? installed : beside;
}

// "X.Y" → major, minor.
bool ParseVersion(const std::string& text, long* major, long* minor) {
  char* end = nullptr;
  *major = std::strtol(text.c_str(), &end, 10);
  // The major part must have digits followed directly by a dot. For example "9.0" gives 9 and 0,
  // while "9", "9." and "9.0x" fail.
  if (end == text.c_str() || *end != '.') return false;
  const char* rest = end + 1;
  *minor = std::strtol(rest, &end, 10);
  // Both parts must lie in 0..0x7FFF to fit ASInt16, so "-1.0" fails even though it parses.
  return end != rest && *end == '\0' && *major >= 0 && *major <= 0x7FFF && *minor >= 0 &&
         *minor <= 0x7FFF;
}

// A DXF version by release name, $ACADVER text or the library's number.
bool ParseDxfVersion(const std::string& text, int* version) {
  char* end = nullptr;
  long number = std::strtol(text.c_str(), &end, 10);
  // A text that is wholly an integer is taken as the library's number directly, with no name
  // lookup.
  if (end != text.c_str() && *end == '\0') {
    *version = static_cast<int>(number);
    return true;
  }
  // Versions 0 to 255 are tried in order, and the first whose release name or $ACADVER text
  // matches case-insensitively wins. A version without names returns null and is skipped.
  for (int v = 0; v < 256; ++v) {
    const char* release = ZEPDDVersionRelease(v);
    const char* acadver = ZEPDDVersionAcadVer(v);
    if ((release != nullptr && strcasecmp(release, text.c_str()) == 0) ||
        (acadver != nullptr && strcasecmp(acadver, text.c_str()) == 0)) {
      *version = v;
      return true;
    }
  }
  return false;
}

// Returns kDone when the options are sound, else the exit code (help shown or usage error).
int ParseOptions(int argc, char** argv, Options* o) {
  // Options and positional arguments may come in any order. The first non-option is the command
  // and the rest are files.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument as this option's value, and returns false when the option is the
    // last argument.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsageText, stdout);
      // A negative result tells main to exit with kDone once the help text is shown.
      return -1;
    } else if (arg == "--force") {
      o->force = true;
    } else if (arg == "--strict") {
      o->strict = true;
    } else if (arg == "--dxf-version") {
      if (!value(&v) || !ParseDxfVersion(v, &o->dxfVersion)) {
        return Usage("--dxf-version needs a DXF version such as R12");
      }
      o->hasDxfVersion = true;
    } else if (arg == "--host-version") {
      long major = 0, minor = 0;
      if (!value(&v) || !ParseVersion(v, &major, &minor)) {
        return Usage("--host-version needs a version such as 9.0");
      }
      o->hostMajor = static_cast<ASInt16>(major);
      o->hostMinor = static_cast<ASInt16>(minor);
    } else if (arg == "--offer-table") {
      size_t eq;
      if (!value(&v) || (eq = v.find('=')) == std::string::npos) {
        return Usage("--offer-table needs NAME=X.Y or NAME=none");
      }
      std::string name = v.substr(0, eq), version = v.substr(eq + 1);
      bool known = false;
      // Table names are matched case-sensitively against kHostTableNames.
      for (const char* table : host::kHostTableNames) known = known || name == table;
      long major = 0, minor = 0;
      if (!known) return Usage("no host function table is named " + name);
      if (version == "none") {
        o->offers.emplace_back(name, 0);
      } else if (ParseVersion(version, &major, &minor)) {
        // The major part goes in the high 16 bits and the minor part in the low 16, so 9.0 becomes
        // 0x00090000 and 10.2 becomes 0x000A0002.
        o->offers.emplace_back(name, static_cast<ASVersion>(major << 16 | minor));
      } else {
        return Usage("--offer-table needs NAME=X.Y or NAME=none");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (o->command.empty()) {
      o->command = arg;
    } else {
      o->files.push_back(arg);
    }
  }
  if (o->command.empty()) return Usage("no command given");
  // Only export takes files: at most the input and the output. Every other command takes none.
  size_t maxFiles = o->command == "export" ? 2 : 0;
  if (o->command != "export" && o->command != "menus" && o->command != "about" &&
      o->command != "help") {
    return Usage("unknown command " + o->command);
  }
  if (o->files.size() > maxFiles) return Usage("too many arguments for " + o->command);
  // These flags are rejected outside export, even though parsing them succeeded.
  if (o->command != "export" && (o->force || o->strict || o->hasDxfVersion)) {
    return Usage("--force, --strict and --dxf-version belong to export");
  }
  return kDone;
}

// ---- Answering the plug-in's dialogs ----

struct SaveAnswer {
  std::string path;
  bool force = false;
  bool asked = false;      // the dialog was shown
  bool declined = false;   // the file exists and was not to be replaced
  bool confirmed = false;  // the dialog closed with the path
};
// Export sets path and force before choosing its item, and the dialog hooks record what happened
// in the three flags.
SaveAnswer gSave;
int gDxfVersion = -1;  // -1: keep the plug-in's preset

bool AskOnTerminal(const std::string& question) {
  // Asks only when standard input and standard error are both terminals, so piped or scripted runs
  // decline the overwrite. End of input also declines.
  if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return false;
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::string reply;
  if (!std::getline(std::cin, reply)) return false;
  // Only "y", "Y" or "yes" accept, and any other reply declines.
  return reply == "y" || reply == "Y" || reply == "yes";
}

// Every save dialog gets the prepared path, whatever initial name or filter the plug-in gave it.
// An open dialog is cancelled.
int AnswerSaveDialog(const AfxFileDialogSettings& settings, CString& name, void*) {
  gSave.asked = true;
  // After a refused overwrite the dialog asks again: that is a cancel.
  if (settings.openFileDialog || gSave.declined) return 0;
  name = gSave.path.c_str();
  gSave.confirmed = true;
  return 1;
}

int ConfirmOverwrite(const char* path, void*) {
  if (gSave.force || AskOnTerminal(std::string("Replace ") + path + "?")) return 1;
  // Declining also clears confirmed. The dialog then asks AnswerSaveDialog again, which cancels
  // because declined is now set.
  gSave.declined = true;
  gSave.confirmed = false;
  return 0;
}

// Always returns 1, and the plug-in's preset is kept when no --dxf-version was given.
int AnswerVersionQuestion(int* version) {
  if (gDxfVersion >= 0) *version = gDxfVersion;
  return 1;
}

// ---- The 3D library's own word ----

// The program keeps its own reference to the 3D library the plug-in loads, so that the
// library's settings and what it has to say outlive the plug-in's load and unload of it in each
// export: which parts it left out, and why it refused what made an export fail.
struct Library3D {
  void* module = nullptr;
  PFA3DStandInConfigure configure = nullptr;
  PFA3DStandInTakeReason takeReason = nullptr;
  // Counted by OnLibraryWarning, and any nonzero count makes Export return kWarnings.
  int warnings = 0;
};
Library3D gLibrary;

// The context is the Library3D registered in OpenLibrary3D.
void OnLibraryWarning(const char* text, void* context) {
  ++static_cast<Library3D*>(context)->warnings;
  std::fprintf(stderr, "tessiva: warning: 3D library: %s\n", text);
}

// After an alert: the library's reason, when it has one, on the next line.
void FollowAlert(void* context) {
  auto* library = static_cast<Library3D*>(context);
  if (library->takeReason == nullptr) return;
  char reason[1024];
  // The reason is taken into a fixed 1024-byte buffer, and a result of zero or less means there is
  // nothing to print.
  if (library->takeReason(reason, sizeof reason) > 0) {
    std::fprintf(stderr, "3D library: %s\n", reason);
    std::fflush(stderr);
  }
}

void OpenLibrary3D(bool strict) {
  // The library is opened from the program's own folder before the plug-ins load. If it is
  // missing, the function returns quietly and leaves every gLibrary pointer null.
  gLibrary.module = dlopen((ProgramFolder() + "/A3DLIB.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (gLibrary.module == nullptr) return;  // the plug-in reports a missing library itself
  gLibrary.configure = reinterpret_cast<PFA3DStandInConfigure>(dlsym(gLibrary.module, A3D_STANDIN_CONFIGURE));
  gLibrary.takeReason = reinterpret_cast<PFA3DStandInTakeReason>(dlsym(gLibrary.module, A3D_STANDIN_TAKE_REASON));
  // Strictness and the warning callback are handed over only when the configure symbol exists.
  if (gLibrary.configure != nullptr) gLibrary.configure(strict ? 1 : 0, &OnLibraryWarning, &gLibrary);
  // The follower is installed even without takeReason, because FollowAlert checks for it on each
  // alert.
  host::SetAlertFollower(&FollowAlert, &gLibrary);
}

void CloseLibrary3D() {
  // The follower is detached first so no later alert calls into the library after it is closed.
  // The configure call then clears the library's callback before dlclose.
  host::SetAlertFollower(nullptr, nullptr);
  if (gLibrary.module == nullptr) return;
  if (gLibrary.configure != nullptr) gLibrary.configure(0, nullptr, nullptr);
  dlclose(gLibrary.module);
  // Resetting gLibrary also sets the warning count back to zero.
  gLibrary = Library3D();
}

// ---- Commands ----

int Choose(const std::string& item) {
  // Alerts are counted before choosing, so only alerts raised by this item count as failure.
  size_t alertsBefore = host::Alerts().size();
  switch (host::ChooseMenuItem(item)) {
    case host::ChooseResult::NotFound:
      std::fprintf(stderr, "tessiva: there is no menu item %s (is the plug-in in plug_ins?)\n",
                   item.c_str());
      return kFailed;
    case host::ChooseResult::Disabled:
      std::fprintf(stderr, "tessiva: the menu item %s is disabled\n", item.c_str());
      return kFailed;
    case host::ChooseResult::NoAction:
      std::fprintf(stderr, "tessiva: the menu item %s does nothing\n", item.c_str());
      return kFailed;
    case host::ChooseResult::Done:
      break;
  }
  // An alert means the command failed; its text is already on standard error.
  return host::Alerts().size() == alertsBefore ? kDone : kFailed;
}

// Only the last path component's extension is replaced: "doc.pdf" becomes "doc.dxf" and "a.b/doc"
// becomes "a.b/doc.dxf".
std::string WithDxfExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    return path.substr(0, dot) + ".dxf";
  }
  return path + ".dxf";
}

int Export(const Options& o) {
  std::string in, out;
  if (o.files.empty()) {
    in = ExampleDocument();
    // Without files, the example document is read and the output goes to the current folder.
    out = "tessiva-example.dxf";
  } else {
    in = o.files[0];
    out = o.files.size() > 1 ? o.files[1] : WithDxfExtension(in);
  }
  // The save dialog adds the default extension to a name without one.
  size_t slash = out.rfind('/');
  // "out/report" becomes "out/report.dxf", while "out.d/report.v2" is kept as it is. This keeps
  // gSave.path, and so the name printed, equal to what the dialog writes.
  if (out.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) out += ".dxf";
  std::string error;
  AVDoc doc = host::OpenDocument(in, &error);
  if (doc == nullptr) {
    std::fprintf(stderr, "tessiva: %s\n", error.c_str());
    return kFailed;
  }

  gSave.path = out;
  gSave.force = o.force;
  AfxFileDialogHook hook{&AnswerSaveDialog, &ConfirmOverwrite, nullptr};
  // The dialog hook and the version answer stay installed only while the item runs, and are
  // removed before the results are examined.
  AfxSetFileDialogHook(&hook);
  gDxfVersion = o.hasDxfVersion ? o.dxfVersion : -1;
  ZEPDDSetVersionAnswer(&AnswerVersionQuestion);

  ZEPDDTakeLastWritten(nullptr);  // nothing written before this export counts
  int result = Choose("ADBE:Tessiva_Export");
  AfxSetFileDialogHook(nullptr);
  ZEPDDSetVersionAnswer(nullptr);
  host::CloseDocument(doc);
  // A missing or disabled item, or an alert, is reported ahead of any save outcome.
  if (result != kDone) return result;
  if (gSave.declined) {
    std::fprintf(stderr, "tessiva: %s exists; not replaced (use --force to replace it)\n",
                 out.c_str());
    return kFailed;
  }
  if (!gSave.asked) {
    // The plug-in's version gate or another check ended the command before the dialog.
    std::fprintf(stderr, "tessiva: the export did not start\n");
    return kFailed;
  }
  // The drawing library says what it wrote: the file need not be read back for the summary.
  ZEPDDWritten written;
  // Both the library's record and a confirmed dialog are required before a summary is printed.
  if (!ZEPDDTakeLastWritten(&written) || !gSave.confirmed) {
    std::fprintf(stderr, "tessiva: no DXF file was written\n");
    return kFailed;
  }
  const char* release = ZEPDDVersionRelease(written.version);
  const char* acadver = ZEPDDVersionAcadVer(written.version);
  // A version with both names prints like "R12 (AC1009)", and one lacking either name prints as
  // its number.
  const std::string version = release != nullptr && acadver != nullptr
                                  ? std::string(release) + " (" + acadver + ")"
                                  : std::to_string(written.version);
  std::printf("Wrote %s: %lld mesh%s, %lld triangle%s, DXF %s\n", out.c_str(),
              written.polyfaceMeshes, written.polyfaceMeshes == 1 ? "" : "es", written.triangles,
              written.triangles == 1 ? "" : "s", version.c_str());
  if (gLibrary.warnings > 0) {
    // Standard output is flushed first so the summary line comes before the warning line on a
    // shared terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "tessiva: written with %d warning%s: the parts named above are left out\n",
                 gLibrary.warnings, gLibrary.warnings == 1 ? "" : "s");
    return kWarnings;
  }
  return kDone;
}

// Items are listed only when the item or its menu has an owner, so host-built items appear only
// inside an owned menu. Every submenu is recursed into, giving paths like "Help > Plug-In Help".
void PrintMenu(AVMenu menu, const std::string& path) {
  std::vector<AVMenuItem> own;
  for (AVMenuItem item : menu->items) {
    if (item->owner != nullptr || menu->owner != nullptr) own.push_back(item);
  }
  if (!own.empty()) {
    std::printf("%s (%s):\n", path.c_str(), menu->name.c_str());
    for (AVMenuItem item : own) {
      std::printf("  %-20s %s\n", item->title.c_str(), item->name.c_str());
    }
  }
  for (AVMenuItem item : menu->items) {
    if (item->submenu != nullptr) PrintMenu(item->submenu, path + " > " + item->submenu->title);
  }
}

int Menus() {
  AVMenubar bar = host::Menubar();
  std::printf("Menubar:");
  for (AVMenu menu : bar->menus) std::printf(" %s", menu->title.c_str());
  std::printf("\n");
  for (AVMenu menu : bar->menus) PrintMenu(menu, menu->title);
  std::printf("Toolbar buttons added:\n");
  const std::vector<AVToolButton>& buttons = host::ToolBar()->buttons;
  for (size_t i = 0; i < buttons.size(); ++i) {
    AVToolButton b = buttons[i];
    // Host buttons are not listed, yet a host button can still be named as the next neighbour in
    // another button's placement.
    if (b->hostButton) continue;
    std::string place = i + 1 < buttons.size()
                            ? "before " + host::AtomText(buttons[i + 1]->name)
                            : std::string("at the end");
    std::printf("  %-20s %s, \"%s\"\n", host::AtomText(b->name).c_str(), place.c_str(),
                b->helpText.c_str());
  }
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int parsed = ParseOptions(argc, argv, &o);
  if (parsed < 0) return kDone;  // --help
  if (parsed != kDone) return parsed;

  // The host version and table offers are set before the 3D library opens and the plug-ins load.
  host::SetAppVersion(o.hostMajor, o.hostMinor);
  for (const auto& offer : o.offers) host::OfferTable(offer.first.c_str(), offer.second);
  OpenLibrary3D(o.strict);
  std::vector<LoadedPlugIn> plugIns = LoadPlugIns(ProgramFolder() + "/plug_ins");

  int result = kDone;
  if (o.command == "export") {
    result = Export(o);
  } else if (o.command == "menus") {
    result = Menus();
  } else if (o.command == "about") {
    result = Choose("ADBE:Tessiva_About");
  } else if (o.command == "help") {
    result = Choose("ADBE:Tessiva_Help");
  }
  // Output is flushed before unloading, then the plug-ins are unloaded before the 3D library they
  // may use is closed.
  std::fflush(stdout);
  UnloadPlugIns(plugIns);
  CloseLibrary3D();
  return result;
}
