// Compressed B-rep bodies (types 155, 156) on the largest real-world sample that holds them
// (not part of the project; skipped when the samples' folder is absent), in faces per second:
// BM_DecodeCompressedBodies reads the inflated geometry sections into exact-body records,
// BM_MeshCompressedBodies tessellates every decoded compressed body with the default deflections.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bit_reader.h"
#include "brep_model.h"
#include "brep_reader.h"
#include "prc_model.h"
#include "prc_reader.h"
#include "prc_sections.h"
#include "schema.h"

namespace fs = std::filesystem;

namespace {

// Measures how fast the compressed B-rep bodies of one sample file are decoded and tessellated,
// and skips when the file is absent. The decode benchmark extracts the geometry sections once,
// then reads each section afresh on every iteration and counts the faces of the compressed bodies.
// The mesh benchmark loads the whole model once, before timing, and tessellates every compressed
// body that has connexes. Both reset their tallies on each iteration, so the counters hold a
// single pass, and faces per second is a rate of that one-pass count.
fs::path SamplePath(const char* name) {
  // The environment variable overrides the folder built in, so the samples can be moved without
  // rebuilding.
  const char* env = std::getenv("TESSIVA_COMPRESSED_SAMPLES");
  return (env != nullptr ? fs::path(env) : fs::path(TESSIVA_COMPRESSED_SAMPLES)) / name;
}

bool Compressed(const prc::brep::Body& body) {
  return body.type == prc::brep::kTopoBrepDataCompressed || body.type == prc::brep::kTopoSingleWireBodyCompressed;
}

size_t CompressedFaces(const prc::brep::GeometrySection& g) {
  size_t faces = 0;
  for (const auto& context : g.contexts) {
    for (const prc::brep::Body& body : context->bodies) {
      // Bodies of other types are still read, so they cost time, but their faces are left out of
      // the count.
      if (!Compressed(body)) continue;
      for (const prc::brep::Connex* c : body.connexes) {
        for (const prc::brep::Shell* s : c->shells) faces += s->faces.size();
      }
    }
  }
  return faces;
}

void BM_DecodeCompressedBodies(benchmark::State& state, const char* name) {
  const fs::path path = SamplePath(name);
  if (!fs::exists(path)) {
    state.SkipWithError("sample absent");
    return;
  }
  // Extracted before the timed loop, so only reading the geometry is measured.
  const std::vector<prcsections::Section> sections = prcsections::GeometrySections(path.string());
  size_t faces = 0;
  for (auto _ : state) {
    faces = 0;
    for (const prcsections::Section& s : sections) {
      prc::BitReader in(s.bits.data(), s.bits.size());
      // Schemas start empty for each section, so no read reuses what an earlier one left.
      prc::Schemas schemas;
      size_t valuesUsed = 0;
      prc::brep::GeometrySection g;
      prc::brep::ReadGeometrySection(in, schemas, prc::ReadLimits{}, valuesUsed, g);
      faces += CompressedFaces(g);
    }
    benchmark::DoNotOptimize(faces);
  }
  state.counters["faces"] = static_cast<double>(faces);
  // kIsIterationInvariantRate multiplies the one-pass count by the iterations and divides by the
  // total time, giving faces per second.
  state.counters["faces/s"] = benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MeshCompressedBodies(benchmark::State& state, const char* name) {
  const fs::path path = SamplePath(name);
  if (!fs::exists(path)) {
    state.SkipWithError("sample absent");
    return;
  }
  // A build without the tessellator has nothing to measure here.
  if (!prc::brep::CanTessellate()) {
    state.SkipWithError("built without the tessellator");
    return;
  }
  const std::unique_ptr<prc::ModelFile> model = prc::ReadModelFileFromPath(path.string());
  size_t faces = 0, meshed = 0, triangles = 0;
  for (auto _ : state) {
    faces = meshed = triangles = 0;
    for (const auto& structure : model->fileStructures) {
      for (const auto& context : structure->geometry.contexts) {
        for (const prc::brep::Body& body : context->bodies) {
          // A body with no connexes holds no shells, so it is not passed to the tessellator.
          if (!Compressed(body) || body.connexes.empty()) continue;
          const prc::brep::BodyMesh mesh = prc::brep::TessellateBody(*context, body);
          faces += mesh.faces;
          meshed += mesh.facesMeshed;
          // Three entries per triangle, so 300 entries count as 100 triangles.
          triangles += mesh.triangles.size() / 3;
        }
      }
    }
    // Keeps the tessellation results from being optimised away.
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["faces"] = static_cast<double>(faces);
  state.counters["faces meshed"] = static_cast<double>(meshed);
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["faces/s"] = benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kIsIterationInvariantRate);
}

// real-c22.prc holds the most compressed faces of the samples (2,154 in 102 bodies).
BENCHMARK_CAPTURE(BM_DecodeCompressedBodies, real_c22, "real-c22.prc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshCompressedBodies, real_c22, "real-c22.prc")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
