/*
 * Acts as the host application for in-process plug-in tests: it serves function tables as vectors
 * of entry pointers, answers table requests according to configurable offers, and records in gHost
 * each call made through those entries. Reset prepares each test by clearing the recorded state,
 * building the tables once, offering every named table up to 0x90000, and adding two host menus
 * and two toolbar buttons. RunHandshake then drives the plug-in's main, setup and handshake
 * procedures in that order. Menu, item and button handles are casts of pointers to objects owned
 * here, while the menubar and toolbar handles are &gHost. The Find functions and ItemTitles let
 * tests inspect what the plug-in built.
 */
#include "test_host.h"

#include <algorithm>
#include <memory>

namespace testhost {
namespace {

// Everything the plug-in did to the host is recorded here; Reset replaces it wholesale.
Host gHost;
// These own every menu, item and button object; handles from a previous test dangle after Reset
// clears them.
std::vector<std::unique_ptr<Menu>> gMenus;
std::vector<std::unique_ptr<MenuItem>> gItems;
std::vector<std::unique_ptr<ToolButton>> gButtons;
// Reset never clears atoms, so a text keeps the same atom number for the whole run.
std::map<std::string, ASAtom> gAtoms;
// Slot 0 is reserved, so atoms handed out start at 1.
std::vector<std::string> gAtomTexts{""};
// A table handle is the data() pointer of its vector, indexed by selector with slot 0 unused.
// These vectors are built once and never resized afterwards, so handles stay valid across Reset.
std::map<std::string, std::vector<HFTEntry>> gTables;
// A separate Core table for the setup record; its GetHFT<true> lets recorded requests show which
// core table was used.
std::vector<HFTEntry> gSetupCore;

const char* const kTableNames[] = {"Core",      "AcroSupport",    "Cos",      "PDModel",
                                   "AcroView",  "PDFEditWrite",   "PDFEditRead",
                                   "PDSysFont", "PagePDEContent", "PDSWrite", "PDSRead",
                                   "Win",       "ASExtra"};

template <class F>
HFTEntry Entry(F f) {
  return reinterpret_cast<HFTEntry>(f);
}

// The same text always yields the same atom; new text gets the next index, e.g. the first new text
// gets 1 and the next new text gets 2.
ASAtom AtomFromString(const char* text) {
  auto it = gAtoms.find(text);
  if (it != gAtoms.end()) return it->second;
  ASAtom atom = static_cast<ASAtom>(gAtomTexts.size());
  gAtoms[text] = atom;
  gAtomTexts.push_back(text);
  return atom;
}

// Records the owner and procedure, and returns the procedure itself as the callback.
ASCallback CallbackCreate(ASExtension extension, void* proc) {
  gHost.callbacks.emplace_back(extension, proc);
  return proc;
}

// Reverse lookup by data pointer; the setup core table is not in gTables, so it yields an empty
// name.
std::string NameOfTable(HFT table) {
  for (auto& [name, entries] : gTables) {
    if (entries.data() == table) return name;
  }
  return std::string();
}

// A request through the setup record's "Core" table (kSetup) or the one handed out.
template <bool kSetup>
HFT GetHFT(ASAtom atom, ASVersion version) {
  std::string name = AtomText(atom);
  HFT core = kSetup ? SetupCoreTable() : TableFor("Core");
  auto it = gHost.offers.find(name);
  bool answered = false;
  if (it != gHost.offers.end()) {
    const TableOffer& offer = it->second;
    answered = offer.answeredAt.count(version) != 0 || (offer.answerUpTo && version <= offer.upTo);
  }
  gHost.requests.push_back({name, version, core, answered});
  return answered ? TableFor(name) : nullptr;
}

ASVersion GetVersion(HFT table) {
  // The setup table always reports 0x20000; a table with no current offer reports 0, others report
  // what their offer says.
  if (table == SetupCoreTable()) return 0x20000;
  auto it = gHost.offers.find(NameOfTable(table));
  return it == gHost.offers.end() ? 0 : it->second.reports;
}

// Calls are appended in order, so tests can check the sequence as well as the set.
void Call(const std::string& what) { gHost.calls.push_back(what); }

void AlertNote(const char* text) {
  Call("AVAlertNote");
  gHost.alerts.push_back(text);
}
void AppGetVersion(ASInt16* major, ASInt16* minor) {
  Call("AVAppGetVersion");
  *major = gHost.appMajor;
  *minor = gHost.appMinor;
}
AVMenubar AppGetMenubar() {
  Call("AVAppGetMenubar");
  return reinterpret_cast<AVMenubar>(&gHost);
}
void MenubarAddMenu(AVMenubar, AVMenu menu, ASInt32 position) {
  Call("AVMenubarAddMenu");
  gHost.menubar.push_back(reinterpret_cast<Menu*>(menu));
  gHost.menubarPositions.push_back(position);
}
AVMenu MenubarAcquireMenuByName(AVMenubar, const char* name) {
  Call(std::string("AVMenubarAcquireMenuByName ") + name);
  // Only host menus are searched, so the plug-in's own menus cannot be acquired by name; the
  // acquired count lets tests check that each acquire is released.
  for (Menu* menu : gHost.hostMenus) {
    if (menu->name == name) {
      ++menu->acquired;
      return reinterpret_cast<AVMenu>(menu);
    }
  }
  return nullptr;
}
void MenuRelease(AVMenu menu) {
  Call("AVMenuRelease");
  --reinterpret_cast<Menu*>(menu)->acquired;
}
Menu* NewMenu(const std::string& title, const std::string& name, ASExtension owner) {
  gMenus.push_back(std::make_unique<Menu>());
  Menu* menu = gMenus.back().get();
  menu->title = title;
  menu->name = name;
  menu->owner = owner;
  return menu;
}
AVMenu MenuNew(const char* title, const char* name, ASExtension owner) {
  Call(std::string("AVMenuNew ") + name);
  // The call is recorded even when creation is made to fail.
  if (gHost.menuNewFails) return nullptr;
  return reinterpret_cast<AVMenu>(NewMenu(title, name, owner));
}
AVMenuItem MenuItemNew(const char* title, const char* name, AVMenu submenu, ASBool longMenusOnly,
                       char shortcut, uint8_t flags, AVIcon icon, ASExtension owner) {
  Call(std::string("AVMenuItemNew ") + name);
  // Failure is chosen per item name through itemNewFails.
  if (gHost.itemNewFails.count(name) != 0) return nullptr;
  gItems.push_back(std::make_unique<MenuItem>());
  MenuItem* item = gItems.back().get();
  item->title = title;
  item->name = name;
  item->submenu = submenu;
  item->longMenusOnly = longMenusOnly;
  item->shortcut = shortcut;
  item->flags = flags;
  item->icon = icon;
  item->owner = owner;
  return reinterpret_cast<AVMenuItem>(item);
}
void MenuAddMenuItem(AVMenu avMenu, AVMenuItem item, ASInt32 position) {
  Menu* menu = reinterpret_cast<Menu*>(avMenu);
  Call("AVMenuAddMenuItem " + reinterpret_cast<MenuItem*>(item)->name);
  // The raw position is kept for checks, while placement clamps it: a position of 5 on a two-item
  // menu inserts at 2.
  menu->requestedPositions.push_back(position);
  // A position past the end appends.
  size_t at = position < 0 ? menu->items.size()
                           : std::min(static_cast<size_t>(position), menu->items.size());
  menu->items.insert(menu->items.begin() + static_cast<long>(at), reinterpret_cast<MenuItem*>(item));
}
void MenuItemSetExecuteProc(AVMenuItem item, AVExecuteProc proc, void* data) {
  Call("AVMenuItemSetExecuteProc " + reinterpret_cast<MenuItem*>(item)->name);
  reinterpret_cast<MenuItem*>(item)->execute = proc;
  reinterpret_cast<MenuItem*>(item)->executeData = data;
}
void MenuItemSetComputeEnabledProc(AVMenuItem item, AVComputeEnabledProc proc, void* data) {
  Call("AVMenuItemSetComputeEnabledProc " + reinterpret_cast<MenuItem*>(item)->name);
  MenuItem* it = reinterpret_cast<MenuItem*>(item);
  it->computeEnabled = proc;
  it->computeEnabledData = data;
  it->computeEnabledSet = true;
}
AVToolBar AppGetToolBar() {
  Call("AVAppGetToolBar");
  return reinterpret_cast<AVToolBar>(&gHost);
}
AVToolButton ToolBarGetButtonByName(AVToolBar, ASAtom name) {
  Call("AVToolBarGetButtonByName " + AtomText(name));
  for (ToolButton* button : gHost.toolbar) {
    if (button->name == AtomText(name)) return reinterpret_cast<AVToolButton>(button);
  }
  return nullptr;
}
AVToolButton ToolButtonNew(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator) {
  Call("AVToolButtonNew " + AtomText(name));
  gButtons.push_back(std::make_unique<ToolButton>());
  ToolButton* button = gButtons.back().get();
  button->name = AtomText(name);
  button->icon = icon;
  button->longOnly = longOnly;
  button->separator = separator;
  return reinterpret_cast<AVToolButton>(button);
}
void ToolBarAddButton(AVToolBar, AVToolButton button, ASBool before, AVToolButton neighbour) {
  Call("AVToolBarAddButton");
  auto& bar = gHost.toolbar;
  auto at = std::find(bar.begin(), bar.end(), reinterpret_cast<ToolButton*>(neighbour));
  // A neighbour not on the bar, null included, places the button first when before is set and last
  // otherwise; a found neighbour puts it before or just after that button.
  if (at == bar.end()) {
    at = before ? bar.begin() : bar.end();
  } else if (!before) {
    ++at;
  }
  bar.insert(at, reinterpret_cast<ToolButton*>(button));
}
void ToolButtonSetExecuteProc(AVToolButton button, AVExecuteProc proc, void*) {
  Call("AVToolButtonSetExecuteProc");
  reinterpret_cast<ToolButton*>(button)->execute = proc;
}
void ToolButtonSetComputeEnabledProc(AVToolButton button, AVComputeEnabledProc proc, void*) {
  Call("AVToolButtonSetComputeEnabledProc");
  reinterpret_cast<ToolButton*>(button)->computeEnabled = proc;
}
void ToolButtonSetHelpText(AVToolButton button, const char* text) {
  Call("AVToolButtonSetHelpText");
  reinterpret_cast<ToolButton*>(button)->helpText = text;
}

void BuildTables() {
  // Only Core, the setup core, AcroSupport and AcroView get entries; every other named table holds
  // just the unused slot 0. AcroView is sized to the selector count so each selector indexes it
  // directly.
  gSetupCore = {nullptr, Entry(&AtomFromString), Entry(&CallbackCreate), Entry(&GetHFT<true>)};
  for (const char* name : kTableNames) gTables[name] = {nullptr};
  gTables["Core"] = {nullptr, Entry(&AtomFromString), Entry(&CallbackCreate),
                     Entry(&GetHFT<false>)};
  gTables["AcroSupport"] = {nullptr, Entry(&GetVersion), nullptr, nullptr};
  std::vector<HFTEntry>& view = gTables["AcroView"];
  view.assign(AcroViewSelectorCount, nullptr);
  view[AVAlertNoteSEL] = Entry(&AlertNote);
  view[AVAppGetVersionSEL] = Entry(&AppGetVersion);
  view[AVAppGetMenubarSEL] = Entry(&AppGetMenubar);
  view[AVMenubarAddMenuSEL] = Entry(&MenubarAddMenu);
  view[AVMenubarAcquireMenuByNameSEL] = Entry(&MenubarAcquireMenuByName);
  view[AVMenuReleaseSEL] = Entry(&MenuRelease);
  view[AVMenuNewSEL] = Entry(&MenuNew);
  view[AVMenuItemNewSEL] = Entry(&MenuItemNew);
  view[AVMenuAddMenuItemSEL] = Entry(&MenuAddMenuItem);
  view[AVMenuItemSetExecuteProcSEL] = Entry(&MenuItemSetExecuteProc);
  view[AVMenuItemSetComputeEnabledProcSEL] = Entry(&MenuItemSetComputeEnabledProc);
  view[AVAppGetToolBarSEL] = Entry(&AppGetToolBar);
  view[AVToolBarGetButtonByNameSEL] = Entry(&ToolBarGetButtonByName);
  view[AVToolButtonNewSEL] = Entry(&ToolButtonNew);
  view[AVToolBarAddButtonSEL] = Entry(&ToolBarAddButton);
  view[AVToolButtonSetExecuteProcSEL] = Entry(&ToolButtonSetExecuteProc);
  view[AVToolButtonSetComputeEnabledProcSEL] = Entry(&ToolButtonSetComputeEnabledProc);
  view[AVToolButtonSetHelpTextSEL] = Entry(&ToolButtonSetHelpText);
}

}  // namespace

Host& TheHost() { return gHost; }

void Reset() {
  // The recorded state is replaced before the objects it points to are freed.
  gHost = Host();
  gMenus.clear();
  gItems.clear();
  gButtons.clear();
  // Tables are built only on first use and kept for later tests.
  if (gTables.empty()) BuildTables();
  // Every named table is answered at any version up to 0x90000 and reports 0x90000, until a test
  // narrows or withdraws an offer.
  for (const char* name : kTableNames) OfferUpTo(name, 0x90000);
  // These two menus are the only ones MenubarAcquireMenuByName can return.
  gHost.hostMenus.push_back(NewMenu("Using Extensions", "UsingExtensions", nullptr));
  gHost.hostMenus.push_back(NewMenu("About Extensions", "AboutExtensions", nullptr));
  // The bar starts as endToolsGroup then hostLastButton, so a button added before endToolsGroup
  // goes first.
  gButtons.push_back(std::make_unique<ToolButton>());
  gButtons.back()->name = "endToolsGroup";
  gButtons.push_back(std::make_unique<ToolButton>());
  gButtons.back()->name = "hostLastButton";
  gHost.toolbar = {gButtons[0].get(), gButtons[1].get()};
}

void OfferUpTo(const std::string& name, ASVersion version) {
  // Replaces any earlier offer for this name.
  TableOffer offer;
  offer.answerUpTo = true;
  offer.upTo = version;
  offer.reports = version;
  gHost.offers[name] = offer;
}

void OfferExactly(const std::string& name, std::set<ASVersion> versions, ASVersion reports) {
  TableOffer offer;
  offer.answeredAt = std::move(versions);
  offer.reports = reports;
  gHost.offers[name] = offer;
}

void Withdraw(const std::string& name) { gHost.offers.erase(name); }

HFT SetupCoreTable() {
  // Built lazily, so the table handles exist even before the first Reset.
  if (gTables.empty()) BuildTables();
  return gSetupCore.data();
}

HFT TableFor(const std::string& name) {
  if (gTables.empty()) BuildTables();
  auto it = gTables.find(name);
  return it == gTables.end() ? nullptr : it->second.data();
}

std::string AtomText(ASAtom atom) {
  // An atom never handed out reads as an empty string.
  return atom < gAtomTexts.size() ? gAtomTexts[atom] : std::string();
}

HandshakeResult RunHandshake(PlugInMainProc main, HINSTANCE instance, ASExtension extension) {
  HandshakeResult result;
  PlugInSetupProc setup = nullptr;
  PlugInStartupRecord startup{0, instance};
  // main hands back the setup procedure; setup receives the setup core table and stores the
  // handshake callback in the record. If setup fails, the handshake is never called.
  main(HOST_HANDSHAKE_VERSION, &result.answeredVersion, &setup, &startup);
  PlugInSetupRecord record{HOST_HANDSHAKE_VERSION, extension, SetupCoreTable(), nullptr};
  result.setupOk = setup(HOST_HANDSHAKE_VERSION, &record) != 0;
  if (!result.setupOk) return result;
  auto handshake = reinterpret_cast<PlugInHandshakeProc>(record.handshakeCallback);
  result.handshakeOk = handshake(HOST_HANDSHAKE_VERSION, &result.record) != 0;
  return result;
}

Menu* FindMenu(const std::string& name) {
  // Searches all menus created, host menus included, and returns the first with that name.
  for (auto& menu : gMenus) {
    if (menu->name == name) return menu.get();
  }
  return nullptr;
}

MenuItem* FindItem(const std::string& name) {
  for (auto& item : gItems) {
    if (item->name == name) return item.get();
  }
  return nullptr;
}

ToolButton* FindButton(const std::string& name) {
  // Only buttons placed on the toolbar are found, not ones created but never added.
  for (ToolButton* button : gHost.toolbar) {
    if (button->name == name) return button;
  }
  return nullptr;
}

std::vector<std::string> ItemTitles(const Menu* menu) {
  std::vector<std::string> titles;
  // Titles come out in the menu's current order.
  for (const MenuItem* item : menu->items) titles.push_back(item->title);
  return titles;
}

}  // namespace testhost
