// The whole export of generated 3D PDFs, phase by phase, at two sizes side by side (by default
// about 200,000 and 1,000,000 triangles: 7 meshes in 3 PRC streams on 2 pages, the streams
// compressed with Flate as in the fixtures).
//
// Each size is measured twice, each time in a fresh process:
// - phase by phase: this program runs the export's steps itself, with the same code the export
//   runs (the host stand-in, the plug-in's reading pass operations, A3DLIB.dll, the drawing
//   library, the host program's summary), and meters each phase: CPU time, wall time and peak
//   resident memory above what the process held before the export;
// - whole: the `tessiva export` program beside this one, on the same file, for its CPU time,
//   wall time and peak memory; its baseline is the same command on a PDF without 3D content.
// Every figure is the median of --runs runs (default 3). The last column of each table relates
// the two sizes: (large / small) / (triangles large / triangles small), so 1.00 is linear
// growth and more than that grows faster than the triangles.
//
//   export_bench [--triangles N,M] [--runs R] [--folder DIR]
//   export_bench --write-pdf N FILE    (only writes the PDF of N triangles, e.g. for a profiler)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/error_text.h"
#include "model/a3d_binding.h"
#include "model/model_walk.h"
#include "model/prc_extraction.h"
#include "output/drawing_output.h"
#include "support/prc_writer.h"
#include "tessiva_host.h"
#include "test_pdf.h"
#include "zepdd_host.h"

extern char** environ;

namespace {

constexpr int kMeshes = 7;
// Meshes per PRC stream, in page and annotation order; the first two streams share page 1.
constexpr int kStreamMeshes[] = {3, 2, 2};
constexpr int kStreamPage[] = {0, 0, 1};

enum Phase { kOpen, kSpool, kLoad, kWalk, kWrite, kSummary, kPhaseCount };
const char* const kPhaseNames[kPhaseCount] = {
    "PDF open and stream decode", "spool", "PRC load", "walk and conversion", "DXF write",
    "summary"};

// ---- Measuring ----

double Seconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long StatusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') {
      return std::atol(line.c_str() + n + 1);
    }
  }
  return 0;
}

// Starts a new peak: the kernel's high-water mark of resident memory drops to what is resident.
void ResetPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// CPU time, wall time and peak resident memory of one phase, over all the stretches it runs.
struct Meter {
  double cpu = 0, wall = 0;
  long peakKb = 0;
  double cpuStart = 0, wallStart = 0;
  void Start() {
    ResetPeak();
    cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    wallStart = Seconds(CLOCK_MONOTONIC);
  }
  void Stop() {
    cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    wall += Seconds(CLOCK_MONOTONIC) - wallStart;
    peakKb = std::max(peakKb, StatusKilobytes("VmHWM"));
  }
};

Meter gMeters[kPhaseCount];

// ---- The generated documents ----

// One mesh of `triangles` triangles as CAD programs tessellate a curved surface: a grid of
// vertices shared by their triangles (about one vertex per two triangles), coordinates and
// normals that use the whole precision of a double, a normal per vertex. Mesh `index` lies
// beside the others along x.
prctest::TessRecipe Grid(uint32_t triangles, int index) {
  prctest::TessRecipe t;
  const uint32_t quads = (triangles + 1) / 2;
  const uint32_t columns = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(quads))));
  const uint32_t rows = (quads + columns - 1) / columns;
  t.coords.reserve(3 * size_t{rows + 1} * (columns + 1));
  t.normals.reserve(t.coords.capacity());
  for (uint32_t y = 0; y <= rows; ++y) {
    for (uint32_t x = 0; x <= columns; ++x) {
      const double u = x * 0.1 + 0.3 * index, v = y * 0.1;
      t.coords.push_back(1000.0 * index + x * 0.5 + 0.05 * std::sin(0.37 * y + index));
      t.coords.push_back(y * 0.25 + 0.05 * std::cos(0.41 * x));
      t.coords.push_back(std::sin(u) * std::cos(v));
      // The surface's normal: (-dz/dx, -dz/dy, 1), normalised.
      const double nx = -0.2 * std::cos(u) * std::cos(v), ny = 0.4 * std::sin(u) * std::sin(v);
      const double length = std::sqrt(nx * nx + ny * ny + 1.0);
      t.normals.insert(t.normals.end(), {nx / length, ny / length, 1.0 / length});
    }
  }
  uint32_t written = 0;
  t.indices.reserve(6 * size_t{triangles});
  for (uint32_t q = 0; q < quads && written < triangles; ++q) {
    const uint32_t x = q % columns, y = q / columns;
    const uint32_t p00 = 3 * (y * (columns + 1) + x), p10 = p00 + 3;
    const uint32_t p01 = p00 + 3 * (columns + 1), p11 = p01 + 3;
    // Per corner: the normal entry, then the point entry (a vertex's normal has its number).
    for (uint32_t p : {p00, p10, p11}) t.indices.insert(t.indices.end(), {p, p});
    if (++written < triangles) {
      for (uint32_t p : {p00, p11, p01}) t.indices.insert(t.indices.end(), {p, p});
      ++written;
    }
  }
  prctest::FaceRecipe face;
  face.sizes = {written};
  t.faces.push_back(face);
  return t;
}

// A PRC file of one part holding one item per mesh.
std::string PrcWithMeshes(const std::vector<uint32_t>& triangles, int firstIndex) {
  prctest::PrcRecipe recipe;
  prctest::PartRecipe part;
  for (size_t m = 0; m < triangles.size(); ++m) {
    recipe.tessellations.push_back(Grid(triangles[m], firstIndex + static_cast<int>(m)));
    part.items.push_back(prctest::ItemRecipe{237, static_cast<int>(m), {}, 0});
  }
  recipe.parts.push_back(part);
  recipe.occurrences.push_back(prctest::OccurrenceRecipe{"meshes", 0, -1, -1, {}});
  const std::vector<uint8_t> bytes = prctest::WritePrc(recipe);
  return std::string(bytes.begin(), bytes.end());
}

void WriteExportPdf(const std::string& path, uint32_t triangles) {
  std::vector<uint32_t> perMesh(kMeshes, triangles / kMeshes);
  for (uint32_t i = 0; i < triangles % kMeshes; ++i) ++perMesh[i];
  std::vector<testpdf::Page> pages(2);
  int mesh = 0;
  for (size_t s = 0; s < std::size(kStreamMeshes); ++s) {
    const std::vector<uint32_t> counts(perMesh.begin() + mesh, perMesh.begin() + mesh + kStreamMeshes[s]);
    testpdf::Annot annot;
    annot.content = PrcWithMeshes(counts, mesh);
    pages[kStreamPage[s]].annots.push_back(annot);
    mesh += kStreamMeshes[s];
  }
  testpdf::Write(path, pages, testpdf::Form::Compressed);
}

void WriteEmptyPdf(const std::string& path) {
  testpdf::Annot text;
  text.subtype = "Text";
  text.data = testpdf::Annot::Data::None;
  testpdf::Write(path, {testpdf::Page{{text}}}, testpdf::Form::Compressed);
}

// ---- The export, phase by phase (run in a process of its own) ----

CosStreamOpenStmSELPROTO gHostOpenStm = nullptr;
HFTEntry gCosEntries[CosSelectorCount];

// The host's stream decode, metered as a phase of its own within the spool that calls it.
ASStm MeteredOpenStm(CosObj stream, ASInt32 mode) {
  gMeters[kSpool].Stop();
  gMeters[kOpen].Start();
  ASStm stm = gHostOpenStm(stream, mode);
  gMeters[kOpen].Stop();
  gMeters[kSpool].Start();
  return stm;
}

// Whether an annotation's 3D data is a PRC stream (the reading pass's test).
bool IsPRCAnnotation(PDAnnot annot, CosObj* stream) {
  if (!PDAnnotIsValid(annot) || PDAnnotGetSubtype(annot) != ASAtomFromString("3D")) return false;
  CosObj data = CosDictGet(PDAnnotGetCosObj(annot), ASAtomFromString("3DD"));
  if (CosObjGetType(data) != CosStream) return false;
  CosObj subtype = CosDictGet(data, ASAtomFromString("Subtype"));
  if (CosObjGetType(subtype) != CosName || CosNameValue(subtype) != ASAtomFromString("PRC")) return false;
  *stream = data;
  return true;
}

// The line the host program prints for the written file, from what the drawing library says it
// wrote.
std::string SummaryLine(const std::string& dxf) {
  ZEPDDWritten w;
  if (!ZEPDDTakeLastWritten(&w)) return "";
  return "Wrote " + dxf + ": " + std::to_string(w.polyfaceMeshes) + " mesh" + (w.polyfaceMeshes == 1 ? "" : "es") +
         ", " + std::to_string(w.triangles) + " triangle" + (w.triangles == 1 ? "" : "s") + ", DXF " +
         ZEPDDVersionRelease(w.version) + " (" + ZEPDDVersionAcadVer(w.version) + ")";
}

// Prints, for each phase: CPU seconds, wall seconds, peak kilobytes above the start; then the
// summary line.
int RunPhases(const std::string& pdf, const std::string& dxf, const std::string& folder) {
  testpdf::ImportHostTables();
  std::copy(gCosHFT, gCosHFT + CosSelectorCount, gCosEntries);
  gHostOpenStm = reinterpret_cast<CosStreamOpenStmSELPROTO>(gCosEntries[CosStreamOpenStmSEL]);
  gCosEntries[CosStreamOpenStmSEL] = reinterpret_cast<HFTEntry>(&MeteredOpenStm);
  gCosHFT = gCosEntries;
  const std::string tempPath = folder + "\\ZEPTemp.prc";
  const long startKb = StatusKilobytes("VmRSS");

  // Open: the document, the library, the scan of pages and annotations, and at the end the
  // library's and the document's release.
  gMeters[kOpen].Start();
  std::string error;
  AVDoc doc = host::OpenDocument(pdf, &error);
  HMODULE library = doc != nullptr ? LoadA3DLibrary() : nullptr;
  if (library == nullptr || !InitializeA3DLibrary()) {
    std::fprintf(stderr, "export_bench: %s%s\n", error.c_str(), gErrorText.GetString());
    return 1;
  }
  PDDoc pdDoc = AVDocGetPDDoc(doc);
  gMeters[kOpen].Stop();

  MeshList meshes;
  int ok = 1;
  for (ASInt32 i = 0; ok && i < PDDocGetNumPages(pdDoc); ++i) {
    gMeters[kOpen].Start();
    PDPage page = PDDocAcquirePage(pdDoc, i);
    gMeters[kOpen].Stop();
    for (ASInt32 j = 0; ok && j < PDPageGetNumAnnots(page); ++j) {
      CosObj stream;
      gMeters[kOpen].Start();
      const bool prc = IsPRCAnnotation(PDPageGetAnnot(page, j), &stream);
      gMeters[kOpen].Stop();
      if (!prc) continue;
      gMeters[kSpool].Start();
      ok = SpoolPRCStream(stream, tempPath.c_str());
      gMeters[kSpool].Stop();
      if (!ok) break;
      gMeters[kLoad].Start();
      A3DAsmModelFile* model = nullptr;
      ok = A3DCall<PFA3DAsmModelFileLoadFromFile>(kA3DAsmModelFileLoadFromFile)(tempPath.c_str(), nullptr,
                                                                              &model) == A3D_SUCCESS;
      gMeters[kLoad].Stop();
      if (!ok) break;
      gMeters[kWalk].Start();
      ok = WalkModelFile(model, meshes);
      A3DCall<PFA3DAsmModelFileDelete>(kA3DAsmModelFileDelete)(model);
      gMeters[kWalk].Stop();
    }
    gMeters[kOpen].Start();
    PDPageRelease(page);
    gMeters[kOpen].Stop();
  }
  gMeters[kOpen].Start();
  std::remove((folder + "/ZEPTemp.prc").c_str());
  TerminateA3DLibrary();
  UnloadA3DLibrary(library);
  host::CloseDocument(doc);
  gMeters[kOpen].Stop();
  if (!ok) {
    std::fprintf(stderr, "export_bench: reading pass failed: %s\n", gErrorText.GetString());
    return 1;
  }

  gMeters[kWrite].Start();
  int written;
  {
    ZEPDDServices services;
    written = services.MeshToFile(meshes, CString(dxf.c_str()), 1, 8, 0, 8, nullptr, nullptr);
  }
  gMeters[kWrite].Stop();
  if (!written) {
    std::fprintf(stderr, "export_bench: %s\n", ZEPDDServices::GetError().GetString());
    return 1;
  }
  // The Export command releases its mesh list once the file is written.
  gMeters[kWalk].Start();
  meshes.Destroy();
  gMeters[kWalk].Stop();

  gMeters[kSummary].Start();
  const std::string line = SummaryLine(dxf);
  gMeters[kSummary].Stop();

  for (const Meter& m : gMeters) {
    std::printf("%.6f %.6f %ld\n", m.cpu, m.wall, std::max(0L, m.peakKb - startKb));
  }
  std::printf("%s\n", line.c_str());
  return 0;
}

// ---- Running processes ----

struct Run {
  double cpu = 0, wall = 0;
  long peakKb = 0;
  std::string out;
};

// Runs a program with `args`, its standard output kept; its CPU time and peak memory as the
// system reports them to this process.
Run Spawn(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const double wallStart = Seconds(CLOCK_MONOTONIC);
  pid_t pid;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("cannot run " + args[0]);
  }
  Run run;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.wall = Seconds(CLOCK_MONOTONIC) - wallStart;
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  run.peakKb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " " + args[1] + " failed (status " + std::to_string(status) + ")");
  }
  return run;
}

constexpr char kMeasuredLine[] = "export_bench-measured ";

// Runs a program through a fresh copy of this one (--measure), so that the peak memory reported
// is the program's own: a process started straight from this one would be reported with at
// least this process's peak, which holds the generated documents.
Run SpawnMeasured(const std::string& self, const std::vector<std::string>& args) {
  std::vector<std::string> launch = {self, "--measure"};
  launch.insert(launch.end(), args.begin(), args.end());
  Run run = Spawn(launch);
  const size_t at = run.out.rfind(kMeasuredLine);
  int status = -1;
  if (at == std::string::npos ||
      std::sscanf(run.out.c_str() + at + sizeof kMeasuredLine - 1, "%lf %lf %ld %d", &run.cpu, &run.wall,
                  &run.peakKb, &status) != 4) {
    throw std::runtime_error("no measurement of " + args[0]);
  }
  run.out.resize(at);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " " + args[1] + " failed (status " + std::to_string(status) + ")");
  }
  return run;
}

// --measure PROGRAM ARGS...: runs the program with this process's standard output, then prints
// one line: its CPU seconds, wall seconds, peak kilobytes and wait status.
int RunMeasured(char** argv) {
  std::fflush(stdout);
  const double wallStart = Seconds(CLOCK_MONOTONIC);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return 1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double wall = Seconds(CLOCK_MONOTONIC) - wallStart;
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  std::printf("%s%.6f %.6f %ld %d\n", kMeasuredLine, cpu, wall, usage.ru_maxrss, status);
  return 0;
}

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string p(path, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// What one size gives: per phase (and the whole program's run) the median CPU seconds, wall
// seconds and peak kilobytes above the baseline.
struct Row {
  double cpu = 0, wall = 0, peakKb = 0;
};
struct Result {
  uint32_t triangles = 0;
  double pdfMb = 0, dxfMb = 0;
  Row phases[kPhaseCount];
  Row program;      // tessiva export, its peak above the program's baseline
  Row programRaw;   // the same with its own peak
  std::string line;
};

std::vector<double> Column(const std::vector<std::vector<double>>& rows, size_t i) {
  std::vector<double> out;
  for (const auto& r : rows) out.push_back(r[i]);
  return out;
}

Result Measure(uint32_t triangles, int runs, const std::string& folder, const Row& programBase) {
  Result result;
  result.triangles = triangles;
  const std::string pdf = folder + "/export-" + std::to_string(triangles) + ".pdf";
  const std::string dxf = folder + "/phases-" + std::to_string(triangles) + ".dxf";
  const std::string programDxf = folder + "/program-" + std::to_string(triangles) + ".dxf";
  std::fprintf(stderr, "export_bench: writing a PDF of %u triangles\n", triangles);
  WriteExportPdf(pdf, triangles);
  result.pdfMb = static_cast<double>(testpdf::ReadFile(pdf).size()) / 1e6;

  const std::string self = ProgramFolder() + "/export_bench";
  std::vector<std::vector<double>> samples;
  std::vector<double> cpu, wall, peak;
  for (int r = 0; r < runs; ++r) {
    std::fprintf(stderr, "export_bench: %u triangles, run %d of %d\n", triangles, r + 1, runs);
    const Run phases = Spawn({self, "--phases", pdf, dxf, folder});
    std::istringstream in(phases.out);
    std::vector<double> values(3 * kPhaseCount);
    for (double& v : values) in >> v;
    std::string line;
    std::getline(in, line);
    std::getline(in, result.line);
    samples.push_back(values);
    const Run whole = SpawnMeasured(self, {ProgramFolder() + "/tessiva", "export", pdf, programDxf, "--force"});
    const std::string expected = "Wrote " + programDxf + result.line.substr(result.line.find(':'));
    if (whole.out != expected + "\n") {
      throw std::runtime_error("tessiva printed \"" + whole.out + "\", the phases gave \"" + expected + "\"");
    }
    cpu.push_back(whole.cpu);
    wall.push_back(whole.wall);
    peak.push_back(static_cast<double>(whole.peakKb));
  }
  if (result.line.find(", " + std::to_string(triangles) + " triangles,") == std::string::npos) {
    throw std::runtime_error("the summary does not give " + std::to_string(triangles) + " triangles: " + result.line);
  }
  for (int p = 0; p < kPhaseCount; ++p) {
    result.phases[p].cpu = Median(Column(samples, 3 * p));
    result.phases[p].wall = Median(Column(samples, 3 * p + 1));
    result.phases[p].peakKb = Median(Column(samples, 3 * p + 2));
  }
  result.programRaw = Row{Median(cpu), Median(wall), Median(peak)};
  result.program = Row{result.programRaw.cpu - programBase.cpu, result.programRaw.wall - programBase.wall,
                       result.programRaw.peakKb - programBase.peakKb};
  result.dxfMb = static_cast<double>(testpdf::ReadFile(programDxf).size()) / 1e6;
  std::remove(pdf.c_str());
  std::remove(dxf.c_str());
  std::remove(programDxf.c_str());
  return result;
}

std::string Grouped(uint32_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void PrintRow(const char* name, const Row& a, const Row& b, uint32_t ta, uint32_t tb) {
  const double scale = static_cast<double>(tb) / ta;
  // Too small a value at the small size to relate the two: "-".
  auto growth = [&](double x, double y, double least) {
    char text[16] = "     -";
    if (x >= least) std::snprintf(text, sizeof text, "%6.2f", (y / x) / scale);
    return std::string(text);
  };
  std::printf("%-32s %9.1f %9.1f %8.1f %7.1f | %9.1f %9.1f %8.1f %7.1f | %s %s\n", name,
              a.cpu * 1e3, a.wall * 1e3, a.peakKb / 1024.0, a.peakKb * 1024.0 / ta, b.cpu * 1e3,
              b.wall * 1e3, b.peakKb / 1024.0, b.peakKb * 1024.0 / tb, growth(a.cpu, b.cpu, 0.5e-3).c_str(),
              growth(a.peakKb, b.peakKb, 512).c_str());
}

void PrintTable(const Result& a, const Result& b, const Row& base, int runs) {
  std::printf("\nWhole export of generated 3D PDFs: %d meshes in %zu PRC streams on 2 pages; median of %d runs\n",
              kMeshes, std::size(kStreamMeshes), runs);
  std::printf("%-32s %-37s | %-37s | growth\n", "", (Grouped(a.triangles) + " triangles").c_str(),
              (Grouped(b.triangles) + " triangles").c_str());
  std::printf("%-32s %-37s | %-37s |\n", "",
              ("PDF " + std::to_string(a.pdfMb).substr(0, 5) + " MB, DXF " + std::to_string(a.dxfMb).substr(0, 5) + " MB").c_str(),
              ("PDF " + std::to_string(b.pdfMb).substr(0, 5) + " MB, DXF " + std::to_string(b.dxfMb).substr(0, 5) + " MB").c_str());
  std::printf("%-32s %9s %9s %8s %7s | %9s %9s %8s %7s | %6s %6s\n", "phase", "CPU ms", "wall ms", "peak MB",
              "B/tri", "CPU ms", "wall ms", "peak MB", "B/tri", "CPU", "peak");
  Row sumA, sumB;
  for (int p = 0; p < kPhaseCount; ++p) {
    PrintRow(kPhaseNames[p], a.phases[p], b.phases[p], a.triangles, b.triangles);
    sumA.cpu += a.phases[p].cpu;
    sumA.wall += a.phases[p].wall;
    sumA.peakKb = std::max(sumA.peakKb, a.phases[p].peakKb);
    sumB.cpu += b.phases[p].cpu;
    sumB.wall += b.phases[p].wall;
    sumB.peakKb = std::max(sumB.peakKb, b.phases[p].peakKb);
  }
  PrintRow("all phases", sumA, sumB, a.triangles, b.triangles);
  PrintRow("tessiva export, above baseline", a.program, b.program, a.triangles, b.triangles);
  std::printf("\nPeak MB and B/tri: peak resident memory above the process's own start (phases) or above\n"
              "the program's baseline (tessiva export on a PDF without 3D content: %.1f ms CPU, %.1f MB peak).\n",
              base.cpu * 1e3, base.peakKb / 1024.0);
  for (const Result* r : {&a, &b}) {
    std::printf("%s triangles: whole export (tessiva, %.1f ms CPU with its baseline) / DXF write: %.2f by CPU time;"
                " peak above baseline %.1f bytes per triangle\n",
                Grouped(r->triangles).c_str(), r->programRaw.cpu * 1e3,
                r->programRaw.cpu / r->phases[kWrite].cpu, r->program.peakKb * 1024.0 / r->triangles);
  }
  std::printf("Summary line (phases run): %s\n", b.line.c_str());
}

int Usage() {
  std::fprintf(stderr,
               "usage: export_bench [--triangles N,M] [--runs R] [--folder DIR]\n"
               "       export_bench --write-pdf TRIANGLES FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--phases") return RunPhases(argv[2], argv[3], argv[4]);
  if (argc >= 3 && std::string(argv[1]) == "--measure") return RunMeasured(argv + 2);
  if (argc == 4 && std::string(argv[1]) == "--write-pdf") {
    WriteExportPdf(argv[3], static_cast<uint32_t>(std::stoul(argv[2])));
    return 0;
  }

  std::vector<uint32_t> sizes = {200000, 1000000};
  int runs = 3;
  std::string parent;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--triangles") {
      const size_t comma = value.find(',');
      if (comma == std::string::npos) return Usage();
      sizes = {static_cast<uint32_t>(std::stoul(value.substr(0, comma))),
               static_cast<uint32_t>(std::stoul(value.substr(comma + 1)))};
      if (sizes[0] < kMeshes || sizes[1] < sizes[0]) return Usage();
    } else if (arg == "--runs") {
      runs = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--folder") {
      parent = value;
    } else {
      return Usage();
    }
  }
  try {
    if (!parent.empty()) setenv("TMPDIR", parent.c_str(), 1);
    testpdf::TempFolder folder;
    // The reading pass spools to the TEMP folder: this run's own.
    setenv("temp", folder.path().c_str(), 1);

    const std::string empty = folder.File("no-3d.pdf");
    WriteEmptyPdf(empty);
    std::vector<double> cpu, wall, peak;
    for (int r = 0; r < runs; ++r) {
      const Run run = SpawnMeasured(ProgramFolder() + "/export_bench",
                                    {ProgramFolder() + "/tessiva", "export", empty, folder.File("no-3d.dxf"), "--force"});
      cpu.push_back(run.cpu);
      wall.push_back(run.wall);
      peak.push_back(static_cast<double>(run.peakKb));
    }
    const Row base{Median(cpu), Median(wall), Median(peak)};
    const Result small = Measure(sizes[0], runs, folder.path(), base);
    const Result large = Measure(sizes[1], runs, folder.path(), base);
    PrintTable(small, large, base, runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "export_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
