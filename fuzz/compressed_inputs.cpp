// Makes inputs for compressed_tess_fuzzer from PRC files: one file per highly compressed
// tessellation at the start of their tessellation sections, in the target's form (a first byte
// whose lowest bit picks the grammar, then the entity's bits from right after its type code).
// The inputs come from the real-world samples at fuzzing time and are never kept. At most
// PER-FILE inputs are taken from each file, and none longer than MAX-BYTES, so that a short run
// does not spend its time on reading its inputs.
//   compressed_inputs PER-FILE MAX-BYTES OUTPUT-FOLDER FILE.prc ...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "prc_sections.h"

namespace {

// The bits [begin, end) of an MSB-first stream, packed MSB-first from the first byte on.
std::vector<uint8_t> Bits(const std::vector<uint8_t>& stream, size_t begin, size_t end) {
  std::vector<uint8_t> out((end - begin + 7) / 8, 0);
  for (size_t bit = begin; bit < end; ++bit) {
    if ((stream[bit / 8] >> (7 - bit % 8)) & 1u) {
      const size_t at = bit - begin;
      out[at / 8] = static_cast<uint8_t>(out[at / 8] | (0x80u >> (at % 8)));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: compressed_inputs PER-FILE MAX-BYTES OUTPUT-FOLDER FILE.prc ...\n");
    return 2;
  }
  const size_t perFile = std::strtoul(argv[1], nullptr, 10);
  const size_t maxBytes = std::strtoul(argv[2], nullptr, 10);
  const std::string folder = argv[3];
  size_t written = 0;
  for (int i = 4; i < argc; ++i) {
    size_t fromFile = 0;
    std::vector<prcsections::Section> sections;
    try {
      sections = prcsections::TessellationSections(argv[i]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: passed over: %s\n", argv[i], e.what());
      continue;
    }
    for (size_t s = 0; s < sections.size(); ++s) {
      const prcsections::Section& section = sections[s];
      // The target reads the grammar of authoring version 7031 and later for an odd first byte.
      const uint8_t grammar = section.version >= 7031 ? 1 : 0;
      size_t entity = 0;
      prcsections::ForEachCompressedEntity(section, [&](prc::BitReader& in) {
        const size_t begin = in.BitPosition();
        auto keep = [&] {
          const size_t end = in.BitPosition();
          if (fromFile >= perFile || (end - begin) / 8 + 1 > maxBytes) return;
          ++fromFile;
          std::vector<uint8_t> input = Bits(section.bits, begin, end);
          input.insert(input.begin(), grammar);
          const std::string name = folder + "/" + std::to_string(i - 3) + "-" + std::to_string(s) +
                                   "-" + std::to_string(entity++) + ".bin";
          std::ofstream(name, std::ios::binary)
              .write(reinterpret_cast<const char*>(input.data()),
                     static_cast<std::streamsize>(input.size()));
          ++written;
        };
        try {
          prc::ReadCompressedTess(in, section.version);
        } catch (const prc::CompressedTessInconsistent&) {
          keep();  // read whole, though not decodable: a good input all the same
          throw;
        }
        keep();
      });
    }
  }
  std::printf("%zu inputs written\n", written);
  return 0;
}
