/*
 * Reads a PRC file whole into memory and walks its header to collect the six section offsets of
 * every file structure. It then inflates the chosen section of each structure and tags it with the
 * version read from the header. U32 reads little-endian words and throws on any read past the
 * buffer, so a short or missing file ends as prc::ParseError.
 */
#include "prc_sections.h"

#include <fstream>
#include <iterator>

#include "inflate.h"

namespace prcsections {
namespace {

uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  if (at + 4 > d.size()) throw prc::ParseError("file header truncated");
  return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 |
         uint32_t{d[at + 3]} << 24;
}

}  // namespace

// Header layout: 3-byte magic, two versions, two UUIDs, the structures with their section
// offsets, the model file's offset.
// Section `index` of each file structure, up to the next one.
static std::vector<Section> Sections(const std::string& path, size_t index) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> d((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
  const uint32_t version = U32(d, 7);
  const uint32_t structures = U32(d, 43);
  std::vector<std::vector<uint32_t>> offsets;
  size_t at = 47;
  // At most 1024 structures are walked. Each header entry takes 24 bytes before its count, plus
  // four bytes per offset.
  for (uint32_t i = 0; i < structures && i < 1024; ++i) {
    const uint32_t count = U32(d, at + 20);
    if (count != 6) throw prc::ParseError("file structure without six sections");
    std::vector<uint32_t> o;
    for (uint32_t k = 0; k < count; ++k) o.push_back(U32(d, at + 24 + 4 * k));
    offsets.push_back(o);
    at += 24 + 4 * size_t{count};
  }
  const uint32_t modelFile = U32(d, at);
  std::vector<Section> sections;
  for (const std::vector<uint32_t>& o : offsets) {
    // Offset index+1 ends section index, so index 4 reads offsets 4 and 5. Each section must also
    // end by the model file's offset, and inflation is capped at 2^28 bytes.
    const uint32_t begin = o[index], end = o[index + 1];
    if (begin > end || end > d.size() || end > modelFile) throw prc::ParseError("bad section offsets");
    sections.push_back({prc::InflateSection(d.data() + begin, end - begin, size_t{1} << 28), version});
  }
  return sections;
}

std::vector<Section> TessellationSections(const std::string& path) { return Sections(path, 3); }

std::vector<Section> GeometrySections(const std::string& path) { return Sections(path, 4); }

}  // namespace prcsections
