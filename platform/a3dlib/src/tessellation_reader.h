// Reading the tessellation section of a file structure (section 3): 3D, wire and markup
// tessellations, and highly compressed ones decoded into 3D tessellations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "prc_model.h"
#include "section_reader.h"

namespace prc {

class TessellationReader : public SectionReader {
 public:
  TessellationReader(BitReader& in, uint32_t version, const ReadLimits& limits, Schemas& schemas,
                     size_t& valuesUsed, Undecodable undecodable)
      : SectionReader(in, version, limits, schemas, valuesUsed), undecodable_(undecodable) {}
  explicit TessellationReader(const SectionReader& sameSection,
                              Undecodable undecodable = Undecodable::kFailRead)
      : SectionReader(sameSection), undecodable_(undecodable) {}

  // Appends the section's tessellations to fs.tessellations, in file order.
  void Read(FileStructure& fs);

  // A markup tessellation after its type code. The globals hold them too (picture patterns).
  void ReadMarkupTessBody(Tessellation& tess);

 private:
  std::unique_ptr<Tessellation> Read3DTess();
  std::unique_ptr<Tessellation> ReadWireTess();
  bool ReadCompressed(FileStructure& fs);

  void ReadCoordinates(Tessellation& tess, bool multipleOfThree);
  void ReadDoublesInto(std::vector<double>& out, uint32_t n);
  void SkipColors(uint64_t colors, bool rgba);
  void ReadVertexColors(uint64_t colors);

  const Undecodable undecodable_;
};

}  // namespace prc
