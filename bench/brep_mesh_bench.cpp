// Tessellating an exact B-rep body of many faces with Open CASCADE: a shell of 200 boxes and
// 200 closed cylinders (1,800 faces, planes and cylinders, line and circle edges), built by
// hand as the writers lay such bodies out. Reports faces and triangles per second. Then the
// load of the real-world samples with exact bodies (../shared/fixtures/brep, read in place;
// skipped when absent), whose bodies are meshed on load: faces and triangles per second of the
// whole load, and the share of it spent tessellating (brep::TessellateBody: building the Open
// CASCADE faces, healing, meshing, collecting the triangles), timed by meshing the same bodies
// again outside the load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "brep_builder.h"
#include "prc_reader.h"

namespace {

using namespace brep_test;

constexpr int kSide = 20;  // a 20 × 20 grid of cells, a box or a cylinder in each

const BrepBuilder& Model() {
  static const BrepBuilder* model = [] {
    auto* b = new BrepBuilder;
    std::vector<std::pair<const Face*, uint8_t>> faces;
    for (int i = 0; i < kSide; ++i) {
      for (int j = 0; j < kSide; ++j) {
        const double x = 3.0 * i, y = 3.0 * j;
        const auto more = (i + j) % 2 == 0 ? BoxFaces(*b, {x, y, 0}, {x + 2, y + 1.5, 1 + 0.1 * j})
                                           : CylinderFaces(*b, {x + 1, y + 1, 0}, 0.9, 1 + 0.1 * i);
        faces.insert(faces.end(), more.begin(), more.end());
      }
    }
    b->AddBody(faces);
    return b;
  }();
  return *model;
}

void BM_TessellateBodyOfManyFaces(benchmark::State& state) {
  const BrepBuilder& model = Model();
  size_t faces = 0, triangles = 0;
  for (auto _ : state) {
    const BodyMesh mesh = TessellateBody(model.context, model.context.bodies.front());
    if (!mesh.failures.empty()) {
      state.SkipWithError(("face left out: " + mesh.failures.front().reason).c_str());
      break;
    }
    faces += mesh.facesMeshed;
    triangles += mesh.triangles.size() / 3;
    benchmark::DoNotOptimize(mesh.points.data());
  }
  state.counters["faces"] = benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kIsRate);
  state.counters["triangles"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TessellateBodyOfManyFaces)->Unit(benchmark::kMillisecond);

const char* const kSamples[] = {"real-b1.prc", "real-b2.prc", "real-b3.prc", "real-b4.prc", "real-b5.prc"};

void BM_LoadSampleWithBodies(benchmark::State& state) {
  const std::string path = std::string(TESSIVA_BREP_SAMPLES) + "/" + kSamples[state.range(0)];
  if (!std::filesystem::exists(path)) {
    state.SkipWithError(("no " + path).c_str());
    return;
  }
  state.SetLabel(kSamples[state.range(0)]);
  size_t faces = 0, triangles = 0;
  double load = 0, tessellate = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto model = prc::ReadModelFileFromPath(path);
    load += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The same bodies meshed again, outside the load: the items' bodies, each once.
    state.PauseTiming();
    for (const auto& fs : model->fileStructures) {
      std::set<std::pair<uint32_t, uint32_t>> bodies;
      for (const auto& part : fs->parts) {
        for (const prc::RepresentationItem* item : part->flatItems) {
          if (item->brepBody != 0 && item->tess != nullptr && item->tess->bodyDeflection > 0) {
            bodies.insert({item->brepContext - 1, item->brepBody - 1});
          }
        }
      }
      for (const auto& [c, b] : bodies) {
        const Context& context = *fs->geometry.contexts[c];
        const auto t0 = std::chrono::steady_clock::now();
        const BodyMesh mesh = TessellateBody(context, context.bodies[b]);
        tessellate += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        faces += mesh.faces;
        triangles += mesh.triangles.size() / 3;
      }
    }
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["faces/s"] = benchmark::Counter(static_cast<double>(faces) / load);
  state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(triangles) / load);
  state.counters["faces"] = benchmark::Counter(static_cast<double>(faces) / runs);
  state.counters["triangles"] = benchmark::Counter(static_cast<double>(triangles) / runs);
  state.counters["tessellating %"] = benchmark::Counter(100 * tessellate / load);
}
BENCHMARK(BM_LoadSampleWithBodies)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
