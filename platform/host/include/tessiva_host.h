// The host stand-in: the PDF application's side of the host function tables, over real PDF
// files read with qpdf, and the user-interface structure (menubar, menus, toolbar) that a
// plug-in builds through them. The plug-in never links this library: it reaches the host only
// through the tables that ASExtensionMgrGetHFT hands out. The host program and the tests use
// the functions below to drive the host (open documents, choose menu items, offer tables).
#pragma once

#include <string>
#include <vector>

#include "host_api.h"

#define TESSIVA_HOST_API __attribute__((visibility("default")))

// ---- User-interface structure: the host types' contents, visible to the host's drivers. ----

struct _t_ASExtension {
  std::string name;
};

struct _t_AVMenuItem {
  std::string title;
  std::string name;
  AVMenu submenu = nullptr;
  ASBool longMenusOnly = 0;
  char shortcut = 0;
  uint8_t flags = 0;
  AVIcon icon = nullptr;
  ASExtension owner = nullptr;  // null for the host's own items
  AVExecuteProc execute = nullptr;
  void* executeData = nullptr;
  AVComputeEnabledProc computeEnabled = nullptr;
  void* computeEnabledData = nullptr;
};

struct _t_AVMenu {
  std::string title;
  std::string name;
  ASExtension owner = nullptr;
  std::vector<AVMenuItem> items;
  int acquired = 0;  // acquisitions not yet released
};

struct _t_AVMenubar {
  std::vector<AVMenu> menus;
};

struct _t_AVToolButton {
  ASAtom name = ASAtomNull;
  AVIcon icon = nullptr;
  ASBool longOnly = 0;
  ASBool separator = 0;
  bool hostButton = false;  // one of the host's own buttons
  AVExecuteProc execute = nullptr;
  void* executeData = nullptr;
  AVComputeEnabledProc computeEnabled = nullptr;
  void* computeEnabledData = nullptr;
  std::string helpText;
};

struct _t_AVToolBar {
  std::vector<AVToolButton> buttons;
};

namespace host {

// ---- Function tables ----

// The thirteen tables, in the order the host lists them.
enum { kHostTableCount = 13 };
TESSIVA_HOST_API extern const char* const kHostTableNames[kHostTableCount];

// The version at which the host offers every table unless told otherwise: 9.0.
constexpr ASVersion kHostTableVersion = 0x90000;
// The version of the "Core" table handed over in the setup record.
constexpr ASVersion kSetupCoreVersion = 0x20000;

// Offers the named table at `version`; 0 withdraws it. A table is handed out for every
// request at or below the version offered.
TESSIVA_HOST_API void OfferTable(const char* name, ASVersion version);
// The version at which the table is offered, 0 when it is not.
TESSIVA_HOST_API ASVersion OfferedVersion(const char* name);
// Every table offered at kHostTableVersion again, and the request log emptied.
TESSIVA_HOST_API void ResetTables();
// What ASExtensionMgrGetHFT answers: the table when it is offered at `version` or above.
TESSIVA_HOST_API HFT GetTable(const char* name, ASVersion version);
// The "Core" table for the setup record, whatever is offered.
TESSIVA_HOST_API HFT SetupCoreTable();

struct TableRequest {
  std::string name;
  ASVersion version;
  bool answered;
};
// Every ASExtensionMgrGetHFT call since the last reset, in order.
TESSIVA_HOST_API const std::vector<TableRequest>& TableRequests();

// ---- Atoms ----

// The atom of a text: one per distinct text, from 1 up; ASAtomNull when all 65535 are taken.
TESSIVA_HOST_API ASAtom AtomFromString(const char* text);
// The text of an atom; empty for ASAtomNull or an atom never handed out.
TESSIVA_HOST_API std::string AtomText(ASAtom atom);

// ---- Application ----

// The version AVAppGetVersion answers (9.0 until set).
TESSIVA_HOST_API void SetAppVersion(ASInt16 major, ASInt16 minor);

// Alerts shown with AVAlertNote, in order. Each is also printed on standard error, the text
// exactly and then a line end, unless echo is turned off.
TESSIVA_HOST_API const std::vector<std::string>& Alerts();
TESSIVA_HOST_API void ClearAlerts();
TESSIVA_HOST_API void SetAlertEcho(bool echo);
// Called after each alert has been shown (and echoed), with the context given; null: none.
TESSIVA_HOST_API void SetAlertFollower(void (*follower)(void* context), void* context);

// An extension handle for a plug-in module.
TESSIVA_HOST_API ASExtension NewExtension(const std::string& name);

// ---- Documents ----

// Opens a PDF file (an encrypted one with an empty user password too) and makes it the active
// document. Returns null with a reason in *error when the file cannot be read.
TESSIVA_HOST_API AVDoc OpenDocument(const std::string& path, std::string* error);
// Closes a document; when it was the active one, no document is active afterwards.
TESSIVA_HOST_API void CloseDocument(AVDoc doc);
TESSIVA_HOST_API void SetActiveDoc(AVDoc doc);

// What the documents' users have done, for tests.
struct StreamRead {
  ASUns32 requested;  // bytes asked for
  ASUns32 delivered;  // bytes delivered
};
struct Activity {
  int pagesAcquired = 0;
  int pagesReleased = 0;
  int badPageReleases = 0;  // releases of a page not currently acquired
  int streamsOpened = 0;
  int streamsClosed = 0;
  int streamsRefused = 0;   // CosStreamOpenStm calls that gave no stream
  std::vector<StreamRead> reads;
};
TESSIVA_HOST_API const Activity& DocumentActivity();
TESSIVA_HOST_API void ResetActivity();

// ---- User interface ----

// Rebuilds the host's own menubar (with the host menus "UsingExtensions" and
// "AboutExtensions") and toolbar (with the host button "endToolsGroup"), dropping every menu,
// item and button added before.
TESSIVA_HOST_API void ResetUserInterface();
TESSIVA_HOST_API AVMenubar Menubar();
TESSIVA_HOST_API AVToolBar ToolBar();

// The first item of that name reachable from the menubar (menus and their submenus, in
// order), or null.
TESSIVA_HOST_API AVMenuItem FindMenuItem(const std::string& name);
// The toolbar button of that name, or null.
TESSIVA_HOST_API AVToolButton FindToolButton(const std::string& name);

enum class ChooseResult { NotFound, Disabled, NoAction, Done };
// Chooses a menu item or a toolbar button as a user would: asks its compute-enabled
// procedure (none means enabled), then runs its execute procedure.
TESSIVA_HOST_API ChooseResult ChooseMenuItem(const std::string& name);
TESSIVA_HOST_API ChooseResult ChooseToolButton(const std::string& name);

}  // namespace host
