// Reads PRC files with the PRC reader and reports, per file, its highly compressed
// tessellations: how many there are, how many decode consistently, and why each of the others
// was left without triangles. A developer's tool for the real-world samples:
//   decode_report FILE.prc ...
#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include "prc_model.h"
#include "prc_reader.h"

namespace {

// The reason without the positions that make each one unique, so that like failures group.
std::string Kind(const std::string& reason) {
  std::string kind = reason;
  for (const char* cut : {" at triangle ", " at bit ", " is "}) {
    const size_t at = kind.find(cut);
    if (at != std::string::npos) kind.erase(at);
  }
  const std::string prefix = "compressed tessellation: cannot be decoded consistently: ";
  if (kind.compare(0, prefix.size(), prefix) == 0) kind.erase(0, prefix.size());
  return kind;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: decode_report FILE.prc ...\n");
    return 2;
  }
  int status = 0;
  size_t allEntities = 0, allDecoded = 0;
  for (int i = 1; i < argc; ++i) {
    std::unique_ptr<prc::ModelFile> model;
    try {
      model = prc::ReadModelFileFromPath(argv[i]);
    } catch (const std::exception& e) {
      std::printf("%s: does not load: %s\n", argv[i], e.what());
      status = 1;
      continue;
    }
    size_t entities = 0, decoded = 0, triangles = 0;
    std::map<std::string, size_t> kinds;
    std::string details;
    for (size_t f = 0; f < model->fileStructures.size(); ++f) {
      const auto& list = model->fileStructures[f]->tessellations;
      for (size_t t = 0; t < list.size(); ++t) {
        const prc::Tessellation& tess = *list[t];
        if (tess.decodedTolerance > 0 && tess.undecodedReason.empty()) {
          ++entities;
          ++decoded;
          triangles += tess.triangulated.size() / 6;
        } else if (!tess.undecodedReason.empty()) {
          ++entities;
          ++kinds[Kind(tess.undecodedReason)];
          details += "  fs " + std::to_string(f) + " #" + std::to_string(t) + " (" +
                     std::to_string(tess.announcedTriangles) + " triangles): " + tess.undecodedReason + "\n";
        }
      }
    }
    allEntities += entities;
    allDecoded += decoded;
    std::printf("%s: %zu compressed, %zu decoded (%zu triangles), %zu without triangles\n", argv[i],
                entities, decoded, triangles, entities - decoded);
    for (const auto& [kind, count] : kinds) std::printf("  %zu x %s\n", count, kind.c_str());
    std::fputs(details.c_str(), stdout);
  }
  std::printf("total: %zu of %zu compressed tessellations decoded\n", allDecoded, allEntities);
  return status;
}
