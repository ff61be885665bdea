/*
 * Answers the plug-in's host-table calls from one in-memory Host that Install binds. Handles are
 * not pointers but encoded positions: a page is its index plus one, an annotation is a (page,
 * index) pair, and a Cos object is a kind plus the annotation's packed position. A chain of an
 * annotation's Cos object, then its "3DD" key, then "Subtype", then the name value therefore
 * reaches "PRC" for any annotation. Opening that stream copies the annotation's prc bytes into a
 * heap Stream that reads consume and close deletes. Page and stream calls bump Host counters so
 * tests can pair acquires with releases and opens with closes.
 */
#include "fake_host.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace fakehost {
namespace {

// This is the state every fake reads. Install sets it and Uninstall clears it, so the fakes only
// work between those two calls.
Host* gHost = nullptr;

// Atoms: one per distinct text, from 1.
std::map<std::string, ASAtom> gAtoms;
// The same text always yields the same atom. A new one is numbered from the map size before
// insertion, so the first text gets 1 and the second gets 2, and no atom is 0.
ASAtom Atom(const std::string& text) {
  auto it = gAtoms.find(text);
  if (it != gAtoms.end()) return it->second;
  ASAtom atom = static_cast<ASAtom>(gAtoms.size() + 1);
  gAtoms[text] = atom;
  return atom;
}

// Handles: pages and annotations carry their indexes; Cos objects say what they are.
enum CosKind : ASUns32 { kNull, kAnnotDict, kPRCStream, kSubtypeName };
// The index is offset by one so that page 0 is not a null handle; PageIndex undoes the offset.
PDPage PageHandle(ASInt32 index) { return reinterpret_cast<PDPage>(static_cast<intptr_t>(index + 1)); }
ASInt32 PageIndex(PDPage page) { return static_cast<ASInt32>(reinterpret_cast<intptr_t>(page) - 1); }
// The page and annotation indexes come from handles made by the fakes below, so they are positions
// in gHost->pages.
const Annotation& AnnotOf(ASUns32 page, ASUns32 index) { return gHost->pages[page].annotations[index]; }
// Annotation and Cos handles: a = kind, b = page << 16 | annotation index.
CosObj Cos(CosKind kind, ASUns32 where) { return CosObj{kind, where}; }

struct Stream {
  std::string bytes;
  size_t position = 0;
};

ASAtom ACCB2 FakeAtomFromString(const char* text) { return Atom(text); }

// Copies whatever remains, up to the request, and reports whole items delivered. For example, 2500
// bytes read with itemSize 1 and itemCount 1024 returns 1024, 1024, 452, then 0. An itemSize of 0
// returns 0 rather than dividing by zero.
ASUns32 ACCB2 FakeStmRead(char* buffer, ASUns32 itemSize, ASUns32 itemCount, ASStm stm) {
  Stream* s = reinterpret_cast<Stream*>(stm);
  size_t want = static_cast<size_t>(itemSize) * itemCount;
  size_t n = std::min(want, s->bytes.size() - s->position);
  std::memcpy(buffer, s->bytes.data() + s->position, n);
  s->position += n;
  return itemSize == 0 ? 0 : static_cast<ASUns32>(n / itemSize);
}
// The stream must be one made by FakeStreamOpenStm; it is counted before it is freed so that opens
// and closes can be compared.
void ACCB2 FakeStmClose(ASStm stm) {
  ++gHost->streamsClosed;
  delete reinterpret_cast<Stream*>(stm);
}

CosType ACCB2 FakeObjGetType(CosObj obj) {
  switch (obj.a) {
    case kAnnotDict: return CosDict;
    case kPRCStream: return CosStream;
    case kSubtypeName: return CosName;
    default: return CosNull;
  }
}
ASAtom ACCB2 FakeNameValue(CosObj obj) { return obj.a == kSubtypeName ? Atom("PRC") : ASAtomNull; }
// Only two keys resolve: an annotation dictionary's "3DD" and a stream's "Subtype". Both carry the
// same packed position forward, so the stream can find its annotation later. Anything else gives a
// Null object.
CosObj ACCB2 FakeDictGet(CosObj dict, ASAtom key) {
  if (dict.a == kAnnotDict && key == Atom("3DD")) return Cos(kPRCStream, dict.b);
  if (dict.a == kPRCStream && key == Atom("Subtype")) return Cos(kSubtypeName, dict.b);
  return Cos(kNull, 0);
}
// The page comes from the high 16 bits and the annotation index from the low 16. For example, page
// 2, annotation 5 is packed as 0x20005. Each open hands out a fresh copy positioned at byte 0.
ASStm ACCB2 FakeStreamOpenStm(CosObj stream, ASInt32) {
  if (stream.a != kPRCStream) return nullptr;
  ++gHost->streamsOpened;
  Stream* s = new Stream;
  s->bytes = AnnotOf(stream.b >> 16, stream.b & 0xFFFF).prc;
  return reinterpret_cast<ASStm>(s);
}

ASInt32 ACCB2 FakeGetNumPages(PDDoc) { return static_cast<ASInt32>(gHost->pages.size()); }
// The handle only encodes the index. Acquires and releases are counted separately so tests can
// check that every acquired page was released.
PDPage ACCB2 FakeAcquirePage(PDDoc, ASInt32 index) {
  ++gHost->pagesAcquired;
  return PageHandle(index);
}
void ACCB2 FakePageRelease(PDPage) { ++gHost->pagesReleased; }
ASInt32 ACCB2 FakeGetNumAnnots(PDPage page) {
  return static_cast<ASInt32>(gHost->pages[static_cast<size_t>(PageIndex(page))].annotations.size());
}
PDAnnot ACCB2 FakeGetAnnot(PDPage page, ASInt32 index) {
  return PDAnnot{static_cast<ASUns32>(PageIndex(page)), static_cast<ASUns32>(index)};
}
// Every annotation reads as valid, so the fake host never exercises the invalid-annotation path.
ASBool ACCB2 FakeAnnotIsValid(PDAnnot) { return kASTrue; }
ASAtom ACCB2 FakeAnnotGetSubtype(PDAnnot annot) {
  return Atom(AnnotOf(annot.a, annot.b).is3D ? "3D" : "Link");
}
CosObj ACCB2 FakeAnnotGetCosObj(PDAnnot annot) { return Cos(kAnnotDict, annot.a << 16 | annot.b); }

// A null text is recorded as an empty string, but onAlert still receives the original pointer.
void ACCB2 FakeAlertNote(const char* text) {
  gHost->alerts.push_back(text ? text : "");
  if (gHost->onAlert) gHost->onAlert(text);
}
// The Host's own address serves as the AVDoc, and FakeGetPDDoc passes it on as the PDDoc. The page
// fakes ignore that argument and always read gHost.
AVDoc ACCB2 FakeGetActiveDoc() {
  ++gHost->activeDocCalls;
  return gHost->documentOpen ? reinterpret_cast<AVDoc>(gHost) : nullptr;
}
PDDoc ACCB2 FakeGetPDDoc(AVDoc doc) {
  ++gHost->getPDDocCalls;
  return reinterpret_cast<PDDoc>(doc);
}

// The tables are sized by each table's selector count. Entries Install does not set stay null,
// because namespace-scope arrays are zero-initialised.
HFTEntry gCore[CoreSelectorCount];
HFTEntry gAcroSupport[AcroSupportSelectorCount];
HFTEntry gCos[CosSelectorCount];
HFTEntry gPDModel[PDModelSelectorCount];
HFTEntry gAcroView[AcroViewSelectorCount];

// Casts any fake to the table's entry type; the caller casts it back to the signature its selector
// expects.
template <class F>
HFTEntry Entry(F f) {
  return reinterpret_cast<HFTEntry>(f);
}

}  // namespace

// Fills the entries, then points the plug-in's table globals at these arrays. Calling Install
// again only rebinds gHost, because the entries are the same each time.
void Install(Host* host) {
  gHost = host;
  gCore[ASAtomFromStringSEL] = Entry(&FakeAtomFromString);
  gAcroSupport[ASStmReadSEL] = Entry(&FakeStmRead);
  gAcroSupport[ASStmCloseSEL] = Entry(&FakeStmClose);
  gCos[CosObjGetTypeSEL] = Entry(&FakeObjGetType);
  gCos[CosNameValueSEL] = Entry(&FakeNameValue);
  gCos[CosDictGetSEL] = Entry(&FakeDictGet);
  gCos[CosStreamOpenStmSEL] = Entry(&FakeStreamOpenStm);
  gPDModel[PDDocGetNumPagesSEL] = Entry(&FakeGetNumPages);
  gPDModel[PDDocAcquirePageSEL] = Entry(&FakeAcquirePage);
  gPDModel[PDPageReleaseSEL] = Entry(&FakePageRelease);
  gPDModel[PDPageGetNumAnnotsSEL] = Entry(&FakeGetNumAnnots);
  gPDModel[PDPageGetAnnotSEL] = Entry(&FakeGetAnnot);
  gPDModel[PDAnnotIsValidSEL] = Entry(&FakeAnnotIsValid);
  gPDModel[PDAnnotGetSubtypeSEL] = Entry(&FakeAnnotGetSubtype);
  gPDModel[PDAnnotGetCosObjSEL] = Entry(&FakeAnnotGetCosObj);
  gAcroView[AVAlertNoteSEL] = Entry(&FakeAlertNote);
  gAcroView[AVAppGetActiveDocSEL] = Entry(&FakeGetActiveDoc);
  gAcroView[AVDocGetPDDocSEL] = Entry(&FakeGetPDDoc);
  gCoreHFT = gCore;
  gAcroSupportHFT = gAcroSupport;
  gCosHFT = gCos;
  gPDModelHFT = gPDModel;
  gAcroViewHFT = gAcroView;
}

// All five globals and gHost are cleared together, so no table is left answering for a Host that
// is gone.
void Uninstall() {
  gCoreHFT = gAcroSupportHFT = gCosHFT = gPDModelHFT = gAcroViewHFT = nullptr;
  gHost = nullptr;
}

}  // namespace fakehost
