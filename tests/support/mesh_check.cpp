/*
 * Checks a flat triangle mesh in a single pass and returns the first fault it meets as text, or an
 * empty string if it finds none. The array sizes are checked first, and for Surface the
 * coordinates must also be finite. Each triangle's corners are then turned into point numbers,
 * either from normal/point entry pairs or from plain point numbers, and each is range-checked. For
 * Surface, the same loop also marks the points it uses, counts each undirected edge and records
 * each directed edge, so a fault names the first triangle that breaks a rule. Unused points are
 * reported only after every triangle has passed.
 */
#include "mesh_check.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace meshcheck {

std::string Fault(const Mesh& mesh, Check check, bool windingAsStored, bool* flipped) {
  const bool surface = check == Check::Surface;
  const size_t perCorner = mesh.entries ? 2 : 1;
  if (surface && mesh.coordCount % 3 != 0) return "coordinates not in triples";
  // With entries, 24 values make four triangles, while 26 leave a remainder of 2 and fail here at
  // both check levels.
  if (mesh.cornerValues % (3 * perCorner) != 0) {
    return mesh.entries ? "index array not six entries per triangle"
                        : "corner array not three points per triangle";
  }
  if (surface) {
    for (size_t i = 0; i < mesh.coordCount; ++i) {
      if (!std::isfinite(mesh.coords[i])) return "non-finite coordinate";
    }
  }
  const size_t triangleValues = 3 * perCorner;
  // One normal entry for all three corners of every triangle: orientation as stored.
  bool explicitOrientation = windingAsStored && mesh.entries && mesh.cornerValues > 0;
  for (size_t t = 0; explicitOrientation && t < mesh.cornerValues; t += triangleValues) {
    if (mesh.corners[t] != mesh.corners[t + 2] || mesh.corners[t] != mesh.corners[t + 4]) {
      explicitOrientation = false;
    }
  }

  const size_t points = mesh.coordCount / 3;
  std::vector<bool> used(surface ? points : 0, false);
  std::unordered_set<uint64_t> directed;
  std::unordered_map<uint64_t, int> undirected;
  for (size_t t = 0; t < mesh.cornerValues; t += triangleValues) {
    const std::string triangle = std::to_string(t / triangleValues);
    uint32_t corner[3];
    for (size_t k = 0; k < 3; ++k) {
      uint32_t point = mesh.corners[t + perCorner * k];
      if (mesh.entries) {
        const uint32_t normal = mesh.corners[t + 2 * k];
        if (mesh.normalCount != kNormalsUnknown &&
            (normal % 3 != 0 || uint64_t{normal} + 2 >= mesh.normalCount)) {
          return "normal entry out of range at triangle " + triangle;
        }
        point = mesh.corners[t + 2 * k + 1];
        if (point % 3 != 0) return "point entry out of range at triangle " + triangle;
        // Point entries are x positions too, so entry 6 becomes point 2.
        point /= 3;
      }
      if (point >= points) {
        return std::string(mesh.entries ? "point entry" : "corner") + " out of range at triangle " +
               triangle;
      }
      corner[k] = point;
    }
    if (!surface) continue;
    for (uint32_t c : corner) used[c] = true;
    if (corner[0] == corner[1] || corner[1] == corner[2] || corner[0] == corner[2]) {
      return "triangle " + triangle + " repeats a corner";
    }
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t from = corner[k], to = corner[(k + 1) % 3];
      // The key puts the smaller point number in the high 32 bits, so both directions of an edge
      // share one counter. This runs before the directed check, so a third triangle on an edge
      // reports this fault first.
      if (++undirected[uint64_t{std::min(from, to)} << 32 | std::max(from, to)] > 2) {
        return "edge joins more than two triangles at triangle " + triangle;
      }
      // A directed edge seen twice means two neighbouring triangles run it the same way. When the
      // orientation counts as stored, this only sets *flipped and checking goes on.
      if (!directed.insert(uint64_t{from} << 32 | to).second) {
        if (!explicitOrientation) return "edge used twice in one direction at triangle " + triangle;
        if (flipped != nullptr) *flipped = true;
      }
    }
  }
  // For Layout, used is empty, so this loop checks nothing.
  for (size_t p = 0; p < used.size(); ++p) {
    if (!used[p]) return "point " + std::to_string(p) + " used by no triangle";
  }
  return std::string();
}

}  // namespace meshcheck
