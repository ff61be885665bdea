// The reading pass over real PDF files (fixtures, and small files made here with qpdf) through
// the host stand-in, with the configurable test library standing in for the 3D library: which
// annotations are read and in what order, the spool of each stream in 1024-byte reads, every
// failure's message, the library's load-to-unload cycle, and the temporary file: gone after
// every pass, and never written through a link or other object planted at its path.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/error_text.h"
#include "fake_a3dlib_client.h"
#include "model/a3d_binding.h"
#include "model/prc_extraction.h"
#include "tessiva_host.h"
#include "test_pdf.h"

namespace {

using testpdf::Annot;
using testpdf::Page;

// The fixture folder, supplied to the build as TESSIVA_FIXTURES.
const std::string kFixtures = TESSIVA_FIXTURES;

// lstat is used rather than stat so that a dangling symbolic link, a pipe or a folder left at a
// path still counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Begin and Finish are separate from SetUp and TearDown so that a case loop can restart the
// library mid-test with a different arrangement.
class ReadingPass : public ::testing::Test {
 public:  // the case tables below arrange the fixture from lambdas
  void SetUp() override { Begin(); }
  void TearDown() override { Finish(); }

  void Begin() {
    // Loads the configurable test library and keeps its module in keep_ for Finish to free. A null
    // state_ means the library could not be found.
    state_ = AttachFakeA3D(&keep_);
    ASSERT_NE(state_, nullptr) << "the test library is not beside the test program";
    // Every PRC file the library loads reads as one part with one triangle.
    fake::Entity* tess = state_->Add(fake::Kind::Tess, "tess");
    // The three vertices are (0,0,0), (1,0,0) and (0,1,0). The fake library returns this model for
    // any file it loads, so each successful load gives exactly one mesh.
    tess->coords = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    tess->indexes = {0, 0, 0, 3, 0, 6};
    fake::Entity* item = state_->Add(fake::Kind::Item, "item");
    item->tess = tess;
    fake::Entity* part = state_->Add(fake::Kind::Part, "part");
    part->items.push_back(item);
    root_ = state_->Add(fake::Kind::Occurrence, "root");
    root_->part = part;
    state_->modelFile = state_->Add(fake::Kind::ModelFile, "model");
    state_->modelFile->occurrences.push_back(root_);

    // Tables and counters are reset before the tables are imported, so the pass's page and stream
    // counts start at zero. Setting "temp" makes the pass put ZEPTemp.prc in this test's folder.
    host::ResetTables();
    host::ResetActivity();
    host::SetAlertEcho(false);
    testpdf::ImportHostTables();
    setenv("temp", folder_.path().c_str(), 1);
    gErrorText = "";
  }

  // Checks what every pass must leave behind; may run more than once.
  void Finish() {
    // A null keep_ means Finish already ran, for example in the failure loop just before TearDown,
    // so the checks and FreeLibrary are not repeated.
    if (keep_ == nullptr) return;
    // Documents are closed first so the acquire, release, open and close counts are final before
    // they are compared.
    for (AVDoc doc : opened_) host::CloseDocument(doc);
    opened_.clear();
    const host::Activity& a = host::DocumentActivity();
    EXPECT_EQ(a.pagesAcquired, a.pagesReleased) << "the pass left pages acquired";
    EXPECT_EQ(a.streamsOpened, a.streamsClosed) << "the pass left host streams open";
    EXPECT_FALSE(Exists(TempFile())) << "the temporary PRC file was left behind";
    if (state_ != nullptr) {
      EXPECT_EQ(state_->outstanding, 0) << "library records were not all released";
      // With a load status of 0, each load must be matched by one delete. With any other status no
      // load produced a model file, so none may be deleted. For example, a status of 3 gives 1
      // load and 0 deletes.
      EXPECT_EQ(state_->deleteCalls, state_->loadStatus != 0 ? 0 : state_->loadCalls)
          << "every loaded model file must be deleted, and only those";
    }
    unsetenv("temp");
    // state_ lives in the module being freed; it is only used again after Begin attaches the
    // library anew.
    FreeLibrary(keep_);
    keep_ = nullptr;
  }

  // Only load and delete calls and host activity are reset between cases; initialize and terminate
  // counts keep accumulating, which is why the case loops do not check them.
  void ResetCounts() {
    state_->loadCalls = 0;
    state_->deleteCalls = 0;
    host::ResetActivity();
  }

  AVDoc Open(const std::string& path) {
    std::string error;
    AVDoc doc = host::OpenDocument(path, &error);
    EXPECT_NE(doc, nullptr) << error;
    if (doc != nullptr) opened_.push_back(doc);
    return doc;
  }
  AVDoc Make(const std::vector<Page>& pages) {
    // The file is named by how many documents are open, so each Make within a test writes a new
    // file: in0.pdf, in1.pdf, and so on.
    std::string path = folder_.File("in" + std::to_string(opened_.size()) + ".pdf");
    testpdf::Write(path, pages);
    return Open(path);
  }
  // The temporary file name the pass is expected to use, checked as absent after every pass.
  std::string TempFile() const { return folder_.File("ZEPTemp.prc"); }

  // By default a qualifying 3D annotation whose PRC stream decodes to `content`.
  static Annot PRC(const std::string& content = "prc") {
    Annot a;
    a.content = content;
    return a;
  }

  HMODULE keep_ = nullptr;
  fake::State* state_ = nullptr;
  fake::Entity* root_ = nullptr;
  testpdf::TempFolder folder_;
  std::vector<AVDoc> opened_;
};

// Page 1 holds PRC, Text, PRC; page 2 is empty; page 3 reuses annotation 0's stream. That gives 3
// loads, 3 streams and 3 meshes, and all 3 pages are acquired, including the empty one.
TEST_F(ReadingPass, ReadsEveryPRCAnnotationOnceForEachAppearance) {
  Annot shared = PRC();
  shared.sameStreamAs = 0;
  Annot text = PRC();
  text.subtype = "Text";
  AVDoc doc = Make({Page{{PRC(), text, PRC()}}, Page{}, Page{{shared}}});
  MeshList meshes;
  ASSERT_EQ(ExtractDocumentMeshes(doc, meshes), 1) << gErrorText.GetString();
  EXPECT_EQ(state_->loadCalls, 3) << "two PRC annotations and one shared stream: three loads";
  EXPECT_EQ(meshes.Count(), 3) << "the shared stream's meshes must appear twice";
  EXPECT_EQ(state_->loadedPath, folder_.path() + "\\ZEPTemp.prc")
      << "the temporary path is built as \"%s\\ZEPTemp.prc\" from \"temp\"";
  EXPECT_EQ(state_->initializeCalls, 1);
  EXPECT_EQ(state_->terminateCalls, 1);
  EXPECT_EQ(host::DocumentActivity().pagesAcquired, 3);
  EXPECT_EQ(host::DocumentActivity().streamsOpened, 3);
  EXPECT_EQ(gErrorText, "") << "a successful pass writes no message";
}

// Each case changes one property of a qualifying annotation. The pass must skip it, still return
// 1, and leave neither a load nor a spool behind.
TEST_F(ReadingPass, AnnotationsThatDoNotQualifyArePassedOverSilently) {
  struct Case {
    const char* what;
    Annot annot;
  };
  std::vector<Case> cases;
  {
    Annot a = PRC();
    a.subtype = "Text";
    cases.push_back({"annotation subtype other than 3D", a});
    a = PRC();
    a.streamSubtype = "U3D";
    cases.push_back({"U3D stream", a});
    a = PRC();
    a.data = Annot::Data::Reference;
    cases.push_back({"3DD reference dictionary", a});
    a = PRC();
    a.data = Annot::Data::None;
    cases.push_back({"no 3DD entry", a});
    a = PRC();
    a.streamSubtype = "";
    cases.push_back({"stream without Subtype", a});
    a = PRC();
    a.subtypeAsString = true;
    cases.push_back({"Subtype that is a string, not a name", a});
    a = PRC();
    a.broken = true;
    cases.push_back({"an invalid annotation", a});
  }
  for (const Case& c : cases) {
    ResetCounts();
    // A non-empty marker shows the pass did not touch the message, not even by writing an empty
    // one.
    gErrorText = "earlier";
    MeshList meshes;
    EXPECT_EQ(ExtractDocumentMeshes(Make({Page{{c.annot}}}), meshes), 1) << c.what;
    EXPECT_EQ(state_->loadCalls, 0) << c.what << " was read";
    EXPECT_EQ(host::DocumentActivity().streamsOpened, 0) << c.what << " was spooled";
    EXPECT_EQ(gErrorText, "earlier") << c.what << ": nothing may touch the error text";
  }
}

// The fake library gives one mesh per load, so for each fixture the mesh count must equal its
// number of PRC annotations.
TEST_F(ReadingPass, FixtureFilesQualifyAsListed) {
  struct Case {
    const char* file;
    int prcAnnotations;
  };
  for (Case c : {Case{"fx-multi-haru.pdf", 4}, Case{"fx-triangle-m15.pdf", 1},
                 Case{"fx-mgl-tri.pdf", 1}, Case{"fx-wire-haru.pdf", 1}, Case{"fx-brep-haru.pdf", 1},
                 Case{"fx-3dref-beamer.pdf", 0}, Case{"fx-richmedia-media9.pdf", 0},
                 Case{"fx-no-3d-haru.pdf", 0}}) {
    ResetCounts();
    MeshList meshes;
    EXPECT_EQ(ExtractDocumentMeshes(Open(kFixtures + "/" + c.file), meshes), 1) << c.file;
    EXPECT_EQ(state_->loadCalls, c.prcAnnotations) << c.file;
    EXPECT_EQ(meshes.Count(), c.prcAnnotations) << c.file;
  }
}

TEST_F(ReadingPass, DocumentWithoutPRCStillCyclesTheLibraryAndEmptiesTheList) {
  MeshList meshes;
  // The list is not empty beforehand, so an empty list afterwards shows the pass clears what it
  // was given.
  meshes.Append(ON_Mesh());
  ASSERT_EQ(ExtractDocumentMeshes(Open(kFixtures + "/fx-no-3d-haru.pdf"), meshes), 1);
  EXPECT_EQ(meshes.Count(), 0) << "the pass must start from an empty mesh list";
  EXPECT_EQ(state_->initializeCalls, 1);
  EXPECT_EQ(state_->terminateCalls, 1);
  EXPECT_EQ(host::DocumentActivity().streamsOpened, 0);
}

TEST_F(ReadingPass, SpoolCopiesTheDecodedStreamIn1024ByteReads) {
  struct Case {
    size_t size;
    std::vector<ASUns32> reads;  // bytes delivered by each read
  };
  // A 0-byte stream takes one read that delivers 0. A 1024-byte stream needs a second read
  // returning 0 to see the end. A 2500-byte stream is read as 1024, 1024 and 452.
  const Case cases[] = {
      {0, {0}}, {1000, {1000}}, {1024, {1024, 0}}, {2500, {1024, 1024, 452}},
  };
  for (const Case& c : cases) {
    std::string content = testpdf::Bytes(c.size, static_cast<unsigned>(c.size));
    AVDoc doc = Make({Page{{PRC(content)}}});
    // The stream is looked up by hand so that SpoolPRCStream can be called on its own, outside
    // ExtractDocumentMeshes.
    PDPage page = PDDocAcquirePage(AVDocGetPDDoc(doc), 0);
    CosObj stream = CosDictGet(PDAnnotGetCosObj(PDPageGetAnnot(page, 0)), ASAtomFromString("3DD"));
    PDPageRelease(page);
    // A longer file already there must not leave its tail behind.
    testpdf::Write(TempFile(), {Page{{PRC(testpdf::Bytes(5000, 9))}}});
    // Activity is reset after the lookup so the recorded reads are the spool's alone.
    host::ResetActivity();

    // The spool receives the Windows spelling of the path, yet the result is read back at
    // TempFile.
    std::string windowsPath = folder_.path() + "\\ZEPTemp.prc";
    ASSERT_EQ(SpoolPRCStream(stream, windowsPath.c_str()), 1) << gErrorText.GetString();
    EXPECT_EQ(testpdf::ReadFile(TempFile()), content) << c.size << " bytes spooled wrongly";
    const auto& reads = host::DocumentActivity().reads;
    ASSERT_EQ(reads.size(), c.reads.size()) << c.size << " bytes: wrong number of reads";
    for (size_t i = 0; i < reads.size(); ++i) {
      EXPECT_EQ(reads[i].requested, 1024u);
      EXPECT_EQ(reads[i].delivered, c.reads[i]) << c.size << " bytes, read " << i;
    }
    struct stat st;
    ASSERT_EQ(stat(TempFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the temporary file must be readable by its owner only";
    // The file is removed so that Finish finds no temporary file after the last case.
    unlink(TempFile().c_str());
  }
}

// Each case fails the pass at a different step. The scan must stop at the first PRC annotation, so
// there is at most one load. No page is scanned when the library never came up, and only the first
// page is scanned otherwise.
TEST_F(ReadingPass, FailureReportsItsMessageEndsTheScanAndCleansUp) {
  struct Case {
    const char* what;
    void (*arrange)(fake::State&, ReadingPass&);
    const char* message;
    bool libraryUp;  // the library was initialised, so it must be terminated
    int pagesScanned;
  };
  const Case cases[] = {
      {"library of major version 3", [](fake::State& s, ReadingPass&) { s.major = 3; },
       "Incompatible Acrobat 3D Library [Invalid major version]", false, 0},
      {"library minor version -1", [](fake::State& s, ReadingPass&) { s.minor = -1; },
       "Incompatible Acrobat 3D Library [Invalid minor version]", false, 0},
      {"library refuses to initialise", [](fake::State& s, ReadingPass&) { s.initializeStatus = -7; },
       "Unable to initialize the Acrobat 3D Library", false, 0},
      {"model file the library cannot load", [](fake::State& s, ReadingPass&) { s.loadStatus = 3; },
       "Unable to load model file", true, 1},
      {"walk fails", [](fake::State&, ReadingPass& t) { t.root_->refuse = true; },
       "Unable to retrieve product occurence data", true, 1},
      {"temporary folder missing",
       [](fake::State&, ReadingPass& t) { setenv("temp", t.folder_.File("missing").c_str(), 1); },
       "Unable to create PRC file", true, 1},
  };
  bool first = true;
  for (const Case& c : cases) {
    if (!first) {
      // Cases after the first check the previous pass with Finish, then start a fresh library with
      // Begin, because each arrangement changes library state.
      Finish();
      Begin();
    }
    first = false;
    c.arrange(*state_, *this);
    // Page 1: two PRC annotations; page 2: one more.
    AVDoc doc = Make({Page{{PRC(), PRC()}}, Page{{PRC()}}});
    MeshList meshes;
    EXPECT_EQ(ExtractDocumentMeshes(doc, meshes), 0) << c.what;
    EXPECT_EQ(gErrorText, c.message) << c.what;
    EXPECT_EQ(state_->terminateCalls, c.libraryUp ? 1 : 0) << c.what;
    EXPECT_LE(state_->loadCalls, 1) << c.what << ": the scan went on after the failure";
    EXPECT_EQ(host::DocumentActivity().pagesAcquired, c.pagesScanned) << c.what;
    // When a page was scanned, there is one host stream per load. When the temporary folder is
    // missing, the tests expect neither, so the file must be created before the host stream is
    // opened.
    EXPECT_EQ(host::DocumentActivity().streamsOpened, c.pagesScanned == 0 ? 0 : state_->loadCalls)
        << c.what;
    EXPECT_FALSE(Exists(TempFile())) << c.what << ": temporary file left behind";
  }
}

// The damaged stream comes first, so decoding fails before any load. The library was already up,
// so it must still be terminated once.
TEST_F(ReadingPass, StreamTheHostCannotDecodeFailsWithAMessage) {
  Annot damaged = PRC("not deflated");
  damaged.damaged = true;
  MeshList meshes;
  EXPECT_EQ(ExtractDocumentMeshes(Make({Page{{damaged, PRC()}}}), meshes), 0);
  EXPECT_EQ(gErrorText, "Unable to read PRC stream");
  EXPECT_EQ(state_->loadCalls, 0) << "nothing decoded, nothing to load";
  EXPECT_EQ(state_->terminateCalls, 1);
}

// Three temporary folders that cannot take a file: one that does not exist, a plain file, and a
// read-only folder. The read-only folder is skipped when running as root, who can write there
// anyway.
TEST_F(ReadingPass, UnwritableTemporaryFolderFailsTheFirstSpool) {
  std::string file = folder_.File("plain-file");
  // Writing an empty one-page PDF only serves to put an ordinary file at this path.
  testpdf::Write(file, {Page{}});
  std::vector<std::string> folders = {folder_.File("no-such-folder"), file};
  std::string readOnly = folder_.File("read-only");
  mkdir(readOnly.c_str(), 0500);
  if (geteuid() != 0) folders.push_back(readOnly);  // the superuser writes anywhere
  for (const std::string& temp : folders) {
    setenv("temp", temp.c_str(), 1);
    ResetCounts();
    MeshList meshes;
    EXPECT_EQ(ExtractDocumentMeshes(Make({Page{{PRC(), PRC()}}}), meshes), 0) << temp;
    EXPECT_EQ(gErrorText, "Unable to create PRC file") << temp;
    EXPECT_EQ(state_->loadCalls, 0) << temp;
    EXPECT_EQ(host::DocumentActivity().streamsOpened, 0) << temp;
  }
}

// For each object planted at the temporary path, the pass must fail with the create message. The
// victim's content must not change, and the dangling link's target must not be created.
TEST_F(ReadingPass, NothingIsWrittenThroughWhatIsPlantedAtTheTemporaryPath) {
  const std::string victim = folder_.File("victim");
  const std::string absent = folder_.File("absent");
  struct Case {
    const char* what;
    int (*plant)(const std::string& at, const std::string& victim, const std::string& absent);
  };
  const Case cases[] = {
      {"symbolic link to a file",
       [](const std::string& at, const std::string& v, const std::string&) { return symlink(v.c_str(), at.c_str()); }},
      {"dangling symbolic link",
       [](const std::string& at, const std::string&, const std::string& a) { return symlink(a.c_str(), at.c_str()); }},
      {"hard link to a file",
       [](const std::string& at, const std::string& v, const std::string&) { return link(v.c_str(), at.c_str()); }},
      {"named pipe",
       [](const std::string& at, const std::string&, const std::string&) { return mkfifo(at.c_str(), 0600); }},
      {"folder",
       [](const std::string& at, const std::string&, const std::string&) { return mkdir(at.c_str(), 0700); }},
  };
  for (const Case& c : cases) {
    {
      // The victim is rewritten with "keep" before each case, so each case checks its own write.
      FILE* f = std::fopen(victim.c_str(), "w");
      std::fputs("keep", f);
      std::fclose(f);
    }
    ASSERT_EQ(c.plant(TempFile(), victim, absent), 0) << c.what;
    ResetCounts();
    MeshList meshes;
    EXPECT_EQ(ExtractDocumentMeshes(Make({Page{{PRC("payload")}}}), meshes), 0) << c.what;
    EXPECT_EQ(gErrorText, "Unable to create PRC file") << c.what;
    EXPECT_EQ(testpdf::ReadFile(victim), "keep") << c.what << ": written through";
    EXPECT_FALSE(Exists(absent)) << c.what << ": link target created";
    EXPECT_EQ(state_->loadCalls, 0) << c.what;
    // rmdir clears the folder case and unlink the other cases; the call that does not fit the
    // object simply fails, leaving the path empty for the next case and for Finish.
    rmdir(TempFile().c_str());
    unlink(TempFile().c_str());
  }
}

}  // namespace
