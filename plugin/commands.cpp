/*
 * Registers the plug-in's user interface with the host and runs its commands. PlugInInit adds two
 * items to the host's own menus, a toolbar button whose bitmap comes from LoadBitmapA with id 102,
 * and the menu "Tessiva" with three items; every item and the button run ExportRoute, ShowHelp or
 * ShowAbout through callbacks made with gExtensionHandle, so that handle must be set before
 * PlugInInit runs. Export runs only after CheckHostVersion(1), which passes only when the host's
 * major version is 9. Help builds the path of Tessiva.chm from the module's own file name, and
 * About formats gAboutTitle before showing it.
 */
#include "plugin/commands.h"

#include <windows.h>

#include <cstdio>

#include <zepgui_api.h>

#include "output/export_command.h"
#include "plugin/handshake.h"

// Filled by BuildProductTitle each time the About box is shown; snprintf cuts longer text to 255
// characters plus the terminator.
char gAboutTitle[256];

namespace {

const int kPlugInMajorVersion = 1;
const int kPlugInMinorVersion = 0;
// Integer resource id of the toolbar bitmap; LoadBitmapA finds it only if an RT_BITMAP resource
// was registered under this id for gModuleInstance's module.
const int kToolbarBitmapId = 102;

// A callback handle for one of the plug-in's routines, made at the moment of registration.
ASCallback MakeCallback(void* routine) { return ASCallbackCreate(gExtensionHandle, routine); }

// The callback handle is cast to the host's procedure type; both wrappers differ only in the type
// they return.
AVExecuteProc ExecuteCallback(void (*routine)(void*)) {
  return reinterpret_cast<AVExecuteProc>(MakeCallback(reinterpret_cast<void*>(routine)));
}

AVComputeEnabledProc ComputeEnabledCallback(ASBool (*routine)(void*)) {
  return reinterpret_cast<AVComputeEnabledProc>(MakeCallback(reinterpret_cast<void*>(routine)));
}

// Adds an item to one of the host's own menus, if the host has that menu.
void AddHostMenuItem(AVMenubar menubar, const char* menuName, const char* title,
                     const char* name, void (*execute)(void*)) {
  // The menu is acquired by name and released at the end, also when no item could be made.
  AVMenu hostMenu = AVMenubarAcquireMenuByName(menubar, menuName);
  if (hostMenu == nullptr) return;
  AVMenuItem item = AVMenuItemNew(title, name, nullptr, kASFalse, 0, 0, nullptr, gExtensionHandle);
  if (item != nullptr) {
    AVMenuItemSetExecuteProc(item, ExecuteCallback(execute), nullptr);
    AVMenuAddMenuItem(hostMenu, item, 9999);
  }
  AVMenuRelease(hostMenu);
}

}  // namespace

ACCB1 ASBool ACCB2 PlugInInit(void) {
  AVMenubar menubar = AVAppGetMenubar();

  AddHostMenuItem(menubar, "UsingExtensions", "Tessiva", "ADBE:Tessiva", ShowHelp);
  AddHostMenuItem(menubar, "AboutExtensions", "Tessiva...", "ADBE:AboutTessiva", ShowAbout);

  AVToolBar toolbar = AVAppGetToolBar();
  AVToolButton endToolsGroup = AVToolBarGetButtonByName(toolbar, ASAtomFromString("endToolsGroup"));
  // The bitmap may be null when no such resource is registered or it fails to decode; it is passed
  // to the button either way.
  HBITMAP bitmap = LoadBitmapA(gModuleInstance, MAKEINTRESOURCEA(kToolbarBitmapId));
  AVToolButton button =
      AVToolButtonNew(ASAtomFromString("ADBE:Tessiva"), bitmap, kASTrue, kASFalse);
  AVToolBarAddButton(toolbar, button, kASTrue, endToolsGroup);
  AVToolButtonSetExecuteProc(button, ExecuteCallback(ExportRoute), nullptr);
  AVToolButtonSetComputeEnabledProc(button, ComputeEnabledCallback(AlwaysEnabled), nullptr);
  AVToolButtonSetHelpText(button, "Activates Tessiva command");

  AVMenu menu = AVMenuNew("Tessiva", "ADBE:TessivaMenu", gExtensionHandle);
  if (menu == nullptr) {
    AVAlertNote("Unable to create the Tessiva menu");
    return kASTrue;
  }

  // Items are created and wired in one pass, then added in a second pass at fixed positions 0, 1
  // and 3; an item whose creation failed is skipped in both.
  struct MenuCommand {
    const char* title;
    const char* name;
    void (*execute)(void*);
    ASInt32 position;
    AVMenuItem item;
  };
  MenuCommand commands[] = {
      {"&Export", "ADBE:Tessiva_Export", ExportRoute, 0, nullptr},
      {"&Help", "ADBE:Tessiva_Help", ShowHelp, 1, nullptr},
      {"&About", "ADBE:Tessiva_About", ShowAbout, 3, nullptr},
  };
  for (MenuCommand& command : commands) {
    command.item = AVMenuItemNew(command.title, command.name, nullptr, kASTrue, 0, 0, nullptr,
                                 gExtensionHandle);
    if (command.item == nullptr) continue;
    AVMenuItemSetExecuteProc(command.item, ExecuteCallback(command.execute), nullptr);
    AVMenuItemSetComputeEnabledProc(command.item, ComputeEnabledCallback(AlwaysEnabled), nullptr);
  }
  for (const MenuCommand& command : commands) {
    if (command.item != nullptr) AVMenuAddMenuItem(menu, command.item, command.position);
  }

  AVMenubarAddMenu(menubar, menu, 8);
  return kASTrue;
}

int HostProductIndex(void) {
  ASInt16 major = 0;
  ASInt16 minor = 0;
  AVAppGetVersion(&major, &minor);
  // Index into gHostProductNames: a host reporting major version 9 gives 1 ("Acrobat 9"), any
  // other gives 0.
  return major == 9 ? 1 : 0;
}

ASBool CheckHostVersion(int expectedIndex) {
  if (HostProductIndex() == expectedIndex) return kASTrue;
  CString text;
  text.Format("This plug-in is designed to work with %s only",
              gHostProductNames[expectedIndex].GetString());
  AVAlertNote(text);
  return kASFalse;
}

ACCB1 void ACCB2 ExportRoute(void* /*data*/) {
  // A host whose major version is not 9 sees the alert and no export.
  if (!CheckHostVersion(1)) return;
  ExportDocumentToDXF();
}

ACCB1 void ACCB2 ShowHelp(void* /*data*/) {
  char modulePath[MAX_PATH] = {};
  // "Tessiva.api" contains a dot, so no ".dll" is added. When no loaded module has that name, the
  // null handle makes GetModuleFileNameA return the program's own path, so the help file is then
  // looked for beside the program.
  GetModuleFileNameA(GetModuleHandleA("Tessiva.api"), modulePath, MAX_PATH);
  modulePath[MAX_PATH - 1] = '\0';  // a cut path may come back unterminated on older systems
  char drive[_MAX_DRIVE];
  char directory[_MAX_DIR];
  _splitpath(modulePath, drive, directory, nullptr, nullptr);
  CString helpPath;
  helpPath.Format("%s%sTessiva.chm", drive, directory);
  HINSTANCE result = ShellExecuteA(nullptr, "open", helpPath, "", nullptr, SW_SHOW);
  // ShellExecuteA results of 32 and below are errors.
  if (reinterpret_cast<INT_PTR>(result) <= 32) {
    AVAlertNote("Error displaying Tessiva for Acrobat help file.");
  }
}

void BuildProductTitle(void) {
  // With a host of major version 9 this gives "Tessiva for Acrobat 9 version 1.0".
  std::snprintf(gAboutTitle, sizeof(gAboutTitle), "%s %s version %d.%d", "Tessiva for",
                gHostProductNames[HostProductIndex()].GetString(), kPlugInMajorVersion,
                kPlugInMinorVersion);
}

ACCB1 void ACCB2 ShowAbout(void* /*data*/) {
  BuildProductTitle();
  CString title(gAboutTitle);
  ZEPGUIUtils::About(title, nullptr);
}

ACCB1 ASBool ACCB2 AlwaysEnabled(void* /*data*/) { return kASTrue; }
