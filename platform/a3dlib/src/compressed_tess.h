// Highly compressed tessellations (PRC type 173): reading the entity from the tessellation
// section's bit stream, rebuilding its points and triangles, and checking the decoded points
// against the bounding box of the part that holds them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bit_reader.h"
#include "prc_model.h"
#include "prc_reader.h"

namespace prc {

struct CompressedTessMesh {
  double tolerance = 0;             // the entity's quantisation step
  std::vector<double> coords;       // x, y, z of each point, in the order the walk creates them
  std::vector<uint32_t> triangles;  // three point numbers per triangle, in the file's orientation
  std::vector<double> normals;      // x, y, z per triangle corner when the file stores normals;
                                    // empty when they are to be recalculated
  std::vector<uint32_t> faces;      // face number of each triangle (groups triangles by the
                                    // B-rep face they were made from)
};

// Thrown when the entity was read completely (the stream stands at the next entity) but its
// mesh cannot be rebuilt consistently: the walk does not consume every array exactly, or the
// decoded points are visibly misplaced. Other ParseErrors leave the stream position undefined.
struct CompressedTessInconsistent : ParseError {
  CompressedTessInconsistent(const std::string& what, uint32_t triangles, std::vector<double> points)
      : ParseError(what), announcedTriangles(triangles), coords(std::move(points)) {}
  uint32_t announcedTriangles;  // triangles the entity says it holds
  std::vector<double> coords;   // x, y, z of the points placed before the walk lost step
};

// Reads one type-173 entity, starting right after its type code, and decodes it.
// authoringVersion is the file header's authoring version (it selects the grammar).
// Throws ParseError on malformed input, CompressedTessInconsistent when the entity cannot be
// decoded consistently; never reads past the end of the stream.
CompressedTessMesh ReadCompressedTess(BitReader& in, uint32_t authoringVersion);

// Decoded positions are predicted from earlier ones, so a decode can place points far off while
// every array is consumed exactly. Where the part states a bounding box, a decoded mesh that an
// item places in part coordinates (no coordinate system of its own or of an enclosing set) must
// lie inside it, give or take the drift a sound decode shows. One that does not is kept without
// triangles, or fails the read (ParseError), as `undecodable` says. The items' tessellations must
// be resolved.
void CheckDecodedInPartBox(PartDefinition& part, Undecodable undecodable);

}  // namespace prc
