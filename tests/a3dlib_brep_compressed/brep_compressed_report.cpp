// Prints, per PRC file, what the reader makes of its compressed bodies: bodies, faces decoded
// by surface, faces left out with their reasons, and where a geometry section stopped. With
// --compare, also every item that carries the writer's tessellation beside its compressed body:
// the library's mesh of the body against the writer's, sampled on every point both ways.
// With --faces PART ITEM, that item face by face (face_report.h).
//   brep_compressed_report [--compare] [--faces PART ITEM] FILE.prc ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>

#include "brep_model.h"
#include "prc_model.h"
#include "prc_reader.h"
#include "face_report.h"
#include "writer_comparison.h"

int main(int argc, char** argv) {
  using namespace prc::brep;
  bool compare = false;
  bool byFace = false;
  unsigned long facesPart = 0, facesItem = 0;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--compare") == 0) {
      compare = true;
      continue;
    }
    if (std::strcmp(argv[a], "--faces") == 0 && a + 2 < argc) {
      byFace = true;
      facesPart = std::strtoul(argv[a + 1], nullptr, 10);
      facesItem = std::strtoul(argv[a + 2], nullptr, 10);
      a += 2;
      continue;
    }
    std::unique_ptr<prc::ModelFile> model;
    try {
      model = prc::ReadModelFileFromPath(argv[a]);
    } catch (const std::exception& e) {
      std::printf("%s: %s\n", argv[a], e.what());
      continue;
    }
    size_t compressed = 0, empty = 0, faces = 0, built = 0;
    std::map<std::string, size_t> surfaces, reasons;
    std::string stops;
    for (size_t f = 0; f < model->fileStructures.size(); ++f) {
      const GeometrySection& g = model->fileStructures[f]->geometry;
      if (!g.stopReason.empty()) stops += "\n   file structure " + std::to_string(f) + " stopped: " + g.stopReason;
      for (const auto& context : g.contexts) {
        for (const Body& body : context->bodies) {
          if (body.type != kTopoBrepDataCompressed && body.type != kTopoSingleWireBodyCompressed) continue;
          ++compressed;
          if (body.connexes.empty() && body.wire == nullptr && body.leftOut.empty()) ++empty;
          for (const LeftOutFace& l : body.leftOut) ++reasons[l.reason];
          faces += body.leftOut.size();
          for (const Connex* c : body.connexes) {
            for (const Shell* s : c->shells) {
              for (const Shell::Use& u : s->faces) {
                ++faces;
                ++built;
                ++surfaces[TypeName(u.face->surface->type)];
              }
            }
          }
        }
      }
    }
    std::printf("%s: %zu compressed bodies (%zu empty), %zu faces, %zu decoded%s\n", argv[a], compressed, empty,
                faces, built, stops.c_str());
    for (const auto& [surface, n] : surfaces) std::printf("   %zu on %s\n", n, surface.c_str());
    for (const auto& [reason, n] : reasons) std::printf("   left out %zu: %s\n", n, reason.c_str());
    if (byFace) writercmp::ReportFaces(*model, static_cast<uint32_t>(facesPart), static_cast<uint32_t>(facesItem));
    if (!compare) continue;
    const std::vector<writercmp::Item> items = writercmp::Compare(*model, 0);
    size_t agree = 0, failed = 0;
    for (const writercmp::Item& item : items) {
      if (item.agree) ++agree;
      failed += item.failures.size();
    }
    std::printf("   %zu items with the writer's tessellation: %zu agree, %zu faces not meshed\n", items.size(), agree,
                failed);
    for (const writercmp::Item& item : items) {
      if (!item.agree || !item.failures.empty()) {
        std::printf("   %s %s\n", item.agree ? "agrees:" : "APART:", writercmp::Describe(item).c_str());
      }
    }
  }
  return 0;
}
