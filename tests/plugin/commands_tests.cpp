// The init callback and the commands, driven directly against test-local host tables: what
// PlugInInit adds and in which order, the host-version gate in front of Export, the About
// title, and Help's fallback when no module named Tessiva.api is loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <zepgui_calls.h>

#include "plugin/commands.h"
#include "plugin/handshake.h"
#include "test_host.h"

// The Export command, counted: these tests are about what leads to it.
static int gExportRuns = 0;
// Stands in for the real export: each run is counted and returns 1, so a test can tell whether
// ExportRoute got past the version gate by reading gExportRuns, which SetUp and each case reset to
// 0.
int ExportDocumentToDXF() {
  ++gExportRuns;
  return 1;
}

namespace {

using testhost::TheHost;

// A distinct non-null handle value that setup would have stored; owners and callback extensions
// are compared against it, so anything made from another handle shows up as a mismatch.
ASExtension const kExtension = reinterpret_cast<ASExtension>(0x5e7);

class CommandsTest : public ::testing::Test {
 protected:
  // Resets the test host first, so the Core, AcroSupport and AcroView tables then point into the
  // fresh host. It then fills the plug-in globals as setup would. ZEPGUITakeCalls drains GUI calls
  // left by earlier tests, so About's checks see only their own call.
  void SetUp() override {
    testhost::Reset();
    gExtensionHandle = kExtension;
    gModuleInstance = nullptr;
    gCoreHFT = testhost::TableFor("Core");
    gAcroSupportHFT = testhost::TableFor("AcroSupport");
    gAcroViewHFT = testhost::TableFor("AcroView");
    gExportRuns = 0;
    ZEPGUITakeCalls();
  }
};

// Identity conversion that lets the expected tables below list ShowHelp, ShowAbout and ExportRoute
// as AVExecuteProc values next to the ones the host recorded.
AVExecuteProc Execute(void (*routine)(void*)) { return routine; }

TEST_F(CommandsTest, InitAddsHostItemsButtonAndTheMenuExportHelpAbout) {
  EXPECT_TRUE(PlugInInit());

  testhost::Menu* usingExtensions = testhost::FindMenu("UsingExtensions");
  testhost::Menu* aboutExtensions = testhost::FindMenu("AboutExtensions");
  ASSERT_EQ(usingExtensions->items.size(), 1u);
  ASSERT_EQ(aboutExtensions->items.size(), 1u);
  // Help goes into the host's UsingExtensions menu and About into AboutExtensions. Both items also
  // show in short menus, have no compute-enabled procedure, and are each the only item their menu
  // receives.
  struct HostItem {
    testhost::Menu* menu;
    const char* title;
    const char* name;
    AVExecuteProc execute;
  } hostItems[] = {{usingExtensions, "Tessiva", "ADBE:Tessiva", Execute(ShowHelp)},
                   {aboutExtensions, "Tessiva...", "ADBE:AboutTessiva", Execute(ShowAbout)}};
  for (const HostItem& h : hostItems) {
    const testhost::MenuItem* item = h.menu->items[0];
    EXPECT_EQ(item->title, h.title);
    EXPECT_EQ(item->name, h.name);
    EXPECT_FALSE(item->longMenusOnly) << h.name << " must show in short menus too";
    EXPECT_EQ(item->execute, h.execute) << h.name;
    EXPECT_FALSE(item->computeEnabledSet) << h.name << " has no compute-enabled procedure";
    // Each host menu got exactly one insertion request, at 9999. The acquired count must be back
    // at 0, so every menu taken from the host was released.
    EXPECT_EQ(h.menu->requestedPositions, std::vector<ASInt32>{9999});
    EXPECT_EQ(h.menu->acquired, 0) << h.menu->name << " acquired and not released";
  }

  // The button, just before the host's "endToolsGroup".
  const auto& bar = TheHost().toolbar;
  // The plug-in's button must sit at index 0, directly before endToolsGroup. It is shown only in
  // long menus, unlike the host-menu items, and runs ExportRoute with AlwaysEnabled.
  ASSERT_EQ(bar.size(), 3u);
  EXPECT_EQ(bar[0]->name, "ADBE:Tessiva");
  EXPECT_EQ(bar[1]->name, "endToolsGroup");
  EXPECT_TRUE(bar[0]->longOnly);
  EXPECT_FALSE(bar[0]->separator);
  EXPECT_EQ(bar[0]->execute, Execute(ExportRoute));
  EXPECT_EQ(bar[0]->computeEnabled, &AlwaysEnabled);
  EXPECT_EQ(bar[0]->helpText, "Activates Tessiva command");

  // The plug-in menu on the menubar at 8, reading Export, Help, About although About is added
  // at position 3.
  ASSERT_EQ(TheHost().menubar.size(), 1u);
  const testhost::Menu* menu = TheHost().menubar[0];
  EXPECT_EQ(menu->title, "Tessiva");
  EXPECT_EQ(menu->name, "ADBE:TessivaMenu");
  EXPECT_EQ(menu->owner, kExtension);
  EXPECT_EQ(TheHost().menubarPositions, std::vector<ASInt32>{8});
  EXPECT_EQ(testhost::ItemTitles(menu), (std::vector<std::string>{"&Export", "&Help", "&About"}));
  // About asks for position 3 while the menu holds only Export and Help, and the test host still
  // places it last, giving the titles read above.
  EXPECT_EQ(menu->requestedPositions, (std::vector<ASInt32>{0, 1, 3}));
  struct Item {
    const char* name;
    AVExecuteProc execute;
  } items[] = {{"ADBE:Tessiva_Export", Execute(ExportRoute)},
               {"ADBE:Tessiva_Help", Execute(ShowHelp)},
               {"ADBE:Tessiva_About", Execute(ShowAbout)}};
  // The three plug-in menu items run the same routines as the host items and the button, but all
  // use AlwaysEnabled and show only in long menus.
  for (size_t i = 0; i < 3; ++i) {
    const testhost::MenuItem* item = menu->items[i];
    EXPECT_EQ(item->name, items[i].name);
    EXPECT_EQ(item->execute, items[i].execute) << item->name;
    EXPECT_EQ(item->computeEnabled, &AlwaysEnabled) << item->name;
    EXPECT_TRUE(item->longMenusOnly) << item->name;
  }

  // Every item: no submenu, no shortcut, no flags, no icon, owned by the extension; every
  // callback made from the extension handle; client data always null.
  for (const std::string name : {"ADBE:Tessiva", "ADBE:AboutTessiva", "ADBE:Tessiva_Export",
                                 "ADBE:Tessiva_Help", "ADBE:Tessiva_About"}) {
    // FindItem searches every menu by name. The ASSERT ends the test at the first missing item
    // rather than dereferencing null.
    const testhost::MenuItem* item = testhost::FindItem(name);
    ASSERT_NE(item, nullptr) << name;
    EXPECT_EQ(item->submenu, nullptr) << name;
    EXPECT_EQ(item->shortcut, 0) << name;
    EXPECT_EQ(item->flags, 0) << name;
    EXPECT_EQ(item->icon, nullptr) << name;
    EXPECT_EQ(item->owner, kExtension) << name;
    EXPECT_EQ(item->executeData, nullptr) << name;
    EXPECT_EQ(item->computeEnabledData, nullptr) << name;
  }
  // Every callback the host was asked to create must have been made with kExtension.
  for (const auto& [extension, proc] : TheHost().callbacks) EXPECT_EQ(extension, kExtension);
  EXPECT_TRUE(TheHost().alerts.empty());
}

// Each case breaks one host step and checks that init still reports success, which alerts appear,
// how many host-menu items exist, that the button is always made, and what the plug-in menu ends
// up reading.
TEST_F(CommandsTest, InitCopesWithMissingHostMenusFailedItemsAndNoPluginMenu) {
  struct Case {
    const char* what;
    void (*arrange)();
    std::vector<std::string> menuTitles;  // of the plug-in menu; empty: no menu
    std::vector<std::string> alerts;
    // Total items across the host's own menus: 2 when both host items were made, 0 when the menus
    // are missing or both items fail. Failing only ADBE:Tessiva_Help leaves both host items in
    // place.
    size_t hostMenuItems;
  } cases[] = {
      {"host menus missing", [] { TheHost().hostMenus.clear(); },
       {"&Export", "&Help", "&About"}, {}, 0},
      {"Help item not created", [] { TheHost().itemNewFails = {"ADBE:Tessiva_Help"}; },
       {"&Export", "&About"}, {}, 2},
      {"host-menu items not created",
       [] { TheHost().itemNewFails = {"ADBE:Tessiva", "ADBE:AboutTessiva"}; },
       {"&Export", "&Help", "&About"}, {}, 0},
      {"plug-in menu not created", [] { TheHost().menuNewFails = true; }, {},
       {"Unable to create the Tessiva menu"}, 2},
  };
  // Reset per case keeps one case's failure flags, such as menuNewFails, from carrying into the
  // next.
  for (const Case& c : cases) {
    testhost::Reset();
    c.arrange();
    EXPECT_TRUE(PlugInInit()) << c.what << ": init must always report success";
    EXPECT_EQ(TheHost().alerts, c.alerts) << c.what;
    size_t hostItems = 0;
    for (const testhost::Menu* menu : TheHost().hostMenus) hostItems += menu->items.size();
    EXPECT_EQ(hostItems, c.hostMenuItems) << c.what;
    // The button does not depend on any menu, so it must exist even when the plug-in menu could
    // not be made.
    EXPECT_NE(testhost::FindButton("ADBE:Tessiva"), nullptr) << c.what << ": button missing";
    // Without a plug-in menu, init shows the one alert and makes none of its items; otherwise
    // exactly one menu sits on the menubar with the surviving titles.
    if (c.menuTitles.empty()) {
      EXPECT_TRUE(TheHost().menubar.empty()) << c.what;
      EXPECT_EQ(testhost::FindItem("ADBE:Tessiva_Export"), nullptr)
          << c.what << ": items made for a menu that does not exist";
    } else {
      ASSERT_EQ(TheHost().menubar.size(), 1u) << c.what;
      EXPECT_EQ(testhost::ItemTitles(TheHost().menubar[0]), c.menuTitles) << c.what;
    }
  }
}

// Only major version 9 passes, whatever the minor, including 9.-1. 8.0, 10.0, 0.9 and -9.0 are
// refused with one alert and no export run.
TEST_F(CommandsTest, ExportRunsOnlyOnAcrobatNineAndOtherwiseNamesIt) {
  struct Case {
    ASInt16 major, minor;
    bool exports;
  } cases[] = {{9, 0, true}, {9, 5, true}, {9, -1, true}, {8, 0, false}, {10, 0, false},
               {0, 9, false}, {-9, 0, false}};
  for (const Case& c : cases) {
    testhost::Reset();
    TheHost().appMajor = c.major;
    TheHost().appMinor = c.minor;
    gExportRuns = 0;
    ExportRoute(nullptr);
    // Label used in failure messages, for example "9.-1" for major 9 and minor -1.
    std::string host = std::to_string(c.major) + "." + std::to_string(c.minor);
    EXPECT_EQ(gExportRuns, c.exports ? 1 : 0) << "host " << host;
    std::vector<std::string> alerts;
    if (!c.exports) alerts.push_back("This plug-in is designed to work with Acrobat 9 only");
    EXPECT_EQ(TheHost().alerts, alerts) << "host " << host;
  }
}

TEST_F(CommandsTest, AboutTitleNamesTheHostProductAndVersionOnePointZero) {
  struct Case {
    ASInt16 major;
    const char* title;
  } cases[] = {{9, "Tessiva for Acrobat 9 version 1.0"},
               {8, "Tessiva for Acrobat ???? version 1.0"},
               {10, "Tessiva for Acrobat ???? version 1.0"}};
  for (const Case& c : cases) {
    testhost::Reset();
    TheHost().appMajor = c.major;
    ShowAbout(nullptr);
    // gAboutTitle is the text ShowAbout built, compared by content.
    EXPECT_STREQ(gAboutTitle, c.title);
    std::vector<ZEPGUICall> calls = ZEPGUITakeCalls();
    ASSERT_EQ(calls.size(), 1u) << "host " << c.major;
    EXPECT_EQ(calls[0].text, std::string("About(\"") + c.title + "\", null)");
    EXPECT_TRUE(TheHost().alerts.empty()) << "About on host " << c.major << " showed an alert";
    EXPECT_EQ(gExportRuns, 0);
  }
}

// AlwaysEnabled answers true even for null data. CheckHostVersion is asked in each call with the
// index the host actually has: 1 on the default host and 0 once appMajor is 8. Both answer kASTrue
// with no alert.
TEST_F(CommandsTest, AlwaysEnabledEnablesEverything) {
  EXPECT_TRUE(AlwaysEnabled(nullptr));
  EXPECT_EQ(CheckHostVersion(1), kASTrue);
  EXPECT_EQ(HostProductIndex(), 1);
  TheHost().appMajor = 8;
  EXPECT_EQ(HostProductIndex(), 0);
  EXPECT_EQ(CheckHostVersion(0), kASTrue) << "index 0 is what a non-9 host is";
  EXPECT_TRUE(TheHost().alerts.empty());
}

// With no module named Tessiva.api loaded (the logic is linked into this program), Help looks
// for the file in the program's own folder, where there is none.
TEST_F(CommandsTest, HelpWithoutTheModuleLooksInTheProgramsFolderAndSaysWhenItIsMissing) {
  ::setenv("TESSIVA_SHELL_OPENER", "/bin/true", 1);
  // The opener is /bin/true, so a successful open would run nothing visible. The expected alert
  // shows the file was not found, since none exists beside this program.
  ShowHelp(nullptr);
  ::unsetenv("TESSIVA_SHELL_OPENER");
  EXPECT_EQ(TheHost().alerts,
            std::vector<std::string>{"Error displaying Tessiva for Acrobat help file."});
}

}  // namespace
