// libFuzzer target for the type-173 decoder alone: the first byte picks the authoring version
// (with or without the origin field), the rest is the bit stream right after the type code.
// Any outcome but a decoded mesh or ParseError is a fault.
#include <cstddef>
#include <cstdint>

#include "bit_reader.h"
#include "compressed_tess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t version = (data[0] & 1) != 0 ? 8137 : 7030;
  prc::BitReader in(data + 1, size - 1);
  try {
    const prc::CompressedTessMesh mesh = prc::ReadCompressedTess(in, version);
    const size_t points = mesh.coords.size() / 3;
    for (uint32_t p : mesh.triangles) {
      if (p >= points) __builtin_trap();  // a corner outside the points must never come out
    }
  } catch (const prc::ParseError&) {
  }
  return 0;
}
