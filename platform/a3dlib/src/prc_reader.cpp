/*
 * Reads a PRC file, from bytes or from a path, into a ModelFile. ReadModelFile parses the
 * uncompressed header with ByteReader and checks that every section offset runs in order inside
 * the file. For each file structure it inflates the globals, tree and tessellation sections
 * through one Inflater, whose running total caps the inflated bytes of all sections together, and
 * hands each section to its reader with that file structure's schemas and a shared value counter.
 * Exact geometry gets a counter of its own. Once every file structure is read, Resolve turns
 * stored indices into pointers and refuses cycles, exact bodies are meshed, and the model file
 * section is read last because its root choice relies on the hasParent flags set by Resolve.
 */
#include "prc_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "bit_reader.h"
#include "brep_items.h"
#include "brep_reader.h"
#include "compressed_tess.h"
#include "globals_reader.h"
#include "inflate.h"
#include "large_arrays.h"
#include "schema.h"
#include "section_reader.h"
#include "tessellation_reader.h"
#include "tree_reader.h"

namespace prc {

namespace {

// --- uncompressed layer -------------------------------------------------------------------

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t U32() {
    // Written as size_ - pos_ because pos_ never passes size_, so the subtraction cannot wrap and
    // no addition can overflow.
    if (size_ - pos_ < 4) throw ParseError("file header truncated");
    const uint8_t* p = data_ + pos_;
    pos_ += 4;
    // Little-endian whatever the host: the bytes 01 00 00 00 give 1.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  void Magic() {
    if (size_ - pos_ < 3 || std::memcmp(data_ + pos_, "PRC", 3) != 0) throw ParseError("not a PRC file");
    pos_ += 3;
  }
  void Skip(size_t n) {
    if (size_ - pos_ < n) throw ParseError("file header truncated");
    pos_ += n;
  }
  size_t Position() const { return pos_; }
  size_t Left() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The sections of a file structure, in file order.
enum : uint32_t {
  kSectionHeader,  // not compressed
  kSectionGlobals,
  kSectionTree,
  kSectionTessellation,
  kSectionGeometry,
  kSectionExtraGeometry,
  kSectionCount
};

struct FileStructureLayout {
  uint32_t uuid[4];
  // Absolute offsets from the start of the file. A section ends where the next one begins; the
  // last ends at the next file structure's header or at the model file.
  uint32_t offsets[kSectionCount];
};

void SkipUncompressedFiles(ByteReader& r) {
  const uint32_t files = r.U32();
  // Each length is bounds-checked by Skip, so an oversized length throws instead of reading past
  // the header.
  for (uint32_t i = 0; i < files; ++i) r.Skip(r.U32());
}

class Inflater {
 public:
  Inflater(const uint8_t* file, const ReadLimits& limits) : file_(file), limits_(limits) {}
  std::vector<uint8_t> Section(size_t begin, size_t end) {
    if (end <= begin) throw ParseError("empty compressed section");
    // used_ never exceeds maxTotalBytes, since each inflation is capped at the remainder, so this
    // cannot wrap. Example: 1 GiB total with 900 MiB used gives the next section min(256 MiB, 124
    // MiB) = 124 MiB.
    const size_t allowance = limits_.maxTotalBytes - used_;
    std::vector<uint8_t> out =
        InflateSection(file_ + begin, end - begin, std::min(limits_.maxSectionBytes, allowance));
    used_ += out.size();
    return out;
  }

 private:
  const uint8_t* file_;
  // Held by reference: the ReadLimits must outlive the Inflater, as it does inside ReadModelFile.
  const ReadLimits& limits_;
  size_t used_ = 0;
};

bool SameUuid(const uint32_t a[4], const uint32_t b[4]) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Refuses product structures that contain a cycle through sons, prototypes or external data.
void CheckAcyclic(ModelFile& model) {
  // operator[] on an absent key yields 0, which serves as the unvisited state.
  std::unordered_map<const ProductOccurrence*, int> state;  // 1 on the stack, 2 done
  for (auto& fs : model.fileStructures) {
    for (auto& start : fs->occurrences) {
      // Occurrences finished from an earlier start are not walked again, so each occurrence is
      // expanded once.
      if (state[start.get()] == 2) continue;
      // Iterative depth-first search: deep chains must not exhaust the stack.
      std::vector<std::pair<const ProductOccurrence*, size_t>> stack{{start.get(), 0}};
      state[start.get()] = 1;
      while (!stack.empty()) {
        auto& [po, next] = stack.back();
        // Edges of an occurrence: 0 is the prototype, 1 the external data, and 2 onward are the
        // sons; next is the edge to try.
        const size_t edges = po->sons.size() + 2;
        if (next == edges) {
          state[po] = 2;
          stack.pop_back();
          continue;
        }
        const size_t e = next++;
        const ProductOccurrence* target =
            e == 0 ? po->prototype : e == 1 ? po->externalData : po->sons[e - 2];
        if (target == nullptr) continue;
        int& s = state[target];
        // A target still on the stack lies on the current path, so the edge closes a cycle; an
        // occurrence that is its own prototype is caught here too.
        if (s == 1) throw ParseError("product structure contains a cycle");
        // A finished target (2) is shared rather than cyclic and is not pushed again.
        if (s == 0) {
          s = 1;
          stack.emplace_back(target, 0);
        }
      }
    }
  }
}

void FlattenItems(RepresentationItem* item, std::vector<RepresentationItem*>& out) {
  // Pre-order walk. A Set without its own tessellation is dropped while its members stay: Set{A,
  // Set{B}} gives [A, B].
  if (item->type != kTypeRiSet || item->tess != nullptr) out.push_back(item);
  for (auto& member : item->members) FlattenItems(member.get(), out);
}

void ResolveItems(FileStructure& fs, RepresentationItem& item) {
  // UINT32_MAX means no tessellation; any other index must be in range.
  if (item.tessIndex != UINT32_MAX) {
    if (item.tessIndex >= fs.tessellations.size()) throw ParseError("tessellation index out of range");
    item.tess = fs.tessellations[item.tessIndex].get();
  }
  for (auto& member : item.members) ResolveItems(fs, *member);
}

void Resolve(ModelFile& model, Undecodable undecodable) {
  // A reference that is not sameFile goes to the file structure with a matching uuid; no match
  // fails the read.
  auto findFs = [&](const ProductOccurrence::Ref& ref, FileStructure& own) -> FileStructure& {
    if (ref.sameFile) return own;
    for (auto& fs : model.fileStructures) {
      if (SameUuid(fs->uuid, ref.uuid)) return *fs;
    }
    throw ParseError("reference to an unknown file structure");
  };
  auto occurrenceAt = [](FileStructure& fs, uint32_t index) {
    if (index >= fs.occurrences.size()) throw ParseError("product occurrence index out of range");
    return fs.occurrences[index].get();
  };
  for (auto& fs : model.fileStructures) {
    for (auto& part : fs->parts) {
      for (auto& item : part->items) ResolveItems(*fs, *item);
      // Called once the part's items have their tessellation pointers and before flattening.
      CheckDecodedInPartBox(*part, undecodable);
      for (auto& item : part->items) FlattenItems(item.get(), part->flatItems);
      // The range-for element is a reference into the vector, so its address minus data() is the
      // index.
      part->fileStructure = static_cast<uint32_t>(&fs - model.fileStructures.data());
      part->index = static_cast<uint32_t>(&part - fs->parts.data());
      // Only flattened items get part and indexInPart; Sets dropped by flattening keep part null.
      for (size_t i = 0; i < part->flatItems.size(); ++i) {
        part->flatItems[i]->part = part.get();
        part->flatItems[i]->indexInPart = static_cast<uint32_t>(i);
      }
    }
    for (auto& po : fs->occurrences) {
      if (po->partIndex != UINT32_MAX) {
        if (po->partIndex >= fs->parts.size()) throw ParseError("part definition index out of range");
        po->part = fs->parts[po->partIndex].get();
      }
      if (po->prototypeRef.present) {
        po->prototype = occurrenceAt(findFs(po->prototypeRef, *fs), po->prototypeRef.index);
      }
      if (po->externalRef.present) {
        po->externalData = occurrenceAt(findFs(po->externalRef, *fs), po->externalRef.index);
      }
      // Sons are looked up only within their own file structure, unlike prototypes and external
      // data.
      for (uint32_t son : po->sonIndices) {
        ProductOccurrence* child = occurrenceAt(*fs, son);
        // Marks the occurrence as someone's son; ReadModelFileSection uses this to choose between
        // readings of a root index.
        child->hasParent = true;
        po->sons.push_back(child);
      }
    }
  }
  // Runs after every pointer of every file structure is set, because prototypes and external data
  // can cross file structures.
  CheckAcyclic(model);
}

// The model file section brings its own schemas, read before the entity. Fields up to the root
// list are read and discarded only to stay in step with the stream.
void ReadModelFileSection(BitReader& in, ModelFile& model, size_t fileStructureCount,
                          const ReadLimits& limits) {
  Schemas schemas;  // the model file's own
  size_t valuesUsed = 0;
  SectionReader p(in, model.authoringVersion, limits, schemas, valuesUsed);
  schemas.Read(in);
  p.Expect(kTypeModelFile, "model file");
  p.ReadContentBase();
  in.ReadBoolean();
  in.ReadDouble();
  const uint32_t roots = in.ReadCount(6);
  struct Root {
    uint32_t uuid[4];
    uint32_t stored;
  };
  std::vector<Root> rootRefs(roots);
  for (Root& r : rootRefs) {
    p.ReadUuid(r.uuid);
    r.stored = in.ReadUnsignedInteger();
    in.ReadBoolean();
  }
  // One unsigned integer per file structure, read and dropped so that the user data that follows
  // lines up.
  for (size_t i = 0; i < fileStructureCount; ++i) in.ReadUnsignedInteger();
  p.ReadUserData(kTypeModelFile);

  for (const Root& r : rootRefs) {
    FileStructure* fs = nullptr;
    for (auto& candidate : model.fileStructures) {
      // No break: when uuids repeat, the last matching file structure wins.
      if (SameUuid(candidate->uuid, r.uuid)) fs = candidate.get();
    }
    if (fs == nullptr) throw ParseError("root occurrence in an unknown file structure");
    // The root index is stored biased (+1). A stored value that only makes sense unbiased,
    // or whose biased reading names a child while the unbiased one names a parentless
    // occurrence, is taken unbiased.
    const size_t count = fs->occurrences.size();
    // Example with 3 occurrences: stored 3 gives biased occurrences[2] and plain null, so biased
    // is used; stored 0 gives biased null, so plain occurrences[0] is used; stored 1, with
    // occurrences[0] a son and occurrences[1] parentless, takes occurrences[1].
    ProductOccurrence* biased = r.stored >= 1 && r.stored - 1 < count ? fs->occurrences[r.stored - 1].get() : nullptr;
    ProductOccurrence* plain = r.stored < count ? fs->occurrences[r.stored].get() : nullptr;
    ProductOccurrence* root = biased;
    if (root == nullptr || (root->hasParent && plain != nullptr && !plain->hasParent)) root = plain;
    if (root == nullptr) throw ParseError("root occurrence index out of range");
    model.roots.push_back(root);
  }
}

}  // namespace

std::unique_ptr<ModelFile> ReadModelFile(const uint8_t* data, size_t size, const ReadLimits& limits,
                                         Undecodable undecodable, BodyMeshes bodyMeshes) {
  if (data == nullptr) throw ParseError("no data");
  ByteReader header(data, size);
  header.Magic();
  header.U32();  // minimal version for read
  auto model = std::make_unique<ModelFile>();
  model->authoringVersion = header.U32();
  header.Skip(32);  // file and application UUIDs
  const uint32_t fsCount = header.U32();
  if (fsCount == 0) throw ParseError("no file structures");
  // Each entry takes 16 uuid + 4 reserved + 4 count + 6 * 4 offset bytes = 48. Bounding the count
  // by the bytes left stops a forged count from allocating a large layouts vector.
  if (fsCount > header.Left() / (16 + 8 + 4 * kSectionCount)) throw ParseError("file structure count larger than the header");
  std::vector<FileStructureLayout> layouts(fsCount);
  for (FileStructureLayout& l : layouts) {
    for (uint32_t& u : l.uuid) u = header.U32();
    header.U32();  // reserved
    if (header.U32() != kSectionCount) throw ParseError("file structure without six sections");
    for (uint32_t& o : l.offsets) o = header.U32();
  }
  const uint32_t modelOffset = header.U32();
  const uint32_t fileSize = header.U32();
  SkipUncompressedFiles(header);
  // Bytes past fileSize are ignored.
  if (fileSize > size) throw ParseError("file shorter than its header says");
  if (modelOffset >= fileSize) throw ParseError("model file offset outside the file");

  // Offsets must run in order through the file: every section of every file structure, then
  // the model file.
  size_t previous = header.Position();
  // The first file structure's header section must start right after the main header and its
  // uncompressed files.
  if (layouts[0].offsets[kSectionHeader] != previous) throw ParseError("first file structure does not follow the header");
  for (const FileStructureLayout& l : layouts) {
    for (uint32_t o : l.offsets) {
      // Equal offsets pass here, but an empty compressed section is refused by the Inflater. Since
      // every offset is at most modelOffset, which is below fileSize, which is at most size, every
      // section lies inside data.
      if (o < previous) throw ParseError("section offsets out of order");
      previous = o;
    }
  }
  if (modelOffset < previous) throw ParseError("model file offset before the last section");

  Inflater inflater(data, limits);
  size_t valuesUsed = 0;
  size_t geometryValuesUsed = 0;  // exact geometry has a budget of its own
  for (size_t f = 0; f < layouts.size(); ++f) {
    const FileStructureLayout& l = layouts[f];
    // A file structure's last section ends where the next file structure starts, or at the model
    // file for the last one.
    const size_t fsEnd = f + 1 < layouts.size() ? layouts[f + 1].offsets[kSectionHeader] : modelOffset;
    auto end = [&](size_t section) -> size_t {
      return section + 1 < kSectionCount ? l.offsets[section + 1] : fsEnd;
    };
    auto fs = std::make_unique<FileStructure>();
    std::memcpy(fs->uuid, l.uuid, sizeof fs->uuid);

    // The header section: its own small header, not compressed.
    ByteReader fsHeader(data + l.offsets[kSectionHeader], end(kSectionHeader) - l.offsets[kSectionHeader]);
    fsHeader.Magic();
    fsHeader.Skip(8 + 32);
    SkipUncompressedFiles(fsHeader);

    const std::vector<uint8_t> globals = inflater.Section(l.offsets[kSectionGlobals], end(kSectionGlobals));
    BitReader globalsIn(globals.data(), globals.size());
    // The globals' schemas apply to every section of the file structure.
    Schemas schemas;
    // valuesUsed is one counter across every section of every file structure, so the limit applies
    // to the model as a whole.
    GlobalsReader(globalsIn, model->authoringVersion, limits, schemas, valuesUsed).Read();

    const std::vector<uint8_t> tree = inflater.Section(l.offsets[kSectionTree], end(kSectionTree));
    BitReader treeIn(tree.data(), tree.size());
    TreeReader(treeIn, model->authoringVersion, limits, schemas, valuesUsed).Read(*fs);

    const std::vector<uint8_t> tess =
        inflater.Section(l.offsets[kSectionTessellation], end(kSectionTessellation));
    BitReader tessIn(tess.data(), tess.size());
    TessellationReader(tessIn, model->authoringVersion, limits, schemas, valuesUsed, undecodable)
        .Read(*fs);
    // Geometry: the exact B-rep bodies. Nothing in it fails the load; extra geometry is not
    // read.
    brep::ReadGeometrySection(
        [&] { return inflater.Section(l.offsets[kSectionGeometry], end(kSectionGeometry)); }, schemas,
        limits, geometryValuesUsed, fs->geometry);
    model->fileStructures.push_back(std::move(fs));
  }
  // Resolve waits until every file structure is in the model, because references may name a later
  // file structure by uuid.
  Resolve(*model, undecodable);
  TessellateBrepItems(*model, undecodable, bodyMeshes);

  // Read after Resolve, so the root choice can see hasParent.
  const std::vector<uint8_t> modelFile = inflater.Section(modelOffset, fileSize);
  BitReader modelIn(modelFile.data(), modelFile.size());
  ReadModelFileSection(modelIn, *model, layouts.size(), limits);
  return model;
}

std::unique_ptr<ModelFile> ReadModelFileFromPath(const std::string& path, const ReadLimits& limits,
                                                 Undecodable undecodable, BodyMeshes bodyMeshes) {
#if defined(_WIN32)
  const std::string& native = path;
#else
  // Callers pass Windows paths, where a backslash separates folders.
  std::string native = path;
  // Only on non-Windows hosts, where the slash is the separator.
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
#endif
  std::FILE* f = std::fopen(native.c_str(), "rb");
  if (f == nullptr) throw ParseError("cannot open " + path);
  // The whole file in storage of its size, one byte more to meet the end in the same read: a
  // large file is neither zero-filled nor copied on its way in.
  size_t capacity = size_t{1} << 16;
  // The error_code overload reports a missing size (a pipe, for instance) instead of throwing; the
  // buffer then starts at 64 KiB and doubles.
  std::error_code noSize;  // not a regular file: read as it comes
  const uintmax_t fileSize = std::filesystem::file_size(native, noSize);
  // The cap leaves room for the extra byte and for later doubling. Example: a 100 000-byte file
  // gets a capacity of 100 001, and the first fread returns 100 000 < capacity, so one read
  // suffices.
  if (!noSize && fileSize < SIZE_MAX / 2) capacity = std::max(capacity, static_cast<size_t>(fileSize) + 1);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
  // Pages are made present before fread writes into them.
  PrepareToFill(bytes.get(), capacity);
  size_t size = 0;
  for (;;) {
    // Also reached when the size was unknown: a full buffer means more bytes may follow.
    if (size == capacity) {  // the file grew while read
      std::unique_ptr<uint8_t[]> larger(new uint8_t[2 * capacity]);
      std::memcpy(larger.get(), bytes.get(), size);
      bytes = std::move(larger);
      capacity *= 2;
    }
    size += std::fread(bytes.get() + size, 1, capacity - size, f);
    if (size < capacity) break;  // a short read: the end, or an error
  }
  // A short read is either end of file or an error; ferror tells which.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw ParseError("cannot read " + path);
  return ReadModelFile(bytes.get(), size, limits, undecodable, bodyMeshes);
}

}  // namespace prc
