// The document side of the host: PDF files read with qpdf, their pages, annotations, Cos
// objects and decoded streams.
//
// Handles: a CosObj or PDAnnot is (index + 1 into the document's handle table, document
// number). An indirect object keeps one handle; a direct object gets a handle each time it is
// handed out. A handle of a closed document, or {0, 0}, is the null object.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/Pipeline.hh>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host_operations.h"

struct _t_PDDoc {
  ASUns32 number = 0;
  std::string path;
  std::unique_ptr<QPDF> pdf;
  std::vector<QPDFObjectHandle> handles;
  std::map<QPDFObjGen, ASUns32> indirectHandles;
};

struct _t_AVDoc {
  _t_PDDoc pdDoc;
};

struct _t_PDPage {
  PDDoc doc = nullptr;
  QPDFObjectHandle page;
};

// An open stream: its content in chunks filled one after the other, so that a large stream is
// taken from the decoder as it comes, without being copied as it grows.
struct _t_ASStm {
  std::vector<std::unique_ptr<unsigned char[]>> chunks;
  std::vector<size_t> chunkSizes;  // bytes held by each chunk
  size_t size = 0;                 // bytes held by all of them
  size_t position = 0;             // of the next read, over all the chunks
  size_t chunk = 0, offset = 0;    // the same position as chunk and offset in it

  void Append(const unsigned char* data, size_t length) {
    while (length > 0) {
      if (chunks.empty() || chunkSizes.back() == capacity) {
        // Each chunk twice the last, from 64 KiB up to 8 MiB: few for a large stream, little
        // room left over for a small one.
        capacity = chunks.empty() ? size_t{1} << 16 : std::min(2 * capacity, size_t{1} << 23);
        chunks.emplace_back(new unsigned char[capacity]);
        chunkSizes.push_back(0);
        AdviseHugePages(chunks.back().get(), capacity);
      }
      const size_t take = std::min(length, capacity - chunkSizes.back());
      std::memcpy(chunks.back().get() + chunkSizes.back(), data, take);
      chunkSizes.back() += take;
      size += take;
      data += take;
      length -= take;
    }
  }

  // A large chunk is filled right away: huge pages there spare a page fault per 4 KiB. Only
  // whole 2 MiB blocks inside the chunk are advised.
  static void AdviseHugePages(const void* data, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (bytes < kHuge) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }

  // Copies `length` bytes (no more than are left) from the position on, and moves past them.
  void Take(char* out, size_t length) {
    position += length;
    while (length > 0) {
      const size_t take = std::min(length, chunkSizes[chunk] - offset);
      std::memcpy(out, chunks[chunk].get() + offset, take);
      out += take;
      length -= take;
      offset += take;
      if (offset == chunkSizes[chunk] && chunk + 1 < chunks.size()) {
        ++chunk;
        offset = 0;
      }
    }
  }

 private:
  size_t capacity = 0;  // of the last chunk
};

namespace host {
namespace {

struct Documents {
  std::map<ASUns32, AVDoc> open;  // by document number
  ASUns32 nextNumber = 1;
  AVDoc active = nullptr;
  std::set<PDPage> pages;
  std::set<ASStm> streams;
  Activity activity;
};

Documents& State() {
  static Documents documents;
  return documents;
}

PDDoc DocumentNumbered(ASUns32 number) {
  auto found = State().open.find(number);
  return found == State().open.end() ? nullptr : &found->second->pdDoc;
}

CosObj Handle(PDDoc doc, QPDFObjectHandle object) {
  if (doc == nullptr || !object.isInitialized() || object.isNull()) return CosObj{0, 0};
  QPDFObjGen og = object.getObjGen();
  if (og.isIndirect()) {
    auto found = doc->indirectHandles.find(og);
    if (found != doc->indirectHandles.end()) return CosObj{found->second, doc->number};
  }
  doc->handles.push_back(object);
  ASUns32 index = static_cast<ASUns32>(doc->handles.size());
  if (og.isIndirect()) doc->indirectHandles.emplace(og, index);
  return CosObj{index, doc->number};
}

// The object behind a handle; a null object for a null or stale handle.
QPDFObjectHandle Resolve(ASUns32 index, ASUns32 number, PDDoc* docOut = nullptr) {
  PDDoc doc = DocumentNumbered(number);
  if (docOut != nullptr) *docOut = doc;
  if (doc == nullptr || index == 0 || index > doc->handles.size()) {
    return QPDFObjectHandle::newNull();
  }
  return doc->handles[index - 1];
}

QPDFObjectHandle Resolve(CosObj obj, PDDoc* docOut = nullptr) { return Resolve(obj.a, obj.b, docOut); }
QPDFObjectHandle Resolve(PDAnnot annot) { return Resolve(annot.a, annot.b); }

ASAtom NameAtom(QPDFObjectHandle object) {
  if (!object.isName()) return ASAtomNull;
  std::string name = object.getName();  // with its leading slash
  return AtomFromString(name.empty() ? "" : name.c_str() + 1);
}

// The annotations array of a page, or a null object.
QPDFObjectHandle Annotations(PDPage page) {
  if (page == nullptr || State().pages.count(page) == 0) return QPDFObjectHandle::newNull();
  QPDFObjectHandle annots = page->page.getKey("/Annots");
  return annots.isArray() ? annots : QPDFObjectHandle::newNull();
}

// Takes what the decoder writes into an open stream's chunks.
class StreamContent : public Pipeline {
 public:
  explicit StreamContent(_t_ASStm& stm) : Pipeline("host stream", nullptr), stm_(stm) {}
  void write(unsigned char const* data, size_t length) override { stm_.Append(data, length); }
  void finish() override {}

 private:
  _t_ASStm& stm_;
};

// The decoded (mode cosOpenFiltered) or raw content of a stream, or false when the stream
// cannot be decoded cleanly. The data goes from the decoder straight into the stream's chunks.
bool DecodedData(PDDoc doc, QPDFObjectHandle stream, ASInt32 mode, _t_ASStm* stm) {
  try {
    size_t warningsBefore = doc->pdf->numWarnings();
    StreamContent content(*stm);
    if (mode == cosOpenFiltered) {
      // As qpdf's own getStreamData: a stream whose filters cannot all be undone is refused.
      bool filtered = false;
      stream.pipeStreamData(&content, &filtered, 0, qpdf_dl_all, false, false);
      if (!filtered) return false;
    } else {
      std::shared_ptr<Buffer> buffer = stream.getRawStreamData();
      content.write(buffer->getBuffer(), buffer->getSize());
    }
    // qpdf recovers from damaged data with a warning; the host refuses such a stream.
    return doc->pdf->numWarnings() == warningsBefore;
  } catch (const std::exception&) {
    return false;
  }
}

// Runs a host operation over qpdf objects. qpdf resolves objects lazily and may throw on a
// damaged file; the host answers such an object as the null object instead of letting the
// exception into the plug-in.
template <class T, class F>
T Guarded(T fallback, F operation) {
  try {
    return operation();
  } catch (const std::exception&) {
    return fallback;
  }
}

// The Cos type of an object.
CosType CosObjType(QPDFObjectHandle o) {
  if (o.isInteger()) return CosInteger;
  if (o.isReal()) return CosFixed;
  if (o.isBool()) return CosBoolean;
  if (o.isName()) return CosName;
  if (o.isString()) return CosString;
  if (o.isDictionary()) return CosDict;
  if (o.isArray()) return CosArray;
  if (o.isStream()) return CosStream;
  return CosNull;
}

// The open document behind a PDDoc, or null for one that is not open.
PDDoc OpenDocumentOf(PDDoc doc) {
  for (const auto& entry : State().open) {
    if (&entry.second->pdDoc == doc) return doc;
  }
  return nullptr;
}

}  // namespace

AVDoc ActiveDoc() { return State().active; }

AVDoc OpenDocument(const std::string& path, std::string* error) {
  auto doc = std::make_unique<_t_AVDoc>();
  doc->pdDoc.pdf = std::make_unique<QPDF>();
  doc->pdDoc.pdf->setSuppressWarnings(true);
  try {
    doc->pdDoc.pdf->processFile(path.c_str(), "");
    doc->pdDoc.pdf->getAllPages();  // builds the page list once, so page access cannot throw
  } catch (const QPDFExc& e) {
    if (error != nullptr) {
      *error = e.getErrorCode() == qpdf_e_password
                   ? path + ": the file is encrypted with a user password"
                   : path + ": not a readable PDF file (" + e.getMessageDetail() + ")";
    }
    return nullptr;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = path + ": " + e.what();
    return nullptr;
  }
  Documents& state = State();
  doc->pdDoc.number = state.nextNumber++;
  doc->pdDoc.path = path;
  AVDoc handle = doc.release();
  state.open.emplace(handle->pdDoc.number, handle);
  state.active = handle;
  return handle;
}

void CloseDocument(AVDoc doc) {
  if (doc == nullptr) return;
  Documents& state = State();
  auto found = state.open.find(doc->pdDoc.number);
  if (found == state.open.end() || found->second != doc) return;
  for (auto it = state.pages.begin(); it != state.pages.end();) {
    if ((*it)->doc == &doc->pdDoc) {
      delete *it;
      it = state.pages.erase(it);
    } else {
      ++it;
    }
  }
  state.open.erase(found);
  if (state.active == doc) state.active = nullptr;
  delete doc;
}

void SetActiveDoc(AVDoc doc) { State().active = doc; }

const Activity& DocumentActivity() { return State().activity; }
void ResetActivity() { State().activity = Activity(); }

// ---- PDModel ----

AVDoc HostAVAppGetActiveDoc() { return State().active; }

PDDoc HostAVDocGetPDDoc(AVDoc doc) { return doc != nullptr ? &doc->pdDoc : nullptr; }

ASInt32 HostPDDocGetNumPages(PDDoc doc) {
  if (OpenDocumentOf(doc) == nullptr) return 0;
  return Guarded<ASInt32>(0, [&] { return static_cast<ASInt32>(doc->pdf->getAllPages().size()); });
}

PDPage HostPDDocAcquirePage(PDDoc doc, ASInt32 index) {
  if (index < 0 || index >= HostPDDocGetNumPages(doc)) return nullptr;
  PDPage page = new _t_PDPage{doc, doc->pdf->getAllPages()[static_cast<size_t>(index)]};
  State().pages.insert(page);
  ++State().activity.pagesAcquired;
  return page;
}

void HostPDPageRelease(PDPage page) {
  Documents& state = State();
  if (page == nullptr || state.pages.erase(page) == 0) {
    ++state.activity.badPageReleases;
    return;
  }
  ++state.activity.pagesReleased;
  delete page;
}

ASInt32 HostPDPageGetNumAnnots(PDPage page) {
  return Guarded<ASInt32>(0, [&] {
    QPDFObjectHandle annots = Annotations(page);
    return annots.isArray() ? annots.getArrayNItems() : 0;
  });
}

PDAnnot HostPDPageGetAnnot(PDPage page, ASInt32 index) {
  return Guarded(PDAnnot{0, 0}, [&] {
    QPDFObjectHandle annots = Annotations(page);
    if (!annots.isArray() || index < 0 || index >= annots.getArrayNItems()) return PDAnnot{0, 0};
    CosObj obj = Handle(page->doc, annots.getArrayItem(index));
    return PDAnnot{obj.a, obj.b};
  });
}

ASBool HostPDAnnotIsValid(PDAnnot annot) {
  return Guarded<ASBool>(0, [&] { return static_cast<ASBool>(Resolve(annot).isDictionary() ? 1 : 0); });
}

ASAtom HostPDAnnotGetSubtype(PDAnnot annot) {
  return Guarded(ASAtomNull, [&] {
    QPDFObjectHandle dict = Resolve(annot);
    return dict.isDictionary() ? NameAtom(dict.getKey("/Subtype")) : ASAtomNull;
  });
}

CosObj HostPDAnnotGetCosObj(PDAnnot annot) {
  return Guarded(CosObj{0, 0}, [&] {
    return Resolve(annot).isDictionary() ? CosObj{annot.a, annot.b} : CosObj{0, 0};
  });
}

// ---- Cos ----

CosType HostCosObjGetType(CosObj obj) {
  return Guarded<CosType>(CosNull, [&] { return CosObjType(Resolve(obj)); });
}


ASAtom HostCosNameValue(CosObj obj) {
  return Guarded(ASAtomNull, [&] { return NameAtom(Resolve(obj)); });
}

CosObj HostCosDictGet(CosObj dict, ASAtom key) {
  return Guarded(CosObj{0, 0}, [&] {
    PDDoc doc = nullptr;
    QPDFObjectHandle o = Resolve(dict, &doc);
    if (o.isStream()) o = o.getDict();
    if (!o.isDictionary() || key == ASAtomNull) return CosObj{0, 0};
    return Handle(doc, o.getKey("/" + AtomText(key)));
  });
}

ASStm HostCosStreamOpenStm(CosObj stream, ASInt32 mode) {
  Documents& state = State();
  PDDoc doc = nullptr;
  QPDFObjectHandle o = Resolve(stream, &doc);
  auto content = std::make_unique<_t_ASStm>();
  if (!o.isStream() || mode < 0 || mode > cosOpenFiltered || !DecodedData(doc, o, mode, content.get())) {
    ++state.activity.streamsRefused;
    return nullptr;
  }
  ASStm stm = content.release();
  state.streams.insert(stm);
  ++state.activity.streamsOpened;
  return stm;
}

// ---- AcroSupport streams ----

ASUns32 HostASStmRead(char* buffer, ASUns32 itemSize, ASUns32 itemCount, ASStm stream) {
  Documents& state = State();
  if (stream == nullptr || state.streams.count(stream) == 0 || buffer == nullptr || itemSize == 0) {
    return 0;
  }
  size_t left = stream->size - stream->position;
  size_t items = std::min<size_t>(itemCount, left / itemSize);
  size_t bytes = items * itemSize;
  stream->Take(buffer, bytes);
  state.activity.reads.push_back(
      StreamRead{itemSize * itemCount, static_cast<ASUns32>(bytes)});
  return static_cast<ASUns32>(items);
}

void HostASStmClose(ASStm stream) {
  Documents& state = State();
  if (stream == nullptr || state.streams.erase(stream) == 0) return;
  ++state.activity.streamsClosed;
  delete stream;
}

}  // namespace host
