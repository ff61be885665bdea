// The members the module exports for the in-house library classes, over the GUI library
// stand-in, whose call log shows what each forwarding member passed on.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <zepdd_api.h>
#include <zepgui_api.h>
#include <zepgui_calls.h>

namespace {

// Keeps only the logged texts, in call order, so whole sequences compare as string vectors;
// callers check object pointers separately.
std::vector<std::string> CallTexts(const std::vector<ZEPGUICall>& calls) {
  std::vector<std::string> texts;
  for (const ZEPGUICall& call : calls) texts.push_back(call.text);
  return texts;
}

// Starts each test with an empty call log.
class GuiExports : public ::testing::Test {
 protected:
  // Taking and discarding the calls empties the log, so nothing from earlier tests is counted.
  void SetUp() override { ZEPGUITakeCalls(); }
};

// ---- ZEPXML ----

// Reaches ZEPXML's protected positions and x_SetPos on any ZEPXML object.
struct XmlProbe : ZEPXML {
  // Naming a member through the derived class passes the access check, and the resulting member
  // pointer has ZEPXML as its class, so it can be applied to any ZEPXML object rather than only to
  // probes.
  static void SetPos(ZEPXML& xml, int parent, int pos, int child) {
    (xml.*&XmlProbe::x_SetPos)(parent, pos, child);
  }
  // The node type is included because the tests expect it to follow the main position: 1 when main
  // is non-zero, 0 when it is zero.
  struct Positions {
    int parent, main, child, nodeType;
    bool operator==(const Positions& o) const {
      return parent == o.parent && main == o.main && child == o.child && nodeType == o.nodeType;
    }
  };
  static Positions Get(const ZEPXML& xml) {
    return {xml.*&XmlProbe::m_iPosParent, xml.*&XmlProbe::m_iPos, xml.*&XmlProbe::m_iPosChild,
            xml.*&XmlProbe::m_nNodeType};
  }
};

// Lets gtest print Positions readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const XmlProbe::Positions& p) {
  return out << "{parent " << p.parent << ", main " << p.main << ", child " << p.child
             << ", node type " << p.nodeType << "}";
}

// The default constructor must log exactly one SetDoc(null) on itself. Afterwards, both document
// and error texts read empty.
TEST_F(GuiExports, XmlConstructorsSetTheDocumentThroughTheLibrary) {
  ZEPXML empty;
  auto calls = ZEPGUITakeCalls();
  ASSERT_EQ(CallTexts(calls), std::vector<std::string>{"SetDoc(null)"});
  EXPECT_EQ(calls[0].object, &empty);
  EXPECT_EQ(empty.GetDoc(), "");
  EXPECT_EQ(empty.GetError(), "");

  ZEPXML withDoc("<a x=\"1\"/>");
  calls = ZEPGUITakeCalls();
  // The logged text quotes the argument as given, with its inner quotes left unescaped.
  ASSERT_EQ(CallTexts(calls), std::vector<std::string>{"SetDoc(\"<a x=\"1\"/>\")"});
  EXPECT_EQ(calls[0].object, &withDoc);
  EXPECT_EQ(withDoc.GetDoc(), "<a x=\"1\"/>");
}

TEST_F(GuiExports, XmlCopyConstructionAssignsThroughTheLibrary) {
  ZEPXML source("<root><child/></root>");
  // The source gets non-default positions, so the check on the copy's positions can only pass if
  // the library's assignment copied them.
  XmlProbe::SetPos(source, 3, 4, 5);
  // Drops the SetDoc logged by the source's construction.
  ZEPGUITakeCalls();

  ZEPXML copy(source);
  auto calls = ZEPGUITakeCalls();
  ASSERT_EQ(CallTexts(calls), std::vector<std::string>{"operator=(ptr)"})
      << "the copy must be made by the library's assignment alone, with no SetDoc";
  EXPECT_EQ(calls[0].object, &copy);
  EXPECT_EQ(calls[0].other, &source);
  EXPECT_EQ(copy.GetDoc(), "<root><child/></root>");
  EXPECT_EQ(XmlProbe::Get(copy), XmlProbe::Get(source));
}

// With parent 2, main 5 and child 7, element and attribute members must forward position 5 and
// their child forms position 7. For example, GetChildAttrib("k") must log x_GetAttrib(7, "k") and
// hand back the library's "k@7" unchanged.
TEST_F(GuiExports, XmlMembersForwardTheirArgumentsAndResults) {
  struct Case {
    const char* member;
    std::function<std::string(ZEPXML&)> call;  // the member's result, as text
    const char* forwarded;
    const char* result;
  };
  // b and s turn bool and CString results into text, so every case fits one std::function type.
  auto b = [](bool r) { return std::string(r ? "true" : "false"); };
  auto s = [](const CString& r) { return std::string(r.GetString()); };
  const Case cases[] = {
      {"AddElem", [&](ZEPXML& x) { return b(x.AddElem("item", "text")); },
       "x_AddElem(\"item\", \"text\", false, false)", "true"},
      {"AddElem without a name", [&](ZEPXML& x) { return b(x.AddElem("", nullptr)); },
       "x_AddElem(\"\", null, false, false)", "false"},
      {"AddChildElem", [&](ZEPXML& x) { return b(x.AddChildElem("leaf", "v")); },
       "x_AddElem(\"leaf\", \"v\", false, true)", "true"},
      {"AddAttrib", [&](ZEPXML& x) { return b(x.AddAttrib("id", "42")); },
       "x_SetAttrib(5, \"id\", \"42\")", "true"},
      {"SetAttrib", [&](ZEPXML& x) { return b(x.SetAttrib("id", "43")); },
       "x_SetAttrib(5, \"id\", \"43\")", "true"},
      {"AddChildAttrib", [&](ZEPXML& x) { return b(x.AddChildAttrib("k", "v")); },
       "x_SetAttrib(7, \"k\", \"v\")", "true"},
      {"SetChildAttrib", [&](ZEPXML& x) { return b(x.SetChildAttrib("", "v")); },
       "x_SetAttrib(7, \"\", \"v\")", "false"},
      {"GetAttrib", [&](ZEPXML& x) { return s(x.GetAttrib("id")); },
       "x_GetAttrib(5, \"id\")", "id@5"},
      {"GetChildAttrib", [&](ZEPXML& x) { return s(x.GetChildAttrib("k")); },
       "x_GetAttrib(7, \"k\")", "k@7"},
      {"GetData", [&](ZEPXML& x) { return s(x.GetData()); }, "x_GetData(5)", "data@5"},
      {"GetChildData", [&](ZEPXML& x) { return s(x.GetChildData()); }, "x_GetData(7)",
       "data@7"},
      {"GetChildTagName", [&](ZEPXML& x) { return s(x.GetChildTagName()); },
       "x_GetTagName(7)", "tag@7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    ZEPXML xml("<doc/>");
    XmlProbe::SetPos(xml, 2, 5, 7);  // parent 2, main 5, child 7
    ZEPGUITakeCalls();

    std::string result = c.call(xml);
    auto calls = ZEPGUITakeCalls();
    EXPECT_EQ(CallTexts(calls), std::vector<std::string>{c.forwarded});
    // Guards calls[0] when nothing was logged; that mismatch is already reported by the vector
    // comparison.
    if (!calls.empty()) {
      EXPECT_EQ(calls[0].object, &xml) << "forwarded to another object";
    }
    EXPECT_EQ(result, c.result) << "the library's result was not passed back";
    // Node type 1 is expected because the main position is 5, which is non-zero.
    EXPECT_EQ(XmlProbe::Get(xml), (XmlProbe::Positions{2, 5, 7, 1})) << "positions changed";
  }
}

// Add and Set forms must give the same result and log the same forwarded call for every position
// mix and for an empty attribute name.
TEST_F(GuiExports, XmlAddAndSetAttributeFormsBehaveAlike) {
  using Setter = bool (ZEPXML::*)(const char*, const char*);
  struct Pair {
    const char* forms;
    Setter add;
    Setter set;
  };
  const Pair pairs[] = {{"AddAttrib/SetAttrib", &ZEPXML::AddAttrib, &ZEPXML::SetAttrib},
                        {"AddChildAttrib/SetChildAttrib", &ZEPXML::AddChildAttrib,
                         &ZEPXML::SetChildAttrib}};
  // Rows give parent, main and child. They cover no main and no child, main only, child only, and
  // both.
  const int positions[][3] = {{0, 0, 0}, {1, 4, 0}, {1, 0, 6}, {1, 4, 6}};
  const char* names[] = {"name", ""};
  for (const Pair& pair : pairs) {
    for (const auto& pos : positions) {
      for (const char* name : names) {
        SCOPED_TRACE(std::string(pair.forms) + " at main " + std::to_string(pos[1]) +
                     ", child " + std::to_string(pos[2]) + ", attribute '" + name + "'");
        ZEPXML xml;
        XmlProbe::SetPos(xml, pos[0], pos[1], pos[2]);
        ZEPGUITakeCalls();
        bool added = (xml.*pair.add)(name, "v");
        // The log is taken between the two calls, so each form's calls are compared on their own.
        auto addCalls = CallTexts(ZEPGUITakeCalls());
        bool set = (xml.*pair.set)(name, "v");
        auto setCalls = CallTexts(ZEPGUITakeCalls());
        EXPECT_EQ(added, set);
        EXPECT_EQ(addCalls, setCalls);
      }
    }
  }
}

// From {2, 5, 7, 1}, ResetMainPos must keep parent 2 and clear the rest to 0. ResetChildPos keeps
// parent and main and node type 1. A main of -1 still gives node type 1, since only a main of
// exactly 0 gives 0.
TEST_F(GuiExports, XmlPositionResetsKeepWhatTheySayAndSetTheNodeType) {
  struct Case {
    const char* member;
    std::function<void(ZEPXML&)> call;
    XmlProbe::Positions expected;
  };
  const Case cases[] = {
      {"ResetPos", [](ZEPXML& x) { x.ResetPos(); }, {0, 0, 0, 0}},
      {"ResetMainPos", [](ZEPXML& x) { x.ResetMainPos(); }, {2, 0, 0, 0}},
      {"ResetChildPos", [](ZEPXML& x) { x.ResetChildPos(); }, {2, 5, 0, 1}},
      {"x_SetPos with a main position", [](ZEPXML& x) { XmlProbe::SetPos(x, 8, 9, 10); },
       {8, 9, 10, 1}},
      {"x_SetPos without a main position", [](ZEPXML& x) { XmlProbe::SetPos(x, 8, 0, 10); },
       {8, 0, 10, 0}},
      {"x_SetPos with a negative main position", [](ZEPXML& x) { XmlProbe::SetPos(x, 0, -1, 0); },
       {0, -1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    ZEPXML xml;
    XmlProbe::SetPos(xml, 2, 5, 7);
    ZEPGUITakeCalls();
    c.call(xml);
    EXPECT_EQ(XmlProbe::Get(xml), c.expected);
    // Position changes are local state only; none may log a call.
    EXPECT_TRUE(ZEPGUITakeCalls().empty()) << "position changes must not reach the library";
  }
}

TEST_F(GuiExports, XmlDeletingDestructorThroughTheTableFreesSingleObjectsAndArrays) {
  // Leaks, mismatched frees and wrong sizes are the sanitizers' to report.
  ZEPXML* single = new ZEPXML("<a/>");
  EXPECT_EQ(typeid(*single), typeid(ZEPXML));
  delete single;

  ZEPXML* many = new ZEPXML[3];
  // Four SetDoc calls: one from the single object built above, whose log was never taken, and
  // three from the array. Deleting the single object logged nothing, or the count would be higher.
  EXPECT_EQ(CallTexts(ZEPGUITakeCalls()).size(), 4u) << "one SetDoc per constructed object";
  delete[] many;
  EXPECT_TRUE(ZEPGUITakeCalls().empty()) << "destroying a ZEPXML must not reach the library";
}

// ---- ZEPRegistry ----

struct RegistryProbe : ZEPRegistry {
  // Gives the source access and lazy-write values through member pointers, so copies can be
  // checked for them.
  static void SetWords(ZEPRegistry& r, DWORD access, BOOL lazy) {
    r.*&RegistryProbe::m_dwAccess = access;
    r.*&RegistryProbe::m_bLazyWrite = lazy;
  }
  static DWORD Access(const ZEPRegistry& r) { return r.*&RegistryProbe::m_dwAccess; }
  static BOOL Lazy(const ZEPRegistry& r) { return r.*&RegistryProbe::m_bLazyWrite; }
};

TEST_F(GuiExports, RegistryPathIsValidOnlyForANonEmptyPath) {
  struct Case {
    const char* path;
    BOOL expected;
  };
  // An empty path must give 0 even though SetKey accepted it.
  const Case cases[] = {{"", 0}, {"S", 1}, {"Software\\Tessiva", 1}};
  for (const Case& c : cases) {
    ZEPRegistry registry;
    ASSERT_TRUE(registry.SetKey(c.path, TRUE));
    EXPECT_EQ(registry.PathIsValid(), c.expected) << "path '" << c.path << "'";
  }
}

TEST_F(GuiExports, RegistryCopiesAndAssignmentsTakeAllFourFields) {
  ZEPRegistry source;
  source.SetRootKey(HKEY_LOCAL_MACHINE);
  source.SetKey("Software\\Tessiva", FALSE);
  RegistryProbe::SetWords(source, 0x20019, FALSE);

  auto expectLikeSource = [&](ZEPRegistry& r, const char* how) {
    EXPECT_EQ(r.GetRootKey(), HKEY_LOCAL_MACHINE) << how;
    EXPECT_EQ(r.GetCurrentPath(), "Software\\Tessiva") << how;
    EXPECT_EQ(RegistryProbe::Access(r), 0x20019u) << how;
    EXPECT_EQ(RegistryProbe::Lazy(r), FALSE) << how;
  };
  ZEPRegistry copy(source);
  expectLikeSource(copy, "copy construction");

  ZEPRegistry target;
  // The assignment's result is bound to a reference so its address can be compared with the
  // target's.
  ZEPRegistry& returned = (target = source);
  EXPECT_EQ(&returned, &target) << "assignment must return the object itself";
  expectLikeSource(target, "assignment");

  CString path = source.GetCurrentPath();
  // Changing the returned text must leave the source's stored path alone.
  path += "\\changed";
  EXPECT_EQ(source.GetCurrentPath(), "Software\\Tessiva") << "GetCurrentPath must return a copy";
}

// ---- ZEPSplashScreen and ZEPBalloon ----

struct SplashProbe : ZEPSplashScreen {
  // Distinct consecutive values from first, so a swapped or skipped field shows. Fill(100) gives
  // 100 to 104 and visible 1.
  void Fill(UINT first) {
    m_nBitmapId = first;
    m_nDurationMs = first + 1;
    m_nTimerId = first + 2;
    m_nWidth = static_cast<int>(first + 3);
    m_nHeight = static_cast<int>(first + 4);
    m_bVisible = TRUE;
  }
  // Widened to long so all six fields compare as one vector.
  static std::vector<long> Words(const ZEPSplashScreen& s) {
    return {s.*&SplashProbe::m_nBitmapId, s.*&SplashProbe::m_nDurationMs,
            s.*&SplashProbe::m_nTimerId, s.*&SplashProbe::m_nWidth,
            s.*&SplashProbe::m_nHeight, s.*&SplashProbe::m_bVisible};
  }
};

TEST_F(GuiExports, SplashScreenCopyTakesTheSixWordsAndItsOwnTable) {
  SplashProbe source;
  source.Fill(100);
  const std::vector<long> words = {100, 101, 102, 103, 104, 1};

  // The source is a SplashProbe. A ZEPSplashScreen type for the copy shows the constructor
  // installed its own table rather than taking the source's.
  ZEPSplashScreen copy(source);
  EXPECT_EQ(typeid(copy), typeid(ZEPSplashScreen)) << "the copy must get ZEPSplashScreen's table";
  EXPECT_EQ(SplashProbe::Words(copy), words);

  SplashProbe target;
  target.Fill(7);
  // Assigning through a base reference runs ZEPSplashScreen's operator=. The words are copied, but
  // the target must stay a SplashProbe.
  ZEPSplashScreen& returned = (static_cast<ZEPSplashScreen&>(target) = copy);
  EXPECT_EQ(&returned, &target);
  EXPECT_EQ(typeid(static_cast<ZEPSplashScreen&>(target)), typeid(SplashProbe))
      << "assignment must keep the target's table";
  EXPECT_EQ(SplashProbe::Words(target), words);
}

TEST_F(GuiExports, BalloonCopyInstallsItsTableAndAssignmentReturnsTheObject) {
  // A derived source has a different table, so the copy must install ZEPBalloon's own.
  struct DerivedBalloon : ZEPBalloon {};
  DerivedBalloon derived;
  ZEPBalloon copy(derived);
  EXPECT_EQ(typeid(copy), typeid(ZEPBalloon));
  ZEPBalloon target;
  EXPECT_EQ(&(target = copy), &target);
}

TEST_F(GuiExports, CopiedPopupsAreDeletedThroughTheLibraryDestructor) {
  ZEPBalloon balloon;
  ZEPSplashScreen splash;
  ZEPGUITakeCalls();

  ZEPBalloon* oneBalloon = new ZEPBalloon(balloon);
  ZEPSplashScreen* oneSplash = new ZEPSplashScreen(splash);
  // Addresses are saved before deletion, when the pointers stop being usable.
  const void* balloonAddress = oneBalloon;
  const void* splashAddress = oneSplash;
  delete oneBalloon;
  delete oneSplash;
  auto calls = ZEPGUITakeCalls();
  ASSERT_EQ(CallTexts(calls), (std::vector<std::string>{"~ZEPBalloon()", "~ZEPSplashScreen()"}));
  EXPECT_EQ(calls[0].object, balloonAddress);
  EXPECT_EQ(calls[1].object, splashAddress);

  // Both elements are copy-constructed from balloon, so their destruction goes through the same
  // path as the single copies above.
  ZEPBalloon* balloons = new ZEPBalloon[2]{balloon, balloon};
  const void* first = &balloons[0];
  const void* second = &balloons[1];
  delete[] balloons;
  calls = ZEPGUITakeCalls();
  ASSERT_EQ(CallTexts(calls), (std::vector<std::string>{"~ZEPBalloon()", "~ZEPBalloon()"}));
  // C++ destroys array elements from the last index to the first, so element 1 is logged before
  // element 0.
  EXPECT_EQ(calls[0].object, second) << "array elements are destroyed last first";
  EXPECT_EQ(calls[1].object, first);
}

// ---- ZEPCheckMessageBox ----

TEST_F(GuiExports, CheckMessageBoxDefaultFormHasNoParentAndTheUsualText) {
  ZEPCheckMessageBox box;
  auto calls = ZEPGUITakeCalls();
  ASSERT_EQ(CallTexts(calls),
            std::vector<std::string>{"ZEPCheckMessageBox(null, \"Do not show again\")"});
  EXPECT_EQ(calls[0].object, &box);
}

// ---- ZEPMDIClient ----

struct MdiProbe : ZEPMDIClient {
  // Gives every field a non-default value, so each getter is checked against something
  // distinguishable.
  void Fill() {
    m_crBkColor = RGB(1, 2, 3);
    m_bAutoSaveRestore = 1;
    m_strFileName = "C:\\pictures\\back.bmp";
    m_ptOrigin = CPoint(-4, 5);
    m_sizeImage = CSize(640, 480);
    m_eDisplayMode = DISPLAY_STRETCH;
  }
  // These return the fields themselves, so their addresses can be compared with what the getters
  // return.
  const CString& FileNameField() const { return m_strFileName; }
  const CPoint& OriginField() const { return m_ptOrigin; }
  const CSize& ImageSizeField() const { return m_sizeImage; }
};

TEST_F(GuiExports, MdiClientGettersReturnTheirFields) {
  MdiProbe client;
  client.Fill();
  const ZEPMDIClient& view = client;
  EXPECT_EQ(view.GetBkColor(), RGB(1, 2, 3));
  EXPECT_EQ(view.GetAutoSaveRestore(), 1);
  EXPECT_EQ(view.GetDisplayMode(), ZEPMDIClient::DISPLAY_STRETCH);
  EXPECT_EQ(&view.GetFileName(), &client.FileNameField()) << "must refer to the field itself";
  EXPECT_EQ(&view.GetOrigin(), &client.OriginField());
  EXPECT_EQ(&view.GetImageSize(), &client.ImageSizeField());
  EXPECT_EQ(view.GetOrigin(), CPoint(-4, 5));
  EXPECT_EQ(view.GetImageSize(), CSize(640, 480));

  client.SetAutoSaveRestore(0);
  EXPECT_EQ(view.GetAutoSaveRestore(), 0);
  // 7 must read back as 7, not collapsed to 1.
  client.SetAutoSaveRestore(7);
  EXPECT_EQ(view.GetAutoSaveRestore(), 7);
}

TEST_F(GuiExports, MdiClientSetOriginRedrawsOnlyAnExistingWindowAndOnlyForRedrawOne) {
  enum Window { kNever, kExisting, kDestroyed };
  struct Case {
    Window window;
    int redraw;
    int invalidations;
  };
  const Case cases[] = {{kExisting, 1, 1}, {kExisting, 2, 0}, {kExisting, 0, 0},
                        {kExisting, -1, 0}, {kNever, 1, 0},   {kDestroyed, 1, 0}};
  const RECT rect = {0, 0, 100, 80};
  for (bool pointForm : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(pointForm ? "SetOrigin(CPoint)" : "SetOrigin(x, y)") +
                   ", window " + std::to_string(c.window) + ", redraw " +
                   std::to_string(c.redraw));
      ZEPMDIClient client;
      if (c.window != kNever) {
        ASSERT_TRUE(client.Create(nullptr, "client", 0, rect, nullptr, 1));
      }
      // The handle is kept before any destruction, so the destroyed case asks about the window
      // that existed.
      HWND created = client.m_hWnd;
      if (c.window == kDestroyed) {
        ASSERT_TRUE(client.DestroyWindow());
      }

      if (pointForm) {
        client.SetOrigin(CPoint(12, -3), c.redraw);
      } else {
        client.SetOrigin(12, -3, c.redraw);
      }
      EXPECT_EQ(client.GetOrigin(), CPoint(12, -3)) << "the origin must be stored in every case";

      // Zero-initialised, so a failed query leaves no stale counts.
      TessivaWindowUpdates updates{};
      if (c.window == kExisting) {
        ASSERT_TRUE(TessivaGetWindowUpdates(created, &updates));
        EXPECT_EQ(updates.invalidations, c.invalidations);
        if (c.invalidations > 0) {
          EXPECT_TRUE(updates.lastWholeClientArea) << "must invalidate the whole client area";
          EXPECT_TRUE(updates.lastErase) << "must ask for the background to be erased";
        }
      } else {
        EXPECT_FALSE(TessivaGetWindowUpdates(created, &updates)) << "no window, no update";
      }
    }
  }
}

// ---- ZEPToolbar ----

struct ToolbarProbe : ZEPToolbar {
  using ZEPToolbar::OnChildNotify;
  void SetOptions(TextOptions text, IconOptions icons) {
    m_eTextOptions = text;
    m_eIconOptions = icons;
  }
  // What reached the window's handlers through the base class.
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    // Records the arguments and writes 77 through the result pointer. This shows the pointer given
    // to OnChildNotify is the one that arrives here.
    seen = {message, wParam, lParam, result};
    if (result != nullptr) *result = 77;
    return answer;
  }
  struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT* result;
  } seen{};
  // Returned from OnWndMsg, so the test can check that OnChildNotify hands back the base handler's
  // answer, both TRUE and FALSE.
  BOOL answer = TRUE;
};

TEST_F(GuiExports, ToolbarOptionGettersReturnTheirFields) {
  ToolbarProbe toolbar;
  toolbar.SetOptions(toNoTextLabels, ioLargeIcons);
  EXPECT_EQ(toolbar.GetTextOptions(), toNoTextLabels);
  EXPECT_EQ(toolbar.GetIconOptions(), ioLargeIcons);
  toolbar.SetOptions(toTextOnRight, ioSmallIcons);
  EXPECT_EQ(toolbar.GetTextOptions(), toTextOnRight);
  EXPECT_EQ(toolbar.GetIconOptions(), ioSmallIcons);
}

TEST_F(GuiExports, ToolbarLoadBitmapPassesTheIdAsAnIntegerResourceName) {
  struct Case {
    UINT id;
    const char* forwarded;
    BOOL result;
  };
  // Only the id's low 16 bits become the integer resource name. For example, 0x10066 keeps 0x0066,
  // which is 102, and is logged as #102. An id of 0 is logged as null and fails.
  const Case cases[] = {{102, "LoadBitmapA(#102)", TRUE},
                        {0x10066, "LoadBitmapA(#102)", TRUE},  // only the low 16 bits
                        {0xFFFF, "LoadBitmapA(#65535)", TRUE},
                        {0, "LoadBitmapA(null)", FALSE}};  // integer name 0 is null
  for (const Case& c : cases) {
    ZEPToolbar toolbar;
    ZEPGUITakeCalls();
    EXPECT_EQ(toolbar.LoadBitmapA(c.id), c.result) << "id " << c.id;
    auto calls = ZEPGUITakeCalls();
    EXPECT_EQ(CallTexts(calls), std::vector<std::string>{c.forwarded}) << "id " << c.id;
    if (!calls.empty()) {
      EXPECT_EQ(calls[0].object, &toolbar);
    }
  }
}

TEST_F(GuiExports, ToolbarOnChildNotifyForwardsAllArgumentsToTheBaseWindow) {
  for (BOOL answer : {TRUE, FALSE}) {
    ToolbarProbe toolbar;
    toolbar.answer = answer;
    LRESULT result = 0;
    // The high bit set in wParam and the negative lParam expose any narrowing or change of sign on
    // the way through.
    const WPARAM wParam = static_cast<WPARAM>(0xFEDCBA98u);
    const LPARAM lParam = -123456;
    EXPECT_EQ(toolbar.OnChildNotify(0x004E, wParam, lParam, &result), answer);
    // The notification must arrive reflected, offset by WM_REFLECT_BASE.
    EXPECT_EQ(toolbar.seen.message, static_cast<UINT>(WM_REFLECT_BASE + 0x004E));
    EXPECT_EQ(toolbar.seen.wParam, wParam);
    EXPECT_EQ(toolbar.seen.lParam, lParam);
    EXPECT_EQ(toolbar.seen.result, &result);
    EXPECT_EQ(result, 77);
  }
}

// ---- ZEPButton, ZEPFileDropListCtrl ----

TEST_F(GuiExports, ButtonReportsVersionThreePointNine) {
  // The return type is checked at compile time, not only its value.
  static_assert(std::is_same<decltype(ZEPButton::GetVersionI()), short>::value,
                "GetVersionI returns a short integer");
  EXPECT_EQ(ZEPButton::GetVersionI(), 39);
  EXPECT_EQ(ZEPButton::GetVersionC(), "3.9");
}

TEST_F(GuiExports, FileDropListReturnsACopyOfTheWholeDropMode) {
  ZEPFileDropListCtrl list;
  ZEPFileDropListCtrl::DROPLISTMODE mode{
      ZEPFileDropListCtrl::DL_ACCEPT_FILES | ZEPFileDropListCtrl::DL_FILTER_EXTENSION,
      CString(".dxf"), 0x5A5A};
  ASSERT_TRUE(list.SetDropMode(mode));

  ZEPFileDropListCtrl::DROPLISTMODE got = list.GetDropMode();
  EXPECT_EQ(got.iMask, mode.iMask);
  EXPECT_EQ(got.csFileExt, ".dxf");
  EXPECT_EQ(got.iFlags, 0x5A5Au);
  // Changing the returned struct must not reach the list's stored mode.
  got.csFileExt = ".dwg";
  got.iMask = 0;
  EXPECT_EQ(list.GetDropMode().csFileExt, ".dxf") << "GetDropMode must return a copy";
  EXPECT_EQ(list.GetDropMode().iMask, mode.iMask);
}

// ---- Classes without data ----

template <class T>
void ExpectAssignmentReturnsTheObject(const char* name) {
  T a;
  // b is const, so operator= must accept a const reference.
  const T b;
  EXPECT_EQ(&(a = b), &a) << name << "::operator= must return the object itself";
}

TEST_F(GuiExports, DatalessClassesAssignmentReturnsTheObject) {
  ExpectAssignmentReturnsTheObject<ZEPGUIUtils>("ZEPGUIUtils");
  ExpectAssignmentReturnsTheObject<ZEPDD>("ZEPDD");
  ExpectAssignmentReturnsTheObject<ZEPDDUtils>("ZEPDDUtils");
  ExpectAssignmentReturnsTheObject<ZEPDDOpenNURBS>("ZEPDDOpenNURBS");
}

// ---- Layout ----

// Byte offsets of fields within one object, in the order given.
template <class T>
std::vector<std::ptrdiff_t> Offsets(const T& object, std::vector<const void*> fields) {
  // Each offset is the field's address minus the object's start address. Every field passed in
  // must lie inside object.
  std::vector<std::ptrdiff_t> offsets;
  for (const void* field : fields) {
    offsets.push_back(static_cast<const char*>(field) - reinterpret_cast<const char*>(&object));
  }
  return offsets;
}

// Strictly increasing. An empty or one-element list counts as increasing.
bool Increasing(const std::vector<std::ptrdiff_t>& offsets) {
  for (size_t i = 1; i < offsets.size(); ++i) {
    if (offsets[i] <= offsets[i - 1]) return false;
  }
  return true;
}

// One class deriving from all three reaches the protected fields of each through member pointers.
// Each function applies them to a plain object of that type.
struct LayoutProbe : ZEPXML, ZEPRegistry, ZEPToolbar {
  static std::vector<std::ptrdiff_t> Xml(const ZEPXML& x) {
    return Offsets(x, {&(x.*&LayoutProbe::m_strDoc), &(x.*&LayoutProbe::m_strError),
                       &(x.*&LayoutProbe::m_aPos), &(x.*&LayoutProbe::m_iPosParent),
                       &(x.*&LayoutProbe::m_iPos), &(x.*&LayoutProbe::m_iPosChild),
                       &(x.*&LayoutProbe::m_iPosFree), &(x.*&LayoutProbe::m_nNodeType)});
  }
  static std::vector<std::ptrdiff_t> Registry(const ZEPRegistry& r) {
    return Offsets(r, {&(r.*&LayoutProbe::m_dwAccess), &(r.*&LayoutProbe::m_hRootKey),
                       &(r.*&LayoutProbe::m_bLazyWrite), &(r.*&LayoutProbe::m_strCurrentPath)});
  }
  static std::vector<std::ptrdiff_t> Toolbar(const ZEPToolbar& t) {
    return Offsets(t, {&(t.*&LayoutProbe::m_eTextOptions), &(t.*&LayoutProbe::m_eIconOptions)});
  }
};

struct MdiLayoutProbe : ZEPMDIClient {
  static std::vector<std::ptrdiff_t> Mdi(const ZEPMDIClient& m) {
    return Offsets(m, {&(m.*&MdiLayoutProbe::m_crBkColor),
                       &(m.*&MdiLayoutProbe::m_bAutoSaveRestore),
                       &(m.*&MdiLayoutProbe::m_strFileName), &(m.*&MdiLayoutProbe::m_ptOrigin),
                       &(m.*&MdiLayoutProbe::m_sizeImage), &(m.*&MdiLayoutProbe::m_eDisplayMode)});
  }
};

// The library's code sees the fields where the declarations put them; ZEPXML's destructor
// releases the position table, the error text and the document text in that order because
// they are declared the other way round.
TEST_F(GuiExports, FieldsAreLaidOutInTheLibrarysOrder) {
  ZEPXML xml;
  ZEPRegistry registry;
  ZEPMDIClient client;
  ZEPToolbar toolbar;
  ZEPFileDropListCtrl::DROPLISTMODE mode{};
  EXPECT_TRUE(Increasing(LayoutProbe::Xml(xml))) << "ZEPXML fields out of order";
  // A positive first offset leaves room for the table pointer at the start of the object.
  EXPECT_GT(LayoutProbe::Xml(xml)[0], 0) << "ZEPXML's table pointer must come first";
  EXPECT_TRUE(Increasing(LayoutProbe::Registry(registry))) << "ZEPRegistry fields out of order";
  EXPECT_TRUE(Increasing(MdiLayoutProbe::Mdi(client))) << "ZEPMDIClient fields out of order";
  EXPECT_TRUE(Increasing(LayoutProbe::Toolbar(toolbar))) << "ZEPToolbar fields out of order";
  // DROPLISTMODE's fields are public, so their addresses are taken directly.
  EXPECT_TRUE(Increasing(Offsets(mode, {&mode.iMask, &mode.csFileExt, &mode.iFlags})))
      << "DROPLISTMODE fields out of order";
}

// ---- The About box ----

TEST_F(GuiExports, AboutShowsTheTitle) {
  CString title("Tessiva for Acrobat 9 version 1.0");
  ::testing::internal::CaptureStdout();
  // About must print the title line to standard output and log the call with a null parent.
  ZEPGUIUtils::About(title, nullptr);
  std::string shown = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown, "About box: Tessiva for Acrobat 9 version 1.0\n");
  EXPECT_EQ(CallTexts(ZEPGUITakeCalls()),
            std::vector<std::string>{"About(\"Tessiva for Acrobat 9 version 1.0\", null)"});
}

}  // namespace
