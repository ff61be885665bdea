// Writing a mesh of about one million triangles as polyface DXF, against two yardsticks in the
// same run: a bare loop that formats the same numbers with std::to_chars into a buffer, and
// ezdxf (Debian's Python) building and saving the same mesh. Prints triangles per second, file
// size, peak memory and the ratios at the end: by wall clock and by CPU time, each also without
// the time spent in the fsync that makes the written file durable before it replaces the target.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zepdd_api.h>

namespace fs = std::filesystem;

namespace {

double ThreadCpuSeconds() {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Time spent in fsync since the last reset (wall clock, and this thread's CPU time).
double gSyncWall = 0, gSyncCpu = 0;

}  // namespace

// The drawing library's fsync, timed: this program's definition is the one the library binds to
// (an executable's symbols come first), and it calls the C library's. Only the timing is added.
extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  if (real == nullptr) std::abort();
  const double cpuStart = ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const int result = real(fd);
  gSyncWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  gSyncCpu += ThreadCpuSeconds() - cpuStart;
  return result;
}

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

// The kernel's part of that: for the library mostly copying the text into the file's pages.
double ProcessSystemSeconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
}

// Best seconds per run of each (wall clock, and process CPU time), for the ratios; for the
// library also without its fsync.
double gLibrary = 0, gBare = 0, gEzdxf = 0;
double gLibraryCpu = 0, gBareCpu = 0;
double gLibraryNoSync = 0, gLibraryCpuNoSync = 0, gLibraryUser = 0;
unsigned long long gLibraryBytes = 0, gBareBytes = 0;
long gPeakBeforeKiB = 0, gPeakAfterKiB = 0, gEzdxfPeakKiB = 0;

void Keep(double* best, double seconds) {
  if (*best == 0 || seconds < *best) *best = seconds;
}

void BM_MeshToFilePolyface(benchmark::State& state) {
  const ON_ClassArray<ON_Mesh>& meshes = BenchMeshes();
  const std::string path = (WorkDir() / "bench.dxf").string();
  gPeakBeforeKiB = PeakKiB(RUSAGE_SELF);
  ZEPDDServices services;
  double syncTotal = 0, systemTotal = 0;
  for (auto _ : state) {
    gSyncWall = gSyncCpu = 0;
    double cpuStart = ProcessCpuSeconds();
    double systemStart = ProcessSystemSeconds();
    auto start = std::chrono::steady_clock::now();
    int ok = services.MeshToFile(meshes, CString(path.c_str()), 1, 8, 0, 8, nullptr, nullptr);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = ProcessCpuSeconds() - cpuStart;
    double system = ProcessSystemSeconds() - systemStart;
    if (ok == 0) {
      state.SkipWithError(ZEPDDServices::GetError().GetString());
      return;
    }
    if (gSyncWall == 0) {
      state.SkipWithError("the library's fsync was not seen; the time without it cannot be told");
      return;
    }
    state.SetIterationTime(seconds);
    Keep(&gLibrary, seconds);
    Keep(&gLibraryCpu, cpu);
    Keep(&gLibraryNoSync, seconds - gSyncWall);
    Keep(&gLibraryCpuNoSync, cpu - gSyncCpu);
    Keep(&gLibraryUser, cpu - system);
    syncTotal += gSyncWall;
    systemTotal += system;
  }
  gPeakAfterKiB = PeakKiB(RUSAGE_SELF);
  gLibraryBytes = static_cast<unsigned long long>(fs::file_size(path));
  state.SetItemsProcessed(state.iterations() * TriangleCount());
  state.counters["bytes"] = static_cast<double>(gLibraryBytes);
  state.counters["fsync_ms"] = syncTotal * 1e3 / static_cast<double>(state.iterations());
  state.counters["system_cpu_ms"] = systemTotal * 1e3 / static_cast<double>(state.iterations());
  state.counters["peak_rss_KiB"] = static_cast<double>(gPeakAfterKiB);
  state.counters["peak_rss_growth_KiB"] = static_cast<double>(gPeakAfterKiB - gPeakBeforeKiB);
}

// The numbers the writer formats, in its order. A mesh over 32,767 vertices or faces is written
// as consecutive runs of faces, each a polyface mesh of its own with the vertices its faces use
// (numbered from 1 in order of first use), so vertices on the border of two runs are written
// twice and the faces carry their run's numbers, not the mesh's. The bench mesh is such a mesh.
struct WrittenNumbers {
  std::vector<int> vertices;  // vertex indices of the (one) bench mesh, in the order written
  std::vector<int> integers;  // each run's vertex and face count, then its faces' numbers
};

const WrittenNumbers& BenchNumbers() {
  static const WrittenNumbers numbers = [] {
    constexpr int kLimit = 32767;
    WrittenNumbers n;
    const ON_ClassArray<ON_Mesh>& meshes = BenchMeshes();
    for (int m = 0; m < meshes.Count(); ++m) {
      const ON_Mesh& mesh = meshes[m];  // triangles only, every corner a vertex of the mesh
      std::vector<int> owner(static_cast<size_t>(mesh.VertexCount()), -1);
      std::vector<int> local(static_cast<size_t>(mesh.VertexCount()), 0);
      if (mesh.VertexCount() <= kLimit && mesh.FaceCount() <= kLimit) {
        // Written whole: every vertex in order, faces with the mesh's numbers from 1.
        for (int v = 0; v < mesh.VertexCount(); ++v) n.vertices.push_back(v);
        n.integers.push_back(mesh.VertexCount());
        n.integers.push_back(mesh.FaceCount());
        for (int f = 0; f < mesh.FaceCount(); ++f) {
          for (int c = 0; c < 3; ++c) n.integers.push_back(mesh.m_F[f].vi[c] + 1);
        }
        continue;
      }
      int first = 0;
      for (int run = 0; first < mesh.FaceCount(); ++run) {
        const size_t vertexStart = n.vertices.size();
        std::vector<int> faceNumbers;
        int end = first;
        for (; end < mesh.FaceCount(); ++end) {
          const int* vi = mesh.m_F[end].vi;
          int added = 0;
          for (int c = 0; c < 3; ++c) {
            bool seen = owner[vi[c]] == run;
            for (int d = 0; d < c && !seen; ++d) seen = vi[d] == vi[c];
            if (!seen) ++added;
          }
          const int used = static_cast<int>(n.vertices.size() - vertexStart);
          if (end - first + 1 > kLimit || used + added > kLimit) break;
          for (int c = 0; c < 3; ++c) {
            if (owner[vi[c]] != run) {
              owner[vi[c]] = run;
              n.vertices.push_back(vi[c]);
              local[vi[c]] = static_cast<int>(n.vertices.size() - vertexStart);
            }
            faceNumbers.push_back(local[vi[c]]);
          }
        }
        n.integers.push_back(static_cast<int>(n.vertices.size() - vertexStart));
        n.integers.push_back(end - first);
        n.integers.insert(n.integers.end(), faceNumbers.begin(), faceNumbers.end());
        first = end;
      }
    }
    return n;
  }();
  return numbers;
}

// The same numbers the writer formats (see WrittenNumbers), formatted with std::to_chars, one
// per line, into one large buffer that is reused as it fills; no DXF text, no file. Reading the
// vertices through an index list is what the writer does too for a split mesh.
void BM_BareToCharsLoop(benchmark::State& state) {
  const ON_Mesh& mesh = BenchMeshes()[0];
  const WrittenNumbers& numbers = BenchNumbers();
  std::vector<char> buffer(size_t{4} << 20);
  char* const end = buffer.data() + buffer.size() - 256;
  unsigned long long total = 0;
  for (auto _ : state) {
    double cpuStart = ProcessCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    char* p = buffer.data();
    total = 0;
    for (int v : numbers.vertices) {
      if (p >= end) { total += static_cast<unsigned long long>(p - buffer.data()); p = buffer.data(); }
      const ON_3fPoint& pt = mesh.m_V[v];
      p = std::to_chars(p, p + 32, pt.x).ptr; *p++ = '\n';
      p = std::to_chars(p, p + 32, pt.y).ptr; *p++ = '\n';
      p = std::to_chars(p, p + 32, pt.z).ptr; *p++ = '\n';
    }
    for (int i : numbers.integers) {
      if (p >= end) { total += static_cast<unsigned long long>(p - buffer.data()); p = buffer.data(); }
      p = std::to_chars(p, p + 16, i).ptr; *p++ = '\n';
    }
    total += static_cast<unsigned long long>(p - buffer.data());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    Keep(&gBare, seconds);
    Keep(&gBareCpu, ProcessCpuSeconds() - cpuStart);
  }
  gBareBytes = total;
  state.SetItemsProcessed(state.iterations() * TriangleCount());
  state.counters["bytes"] = static_cast<double>(total);
  state.counters["vertices"] = static_cast<double>(numbers.vertices.size());
  state.counters["integers"] = static_cast<double>(numbers.integers.size());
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

// Five runs each, the best one counted. On a busy machine the figures of one run of the program
// vary by a fifth; --benchmark_repetitions=3 counts the best of fifteen.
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
    std::printf("bare to_chars loop: best %.1f ms wall, %.1f ms CPU, %llu bytes of numbers\n", gBare * 1e3,
                gBareCpu * 1e3, gBareBytes);
    std::printf("MeshToFile / bare to_chars loop (goal: at most 1.3):\n"
                "  wall clock %.2f (%.1f / %.1f ms), without fsync %.2f (%.1f / %.1f ms)\n"
                "  CPU time   %.2f (%.1f / %.1f ms), without fsync %.2f (%.1f / %.1f ms)\n",
                gLibrary / gBare, gLibrary * 1e3, gBare * 1e3, gLibraryNoSync / gBare,
                gLibraryNoSync * 1e3, gBare * 1e3, gLibraryCpu / gBareCpu, gLibraryCpu * 1e3,
                gBareCpu * 1e3, gLibraryCpuNoSync / gBareCpu, gLibraryCpuNoSync * 1e3,
                gBareCpu * 1e3);
    // The bare loop makes no system calls; the library's kernel time is handing the file's text
    // to the kernel (copying it into the file's pages), the fsync and replacing the old file.
    std::printf("  user CPU time only %.2f (%.1f / %.1f ms)\n", gLibraryUser / gBareCpu,
                gLibraryUser * 1e3, gBareCpu * 1e3);
  }
  if (gLibrary > 0 && gEzdxf > 0) {
    std::printf("ezdxf / MeshToFile: %.1f times faster (goal: at least 30); ezdxf peak RSS %ld KiB\n",
                gEzdxf / gLibrary, gEzdxfPeakKiB);
  }
  std::error_code ignored;
  fs::remove_all(WorkDir(), ignored);
  return 0;
}
