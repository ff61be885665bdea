// A small PRC writer for tests and benchmarks: builds files with the structures the reader
// must handle (occurrences, parts, items, 3D and wire tessellations in any face layout) and
// lets a test break them in controlled ways.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace prctest {

// MSB-first bit stream with the PRC primitive encodings.
class BitWriter {
 public:
  void Boolean(bool b);
  void Bits(uint32_t value, unsigned count);
  void Character(uint8_t c) { Bits(c, 8); }
  void UnsignedInteger(uint32_t v);
  void Integer(int32_t v);
  void Double(double d);
  void String(const std::string& s);
  void Empty();  // bits of an empty ContentPRCBase: no attributes, name same as current
  std::vector<uint8_t> Bytes() const;  // padded with zero bits, plus one spare byte
  size_t BitCount() const { return bits_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

struct FaceRecipe {
  uint32_t usedEntities = 0x0002;
  uint32_t startTriangulated = 0;
  std::vector<uint32_t> sizes;
  uint32_t textureIndexes = 0;
};

struct TessRecipe {
  uint32_t type = 172;  // 172 3D, 175 wire, or anything else written as a bare type code
  std::vector<double> coords;
  std::vector<double> normals;
  bool recalculateNormals = false;
  std::vector<uint32_t> indices;  // triangulated indices (172) or wire indices (175)
  std::vector<FaceRecipe> faces;
  // Other types: the entity's bits after its type code (most significant first in each byte).
  std::vector<uint8_t> body;
  size_t bodyBits = 0;
};

struct ItemRecipe {
  uint32_t type = 237;  // representation item type code
  int tessellation = -1;
  std::vector<ItemRecipe> members;  // for Sets (239)
  uint32_t localSystem = 0;         // 1 + index of the item's coordinate system, 0: none
  // B-rep model, curve and plane items: 1 + index of the context and of the body; 0: no body.
  uint32_t brepContext = 0, brepBody = 0;
};

struct PartRecipe {
  std::vector<ItemRecipe> items;
  double box[6] = {0, 0, 0, 0, 0, 0};  // stated bounding box: min x, y, z, then max
};

struct OccurrenceRecipe {
  std::string name;
  int part = -1;
  int prototype = -1;
  int externalData = -1;
  std::vector<uint32_t> sons;
};

struct PrcRecipe {
  std::vector<PartRecipe> parts;
  std::vector<OccurrenceRecipe> occurrences;
  std::vector<TessRecipe> tessellations;
  uint32_t rootStored = 0;  // stored root index (index + 1); 0: the last occurrence
  // Inflated bytes of the geometry section; empty: a section without contexts.
  std::vector<uint8_t> geometry;
  // Replace a section's inflated bytes (1 globals, 2 tree, 3 tessellation, 4 geometry,
  // 6 model file).
  std::function<void(int section, std::vector<uint8_t>& inflated)> patchInflated;
};

// The file's bytes. Offsets of the file header for one file structure: section offsets are
// little-endian words at kSectionOffsetsAt + 4*k, then the model file offset and file size.
constexpr size_t kSectionOffsetsAt = 0x47;
constexpr size_t kModelOffsetAt = 0x5F;
std::vector<uint8_t> WritePrc(const PrcRecipe& recipe);

// zlib stream of data.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data);

// A model of `triangles` triangles in a grid, one part, one tessellation, with normals.
PrcRecipe GridRecipe(uint32_t triangles);

// A grid whose part has a second item with a highly compressed tessellation (type 173) that
// holds only its type code, so that it cannot be decoded.
PrcRecipe GridWithUndecodableCompressedRecipe();

// The grid of GridRecipe(2) and, as a second item of its part, a highly compressed tessellation
// that is read whole but cannot be decoded consistently: one triangle announced, with a point
// more than its walk takes.
PrcRecipe GridWithInconsistentCompressedRecipe();

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at);

}  // namespace prctest
