// libFuzzer target: loads the input as a PRC file through A3DAsmModelFileLoadFromFile, then
// walks and fills everything the callers can reach through the operations, reading every
// value handed out and checking the index entries against the coordinates. Inputs of odd
// length are loaded strictly; a refused load must come with the library's reason, and every
// warning must say something. Built without libFuzzer, it runs the inputs it is given once
// (replay_main.cpp).
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "a3d_api.h"
#include "a3d_standin.h"
#include "mesh_check.h"

namespace {

const std::string& TempPath() {
  static const std::string path = [] {
    char name[] = "/tmp/prc-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

template <class Record>
void Prepare(Record& r) {
  std::memset(&r, 0, sizeof r);
  r.m_usStructSize = static_cast<A3DUns16>(sizeof r);
}

volatile double gSink;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

void CheckWarning(const char* text, void*) { Check(text != nullptr && *text != '\0', "empty warning"); }

void VisitTessellation(const A3DTessBase* tess) {
  A3DEEntityType type = 0;
  Check(A3DEntityGetType(tess, &type) == A3D_SUCCESS, "tessellation without type");
  A3DTessBaseData base;
  Prepare(base);
  if (A3DTessBaseGet(tess, &base) != A3D_SUCCESS) return;
  double sum = 0;
  for (A3DUns32 i = 0; i < base.m_uiCoordSize; ++i) sum += base.m_pdCoords[i];
  gSink = sum;
  A3DTess3DData t3;
  Prepare(t3);
  if (A3DTess3DGet(tess, &t3) == A3D_SUCCESS) {
    Check(type == 172, "triangles from a tessellation not reported as 172");
    const meshcheck::Mesh mesh{base.m_pdCoords, base.m_uiCoordSize, t3.m_puiTriangulatedIndexes,
                               t3.m_uiTriangulatedIndexSize, true, meshcheck::kNormalsUnknown};
    const std::string fault = meshcheck::Fault(mesh, meshcheck::Check::Layout);
    Check(fault.empty(), fault.c_str());
    Check(A3DTess3DGet(nullptr, &t3) == A3D_SUCCESS, "release of a filled 3D record");
  }
  Check(A3DTessBaseGet(nullptr, &base) == A3D_SUCCESS, "release of a filled base record");
}

void VisitPart(const A3DAsmPartDefinition* part) {
  A3DAsmPartDefinitionData data;
  Prepare(data);
  Check(A3DAsmPartDefinitionGet(part, &data) == A3D_SUCCESS, "part definition not filled");
  for (A3DUns32 i = 0; i < data.m_uiRepItemsSize; ++i) {
    A3DRiRepresentationItemData item;
    Prepare(item);
    Check(A3DRiRepresentationItemGet(data.m_ppRepItems[i], &item) == A3D_SUCCESS, "item not filled");
    if (item.m_pTessBase != nullptr) VisitTessellation(item.m_pTessBase);
    A3DRiRepresentationItemGet(nullptr, &item);
  }
  A3DAsmPartDefinitionGet(nullptr, &data);
}

void Walk(A3DAsmModelFile* model) {
  A3DAsmModelFileData file;
  Prepare(file);
  Check(A3DAsmModelFileGet(model, &file) == A3D_SUCCESS, "model file not filled");
  // Every occurrence once, without recursion.
  std::vector<const void*> todo(file.m_ppPOccurrences, file.m_ppPOccurrences + file.m_uiPOccurrencesSize);
  std::set<const void*> seen;
  while (!todo.empty()) {
    const void* po = todo.back();
    todo.pop_back();
    if (po == nullptr || !seen.insert(po).second) continue;
    A3DAsmProductOccurrenceData data;
    Prepare(data);
    Check(A3DAsmProductOccurrenceGet(po, &data) == A3D_SUCCESS, "occurrence not filled");
    todo.push_back(data.m_pPrototype);
    todo.push_back(data.m_pExternalData);
    for (A3DUns32 i = 0; i < data.m_uiPOccurrencesSize; ++i) todo.push_back(data.m_ppPOccurrences[i]);
    if (data.m_pPart != nullptr) VisitPart(data.m_pPart);
    A3DAsmProductOccurrenceGet(nullptr, &data);
  }
  A3DAsmModelFileGet(nullptr, &file);
}

}  // namespace

#if defined(TESSIVA_LIBFUZZER)
// Sections are zlib streams, so byte mutations of a file mostly end in inflate errors. This
// mutator inflates one section of a one-structure file, mutates the inflated bits and
// deflates them again, fixing the header offsets; otherwise it mutates the bytes as they are.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr size_t kHeader = 107;  // one file structure, six sections, no uncompressed files

size_t MutateSection(uint8_t* data, size_t size, size_t maxSize, unsigned choice) {
  if (size < kHeader || std::memcmp(data, "PRC", 3) != 0 || U32(data + 43) != 1 ||
      U32(data + 67) != 6 || U32(data + 103) != 0 || U32(data + 71) != kHeader) {
    return 0;
  }
  // Piece boundaries: six sections, then the model file up to the file size.
  size_t bounds[8];
  for (int i = 0; i < 6; ++i) bounds[i] = U32(data + 71 + 4 * i);
  bounds[6] = U32(data + 95);
  bounds[7] = U32(data + 99);
  for (int i = 0; i < 7; ++i) {
    if (bounds[i] > bounds[i + 1]) return 0;
  }
  if (bounds[7] > size) return 0;

  static const int kCompressed[] = {1, 2, 3, 6};
  const int piece = kCompressed[choice % 4];
  std::vector<uint8_t> inflated(1 << 16);
  uLongf inflatedSize = static_cast<uLongf>(inflated.size());
  if (uncompress(inflated.data(), &inflatedSize, data + bounds[piece],
                 static_cast<uLong>(bounds[piece + 1] - bounds[piece])) != Z_OK) {
    return 0;
  }
  inflated.resize(inflatedSize + 256);
  inflated.resize(LLVMFuzzerMutate(inflated.data(), inflatedSize, inflated.size()));
  uLongf packedSize = compressBound(static_cast<uLong>(inflated.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress(packed.data(), &packedSize, inflated.data(), static_cast<uLong>(inflated.size())) != Z_OK) return 0;
  packed.resize(packedSize);

  std::vector<uint8_t> out(data, data + bounds[piece]);
  out.insert(out.end(), packed.begin(), packed.end());
  out.insert(out.end(), data + bounds[piece + 1], data + bounds[7]);
  if (out.size() > maxSize) return 0;
  const long delta = static_cast<long>(packed.size()) - static_cast<long>(bounds[piece + 1] - bounds[piece]);
  for (int i = piece + 1; i < 8; ++i) {
    PutU32(out.data() + 71 + 4 * i, static_cast<uint32_t>(static_cast<long>(bounds[i]) + delta));
  }
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

}  // namespace

// `choice` is libFuzzer's random number for this mutation.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned choice) {
  if (choice % 8 != 0) {
    const size_t mutated = MutateSection(data, size, maxSize, choice / 8);
    if (mutated != 0) return mutated;
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialized = [] {
    A3DInt32 major = 0, minor = 0;
    A3DDllGetVersion(&major, &minor);
    return A3DDllInitialize(major, minor) == A3D_SUCCESS;
  }();
  if (!initialized) std::abort();

  std::FILE* f = std::fopen(TempPath().c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  A3DStandInConfigure(static_cast<int32_t>(size % 2), &CheckWarning, nullptr);
  A3DAsmModelFile* model = nullptr;
  char reason[256];
  if (A3DAsmModelFileLoadFromFile(TempPath().c_str(), nullptr, &model) != A3D_SUCCESS) {
    Check(model == nullptr, "failed load left a model");
    Check(A3DStandInTakeReason(reason, sizeof reason) > 0, "a refused load without a reason");
    return 0;
  }
  Walk(model);
  A3DStandInTakeReason(reason, sizeof reason);
  Check(A3DAsmModelFileDelete(model) == A3D_SUCCESS, "delete failed");
  return 0;
}
