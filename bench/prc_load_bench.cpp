// Loads a generated PRC of about 200,000 triangles through A3DLIB.dll and fills every record
// the reading pass fills; reports triangles per second and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/error_text.h"
#include "model/a3d_binding.h"
#include "model/a3d_record.h"
#include "model/model_walk.h"
#include "support/prc_writer.h"

namespace {

// The triangle count the generated grid is built with. The fill benchmark checks each iteration
// against it, so the two must agree.
constexpr uint32_t kTriangles = 200000;

const std::string& BenchFile() {
  // The lambda runs once per process, on the first call. It writes the file into the temp folder,
  // and both benchmarks then share that path.
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "prc_load_bench_200k.prc").string();
    const auto bytes = prctest::WritePrc(prctest::GridRecipe(kTriangles));
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }();
  return path;
}

bool Library() {
  // Loading and initialization run once and the result is cached. A failure therefore skips every
  // benchmark instead of being retried, and the module's error text is printed once.
  static const bool ready = [] {
    // Only a return of 1 from InitializeA3DLibrary counts as ready.
    if (LoadA3DLibrary() == nullptr || InitializeA3DLibrary() != 1) {
      std::fprintf(stderr, "A3DLIB.dll: %s\n", GetErrorText().GetString());
      return false;
    }
    return true;
  }();
  return ready;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is the peak of the whole process so far, so the second benchmark's figure can
  // include the first one's peak. For example, 512000 KB / 1024 gives 500 MB.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Load, then fill the tessellation records of every item of the root's part.
A3DUns32 LoadAndFill(const std::string& path) {
  A3DAsmModelFile* model = nullptr;
  // A nonzero status returns 0 triangles, which the caller reports as a wrong count.
  if (A3DCall<PFA3DAsmModelFileLoadFromFile>(kA3DAsmModelFileLoadFromFile)(path.c_str(), nullptr, &model) != 0) {
    return 0;
  }
  const auto fileGet = A3DCall<PFA3DAsmModelFileGet>(kA3DAsmModelFileGet);
  const auto occGet = A3DCall<PFA3DAsmProductOccurrenceGet>(kA3DAsmProductOccurrenceGet);
  const auto partGet = A3DCall<PFA3DAsmPartDefinitionGet>(kA3DAsmPartDefinitionGet);
  const auto itemGet = A3DCall<PFA3DRiRepresentationItemGet>(kA3DRiRepresentationItemGet);
  const auto baseGet = A3DCall<PFA3DTessBaseGet>(kA3DTessBaseGet);
  const auto tessGet = A3DCall<PFA3DTess3DGet>(kA3DTess3DGet);
  A3DUns32 triangles = 0;
  A3DAsmModelFileData file;
  PrepareA3DRecord(file);
  fileGet(model, &file);
  A3DAsmProductOccurrenceData occ;
  PrepareA3DRecord(occ);
  // Only the first root product occurrence, and only its part, are read.
  occGet(file.m_ppPOccurrences[0], &occ);
  A3DAsmPartDefinitionData part;
  PrepareA3DRecord(part);
  partGet(occ.m_pPart, &part);
  for (A3DUns32 i = 0; i < part.m_uiRepItemsSize; ++i) {
    A3DRiRepresentationItemData item;
    PrepareA3DRecord(item);
    itemGet(part.m_ppRepItems[i], &item);
    A3DTessBaseData base;
    PrepareA3DRecord(base);
    baseGet(item.m_pTessBase, &base);
    A3DTess3DData tess;
    PrepareA3DRecord(tess);
    tessGet(item.m_pTessBase, &tess);
    // Worked example: 1,200,000 triangulated indices / 6 gives the expected 200,000 triangles.
    triangles += tess.m_uiTriangulatedIndexSize / 6;
    // Passing nullptr gives back what each Get filled. The records are released in the reverse
    // order of filling, before the next item reuses them.
    tessGet(nullptr, &tess);
    baseGet(nullptr, &base);
    itemGet(nullptr, &item);
  }
  partGet(nullptr, &part);
  occGet(nullptr, &occ);
  fileGet(nullptr, &file);
  // The model is deleted only after every record taken from it has been released.
  A3DCall<PFA3DAsmModelFileDelete>(kA3DAsmModelFileDelete)(model);
  return triangles;
}

void BM_LoadAndFill200kTriangles(benchmark::State& state) {
  if (!Library()) {
    state.SkipWithError("A3DLIB.dll not usable");
    return;
  }
  const std::string& path = BenchFile();
  uint64_t triangles = 0;
  // Each iteration loads and fills afresh. The counts are summed so the rate counter can divide
  // them by elapsed time.
  for (auto _ : state) {
    const A3DUns32 t = LoadAndFill(path);
    if (t != kTriangles) {
      state.SkipWithError("wrong triangle count");
      return;
    }
    triangles += t;
  }
  // kIsRate divides the sum by the measured time. For example, 10 iterations of 200,000 in 4 s
  // gives 500,000 triangles per second.
  state.counters["triangles_per_second"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = PeakMegabytes();
}
// Wall-clock time is reported, not the CPU time of the benchmark thread.
BENCHMARK(BM_LoadAndFill200kTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file through the plug-in's model walk, which builds the meshes.
void BM_LoadAndWalk200kTriangles(benchmark::State& state) {
  if (!Library()) {
    state.SkipWithError("A3DLIB.dll not usable");
    return;
  }
  const std::string& path = BenchFile();
  uint64_t triangles = 0;
  for (auto _ : state) {
    A3DAsmModelFile* model = nullptr;
    if (A3DCall<PFA3DAsmModelFileLoadFromFile>(kA3DAsmModelFileLoadFromFile)(path.c_str(), nullptr, &model) != 0) {
      state.SkipWithError("load failed");
      return;
    }
    MeshList meshes;
    if (!WalkModelFile(model, meshes)) {
      state.SkipWithError("walk failed");
      return;
    }
    // Only the first mesh's face count is added. Unlike the fill benchmark, this count is not
    // checked against kTriangles.
    triangles += static_cast<uint64_t>(meshes[0].FaceCount());
    A3DCall<PFA3DAsmModelFileDelete>(kA3DAsmModelFileDelete)(model);
  }
  state.counters["triangles_per_second"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_LoadAndWalk200kTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Supplies main, which runs both registered benchmarks.
BENCHMARK_MAIN();
