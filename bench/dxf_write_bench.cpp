// Writing a mesh of about one million triangles as polyface DXF, against two yardsticks in the
// same run: a bare loop that formats the same numbers with std::to_chars into a buffer, and
// ezdxf (Debian's Python) building and saving the same mesh. Prints triangles per second, file
// size, peak memory and both ratios at the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output/drawing_output.h"

namespace fs = std::filesystem;

namespace {

constexpr int kGrid = 708;  // 708 x 708 vertices: 999,698 triangles

const ON_ClassArray<ON_Mesh>& BenchMeshes() {
  static ON_ClassArray<ON_Mesh> meshes = [] {
    ON_ClassArray<ON_Mesh> list;
    ON_Mesh mesh(2 * (kGrid - 1) * (kGrid - 1), kGrid * kGrid, false, false);
    for (int j = 0; j < kGrid; ++j) {
      for (int i = 0; i < kGrid; ++i) {
        // Coordinates of a scanned surface: no short decimal texts.
        double x = 12.5 + i * 0.0137;
        double y = -40.25 + j * 0.0173;
        double z = 3.0 * std::sin(x * 0.7) * std::cos(y * 0.3) + 100.0;
        mesh.SetVertex(mesh.VertexCount(), ON_3dPoint(x, y, z));
      }
    }
    for (int j = 0; j + 1 < kGrid; ++j) {
      for (int i = 0; i + 1 < kGrid; ++i) {
        int a = j * kGrid + i;
        mesh.SetTriangle(mesh.FaceCount(), a, a + 1, a + kGrid);
        mesh.SetTriangle(mesh.FaceCount(), a + 1, a + kGrid + 1, a + kGrid);
      }
    }
    list.Append(mesh);
    return list;
  }();
  return meshes;
}

long long TriangleCount() {
  const ON_ClassArray<ON_Mesh>& meshes = BenchMeshes();
  long long n = 0;
  for (int m = 0; m < meshes.Count(); ++m) n += meshes[m].FaceCount();
  return n;
}

fs::path WorkDir() {
  static fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "dxf-bench-XXXXXX").string();
    if (::mkdtemp(&pattern[0]) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

long PeakKiB(int who) {
  struct rusage usage;
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

// User plus system time of the process, in seconds: on a shared machine a steadier measure than
// the wall clock, which also counts waiting for other processes (and for the disk).
double ProcessCpuSeconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Best seconds per run of each (wall clock, and process CPU time), for the ratios.
double gLibrary = 0, gBare = 0, gEzdxf = 0;
double gLibraryCpu = 0, gBareCpu = 0;
unsigned long long gLibraryBytes = 0;
long gPeakBeforeKiB = 0, gPeakAfterKiB = 0, gEzdxfPeakKiB = 0;

void Keep(double* best, double seconds) {
  if (*best == 0 || seconds < *best) *best = seconds;
}

void BM_MeshToFilePolyface(benchmark::State& state) {
  const ON_ClassArray<ON_Mesh>& meshes = BenchMeshes();
  const std::string path = (WorkDir() / "bench.dxf").string();
  gPeakBeforeKiB = PeakKiB(RUSAGE_SELF);
  ZEPDDServices services;
  for (auto _ : state) {
    double cpuStart = ProcessCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    int ok = services.MeshToFile(meshes, CString(path.c_str()), 1, 8, 0, 8, nullptr, nullptr);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ok == 0) {
      state.SkipWithError(ZEPDDServices::GetError().GetString());
      return;
    }
    state.SetIterationTime(seconds);
    Keep(&gLibrary, seconds);
    Keep(&gLibraryCpu, ProcessCpuSeconds() - cpuStart);
  }
  gPeakAfterKiB = PeakKiB(RUSAGE_SELF);
  gLibraryBytes = static_cast<unsigned long long>(fs::file_size(path));
  state.SetItemsProcessed(state.iterations() * TriangleCount());
  state.counters["bytes"] = static_cast<double>(gLibraryBytes);
  state.counters["peak_rss_KiB"] = static_cast<double>(gPeakAfterKiB);
  state.counters["peak_rss_growth_KiB"] = static_cast<double>(gPeakAfterKiB - gPeakBeforeKiB);
}

// The same numbers (every vertex coordinate, every face's 1-based corner numbers), formatted
// with std::to_chars into one large buffer that is reused as it fills; no DXF text, no file.
void BM_BareToCharsLoop(benchmark::State& state) {
  const ON_ClassArray<ON_Mesh>& meshes = BenchMeshes();
  std::vector<char> buffer(size_t{4} << 20);
  char* const end = buffer.data() + buffer.size() - 256;
  unsigned long long total = 0;
  for (auto _ : state) {
    double cpuStart = ProcessCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    char* p = buffer.data();
    total = 0;
    for (int m = 0; m < meshes.Count(); ++m) {
      const ON_Mesh& mesh = meshes[m];
      for (int v = 0; v < mesh.VertexCount(); ++v) {
        if (p >= end) { total += static_cast<unsigned long long>(p - buffer.data()); p = buffer.data(); }
        const ON_3fPoint& pt = mesh.m_V[v];
        p = std::to_chars(p, p + 32, pt.x).ptr; *p++ = '\n';
        p = std::to_chars(p, p + 32, pt.y).ptr; *p++ = '\n';
        p = std::to_chars(p, p + 32, pt.z).ptr; *p++ = '\n';
      }
      for (int f = 0; f < mesh.FaceCount(); ++f) {
        if (p >= end) { total += static_cast<unsigned long long>(p - buffer.data()); p = buffer.data(); }
        const ON_MeshFace& face = mesh.m_F[f];
        p = std::to_chars(p, p + 16, face.vi[0] + 1).ptr; *p++ = '\n';
        p = std::to_chars(p, p + 16, face.vi[1] + 1).ptr; *p++ = '\n';
        p = std::to_chars(p, p + 16, face.vi[2] + 1).ptr; *p++ = '\n';
      }
    }
    total += static_cast<unsigned long long>(p - buffer.data());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    Keep(&gBare, seconds);
    Keep(&gBareCpu, ProcessCpuSeconds() - cpuStart);
  }
  state.SetItemsProcessed(state.iterations() * TriangleCount());
  state.counters["bytes"] = static_cast<double>(total);
}

// ezdxf builds the polyface mesh from the same vertices and faces and saves it as R12; the
// Python side times itself from the start of building to the end of saving. It is slow: about
// twenty minutes and over 3 GB of memory for this mesh on a busy two-core machine; leave it out
// with --benchmark_filter=-BM_Ezdxf.
const char kEzdxfScript[] = R"PY(
import array, sys, time
import ezdxf
vertex_path, face_path, out_path = sys.argv[1:4]
coords = array.array("f"); coords.frombytes(open(vertex_path, "rb").read())
corners = array.array("i"); corners.frombytes(open(face_path, "rb").read())
vertices = [(coords[i], coords[i + 1], coords[i + 2]) for i in range(0, len(coords), 3)]
start = time.perf_counter()
doc = ezdxf.new("R12")
mesh = doc.modelspace().add_polyface(dxfattribs={"color": 8})
mesh.append_faces([[vertices[corners[i]], vertices[corners[i + 1]], vertices[corners[i + 2]]]
                   for i in range(0, len(corners), 3)])
doc.saveas(out_path)
print(time.perf_counter() - start)
)PY";

void BM_EzdxfPolyface(benchmark::State& state) {
  const ON_Mesh& mesh = BenchMeshes()[0];
  const fs::path dir = WorkDir();
  {
    std::ofstream(dir / "ezdxf_write.py") << kEzdxfScript;
    std::ofstream vertices(dir / "vertices.bin", std::ios::binary);
    vertices.write(reinterpret_cast<const char*>(mesh.m_V.Array()),
                   static_cast<std::streamsize>(sizeof(ON_3fPoint) * static_cast<size_t>(mesh.VertexCount())));
    std::ofstream faces(dir / "faces.bin", std::ios::binary);
    for (int f = 0; f < mesh.FaceCount(); ++f) faces.write(reinterpret_cast<const char*>(mesh.m_F[f].vi), 3 * sizeof(int));
  }
  const std::string command = std::string(TESSIVA_DEBIAN_PYTHON) + " " + (dir / "ezdxf_write.py").string() + " " +
                              (dir / "vertices.bin").string() + " " + (dir / "faces.bin").string() + " " +
                              (dir / "ezdxf.dxf").string();
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    double seconds = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1 || ::pclose(pipe) != 0) {
      state.SkipWithError("ezdxf did not write the mesh");
      return;
    }
    state.SetIterationTime(seconds);
    Keep(&gEzdxf, seconds);
  }
  gEzdxfPeakKiB = PeakKiB(RUSAGE_CHILDREN);
  state.SetItemsProcessed(state.iterations() * TriangleCount());
  state.counters["bytes"] = static_cast<double>(fs::file_size(dir / "ezdxf.dxf"));
  state.counters["peak_rss_KiB"] = static_cast<double>(gEzdxfPeakKiB);
}

BENCHMARK(BM_MeshToFilePolyface)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareToCharsLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EzdxfPolyface)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double triangles = static_cast<double>(TriangleCount());
  if (gLibrary > 0) {
    std::printf("\nMeshToFile (polyface, R12): %.0f triangles, best %.1f ms, %.2f M triangles/s, %llu bytes\n",
                triangles, gLibrary * 1e3, triangles / gLibrary / 1e6, gLibraryBytes);
    std::printf("peak RSS: %ld KiB (the mesh itself and the process before writing: %ld KiB)\n",
                gPeakAfterKiB, gPeakBeforeKiB);
  }
  if (gLibrary > 0 && gBare > 0) {
    std::printf("MeshToFile / bare to_chars loop: %.2f by wall clock (%.1f / %.1f ms), %.2f by CPU time "
                "(%.1f / %.1f ms) (goal: at most 1.3)\n",
                gLibrary / gBare, gLibrary * 1e3, gBare * 1e3, gLibraryCpu / gBareCpu,
                gLibraryCpu * 1e3, gBareCpu * 1e3);
  }
  if (gLibrary > 0 && gEzdxf > 0) {
    std::printf("ezdxf / MeshToFile: %.1f times faster (goal: at least 30); ezdxf peak RSS %ld KiB\n",
                gEzdxf / gLibrary, gEzdxfPeakKiB);
  }
  std::error_code ignored;
  fs::remove_all(WorkDir(), ignored);
  return 0;
}
