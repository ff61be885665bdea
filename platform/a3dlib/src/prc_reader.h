// Reading a whole PRC file into a ModelFile: header, file structures (globals, tree and
// tessellation sections), model file, and resolution of every reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "prc_model.h"

namespace prc {

struct ReadLimits {
  size_t maxSectionBytes = size_t{256} << 20;  // inflated size of one section
  size_t maxTotalBytes = size_t{1} << 30;      // inflated size of all sections together
  unsigned maxItemDepth = 64;                  // nesting of representation-item sets, annotations
  // Values the model may hold (coordinates, normals, index entries, in the file and as
  // presented): a few bits of input can announce a large array, so the arrays together are
  // bounded as well as each one by the bits left.
  size_t maxValues = size_t{1} << 28;
};

// What becomes of a highly compressed tessellation that cannot be decoded consistently.
enum class Undecodable {
  // Kept without triangles, with the reason in Tessellation::undecodedReason; the rest of the
  // model reads on.
  kKeepWithoutTriangles,
  // The whole read fails (ParseError), so that nothing of a partly readable model is used.
  kFailRead,
};

// Which items get the mesh of their exact body on load.
enum class BodyMeshes {
  // Items without a tessellation of their own (what the library's callers see).
  kWhereNoTessellation,
  // Those, and besides, for tests and tools that check the tessellator against a writer's own
  // mesh, items that have one: their body's mesh goes to RepresentationItem::bodyTess and the
  // item keeps its own. Left-out faces are warned of for both.
  kAlsoBesideStored,
  // None: the exact bodies are read and nothing is meshed or warned of (tests and tools that
  // look at the records alone).
  kNone,
};

// Throws ParseError for anything it cannot read.
std::unique_ptr<ModelFile> ReadModelFile(const uint8_t* data, size_t size,
                                         const ReadLimits& limits = ReadLimits(),
                                         Undecodable undecodable = Undecodable::kKeepWithoutTriangles,
                                         BodyMeshes bodyMeshes = BodyMeshes::kWhereNoTessellation);

// Reads the file at path; throws ParseError when it cannot be opened or read.
std::unique_ptr<ModelFile> ReadModelFileFromPath(
    const std::string& path, const ReadLimits& limits = ReadLimits(),
    Undecodable undecodable = Undecodable::kKeepWithoutTriangles,
    BodyMeshes bodyMeshes = BodyMeshes::kWhereNoTessellation);

}  // namespace prc
