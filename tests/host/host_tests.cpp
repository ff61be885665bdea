// The host stand-in, driven through the plug-in's own view of it (the tables): documents read
// with qpdf in every storage form, Cos objects and their types, decoded streams read in the
// caller's chunks, atoms, the offered tables, alerts, and the menubar and toolbar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessiva_host.h"
#include "test_pdf.h"

namespace {

using testpdf::Annot;
using testpdf::Form;
using testpdf::Page;

// Folder of the fixture files; every fixture path below is this text plus "/" and a file name.
const std::string kFixtures = TESSIVA_FIXTURES;

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ResetTables();
    host::ResetActivity();
    host::ResetUserInterface();
    host::ClearAlerts();
    host::SetAlertEcho(false);
    // Each test starts at application version 9.0; AlertsAndApplicationVersion reads this before
    // changing it.
    host::SetAppVersion(9, 0);
    // Comes after ResetTables because it reads the tables the host now offers and throws if one is
    // missing.
    testpdf::ImportHostTables();
  }
  void TearDown() override {
    // Closes every document Open recorded. A test that closes one itself clears opened_ first so
    // it is not closed twice.
    for (AVDoc doc : opened_) host::CloseDocument(doc);
    const host::Activity& a = host::DocumentActivity();
    // Every PDDocAcquirePage in the test needs a PDPageRelease, and every opened stream needs an
    // ASStmClose.
    EXPECT_EQ(a.pagesAcquired, a.pagesReleased) << "pages acquired but not released";
    EXPECT_EQ(a.badPageReleases, 0) << "a page was released that was not acquired";
    EXPECT_EQ(a.streamsOpened, a.streamsClosed) << "streams opened but not closed";
  }

  // Opens through the host and records the document for TearDown. A failure is reported with the
  // host's reason and yields null, which callers check with ASSERT_NE before use.
  AVDoc Open(const std::string& path) {
    std::string error;
    AVDoc doc = host::OpenDocument(path, &error);
    EXPECT_NE(doc, nullptr) << error;
    if (doc != nullptr) opened_.push_back(doc);
    return doc;
  }
  // Writes the pages into the test's temporary folder and opens the file. The name counts the
  // documents opened so far, so a second Make in one test writes doc1.pdf instead of overwriting
  // doc0.pdf.
  AVDoc Make(const std::vector<Page>& pages, Form form = Form::Compressed) {
    std::string path = folder_.File("doc" + std::to_string(opened_.size()) + ".pdf");
    testpdf::Write(path, pages, form);
    return Open(path);
  }

  // The 3D data of annotation j of page i, through the plug-in's calls.
  static CosObj Data3D(PDDoc doc, ASInt32 i, ASInt32 j) {
    PDPage page = PDDocAcquirePage(doc, i);
    CosObj dict = PDAnnotGetCosObj(PDPageGetAnnot(page, j));
    // The page is released before the dictionary lookup so acquires and releases stay balanced.
    // The Cos handle stays usable until the document closes, as HandlesOfAClosedDocumentAreNull
    // checks.
    PDPageRelease(page);
    return CosDictGet(dict, ASAtomFromString("3DD"));
  }
  // The decoded stream, read in chunks of `chunk` bytes until a short read.
  static std::string ReadAll(CosObj stream, ASUns32 chunk = 1024) {
    ASStm stm = CosStreamOpenStm(stream, cosOpenFiltered);
    // A refused open gives a marker text rather than an empty one, so it can never match expected
    // content that happens to be empty.
    if (stm == nullptr) return "<refused>";
    std::string data;
    std::vector<char> buffer(chunk);
    ASUns32 n;
    // A read that fills the whole chunk may have more behind it, so the loop stops only on a short
    // read. For 2500 bytes in 1024-byte chunks that is 1024, 1024 and 452. An exact multiple ends
    // with one more read of 0.
    do {
      n = ASStmRead(buffer.data(), 1, chunk, stm);
      data.append(buffer.data(), n);
    } while (n == chunk);
    ASStmClose(stm);
    return data;
  }

  testpdf::TempFolder folder_;
  std::vector<AVDoc> opened_;
};

TEST_F(Host, AtomsAreOnePerDistinctTextAndKeepTheirText) {
  ASAtom prc = ASAtomFromString("PRC");
  EXPECT_NE(prc, ASAtomNull);
  EXPECT_EQ(ASAtomFromString("PRC"), prc) << "the same text gave two atoms";
  EXPECT_NE(ASAtomFromString("prc"), prc) << "atoms must tell case apart";
  EXPECT_NE(ASAtomFromString("3D"), ASAtomFromString("3DD"));
  EXPECT_EQ(host::AtomText(prc), "PRC");
  // host::AtomFromString is the host's own lookup, while ASAtomFromString goes through the
  // plug-in's table, so both views must give one atom.
  EXPECT_EQ(host::AtomFromString("PRC"), prc) << "host and table disagree on an atom";
}

TEST_F(Host, EveryOperationTheTablesListIsFilled) {
  struct Table {
    const char* name;
    int count;
  };
  for (Table t : {Table{"Core", CoreSelectorCount}, Table{"AcroSupport", AcroSupportSelectorCount},
                  Table{"Cos", CosSelectorCount}, Table{"PDModel", PDModelSelectorCount},
                  Table{"AcroView", AcroViewSelectorCount}}) {
    // Each table is taken at 0x60000 and checked from selector 1 up to the count minus one; slot 0
    // is not checked.
    HFT table = host::GetTable(t.name, 0x60000);
    ASSERT_NE(table, nullptr) << t.name;
    for (int sel = 1; sel < t.count; ++sel) {
      EXPECT_NE(table[sel], nullptr) << t.name << " selector " << sel << " is empty";
    }
  }
}

TEST_F(Host, TablesAreHandedOutUpToTheOfferedVersion) {
  struct Case {
    const char* table;
    ASVersion offered;  // 0: not offered
    ASVersion asked;
    bool handedOut;
  };
  // Together the cases show that a table is handed out only when it is offered at a version no
  // lower than the one asked. HFTGetVersion then reports the offered version, not the asked one,
  // as in AcroSupport asked at 0x80000.
  const Case cases[] = {
      {"Cos", host::kHostTableVersion, 0x60000, true},
      {"AcroSupport", host::kHostTableVersion, 0x80000, true},
      {"PDSysFont", 0x40000, 0x40000, true},
      {"PDSysFont", 0x40000, 0x50001, false},
      {"PDSysFont", 0x40005, 0x40005, true},
      {"Cos", 0x50000, 0x60000, false},
      {"PDSWrite", 0, 0x60000, false},
      {"AcroSupport", 0x50000, 0x60000, false},
  };
  for (const Case& c : cases) {
    // Each case starts from no offers and offers its one table alone.
    host::ResetTables();
    host::OfferTable(c.table, c.offered);
    HFT table = ASExtensionMgrGetHFT(ASAtomFromString(c.table), c.asked);
    EXPECT_EQ(table != nullptr, c.handedOut)
        << c.table << " offered at " << std::hex << c.offered << ", asked at " << c.asked;
    if (table != nullptr) {
      EXPECT_EQ(HFTGetVersion(table), c.offered) << c.table << ": HFTGetVersion is not the offered version";
    }
    // ResetTables also empties the request log, so one ASExtensionMgrGetHFT leaves exactly one
    // entry holding the asked version and whether it was answered.
    ASSERT_EQ(host::TableRequests().size(), 1u);
    EXPECT_EQ(host::TableRequests()[0].name, c.table);
    EXPECT_EQ(host::TableRequests()[0].version, c.asked);
    EXPECT_EQ(host::TableRequests()[0].answered, c.handedOut);
  }
}

TEST_F(Host, FixturePagesAnnotationsAndStreamsReadAsTheyAreStored) {
  AVDoc av = Open(kFixtures + "/fx-multi-haru.pdf");
  ASSERT_NE(av, nullptr);
  EXPECT_EQ(AVAppGetActiveDoc(), av) << "an opened document becomes the active one";
  PDDoc doc = AVDocGetPDDoc(av);
  // Pages 1 and 3 (indexes 0 and 2) are checked below; page index 1 is not visited.
  ASSERT_EQ(PDDocGetNumPages(doc), 3);

  // Page 1: two PRC annotations; page 3: another and the first stream again.
  struct Expected {
    ASInt32 page, annot;
    const char* prc;
  };
  for (Expected e : {Expected{0, 0, "fx-triangle.prc"}, Expected{0, 1, "fx-parts.prc"},
                     Expected{2, 0, "fx-quad-tess.prc"}, Expected{2, 1, "fx-triangle.prc"}}) {
    PDPage page = PDDocAcquirePage(doc, e.page);
    ASSERT_NE(page, nullptr);
    PDAnnot annot = PDPageGetAnnot(page, e.annot);
    EXPECT_TRUE(PDAnnotIsValid(annot));
    EXPECT_EQ(PDAnnotGetSubtype(annot), ASAtomFromString("3D"));
    CosObj dict = PDAnnotGetCosObj(annot);
    EXPECT_EQ(CosObjGetType(dict), CosDict);
    CosObj data = CosDictGet(dict, ASAtomFromString("3DD"));
    EXPECT_EQ(CosObjGetType(data), CosStream);
    CosObj subtype = CosDictGet(data, ASAtomFromString("Subtype"));
    EXPECT_EQ(CosObjGetType(subtype), CosName);
    EXPECT_EQ(CosNameValue(subtype), ASAtomFromString("PRC"));
    // The decoded stream must equal the fixture's .prc file byte for byte, read in ReadAll's
    // 1024-byte chunks.
    EXPECT_EQ(ReadAll(data), testpdf::ReadFile(kFixtures + "/" + e.prc))
        << "page " << e.page << " annotation " << e.annot << " does not decode to " << e.prc;
    PDPageRelease(page);
  }
  // Page 1's first annotation and page 3's second refer to the same stream, so their handles must
  // compare equal.
  EXPECT_EQ(Data3D(doc, 0, 0).a, Data3D(doc, 2, 1).a) << "one indirect stream, two handles";
}

TEST_F(Host, CompressedAndObjectStreamFixturesDecode) {
  for (const char* file : {"fx-triangle-m15.pdf", "fx-mgl-tri.pdf"}) {
    AVDoc av = Open(kFixtures + "/" + file);
    ASSERT_NE(av, nullptr);
    // fx-mgl-tri.pdf must decode to its own .prc file, and the other file to fx-triangle.prc.
    std::string prc = file == std::string("fx-mgl-tri.pdf") ? "fx-mgl-tri.prc" : "fx-triangle.prc";
    EXPECT_EQ(ReadAll(Data3D(AVDocGetPDDoc(av), 0, 0)), testpdf::ReadFile(kFixtures + "/" + prc))
        << file;
  }
}

TEST_F(Host, EveryStorageFormReadsTheSameContent) {
  // The same 2500 pseudo-random bytes go into every form. The first page has no annotations, so
  // the data must be found on page index 1, annotation 0.
  const std::string content = testpdf::Bytes(2500, 1);
  const std::vector<Page> pages = {Page{}, Page{{Annot{}}}};
  for (Form form : {Form::Compressed, Form::Uncompressed, Form::ObjectStreams, Form::Linearized,
                    Form::EncryptedRC4, Form::EncryptedAES256}) {
    std::vector<Page> p = pages;
    p[1].annots[0].content = content;
    AVDoc av = Make(p, form);
    ASSERT_NE(av, nullptr) << "form " << static_cast<int>(form);
    PDDoc doc = AVDocGetPDDoc(av);
    EXPECT_EQ(PDDocGetNumPages(doc), 2);
    EXPECT_EQ(ReadAll(Data3D(doc, 1, 0)), content) << "form " << static_cast<int>(form);
  }
}

TEST_F(Host, FileWithUserPasswordIsRefusedWithAReason) {
  std::string path = folder_.File("locked.pdf");
  testpdf::Write(path, {Page{{Annot{}}}}, Form::UserPassword);
  std::string error;
  // An AES-256 file with a user password is refused, and the reason must contain the word
  // "password".
  EXPECT_EQ(host::OpenDocument(path, &error), nullptr);
  EXPECT_NE(error.find("password"), std::string::npos) << error;

  // A five-byte text file is not a PDF; its refusal must name the file.
  std::string notPdf = folder_.File("not.pdf");
  FILE* f = std::fopen(notPdf.c_str(), "w");
  std::fputs("hello", f);
  std::fclose(f);
  EXPECT_EQ(host::OpenDocument(notPdf, &error), nullptr);
  EXPECT_NE(error.find("not.pdf"), std::string::npos) << error;
}

TEST_F(Host, StreamIsReadInTheCallersChunks) {
  const std::string content = testpdf::Bytes(2500, 2);
  Annot a;
  a.content = content;
  AVDoc av = Make({Page{{a}}});
  // Cleared after Make so the read log holds only the reads below.
  host::ResetActivity();
  EXPECT_EQ(ReadAll(Data3D(AVDocGetPDDoc(av), 0, 0), 1024), content);
  const auto& reads = host::DocumentActivity().reads;
  // 2500 bytes in 1024-byte chunks: 1024 + 1024 + 452. The short third read ends ReadAll's loop,
  // so no fourth read is logged.
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].delivered, 1024u);
  EXPECT_EQ(reads[1].delivered, 1024u);
  EXPECT_EQ(reads[2].delivered, 452u);
}

// A stream of several hundred kilobytes, read in pieces that do not line up with anything: every
// byte comes in order, and a last piece smaller than an item is not delivered.
TEST_F(Host, LargeStreamReadsWholeInAnyPieces) {
  // 700001 bytes leaves a remainder of 1 for both 7-byte and 1000-byte items.
  const std::string content = testpdf::Bytes(700001, 3);
  Annot a;
  a.content = content;
  AVDoc av = Make({Page{{a}}});
  const struct {
    ASUns32 itemSize, itemCount;
  } cases[] = {{1, 1024}, {1, 65536}, {7, 4093}, {1, 700001}, {1, 800000}, {1000, 1}};
  for (const auto& c : cases) {
    ASStm stm = CosStreamOpenStm(Data3D(AVDocGetPDDoc(av), 0, 0), cosOpenFiltered);
    ASSERT_NE(stm, nullptr);
    std::string data;
    std::vector<char> buffer(size_t{c.itemSize} * c.itemCount);
    ASUns32 n;
    do {
      n = ASStmRead(buffer.data(), c.itemSize, c.itemCount, stm);
      // n counts whole items, so the bytes appended are n times itemSize.
      data.append(buffer.data(), size_t{n} * c.itemSize);
    } while (n == c.itemCount);
    // After the loop the stream still holds the size mod itemSize bytes: 0 for one-byte items, and
    // 1 for 7 and 1000, since 700001 = 7 × 100000 + 1 = 1000 × 700 + 1. So a single-byte read
    // returns 1 only for those.
    EXPECT_EQ(ASStmRead(buffer.data(), 1, 1, stm), c.itemSize == 1 ? 0u : 1u)
        << c.itemSize << " x " << c.itemCount << ": the bytes short of an item stay";
    ASStmClose(stm);
    // Rounds the size down to a whole number of items: 700000 for items of 7 or 1000 bytes, 700001
    // for items of 1.
    const size_t whole = content.size() / c.itemSize * c.itemSize;
    EXPECT_EQ(data.size(), whole) << c.itemSize << " x " << c.itemCount;
    EXPECT_TRUE(data == content.substr(0, whole)) << c.itemSize << " x " << c.itemCount;
  }
}

TEST_F(Host, CosTypesNamesAndMissingEntries) {
  Annot u3d;
  u3d.streamSubtype = "U3D";
  Annot ref;
  ref.data = Annot::Data::Reference;
  Annot stringSubtype;
  stringSubtype.subtypeAsString = true;
  Annot direct;
  direct.direct = true;
  Annot broken;
  broken.broken = true;
  // Five annotations on one page, one odd trait each: a U3D stream, a reference dictionary, a
  // string /Subtype, a direct dictionary in /Annots, and a number in place of a dictionary.
  AVDoc av = Make({Page{{u3d, ref, stringSubtype, direct, broken}}});
  PDDoc doc = AVDocGetPDDoc(av);
  PDPage page = PDDocAcquirePage(doc, 0);
  ASSERT_EQ(PDPageGetNumAnnots(page), 5);

  CosObj annot0 = PDAnnotGetCosObj(PDPageGetAnnot(page, 0));
  EXPECT_EQ(CosObjGetType(CosDictGet(annot0, ASAtomFromString("Rect"))), CosArray);
  // A missing key gives a CosNull object rather than a failure.
  EXPECT_EQ(CosObjGetType(CosDictGet(annot0, ASAtomFromString("Missing"))), CosNull);
  CosObj stream = CosDictGet(annot0, ASAtomFromString("3DD"));
  EXPECT_EQ(CosNameValue(CosDictGet(stream, ASAtomFromString("Subtype"))), ASAtomFromString("U3D"));
  EXPECT_EQ(CosNameValue(CosDictGet(stream, ASAtomFromString("Type"))), ASAtomFromString("3D"));

  CosObj refData = CosDictGet(PDAnnotGetCosObj(PDPageGetAnnot(page, 1)), ASAtomFromString("3DD"));
  // The reference annotation's /3DD is a /3DRef dictionary that holds the stream one level down.
  EXPECT_EQ(CosObjGetType(refData), CosDict) << "a reference dictionary is no stream";

  CosObj strData = CosDictGet(PDAnnotGetCosObj(PDPageGetAnnot(page, 2)), ASAtomFromString("3DD"));
  CosObj strSubtype = CosDictGet(strData, ASAtomFromString("Subtype"));
  EXPECT_EQ(CosObjGetType(strSubtype), CosString);
  // CosNameValue on a non-name gives ASAtomNull, so a string /Subtype cannot pass for the name
  // PRC.
  EXPECT_EQ(CosNameValue(strSubtype), ASAtomNull) << "a string has no name value";

  PDAnnot directAnnot = PDPageGetAnnot(page, 3);
  EXPECT_TRUE(PDAnnotIsValid(directAnnot)) << "a direct annotation dictionary needs a handle too";
  EXPECT_EQ(PDAnnotGetSubtype(directAnnot), ASAtomFromString("3D"));

  EXPECT_FALSE(PDAnnotIsValid(PDPageGetAnnot(page, 4))) << "a number is no annotation";
  EXPECT_FALSE(PDAnnotIsValid(PDPageGetAnnot(page, 5))) << "past the last annotation";
  EXPECT_EQ(PDDocAcquirePage(doc, 1), nullptr) << "past the last page";
  PDPageRelease(page);
}

TEST_F(Host, DamagedStreamIsRefusedNotDeliveredAsGarbage) {
  Annot damaged;
  damaged.content = "this is not deflated data";
  damaged.damaged = true;
  AVDoc av = Make({Page{{damaged}}});
  // The bytes are labelled /FlateDecode but are not deflated, so the filtered open returns null
  // and is counted as refused.
  EXPECT_EQ(CosStreamOpenStm(Data3D(AVDocGetPDDoc(av), 0, 0), cosOpenFiltered), nullptr);
  EXPECT_EQ(host::DocumentActivity().streamsRefused, 1);
}

// Cut-off copies of a real file: each either opens (qpdf rebuilds what it can) and reads
// without an exception reaching the caller, or is refused with a reason.
TEST_F(Host, TruncatedFilesAreReadOrRefusedNeverThrown) {
  const std::string whole = testpdf::ReadFile(kFixtures + "/fx-multi-haru.pdf");
  ASSERT_GT(whole.size(), 1000u);
  // Cuts start at 64 bytes and step by 331 to just short of the whole file: 64, 395, 726 and so
  // on.
  for (size_t cut = 64; cut < whole.size(); cut += 331) {
    std::string path = folder_.File("cut" + std::to_string(cut) + ".pdf");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(whole.data(), 1, cut, f);
    std::fclose(f);
    std::string error;
    AVDoc av = host::OpenDocument(path, &error);
    // A refusal is acceptable only when it comes with a non-empty reason.
    if (av == nullptr) {
      EXPECT_NE(error, "") << "cut at " << cut << ": refused without a reason";
      continue;
    }
    // Recorded only once opened, so TearDown closes it and checks its balance.
    opened_.push_back(av);
    PDDoc doc = AVDocGetPDDoc(av);
    for (ASInt32 i = 0; i < PDDocGetNumPages(doc); ++i) {
      PDPage page = PDDocAcquirePage(doc, i);
      for (ASInt32 j = 0; j < PDPageGetNumAnnots(page); ++j) {
        CosObj dict = PDAnnotGetCosObj(PDPageGetAnnot(page, j));
        CosObj data = CosDictGet(dict, ASAtomFromString("3DD"));
        // Every 3D stream that survives is read in full. Its content is not compared; the check is
        // only that reading returns.
        if (CosObjGetType(data) == CosStream) ReadAll(data);
      }
      PDPageRelease(page);
    }
  }
}

TEST_F(Host, HandlesOfAClosedDocumentAreNull) {
  AVDoc av = Make({Page{{Annot{}}}});
  CosObj data = Data3D(AVDocGetPDDoc(av), 0, 0);
  EXPECT_EQ(CosObjGetType(data), CosStream);
  host::CloseDocument(av);
  // The document is closed here, so opened_ is cleared to keep TearDown from closing it again.
  opened_.clear();
  // The CosObj taken before closing now reads as CosNull.
  EXPECT_EQ(CosObjGetType(data), CosNull);
  EXPECT_EQ(AVAppGetActiveDoc(), nullptr) << "the closed document stayed active";
}

TEST_F(Host, AlertsAndApplicationVersion) {
  // Alerts are recorded in order, and SetUp cleared any earlier ones.
  AVAlertNote("Unable to load model file");
  AVAlertNote("second");
  ASSERT_EQ(host::Alerts().size(), 2u);
  EXPECT_EQ(host::Alerts()[0], "Unable to load model file");
  // The start values differ from the expected ones, so the checks show that AVAppGetVersion wrote
  // both.
  ASInt16 major = 0, minor = -1;
  AVAppGetVersion(&major, &minor);
  EXPECT_EQ(major, 9);
  EXPECT_EQ(minor, 0);
  host::SetAppVersion(10, 2);
  AVAppGetVersion(&major, &minor);
  EXPECT_EQ(major, 10);
  EXPECT_EQ(minor, 2);
}

// Shared with the callbacks below: gExecuted counts runs of CountExecute, and gEnabled is what the
// enable callback reports. The menu test resets both before choosing.
int gExecuted = 0;
ASBool gEnabled = 1;
void CountExecute(void*) { ++gExecuted; }
ASBool Enabled(void*) { return gEnabled; }

TEST_F(Host, MenusAndToolbarKeepWhatAPlugInAdds) {
  ASExtension ext = host::NewExtension("test");
  AVMenubar bar = AVAppGetMenubar();
  // Acquiring a host menu raises its acquired count; the AVMenuRelease below brings it back to 0.
  AVMenu usingExt = AVMenubarAcquireMenuByName(bar, "UsingExtensions");
  ASSERT_NE(usingExt, nullptr) << "the host menu UsingExtensions is missing";
  EXPECT_NE(AVMenubarAcquireMenuByName(bar, "AboutExtensions"), nullptr);
  EXPECT_EQ(AVMenubarAcquireMenuByName(bar, "NoSuchMenu"), nullptr);
  AVMenuItem help = AVMenuItemNew("Tool", "T:Help", nullptr, 0, 0, 0, nullptr, ext);
  AVMenuAddMenuItem(usingExt, help, 9999);
  AVMenuItemSetExecuteProc(help, CountExecute, nullptr);
  AVMenuRelease(usingExt);
  EXPECT_EQ(usingExt->items.back(), help) << "position past the end must append";
  EXPECT_EQ(usingExt->acquired, 0);

  AVMenu menu = AVMenuNew("Tool", "T:Menu", ext);
  AVMenuItem a = AVMenuItemNew("A", "T:A", nullptr, 1, 0, 0, nullptr, ext);
  AVMenuItem b = AVMenuItemNew("B", "T:B", nullptr, 1, 0, 0, nullptr, ext);
  AVMenuItem c = AVMenuItemNew("C", "T:C", nullptr, 1, 0, 0, nullptr, ext);
  AVMenuAddMenuItem(menu, a, 0);
  AVMenuAddMenuItem(menu, b, 1);
  // a at 0 and b at 1 give A, B. c at 3 is past the two-item end and is appended, so the order is
  // ABC.
  AVMenuAddMenuItem(menu, c, 3);
  AVMenuAddMenuItem(menu, nullptr, 0);  // a null item is ignored
  // Inserted at index 8. The check on index 9 expects the Window menu right after it, so insertion
  // shifts later menus rather than replacing one.
  AVMenubarAddMenu(bar, menu, 8);
  ASSERT_EQ(menu->items.size(), 3u);
  EXPECT_EQ(menu->items[0]->title + menu->items[1]->title + menu->items[2]->title, "ABC");
  EXPECT_EQ(bar->menus[8], menu);
  EXPECT_EQ(bar->menus[9]->name, "Window");

  AVToolBar toolbar = AVAppGetToolBar();
  AVToolButton end = AVToolBarGetButtonByName(toolbar, ASAtomFromString("endToolsGroup"));
  ASSERT_NE(end, nullptr);
  AVToolButton button = AVToolButtonNew(ASAtomFromString("T:Button"), nullptr, 1, 0);
  AVToolBarAddButton(toolbar, button, 1, end);
  AVToolButtonSetExecuteProc(button, CountExecute, nullptr);
  AVToolButtonSetComputeEnabledProc(button, Enabled, nullptr);
  AVToolButtonSetHelpText(button, "Activates the tool");
  auto at = std::find(toolbar->buttons.begin(), toolbar->buttons.end(), button);
  ASSERT_NE(at, toolbar->buttons.end());
  EXPECT_EQ(*(at + 1), end) << "the button must stand right before endToolsGroup";
  EXPECT_EQ(host::FindToolButton("T:Button")->helpText, "Activates the tool");

  // Choosing as a user: disabled items do not run; enabled ones run once.
  gExecuted = 0;
  gEnabled = 0;
  // With gEnabled 0 the compute-enabled callback answers no, so CountExecute is not called.
  EXPECT_EQ(host::ChooseToolButton("T:Button"), host::ChooseResult::Disabled);
  gEnabled = 1;
  EXPECT_EQ(host::ChooseToolButton("T:Button"), host::ChooseResult::Done);
  EXPECT_EQ(host::ChooseMenuItem("T:Help"), host::ChooseResult::Done) << "items in host submenus are reachable";
  // T:A was given no execute procedure, so choosing it reports NoAction and runs nothing.
  EXPECT_EQ(host::ChooseMenuItem("T:A"), host::ChooseResult::NoAction);
  EXPECT_EQ(host::ChooseMenuItem("T:Nothing"), host::ChooseResult::NotFound);
  // One run comes from the enabled button and one from T:Help; the disabled choice and T:A added
  // none.
  EXPECT_EQ(gExecuted, 2);
}

}  // namespace
