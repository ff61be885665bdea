// Real-world PRC files whose meshes are highly compressed tessellations, read through the PRC
// reader: every decoded mesh must be a well-formed, consistently wound surface. The samples
// are not part of the project; the tests skip when their folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bit_reader.h"
#include "prc_model.h"
#include "prc_reader.h"

namespace {

namespace fs = std::filesystem;

fs::path SamplesDir() {
  const char* env = std::getenv("TESSIVA_COMPRESSED_SAMPLES");
  return env != nullptr ? fs::path(env) : fs::path(TESSIVA_COMPRESSED_SAMPLES);
}

// Checks the callers' layout (normal entry, point entry per corner) of one decoded mesh.
// Returns an empty string when it is sound, else what is wrong. A mesh whose normals are to be
// recalculated (the reader gives each triangle one computed normal) carries its orientation
// bit by bit, and writers do store triangles wound against their neighbours there: when
// `windingAsStored` is set, such a mesh only has its edges checked to join at most two
// triangles, and *flipped says whether it uses a directed edge twice.
std::string MeshFault(const prc::Tessellation& tess, bool windingAsStored = false, bool* flipped = nullptr) {
  if (tess.coords.size() % 3 != 0) return "coordinates not in triples";
  if (tess.triangulated.size() % 6 != 0) return "index array not six entries per triangle";
  for (double c : tess.coords) {
    if (!std::isfinite(c)) return "non-finite coordinate";
  }
  bool explicitOrientation = windingAsStored && !tess.triangulated.empty();
  for (size_t t = 0; explicitOrientation && t < tess.triangulated.size(); t += 6) {
    if (tess.triangulated[t] != tess.triangulated[t + 2] || tess.triangulated[t] != tess.triangulated[t + 4]) {
      explicitOrientation = false;
    }
  }
  const size_t points = tess.coords.size() / 3;
  std::vector<bool> used(points, false);
  std::unordered_set<uint64_t> directed;
  std::unordered_map<uint64_t, int> undirected;
  for (size_t t = 0; t < tess.triangulated.size(); t += 6) {
    uint32_t corner[3];
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t normal = tess.triangulated[t + 2 * k];
      const uint32_t point = tess.triangulated[t + 2 * k + 1];
      if (normal % 3 != 0 || normal + 2 >= tess.normals.size()) return "normal entry out of range";
      if (point % 3 != 0 || point / 3 >= points) return "point entry out of range";
      corner[k] = point / 3;
      used[corner[k]] = true;
    }
    if (corner[0] == corner[1] || corner[1] == corner[2] || corner[0] == corner[2]) {
      return "triangle " + std::to_string(t / 6) + " repeats a corner";
    }
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t from = corner[k], to = corner[(k + 1) % 3];
      if (++undirected[uint64_t{std::min(from, to)} << 32 | std::max(from, to)] > 2) {
        return "edge joins more than two triangles at triangle " + std::to_string(t / 6);
      }
      if (!directed.insert(uint64_t{from} << 32 | to).second) {
        if (!explicitOrientation) return "edge used twice in one direction at triangle " + std::to_string(t / 6);
        if (flipped != nullptr) *flipped = true;
      }
    }
  }
  for (size_t p = 0; p < points; ++p) {
    if (!used[p]) return "point " + std::to_string(p) + " used by no triangle";
  }
  return "";
}

struct Sample {
  const char* file;
  size_t tessellations;  // in the file
  size_t decodedAtLeast;  // decoded by the current decoder: a floor against regressions
  size_t woundAsStored = 0;  // meshes with recalculated normals whose file winds triangles
                             // against their neighbours (at most)
};

const Sample kSamples[] = {
    {"real-c1.prc", 2, 2},        {"real-c2.prc", 1, 1},     {"real-c3.prc", 1, 1},
    {"real-c4.prc", 96, 96},      {"real-c5.prc", 5, 4},     {"real-c6.prc", 3, 2},
    {"real-c7.prc", 2, 2},        {"real-c8.prc", 4, 4},     {"real-c9.prc", 45, 45, 16},
    {"real-c10.prc", 2, 2},       {"real-c11.prc", 4, 4},    {"real-c12.prc", 7, 7},
    {"real-c13.prc", 14, 11},     {"real-c14.prc", 34, 26},  {"real-c15.prc", 15, 14},
    {"real-c16.prc", 41, 39},     {"real-c17.prc", 3, 1},    {"real-c18.prc", 5479, 5479},
    {"real-c19.prc", 19, 19},     {"real-c20.prc", 33, 33},  {"real-c21.prc", 413, 407},
    {"real-c22.prc", 102, 98},
};

TEST(CompressedSamples, DecodedMeshesAreSoundAndNoneIsLost) {
  if (!fs::is_directory(SamplesDir())) GTEST_SKIP() << "no samples at " << SamplesDir();
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.file);
    const fs::path path = SamplesDir() / sample.file;
    if (!fs::exists(path)) {
      ADD_FAILURE() << "sample missing: " << path;
      continue;
    }
    std::unique_ptr<prc::ModelFile> model;
    try {
      // Undecodable entities are kept without triangles, so that each is counted.
      model = prc::ReadModelFileFromPath(path.string());
    } catch (const prc::ParseError& e) {
      ADD_FAILURE() << "the file does not load: " << e.what();
      continue;
    }
    size_t total = 0, decoded = 0, triangles = 0, woundAsStored = 0;
    for (const auto& structure : model->fileStructures) {
      for (const auto& tess : structure->tessellations) {
        if (tess->decodedTolerance == 0 && tess->undecodedReason.empty()) continue;  // not compressed
        ++total;
        if (!tess->undecodedReason.empty()) continue;
        ASSERT_EQ(tess->type, uint32_t{prc::kTypeTess3D}) << "a decoded entity reports another type";
        bool flipped = false;
        const std::string fault = MeshFault(*tess, sample.woundAsStored > 0, &flipped);
        EXPECT_EQ(fault, "") << "tessellation " << total - 1;
        if (flipped) ++woundAsStored;
        ++decoded;
        triangles += tess->triangulated.size() / 6;
      }
    }
    EXPECT_EQ(total, sample.tessellations) << "tessellations lost or invented";
    EXPECT_GE(decoded, sample.decodedAtLeast) << "fewer entities decode than before";
    EXPECT_LE(woundAsStored, sample.woundAsStored) << "more meshes wound against themselves";
    std::cout << "[ sample   ] " << sample.file << ": " << decoded << " of " << total
              << " compressed tessellations decoded, " << triangles << " triangles\n";
  }
}

}  // namespace
