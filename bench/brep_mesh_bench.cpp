// Tessellating an exact B-rep body of many faces with Open CASCADE: a shell of 200 boxes and
// 200 closed cylinders (1,800 faces, planes and cylinders, line and circle edges), built by
// hand as the writers lay such bodies out. Reports faces and triangles per second.
#include <benchmark/benchmark.h>

#include "brep_builder.h"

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

}  // namespace

BENCHMARK_MAIN();
