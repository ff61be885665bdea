// zlib streams of a PRC file: each section is one complete stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace prc {

// Inflates one complete zlib stream. Throws ParseError when the stream is corrupt, does not
// end within the input, or would inflate to more than maxOutput bytes.
std::vector<uint8_t> InflateSection(const uint8_t* data, size_t size, size_t maxOutput);

}  // namespace prc
