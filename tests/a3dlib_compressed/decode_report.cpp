// Reads PRC files with the PRC reader and reports, per file, its highly compressed
// tessellations: how many there are, how many decode consistently, and why each of the others
// was left without triangles. A developer's tool for the real-world samples:
//   decode_report [-v] FILE.prc ...
// -v also lists each file structure's count of tessellations of every kind, and a hash of each
// decoded mesh (points, normals, triangles), to compare decoders.
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// FNV-1a over the mesh's values as stored.
uint64_t MeshHash(const prc::Tessellation& tess) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const void* data, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  add(tess.coords.data(), tess.coords.size() * sizeof(double));
  add(tess.normals.data(), tess.normals.size() * sizeof(double));
  add(tess.triangulated.data(), tess.triangulated.size() * sizeof(uint32_t));
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: decode_report FILE.prc ...\n");
    return 2;
  }
  int status = 0;
  size_t allEntities = 0, allDecoded = 0;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "-v") {
      verbose = true;
      continue;
    }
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
      if (verbose) {
        details += "  fs " + std::to_string(f) + ": " + std::to_string(list.size()) + " tessellations\n";
      }
      for (size_t t = 0; t < list.size(); ++t) {
        const prc::Tessellation& tess = *list[t];
        if (tess.decodedTolerance > 0 && tess.undecodedReason.empty()) {
          ++entities;
          ++decoded;
          triangles += tess.triangulated.size() / 6;
          if (verbose) {
            char hash[32];
            std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(MeshHash(tess)));
            details += "  fs " + std::to_string(f) + " #" + std::to_string(t) + " decoded " + hash + "\n";
          }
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
