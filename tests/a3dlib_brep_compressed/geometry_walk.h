// Test-side walk of a PRC file's geometry sections up to their compressed bodies: the file
// header, each file structure's geometry section (inflated with the reader's own inflation),
// the section's contexts and their bodies. Null and compressed bodies are read; the walk of a
// section stops at the first exact body (the exact-body reader reads those).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brep_compressed.h"
#include "brep_model.h"

namespace brepwalk {

struct WalkedBody {
  uint32_t type = 0;
  prc::brep::CompressedBodyReport report;
};

struct WalkedContext {
  std::unique_ptr<prc::brep::Context> context = std::make_unique<prc::brep::Context>();
  std::vector<WalkedBody> bodies;  // as many as were read, in the context's order
};

struct WalkedSection {
  uint32_t fileStructure = 0;
  std::vector<WalkedContext> contexts;
  // Empty when the section was read to its end; else why and where the walk stopped.
  std::string stopped;
  size_t bitsLeft = 0;  // after the section's user data
};

// Throws prc::ParseError when the file's frame cannot be read.
std::vector<WalkedSection> WalkGeometry(const std::vector<uint8_t>& file);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace brepwalk
