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
#include "prc_model.h"
#include "prc_reader.h"
#include "prc_sections.h"

namespace fs = std::filesystem;

namespace {

using prcsections::Section;

// Decodes the type-173 entities of one tessellation section, passing over those that cannot be
// decoded consistently; stops at the first entity of another type or a malformed one. Returns
// the triangles decoded.
size_t DecodeSection(const Section& s, size_t* entities) {
  size_t triangles = 0;
  prcsections::ForEachCompressedEntity(s, [&](prc::BitReader& in) {
    triangles += prc::ReadCompressedTess(in, s.version).triangles.size() / 3;
    ++*entities;
  });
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
    sections = prcsections::TessellationSections(path.string());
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
