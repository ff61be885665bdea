// The view side of the host: alerts, the application's version, and the menubar, menus,
// items and toolbar buttons that plug-ins add, with their procedures.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host_operations.h"

namespace host {
namespace {

// Keeps every piece of view state in one View created on first use: the application version, the
// alert log with its optional echo to standard error and a follower callback, the extensions, and
// the menus, items and toolbar buttons. Objects live in deques so the pointers handed to plug-ins
// stay valid as more are added. Build clears those stores and recreates the host's standard
// menubar and toolbar, so handles from before a ResetUserInterface no longer point at live
// objects. Menubar, ToolBar and the constructors call EnsureBuilt, so the first of them builds the
// interface. Choosing an item or button runs its compute-enabled procedure, then its execute
// procedure.
struct View {
  ASInt16 major = 9;
  ASInt16 minor = 0;
  bool echo = true;
  void (*follower)(void*) = nullptr;
  void* followerContext = nullptr;
  std::vector<std::string> alerts;
  // Extensions are not cleared by Build, so their handles outlive a rebuild.
  std::deque<_t_ASExtension> extensions;
  // Everything below lives until the user interface is rebuilt.
  std::deque<_t_AVMenu> menus;
  std::deque<_t_AVMenuItem> items;
  std::deque<_t_AVToolButton> buttons;
  _t_AVMenubar menubar;
  _t_AVToolBar toolbar;
  // Set by Build, and EnsureBuilt builds only while it is false.
  bool built = false;
};

View& State() {
  static View view;
  return view;
}

// A null text becomes the empty string.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

AVMenu NewMenu(const std::string& title, const std::string& name, ASExtension owner) {
  View& view = State();
  // Appending to a deque never moves its existing elements, so the returned pointer stays valid
  // until Build clears the store.
  view.menus.push_back(_t_AVMenu());
  AVMenu menu = &view.menus.back();
  menu->title = title;
  menu->name = name;
  menu->owner = owner;
  return menu;
}

AVMenuItem NewItem(const std::string& title, const std::string& name, AVMenu submenu,
                   ASExtension owner) {
  View& view = State();
  view.items.push_back(_t_AVMenuItem());
  AVMenuItem item = &view.items.back();
  item->title = title;
  item->name = name;
  item->submenu = submenu;
  item->owner = owner;
  return item;
}

AVToolButton NewButton(const char* name, bool hostButton) {
  View& view = State();
  view.buttons.push_back(_t_AVToolButton());
  AVToolButton button = &view.buttons.back();
  button->name = AtomFromString(name);
  // hostButton marks the toolbar's own buttons, which the program's listing skips.
  button->hostButton = hostButton;
  return button;
}

// Inserts at `position`; a position past the end (or below 0) appends.
template <class T>
void InsertAt(std::vector<T>& list, T value, ASInt32 position) {
  // A position of 0 on an empty list appends. A position of 2 on a three-element list inserts
  // before the third element.
  if (position < 0 || static_cast<size_t>(position) >= list.size()) {
    list.push_back(value);
  } else {
    list.insert(list.begin() + position, value);
  }
}

// The host's own menubar and toolbar, as the application starts with them.
void Build() {
  View& view = State();
  view.menus.clear();
  view.items.clear();
  view.buttons.clear();
  view.menubar.menus.clear();
  view.toolbar.buttons.clear();
  for (const char* title : {"File", "Edit", "View", "Document", "Comments", "Forms", "Tools",
                            "Advanced", "Window", "Help"}) {
    view.menubar.menus.push_back(NewMenu(title, title, nullptr));
  }
  // Help is the last title created, and the two submenus hung under it can be reached by name
  // through Help's items.
  AVMenu help = view.menubar.menus.back();
  AVMenu usingExtensions = NewMenu("Plug-In Help", "UsingExtensions", nullptr);
  AVMenu aboutExtensions = NewMenu("About Plug-Ins", "AboutExtensions", nullptr);
  help->items.push_back(NewItem("Help...", "HelpUserGuide", nullptr, nullptr));
  help->items.push_back(NewItem("Plug-In Help", "UsingExtensionsItem", usingExtensions, nullptr));
  help->items.push_back(NewItem("About Plug-Ins", "AboutExtensionsItem", aboutExtensions, nullptr));
  // These host buttons, endToolsGroup among them, can be named as neighbours when plug-ins add
  // buttons.
  for (const char* name : {"Open", "Save", "Print", "Hand", "Select", "endToolsGroup", "Zoom"}) {
    view.toolbar.buttons.push_back(NewButton(name, true));
  }
  view.built = true;
}

void EnsureBuilt() {
  if (!State().built) Build();
}

AVMenu FindMenu(const std::vector<AVMenu>& menus, const std::string& name);

// Depth-first: a menu matches on its own name before its items' submenus are searched, and the
// first match wins.
AVMenu FindMenuIn(AVMenu menu, const std::string& name) {
  if (menu == nullptr) return nullptr;
  if (menu->name == name) return menu;
  for (AVMenuItem item : menu->items) {
    if (AVMenu found = FindMenuIn(item->submenu, name)) return found;
  }
  return nullptr;
}

AVMenu FindMenu(const std::vector<AVMenu>& menus, const std::string& name) {
  for (AVMenu menu : menus) {
    if (AVMenu found = FindMenuIn(menu, name)) return found;
  }
  return nullptr;
}

// Matches item names only, each checked before descending into that item's submenu.
AVMenuItem FindItemIn(AVMenu menu, const std::string& name) {
  if (menu == nullptr) return nullptr;
  for (AVMenuItem item : menu->items) {
    if (item->name == name) return item;
    if (AVMenuItem found = FindItemIn(item->submenu, name)) return found;
  }
  return nullptr;
}

ChooseResult Choose(AVExecuteProc execute, void* executeData, AVComputeEnabledProc enabled,
                    void* enabledData) {
  // Enabled is checked before execute, so a disabled item with no action reports Disabled. A
  // missing enabled procedure counts as enabled.
  if (enabled != nullptr && !enabled(enabledData)) return ChooseResult::Disabled;
  if (execute == nullptr) return ChooseResult::NoAction;
  execute(executeData);
  return ChooseResult::Done;
}

}  // namespace

// ---- Driving the host ----

void SetAppVersion(ASInt16 major, ASInt16 minor) {
  State().major = major;
  State().minor = minor;
}

const std::vector<std::string>& Alerts() { return State().alerts; }
void ClearAlerts() { State().alerts.clear(); }
void SetAlertEcho(bool echo) { State().echo = echo; }
// Only one follower is kept at a time. A new one replaces the old, and null removes it.
void SetAlertFollower(void (*follower)(void* context), void* context) {
  State().follower = follower;
  State().followerContext = context;
}

ASExtension NewExtension(const std::string& name) {
  State().extensions.push_back(_t_ASExtension{name});
  return &State().extensions.back();
}

// Always rebuilds, discarding every menu, item and button that plug-ins added.
void ResetUserInterface() { Build(); }

AVMenubar Menubar() {
  EnsureBuilt();
  return &State().menubar;
}

AVToolBar ToolBar() {
  EnsureBuilt();
  return &State().toolbar;
}

AVMenuItem FindMenuItem(const std::string& name) {
  for (AVMenu menu : Menubar()->menus) {
    if (AVMenuItem item = FindItemIn(menu, name)) return item;
  }
  return nullptr;
}

AVToolButton FindToolButton(const std::string& name) {
  // Button names compare as atoms, so the string is turned into an atom first.
  ASAtom atom = AtomFromString(name.c_str());
  for (AVToolButton button : ToolBar()->buttons) {
    if (button->name == atom) return button;
  }
  return nullptr;
}

ChooseResult ChooseMenuItem(const std::string& name) {
  AVMenuItem item = FindMenuItem(name);
  if (item == nullptr) return ChooseResult::NotFound;
  // The whole menubar is searched, submenus included, and the first item with that name wins.
  return Choose(item->execute, item->executeData, item->computeEnabled, item->computeEnabledData);
}

ChooseResult ChooseToolButton(const std::string& name) {
  AVToolButton button = FindToolButton(name);
  if (button == nullptr) return ChooseResult::NotFound;
  return Choose(button->execute, button->executeData, button->computeEnabled,
                button->computeEnabledData);
}

// ---- AcroView ----

void HostAVAlertNote(const char* text) {
  View& view = State();
  // The alert is recorded, then echoed, then followed, so the follower's line comes after the
  // alert's own text.
  view.alerts.push_back(Text(text));
  if (view.echo) {
    std::fputs(view.alerts.back().c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  if (view.follower != nullptr) view.follower(view.followerContext);
}

void HostAVAppGetVersion(ASInt16* major, ASInt16* minor) {
  if (major != nullptr) *major = State().major;
  if (minor != nullptr) *minor = State().minor;
}

AVMenubar HostAVAppGetMenubar() { return Menubar(); }

void HostAVMenubarAddMenu(AVMenubar menubar, AVMenu menu, ASInt32 position) {
  // A null menubar or menu is ignored.
  if (menubar == nullptr || menu == nullptr) return;
  InsertAt(menubar->menus, menu, position);
}

AVMenu HostAVMenubarAcquireMenuByName(AVMenubar menubar, const char* name) {
  if (menubar == nullptr || name == nullptr) return nullptr;
  AVMenu menu = FindMenu(menubar->menus, name);
  // Acquiring counts up and HostAVMenuRelease counts down, never below zero.
  if (menu != nullptr) ++menu->acquired;
  return menu;
}

void HostAVMenuRelease(AVMenu menu) {
  if (menu != nullptr && menu->acquired > 0) --menu->acquired;
}

AVMenu HostAVMenuNew(const char* title, const char* name, ASExtension owner) {
  EnsureBuilt();
  return NewMenu(Text(title), Text(name), owner);
}

AVMenuItem HostAVMenuItemNew(const char* title, const char* name, AVMenu submenu,
                             ASBool longMenusOnly, char shortcut, uint8_t flags, AVIcon icon,
                             ASExtension owner) {
  EnsureBuilt();
  AVMenuItem item = NewItem(Text(title), Text(name), submenu, owner);
  item->longMenusOnly = longMenusOnly;
  item->shortcut = shortcut;
  item->flags = flags;
  item->icon = icon;
  return item;
}

void HostAVMenuAddMenuItem(AVMenu menu, AVMenuItem item, ASInt32 position) {
  if (menu == nullptr || item == nullptr) return;
  InsertAt(menu->items, item, position);
}

void HostAVMenuItemSetExecuteProc(AVMenuItem item, AVExecuteProc proc, void* data) {
  if (item == nullptr) return;
  item->execute = proc;
  item->executeData = data;
}

void HostAVMenuItemSetComputeEnabledProc(AVMenuItem item, AVComputeEnabledProc proc, void* data) {
  if (item == nullptr) return;
  item->computeEnabled = proc;
  item->computeEnabledData = data;
}

AVToolBar HostAVAppGetToolBar() { return ToolBar(); }

AVToolButton HostAVToolBarGetButtonByName(AVToolBar toolbar, ASAtom name) {
  if (toolbar == nullptr) return nullptr;
  for (AVToolButton button : toolbar->buttons) {
    if (button->name == name) return button;
  }
  return nullptr;
}

AVToolButton HostAVToolButtonNew(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator) {
  EnsureBuilt();
  // The button is made under an empty name and then given the atom directly, and it is not marked
  // as a host button.
  AVToolButton button = NewButton("", false);
  button->name = name;
  button->icon = icon;
  button->longOnly = longOnly;
  button->separator = separator;
  return button;
}

// Adds before or after the neighbour; with no neighbour (or one not on the toolbar), at the
// start when `before`, else at the end.
void HostAVToolBarAddButton(AVToolBar toolbar, AVToolButton button, ASBool before,
                            AVToolButton neighbour) {
  if (toolbar == nullptr || button == nullptr) return;
  std::vector<AVToolButton>& list = toolbar->buttons;
  auto at = std::find(list.begin(), list.end(), neighbour);
  // With buttons [Open, Save], before set and neighbour Save give [Open, B, Save]. A null
  // neighbour with before clear gives [Open, Save, B].
  if (neighbour == nullptr || at == list.end()) {
    list.insert(before ? list.begin() : list.end(), button);
  } else {
    list.insert(before ? at : at + 1, button);
  }
}

void HostAVToolButtonSetExecuteProc(AVToolButton button, AVExecuteProc proc, void* data) {
  if (button == nullptr) return;
  button->execute = proc;
  button->executeData = data;
}

void HostAVToolButtonSetComputeEnabledProc(AVToolButton button, AVComputeEnabledProc proc,
                                           void* data) {
  if (button == nullptr) return;
  button->computeEnabled = proc;
  button->computeEnabledData = data;
}

void HostAVToolButtonSetHelpText(AVToolButton button, const char* text) {
  // A null text clears the help text.
  if (button != nullptr) button->helpText = Text(text);
}

}  // namespace host
