// Decode throughput of highly compressed tessellations (type 173), in triangles per second,
// on the real-world sample files (not part of the project; skipped when their folder is
// absent). BM_DecodeCompressedTessellations inflates the tessellation sections before timing
// and decodes every type-173 entity of sections that hold only those; real-c3.prc holds the
// largest single entity that decodes. BM_LoadSample times the reader's load of a whole file
// (inflating, every section, undecodable entities with their retries): real-c22.prc is the
// largest sample.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bit_reader.h"
#include "compressed_tess.h"
#include "inflate.h"
#include "prc_model.h"
#include "prc_reader.h"

namespace fs = std::filesystem;

namespace {

struct Section {
  std::vector<uint8_t> bits;
  uint32_t version;
};

uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  if (at + 4 > d.size()) throw prc::ParseError("file header truncated");
  return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 | uint32_t{d[at + 3]} << 24;
}

// The inflated tessellation section of every file structure (header layout: 3-byte magic,
// two versions, two UUIDs, the structures with their section offsets, the model file offset).
std::vector<Section> TessellationSections(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> d((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const uint32_t version = U32(d, 7);
  const uint32_t structures = U32(d, 43);
  std::vector<std::vector<uint32_t>> offsets;
  size_t at = 47;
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
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint32_t begin = offsets[i][3], end = offsets[i][4];
    if (begin > end || end > d.size() || end > modelFile) throw prc::ParseError("bad section offsets");
    sections.push_back({prc::InflateSection(d.data() + begin, end - begin, size_t{1} << 28), version});
  }
  return sections;
}

// Decodes the type-173 entities of one tessellation section, passing over those that cannot be
// decoded consistently; stops at the first entity of another type or a malformed one. Returns
// the triangles decoded.
size_t DecodeSection(const Section& s, size_t* entities) {
  prc::BitReader in(s.bits.data(), s.bits.size());
  if (in.ReadUnsignedInteger() != 305 || in.ReadUnsignedInteger() != 0) return 0;
  if (!in.ReadBoolean()) in.ReadString();
  const uint32_t count = in.ReadUnsignedInteger();
  size_t triangles = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (in.ReadUnsignedInteger() != 173) break;
    try {
      triangles += prc::ReadCompressedTess(in, s.version).triangles.size() / 3;
      ++*entities;
    } catch (const prc::CompressedTessInconsistent&) {
      continue;  // the stream stands at the next entity
    } catch (const prc::ParseError&) {
      break;
    }
  }
  return triangles;
}

fs::path SamplesDir() {
  const char* env = std::getenv("TESSIVA_COMPRESSED_SAMPLES");
  return env != nullptr ? fs::path(env) : fs::path(TESSIVA_COMPRESSED_SAMPLES);
}

void BM_DecodeCompressedTessellations(benchmark::State& state, const char* name) {
  const fs::path path = SamplesDir() / name;
  if (!fs::exists(path)) {
    state.SkipWithError("sample absent");
    return;
  }
  std::vector<Section> sections;
  try {
    sections = TessellationSections(path);
  } catch (const prc::ParseError& e) {
    state.SkipWithError(e.what());
    return;
  }
  size_t triangles = 0, entities = 0;
  for (auto _ : state) {
    entities = 0;
    size_t n = 0;
    for (const Section& s : sections) n += DecodeSection(s, &entities);
    benchmark::DoNotOptimize(n);
    triangles = n;
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["entities"] = static_cast<double>(entities);
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoadSample(benchmark::State& state, const char* name) {
  const fs::path path = SamplesDir() / name;
  if (!fs::exists(path)) {
    state.SkipWithError("sample absent");
    return;
  }
  size_t triangles = 0, decoded = 0, left = 0;
  for (auto _ : state) {
    const std::unique_ptr<prc::ModelFile> model = prc::ReadModelFileFromPath(path.string());
    triangles = decoded = left = 0;
    for (const auto& structure : model->fileStructures) {
      for (const auto& tess : structure->tessellations) {
        if (!tess->undecodedReason.empty()) {
          ++left;
        } else if (tess->decodedTolerance > 0) {
          ++decoded;
          triangles += tess->triangulated.size() / 6;
        }
      }
    }
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["decoded"] = static_cast<double>(decoded);
  state.counters["left_out"] = static_cast<double>(left);
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_LoadSample, largest_c22, "real-c22.prc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadSample, c21, "real-c21.prc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadSample, c6, "real-c6.prc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeCompressedTessellations, c6, "real-c6.prc");
BENCHMARK_CAPTURE(BM_DecodeCompressedTessellations, c5, "real-c5.prc");
BENCHMARK_CAPTURE(BM_DecodeCompressedTessellations, c3, "real-c3.prc");
BENCHMARK_CAPTURE(BM_DecodeCompressedTessellations, c1, "real-c1.prc");

}  // namespace

BENCHMARK_MAIN();
