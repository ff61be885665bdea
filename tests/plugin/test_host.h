// A host for the plug-in's tests, made of test-local function tables: it offers each table at
// chosen versions, logs every table request and host call the plug-in makes, and keeps the
// menus, items and toolbar buttons the plug-in adds. Callback handles are the routines
// themselves, so a test can call what the plug-in registered.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugin/handshake.h"
#include "plugin/host_services.h"

namespace testhost {

// How the host answers requests for one table.
struct TableOffer {
  // Versions at which a request is answered; empty: none.
  std::set<ASVersion> answeredAt;
  // True: every request at or below `upTo` is answered as well.
  bool answerUpTo = false;
  ASVersion upTo = 0;
  // What HFTGetVersion reports for the table.
  ASVersion reports = 0;
};

struct Request {
  std::string name;
  ASVersion version;
  HFT core;  // the "Core" table the request came through
  bool answered;
};

struct MenuItem {
  std::string title, name;
  AVMenu submenu;
  ASBool longMenusOnly;
  char shortcut;
  uint8_t flags;
  AVIcon icon;
  ASExtension owner;
  AVExecuteProc execute = nullptr;
  void* executeData = nullptr;
  AVComputeEnabledProc computeEnabled = nullptr;
  void* computeEnabledData = nullptr;
  bool computeEnabledSet = false;
};

struct Menu {
  std::string title, name;
  ASExtension owner = nullptr;
  std::vector<MenuItem*> items;
  std::vector<ASInt32> requestedPositions;
  int acquired = 0;
};

struct ToolButton {
  std::string name;
  AVIcon icon = nullptr;
  ASBool longOnly = 0, separator = 0;
  AVExecuteProc execute = nullptr;
  AVComputeEnabledProc computeEnabled = nullptr;
  std::string helpText;
};

// The host's state. Reset() gives a host that offers every table at 9.0 (each table at or
// below it), reports 9.0 everywhere, has the menus "UsingExtensions" and "AboutExtensions",
// the toolbar button "endToolsGroup", and an application version 9.0.
struct Host {
  std::map<std::string, TableOffer> offers;
  std::vector<Request> requests;
  std::vector<std::string> calls;   // host operations called, in order
  std::vector<std::string> alerts;
  std::vector<std::pair<ASExtension, void*>> callbacks;  // ASCallbackCreate arguments
  ASInt16 appMajor = 9, appMinor = 0;
  bool menuNewFails = false;
  std::set<std::string> itemNewFails;  // item names for which AVMenuItemNew gives null
  std::vector<Menu*> hostMenus;        // the host's own menus (acquired by name)
  std::vector<Menu*> menubar;          // menus added to the menubar, in order
  std::vector<ASInt32> menubarPositions;
  std::vector<ToolButton*> toolbar;    // buttons, in order
};

Host& TheHost();
void Reset();

// Offers a table the ordinary way: answered at `version` and below, reporting `version`.
void OfferUpTo(const std::string& name, ASVersion version);
// Offers a table only at the given versions, reporting `reports`.
void OfferExactly(const std::string& name, std::set<ASVersion> versions, ASVersion reports);
void Withdraw(const std::string& name);

// The "Core" table of the setup record (a table of its own, distinct from the one the host
// hands out for "Core" requests).
HFT SetupCoreTable();
// The table the host hands out for a name (the same one for every answered request).
HFT TableFor(const std::string& name);
// The text of an atom the host gave out.
std::string AtomText(ASAtom atom);

// Drives a full handshake through the given entry, as the host does. Returns false at the
// first step that fails.
struct HandshakeResult {
  ASUns32 answeredVersion = 0;
  bool setupOk = false;
  bool handshakeOk = false;
  PlugInHandshakeRecord record{};
};
HandshakeResult RunHandshake(PlugInMainProc main, HINSTANCE instance, ASExtension extension);

// The menu of that name on the menubar or among the host's menus, the item of that name in
// any menu, the button of that name; null when absent.
Menu* FindMenu(const std::string& name);
MenuItem* FindItem(const std::string& name);
ToolButton* FindButton(const std::string& name);

// The titles of a menu's items, in order.
std::vector<std::string> ItemTitles(const Menu* menu);

}  // namespace testhost
