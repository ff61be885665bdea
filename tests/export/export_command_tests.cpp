// The Export command through each of its exits, with the real reading pass and drawing library,
// a small test host and a configurable 3D library beside the test program.
#include <gtest/gtest.h>

#include <afxdlgs.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/error_text.h"
#include "dxf_check.h"
#include "fake_a3dlib_client.h"
#include "fake_host.h"
#include "output/export_command.h"
#include "zepdd_host.h"

namespace fs = std::filesystem;

namespace {

// What the save dialog and the version question are answered with, and what they were asked.
struct Answers {
  std::vector<std::string> names;  // typed names, one per time the dialog asks; none left: cancel
  // Returned by the overwrite question each time it is asked; 0 declines, which sends the command
  // back to the save dialog.
  int confirmOverwrite = 1;
  int versionResult = 1;  // 0: cancel the version question
  // Seen
  int dialogAsked = 0;
  int overwriteAsked = 0;
  int versionAsked = 0;
  // Overwritten on every ask, so after several asks it holds the settings of the last one.
  AfxFileDialogSettings settings{};
  std::string defaultExt, filter;
};
// The hook functions below are plain functions with no context argument, so they reach the current
// test's answers only through this pointer, which is set in SetUp and cleared in TearDown.
Answers* gAnswers = nullptr;

// Counts every ask, including the cancelling ones, so a dialog asked again after the names run out
// shows up in dialogAsked. With one name, the first call returns that name and dialogAsked becomes
// 1; a second call cancels with 0 and leaves dialogAsked at 2. Null extension or filter pointers
// are stored as "<null>" so the comparisons never dereference them.
int AnswerDialog(const AfxFileDialogSettings& settings, CString& name, void*) {
  Answers& a = *gAnswers;
  a.settings = settings;
  a.defaultExt = settings.defaultExt ? settings.defaultExt : "<null>";
  a.filter = settings.filter ? settings.filter : "<null>";
  if (a.dialogAsked >= static_cast<int>(a.names.size())) {
    ++a.dialogAsked;
    return 0;
  }
  name = a.names[static_cast<size_t>(a.dialogAsked++)].c_str();
  return 1;
}
int ConfirmOverwrite(const char*, void*) {
  ++gAnswers->overwriteAsked;
  return gAnswers->confirmOverwrite;
}
// Checks the preset the command offers before answering; versionResult 0 makes the command stop
// without writing.
int AnswerVersion(int* version) {
  ++gAnswers->versionAsked;
  EXPECT_EQ(*version, 8) << "the command must preset version 8";
  return gAnswers->versionResult;
}

class ExportCommand : public ::testing::Test {
 protected:
  // Any failed ASSERT here ends SetUp early, leaving lib_ possibly null, which TearDown allows
  // for.
  void SetUp() override {
    lib_ = AttachFakeA3D(&keep_);
    ASSERT_NE(lib_, nullptr) << "the test 3D library is not beside the test program";

    // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer of a
    // std::string rather than a temporary path.
    std::string pattern = (fs::temp_directory_path() / "export-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
    // The "temp" folder sits inside the test directory; Outputs skips it so only exported files
    // are compared.
    fs::create_directory(dir_ / "temp");
    ::setenv("temp", (dir_ / "temp").c_str(), 1);

    gAnswers = &answers_;
    // Static, so the address handed to AfxSetFileDialogHook stays valid after SetUp returns.
    static const AfxFileDialogHook hook = {&AnswerDialog, &ConfirmOverwrite, nullptr};
    AfxSetFileDialogHook(&hook);
    ZEPDDSetVersionAnswer(&AnswerVersion);
    host_.pages = {fakehost::Page{{fakehost::Annotation{}}}};
    fakehost::Install(&host_);
    // Cleared so an error text left by an earlier test cannot match a later test's expected alert.
    gErrorText = "";
  }
  // Hooks are removed before the balance checks. FreeLibrary comes last, after the final read of
  // lib_.
  void TearDown() override {
    fakehost::Uninstall();
    AfxSetFileDialogHook(nullptr);
    ZEPDDSetVersionAnswer(nullptr);
    gAnswers = nullptr;
    // Every 3D record the command took must have been released, including on the failing exits.
    if (lib_ != nullptr) {
      EXPECT_EQ(lib_->outstanding, 0) << "3D library records were not all released";
    }
    EXPECT_EQ(host_.pagesAcquired, host_.pagesReleased) << "pages were not all released";
    EXPECT_EQ(host_.streamsOpened, host_.streamsClosed) << "streams were not all closed";
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    FreeLibrary(keep_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Sorted so tests can compare against a fixed vector regardless of directory order.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename() != "temp") names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // coords holds flat x, y, z triples; indexes is read by the reading pass as the tessellation's
  // triangle entries.
  fake::Entity* Tess(std::vector<double> coords, std::vector<uint32_t> indexes) {
    fake::Entity* t = lib_->Add(fake::Kind::Tess, "tess");
    t->coords = std::move(coords);
    t->indexes = std::move(indexes);
    return t;
  }
  // A model of one occurrence whose part holds one item per tessellation.
  void Model(const std::vector<fake::Entity*>& tessellations) {
    fake::Entity* part = lib_->Add(fake::Kind::Part, "part");
    for (fake::Entity* t : tessellations) {
      fake::Entity* item = lib_->Add(fake::Kind::Item, "item");
      item->tess = t;
      part->items.push_back(item);
    }
    fake::Entity* occurrence = lib_->Add(fake::Kind::Occurrence, "root");
    occurrence->part = part;
    fake::Entity* model = lib_->Add(fake::Kind::ModelFile, "model");
    model->occurrences = {occurrence};
    lib_->modelFile = model;
  }
  // Two one-triangle tessellations, read six entries per triangle.
  void TwoTriangleModel() {
    // The second, fourth and sixth index entries are 0, 3 and 6, the starting offsets of the three
    // vertices in coords; TwoTriangles expects exactly coords[0..2], coords[3..5] and coords[6..8]
    // for each triangle.
    Model({Tess({0, 0, 0, 4, 0, 0, 0, 3, 0.1}, {0, 0, 0, 3, 0, 6}),
           Tess({1.5, 2.5, 3.25, -1, 0, 7, 0.3, 0.6, 0.9}, {0, 0, 0, 3, 0, 6})});
  }
  // Floats, because triangles are compared after being read back from the written file.
  static std::vector<dxfcheck::Triangle> TwoTriangles() {
    return {{{{0, 0, 0}, {4, 0, 0}, {0, 3, 0.1f}}},
            {{{1.5f, 2.5f, 3.25f}, {-1, 0, 7}, {0.3f, 0.6f, 0.9f}}}};
  }

  HMODULE keep_ = nullptr;
  fake::State* lib_ = nullptr;
  fakehost::Host host_;
  Answers answers_;
  fs::path dir_;
};

// A single run that succeeds must ask the version question once and produce two meshes on layer
// "0" with colour 8.
TEST_F(ExportCommand, WritesTheDocumentsMeshesAndShowsNothing) {
  TwoTriangleModel();
  answers_.names = {Path("out.dxf")};
  EXPECT_EQ(ExportDocumentToDXF(), 1);
  EXPECT_TRUE(host_.alerts.empty()) << host_.alerts.front();
  EXPECT_EQ(answers_.versionAsked, 1);

  const std::string path = Path("out.dxf");
  EXPECT_EQ(dxfcheck::CheckR12Structure(path), std::vector<std::string>());
  dxfcheck::EzdxfReading r = dxfcheck::ReadWithEzdxf(path);
  ASSERT_TRUE(r.readable) << r.output;
  EXPECT_EQ(r.auditErrors, 0) << r.output;
  ASSERT_EQ(r.entities.size(), 2u) << "one polyface mesh per tessellation\n" << r.output;
  for (const dxfcheck::Entity& e : r.entities) {
    EXPECT_EQ(e.type, "polyface");
    EXPECT_EQ(e.layer, "0");
    EXPECT_EQ(e.colour, 8);
  }
  EXPECT_EQ(dxfcheck::TrianglesOf(r), TwoTriangles());
}

// With no names the dialog cancels on its first ask, so only its recorded settings are checked.
TEST_F(ExportCommand, SaveDialogIsASaveDialogForDxfFiles) {
  answers_.names = {};
  EXPECT_EQ(ExportDocumentToDXF(), 0);
  ASSERT_EQ(answers_.dialogAsked, 1);
  EXPECT_FALSE(answers_.settings.openFileDialog);
  EXPECT_EQ(answers_.defaultExt, "dxf");
  EXPECT_EQ(answers_.settings.fileName, nullptr);
  EXPECT_EQ(answers_.settings.flags, 6u);
  EXPECT_EQ(answers_.filter, "AutoCAD DXF Files (*.dxf)|*.dxf||");
}

// With no hook installed the dialog cancels, and the command must stop before touching the
// document or the 3D library.
TEST_F(ExportCommand, NoDialogAnswerInstalledCancelsQuietly) {
  TwoTriangleModel();
  AfxSetFileDialogHook(nullptr);
  EXPECT_EQ(ExportDocumentToDXF(), 0);
  EXPECT_TRUE(host_.alerts.empty());
  EXPECT_EQ(host_.activeDocCalls, 0) << "a cancelled dialog must not read the document";
  EXPECT_EQ(lib_->initializeCalls, 0) << "a cancelled dialog must not start the 3D library";
  EXPECT_TRUE(Outputs().empty());
}

// Each exit of the command: what the user sees, the result, and what is on disk afterwards.
TEST_F(ExportCommand, EachExitShowsItsMessageAndWritesOnlyOnSuccess) {
  enum Setup { kNothing, kCancelDialog, kNoDocument, kWrongLibraryVersion, kFailAfterMeshes,
               kCancelVersion, kWriteFails, kNo3DContent };
  struct Case {
    const char* what;
    Setup setup;
    int result;
    const char* alert;  // null: no alert; "<library error>": the drawing library's message
    bool initialised;  // the 3D library was initialised
    bool modelLoaded;  // a PRC stream was loaded as a model
    bool versionAsked;
    std::vector<std::string> files;
  };
  // Each row lists the expected result, alert, whether the 3D library was initialised and a model
  // loaded, whether the version question came, and which files remain afterwards.
  const Case cases[] = {
      {"save dialog cancelled", kCancelDialog, 0, nullptr, false, false, false, {}},
      {"no open document", kNoDocument, 0,
       "There is no open document to export. Open a PDF document with 3D content first.", false,
       false, false, {}},
      {"reading pass fails before any mesh", kWrongLibraryVersion, 0,
       "Incompatible Acrobat 3D Library [Invalid major version]", false, false, false, {}},
      {"reading pass fails after gathering a mesh", kFailAfterMeshes, 0,
       "Unable to retrieve tesselation 3d data", true,
       true, false, {}},
      {"version question cancelled", kCancelVersion, 0, nullptr, true, true, true, {}},
      {"drawing library fails", kWriteFails, 0, "<library error>", true, true, true, {}},
      {"document without 3D content", kNo3DContent, 1, nullptr, true, false, true, {"out.dxf"}},
      {"all well", kNothing, 1, nullptr, true, true, true, {"out.dxf"}},
  };
  // Library, model, answers, host and error text are all rebuilt per case so that no case sees
  // another's counts or alerts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lib_->Reset();
    TwoTriangleModel();
    answers_ = Answers();
    // A file in a folder that does not exist makes the drawing library fail when creating it.
    answers_.names = {c.setup == kWriteFails ? Path("missing/out.dxf") : Path("out.dxf")};
    host_ = fakehost::Host();
    // Two annotations, the first built with false; kNo3DContent keeps only that first kind.
    host_.pages = {fakehost::Page{{fakehost::Annotation{false}, fakehost::Annotation{}}}};
    gErrorText = "";
    switch (c.setup) {
      case kCancelDialog: answers_.names.clear(); break;
      case kNoDocument: host_.documentOpen = false; break;
      case kWrongLibraryVersion: lib_->major = 3; break;
      case kFailAfterMeshes:
        // The second item's tessellation refuses, so the reading pass fails after the first mesh
        // was already gathered.
        lib_->modelFile->occurrences[0]->part->items[1]->tess->refuse3D = true;
        break;
      case kCancelVersion: answers_.versionResult = 0; break;
      case kNo3DContent: host_.pages = {fakehost::Page{{fakehost::Annotation{false}}}}; break;
      default: break;
    }

    EXPECT_EQ(ExportDocumentToDXF(), c.result);
    // The document is looked up once on every exit except a cancelled dialog.
    EXPECT_EQ(host_.activeDocCalls, c.setup == kCancelDialog ? 0 : 1);
    if (c.setup == kNoDocument) {
      EXPECT_EQ(host_.getPDDocCalls, 0) << "an absent document went to the reading pass";
    }
    EXPECT_EQ(lib_->initializeCalls > 0, c.initialised) << "3D library initialisation";
    EXPECT_EQ(lib_->loadCalls > 0, c.modelLoaded) << "model loads";
    EXPECT_EQ(answers_.versionAsked > 0, c.versionAsked);

    if (c.alert == nullptr) {
      EXPECT_TRUE(host_.alerts.empty()) << "unexpected alert: " << host_.alerts.front();
    } else {
      ASSERT_EQ(host_.alerts.size(), 1u);
      std::string expected = c.alert;
      // On these two exits the alert text comes from elsewhere, so it is not compared with
      // GetErrorText.
      if (c.setup != kNoDocument && c.setup != kWriteFails) {
        EXPECT_EQ(expected, GetErrorText().GetString()) << "the alert must show the error text";
      }
      // The placeholder is replaced by the drawing library's own message before comparing.
      if (expected == "<library error>") expected = ZEPDDServices::GetError().GetString();
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(host_.alerts[0], expected);
    }
    EXPECT_EQ(Outputs(), c.files) << "files written";
    std::error_code ignored;
    // Removed so the next case starts from an empty directory.
    fs::remove(Path("out.dxf"), ignored);
  }
}

// The alert carries the path and the system's reason unchanged.
TEST_F(ExportCommand, DrawingLibraryMessageIsShownUnchanged) {
  TwoTriangleModel();
  answers_.names = {Path("missing/out.dxf")};
  EXPECT_EQ(ExportDocumentToDXF(), 0);
  ASSERT_EQ(host_.alerts.size(), 1u);
  EXPECT_EQ(host_.alerts[0], "Unable to write the DXF file '" + Path("missing/out.dxf") +
                                 "': cannot create a file in its folder: No such file or directory");
}

// A name typed without extension is written with ".dxf" added, and no overwrite question is asked
// for a new file.
TEST_F(ExportCommand, NameWithoutExtensionGetsDxfAndExistingFileNeedsConfirmation) {
  TwoTriangleModel();
  // Typed without extension: written as "drawing.dxf".
  answers_.names = {Path("drawing")};
  EXPECT_EQ(ExportDocumentToDXF(), 1);
  EXPECT_EQ(Outputs(), std::vector<std::string>{"drawing.dxf"});
  EXPECT_EQ(answers_.overwriteAsked, 0);

  // The same name again: the user is asked, declines, and then cancels the dialog.
  { std::ofstream(Path("drawing.dxf")) << "previous drawing\n"; }
  // Host is not reset here, so activeDocCalls still counts the first run; staying at 1 shows the
  // cancelled run never read the document.
  answers_ = Answers();
  answers_.names = {Path("drawing")};
  answers_.confirmOverwrite = 0;
  EXPECT_EQ(ExportDocumentToDXF(), 0);
  EXPECT_EQ(answers_.overwriteAsked, 1);
  // Declining reopens the dialog; with one name used, the second ask cancels, giving 2.
  EXPECT_EQ(answers_.dialogAsked, 2) << "declining must keep the dialog open";
  EXPECT_EQ(dxfcheck::FileText(Path("drawing.dxf")), "previous drawing\n");
  EXPECT_EQ(host_.activeDocCalls, 1) << "a cancelled dialog must not read the document";

  // Confirmed: the file is replaced.
  answers_ = Answers();
  // Typed with the extension this time; the existing file still triggers one question, answered
  // yes by default.
  answers_.names = {Path("drawing.dxf")};
  EXPECT_EQ(ExportDocumentToDXF(), 1);
  EXPECT_EQ(answers_.overwriteAsked, 1);
  EXPECT_EQ(dxfcheck::TrianglesOf(dxfcheck::ReadWithEzdxf(Path("drawing.dxf"))), TwoTriangles());
}

TEST_F(ExportCommand, TwoExportsInARowEachStartAfresh) {
  // Two successful runs: the second file holds only the second document's meshes.
  TwoTriangleModel();
  answers_.names = {Path("first.dxf")};
  ASSERT_EQ(ExportDocumentToDXF(), 1);
  // Reset between runs so the second model holds only its one tessellation.
  lib_->Reset();
  Model({Tess({9, 9, 9, 8, 8, 8, 7, 7, 7}, {0, 0, 0, 3, 0, 6})});
  answers_ = Answers();
  answers_.names = {Path("second.dxf")};
  ASSERT_EQ(ExportDocumentToDXF(), 1);
  std::vector<dxfcheck::Triangle> second = {{{{9, 9, 9}, {8, 8, 8}, {7, 7, 7}}}};
  EXPECT_EQ(dxfcheck::TrianglesOf(dxfcheck::ReadWithEzdxf(Path("second.dxf"))), second);

  // Two failing runs: each alert shows its own run's failing step.
  lib_->Reset();
  TwoTriangleModel();
  // Major 3 makes the reading pass report an invalid major version; the host is not reset, so both
  // failing runs' alerts accumulate.
  lib_->major = 3;
  answers_ = Answers();
  answers_.names = {Path("third.dxf")};
  EXPECT_EQ(ExportDocumentToDXF(), 0);
  lib_->major = 2;
  // Back to major 2, with a load status of 1, so this run fails at loading the model instead.
  lib_->loadStatus = 1;
  answers_ = Answers();
  answers_.names = {Path("fourth.dxf")};
  EXPECT_EQ(ExportDocumentToDXF(), 0);
  ASSERT_EQ(host_.alerts.size(), 2u);
  EXPECT_EQ(host_.alerts[0], "Incompatible Acrobat 3D Library [Invalid major version]");
  EXPECT_EQ(host_.alerts[1], "Unable to load model file");
  // Only the two successful runs leave files.
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"first.dxf", "second.dxf"}))
      << "a failed reading pass must write nothing";
}

TEST_F(ExportCommand, ExceptionPassingThroughReleasesEverything) {
  // The alert after a failed write throws; the command lets it through and leaks nothing (the
  // sanitizer build checks the release of the mesh list, services object and dialog).
  TwoTriangleModel();
  answers_.names = {Path("missing/out.dxf")};
  // The alert after the failed write throws; TearDown's balance checks then show the escaping
  // exception released pages, streams and 3D records.
  host_.onAlert = [](const char*) { throw std::runtime_error("alert failed"); };
  EXPECT_THROW(ExportDocumentToDXF(), std::runtime_error);
  // The next run works normally.
  host_.onAlert = nullptr;
  // A fresh run afterwards must still write both triangles, so nothing from the aborted run is
  // left behind.
  answers_ = Answers();
  answers_.names = {Path("after.dxf")};
  EXPECT_EQ(ExportDocumentToDXF(), 1);
  EXPECT_EQ(dxfcheck::TrianglesOf(dxfcheck::ReadWithEzdxf(Path("after.dxf"))), TwoTriangles());
}

}  // namespace
