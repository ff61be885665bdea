// The highly compressed tessellations of a PRC file as the decoder meets them: each file
// structure's tessellation section inflated, and the type-173 entities at its start. For the
// decode benchmark and for the fuzz inputs made from real files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bit_reader.h"
#include "compressed_tess.h"

namespace prcsections {

struct Section {
  std::vector<uint8_t> bits;  // the inflated section
  uint32_t version;           // the file's authoring version
};

// The inflated tessellation section of every file structure of the PRC file at `path`. Throws
// prc::ParseError when the file's header or a section cannot be read.
std::vector<Section> TessellationSections(const std::string& path);

// The inflated geometry section of every file structure of the PRC file at `path`.
std::vector<Section> GeometrySections(const std::string& path);

// Calls decode(in) for each type-173 entity at the start of the section, with `in` right after
// the entity's type code; decode reads the entity (prc::ReadCompressedTess) and leaves `in` at
// the next one, or throws. Stops at the first entity of another type or a malformed one (a
// ParseError other than CompressedTessInconsistent, after which the position is lost). Returns
// how many entities decode read.
template <class Decode>
size_t ForEachCompressedEntity(const Section& section, Decode decode) {
  prc::BitReader in(section.bits.data(), section.bits.size());
  size_t entities = 0;
  try {
    if (in.ReadUnsignedInteger() != 305 || in.ReadUnsignedInteger() != 0) return 0;
    if (!in.ReadBoolean()) in.ReadString();
    const uint32_t count = in.ReadUnsignedInteger();
    for (uint32_t i = 0; i < count; ++i) {
      if (in.ReadUnsignedInteger() != 173) break;
      ++entities;
      try {
        decode(in);
      } catch (const prc::CompressedTessInconsistent&) {
        // Read completely: the stream stands at the next entity.
      }
    }
  } catch (const prc::ParseError&) {
  }
  return entities;
}

}  // namespace prcsections
