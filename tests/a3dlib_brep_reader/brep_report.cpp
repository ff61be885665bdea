// Prints what the reader makes of the geometry section of each PRC file named on the command
// line: bodies, faces by surface type, edges whose 3D curve misses its vertices (at two
// tolerances relative to the context's extent), where the section stopped, and the load time
// (the median of five whole-file loads). A developer's tool, not a test.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "brep_eval.h"
#include "prc_reader.h"

namespace {

namespace brep = prc::brep;

void Report(const char* path) {
  std::vector<double> times;
  std::unique_ptr<prc::ModelFile> model;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    model = prc::ReadModelFileFromPath(path);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  size_t bodies = 0;
  int faces = 0, edges = 0, misfits6 = 0, misfits5 = 0;
  std::map<std::string, int> surfaces;
  std::string stops;
  for (const auto& fs : model->fileStructures) {
    const brep::GeometrySection& g = fs->geometry;
    if (!g.stopReason.empty()) stops += " stopped at context " + std::to_string(g.stopContext) + ", body " +
                                        std::to_string(g.stopBody) + ": " + g.stopReason + ";";
    for (const auto& c : g.contexts) {
      bodies += c->bodies.size();
      for (const brep::Body& body : c->bodies) {
        for (const brep::Connex* connex : body.connexes) {
          for (const brep::Shell* shell : connex->shells) {
            for (const brep::Shell::Use& use : shell->faces) {
              ++faces;
              ++surfaces[use.face->surfaceShared ? "reused" : brep::TypeName(use.face->surface->type)];
            }
          }
        }
      }
      const double extent = breptest::VertexExtent(*c);
      for (const auto& e : c->edges) {
        const auto gap = breptest::EdgeEndGap(*e);
        if (!gap) continue;
        ++edges;
        const double d = *gap;
        misfits6 += d > std::max(1e-6 * extent, 10 * c->tolerance);
        misfits5 += d > std::max(1e-5 * extent, 10 * c->tolerance);
      }
    }
  }
  std::printf("%s: %zu bodies, %d faces (", path, bodies, faces);
  bool first = true;
  for (const auto& [name, n] : surfaces) {
    std::printf("%s%s %d", first ? "" : ", ", name.c_str(), n);
    first = false;
  }
  std::printf("); %d edges evaluated, %d miss their vertices by more than 1e-6 of the extent, %d by 1e-5;%s "
              "load %.1f ms; %zu warnings\n",
              edges, misfits6, misfits5, stops.c_str(), times[times.size() / 2], model->warnings.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.prc...\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      Report(argv[i]);
    } catch (const std::exception& e) {
      std::printf("%s: not read: %s\n", argv[i], e.what());
      status = 1;
    }
  }
  return status;
}
