// libFuzzer target for the type-173 decoder alone: the first byte picks the authoring version
// (with or without the origin field), the rest is the bit stream right after the type code.
// Any outcome but a well-laid-out mesh or ParseError is a fault. Built without libFuzzer, it runs
// the inputs it is given once (replay_main.cpp).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bit_reader.h"
#include "compressed_tess.h"
#include "mesh_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t version = (data[0] & 1) != 0 ? 8137 : 7030;
  prc::BitReader in(data + 1, size - 1);
  try {
    const prc::CompressedTessMesh mesh = prc::ReadCompressedTess(in, version);
    // Whole triangles whose corners name decoded points.
    const std::string fault = meshcheck::Fault(
        meshcheck::Mesh{mesh.coords.data(), mesh.coords.size(), mesh.triangles.data(),
                        mesh.triangles.size(), false, meshcheck::kNormalsUnknown},
        meshcheck::Check::Layout);
    if (!fault.empty()) {
      std::fprintf(stderr, "fuzz check failed: %s\n", fault.c_str());
      std::abort();
    }
  } catch (const prc::ParseError&) {
  }
  return 0;
}
