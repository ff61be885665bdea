// Real-world PRC files whose meshes are highly compressed tessellations, read through the PRC
// reader: every decoded mesh must be a well-formed, consistently wound surface. The samples
// are not part of the project; the tests skip when their folder is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "bit_reader.h"
#include "mesh_check.h"
#include "prc_model.h"
#include "prc_reader.h"

namespace {

namespace fs = std::filesystem;

fs::path SamplesDir() {
  const char* env = std::getenv("TESSIVA_COMPRESSED_SAMPLES");
  return env != nullptr ? fs::path(env) : fs::path(TESSIVA_COMPRESSED_SAMPLES);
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

// One test per sample, so that each is timed and reported on its own.
class CompressedSamples : public ::testing::TestWithParam<Sample> {};

TEST_P(CompressedSamples, DecodedMeshesAreSoundAndNoneIsLost) {
  if (!fs::is_directory(SamplesDir())) GTEST_SKIP() << "no samples at " << SamplesDir();
  const Sample& sample = GetParam();
  const fs::path path = SamplesDir() / sample.file;
  ASSERT_TRUE(fs::exists(path)) << "sample missing: " << path;
  std::unique_ptr<prc::ModelFile> model;
  try {
    // Undecodable entities are kept without triangles, so that each is counted.
    model = prc::ReadModelFileFromPath(path.string());
  } catch (const prc::ParseError& e) {
    FAIL() << "the file does not load: " << e.what();
  }
  size_t total = 0, decoded = 0, triangles = 0, woundAsStored = 0;
  for (const auto& structure : model->fileStructures) {
    for (const auto& tess : structure->tessellations) {
      if (tess->decodedTolerance == 0 && tess->undecodedReason.empty()) continue;  // not compressed
      ++total;
      if (!tess->undecodedReason.empty()) continue;
      ASSERT_EQ(tess->type, uint32_t{prc::kTypeTess3D}) << "a decoded entity reports another type";
      // Meshes with recalculated normals may carry triangles wound as the file stores them.
      bool flipped = false;
      const meshcheck::Mesh mesh{tess->coords.data(), tess->coords.size(), tess->triangulated.data(),
                                 tess->triangulated.size(), true, tess->normals.size()};
      const std::string fault =
          meshcheck::Fault(mesh, meshcheck::Check::Surface, sample.woundAsStored > 0, &flipped);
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

std::string SampleName(const ::testing::TestParamInfo<Sample>& info) {
  std::string name = info.param.file;
  name = name.substr(0, name.find('.'));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, CompressedSamples, ::testing::ValuesIn(kSamples), SampleName);

}  // namespace
