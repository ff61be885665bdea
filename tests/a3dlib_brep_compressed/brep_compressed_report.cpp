// Prints, per PRC file, what the decoder makes of its compressed bodies: bodies, faces by kind,
// faces left out with their reasons, and where a section's walk stopped.
#include <cstdio>
#include <map>
#include <string>

#include "geometry_walk.h"

int main(int argc, char** argv) {
  static const char* kKinds[16] = {"NewLoop", "EndLoop", "IsoPlane", "IsoCylinder", "IsoTorus", "IsoSphere",
                                   "IsoCone", "IsoNurbs", "AnaPlane", "AnaCylinder", "AnaTorus", "AnaSphere",
                                   "AnaCone", "AnaNurbs", "AnaGeneric", "invalid"};
  for (int a = 1; a < argc; ++a) {
    std::vector<brepwalk::WalkedSection> sections;
    try {
      sections = brepwalk::WalkGeometry(brepwalk::ReadFileBytes(argv[a]));
    } catch (const std::exception& e) {
      std::printf("%s: %s\n", argv[a], e.what());
      continue;
    }
    size_t bodies = 0, compressed = 0, faces = 0, built = 0;
    uint32_t byKind[16] = {};
    std::map<std::string, size_t> reasons;
    std::string stops;
    for (const auto& s : sections) {
      for (const auto& c : s.contexts) {
        for (const auto& b : c.bodies) {
          ++bodies;
          if (b.type == 0) continue;
          ++compressed;
          faces += b.report.faces;
          built += b.report.facesBuilt;
          for (int k = 0; k < 16; ++k) byKind[k] += b.report.facesByKind[k];
        }
        for (const auto& body : c.context->bodies) {
          for (const auto& l : body.leftOut) ++reasons[l.reason];
        }
      }
      if (!s.stopped.empty()) stops += "\n    fs " + std::to_string(s.fileStructure) + " stopped: " + s.stopped;
      else if (s.bitsLeft > 8) stops += "\n    fs " + std::to_string(s.fileStructure) + " ends with " + std::to_string(s.bitsLeft) + " bits left";
    }
    std::printf("%s: %zu sections, %zu bodies (%zu compressed), %zu faces, %zu built%s\n", argv[a], sections.size(), bodies,
                compressed, faces, built, stops.c_str());
    std::string kinds;
    for (int k = 0; k < 16; ++k) {
      if (byKind[k]) kinds += std::string(" ") + kKinds[k] + "=" + std::to_string(byKind[k]);
    }
    if (!kinds.empty()) std::printf("   kinds:%s\n", kinds.c_str());
    for (const auto& [reason, n] : reasons) std::printf("   left out %zu: %s\n", n, reason.c_str());
  }
  return 0;
}
