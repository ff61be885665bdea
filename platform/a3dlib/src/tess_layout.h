// Turning the face layouts a 3D tessellation may store (triangles, fans, strips, one normal
// per face, textured variants, with or without normal entries) into the one layout callers
// read: per triangle corner a normal entry and a point entry.
#pragma once

#include <cstdint>
#include <vector>

#include "prc_model.h"

namespace prc {

// Face layout bits of a tessellation face (used entities flag).
enum : uint32_t {
  kFacePolyface = 0x0001,
  kFaceTriangle = 0x0002,
  kFaceTriangleFan = 0x0004,
  kFaceTriangleStripe = 0x0008,
  kFacePolyfaceOneNormal = 0x0010,
  kFaceTriangleOneNormal = 0x0020,
  kFaceTriangleFanOneNormal = 0x0040,
  kFaceTriangleStripeOneNormal = 0x0080,
  kFaceTexturedShift = 8,  // the same eight kinds, textured, in bits 0x0100..0x8000
};

// Fan and strip vertex counts carry this flag when the fan or strip has a single normal.
constexpr uint32_t kSingleNormalFlag = 0x40000000u;
constexpr uint32_t kSizeMask = 0x3FFFFFFFu;

struct FaceLayout {
  uint32_t usedEntities = 0;
  uint32_t startTriangulated = 0;
  std::vector<uint32_t> sizesTriangulated;
  uint32_t textureIndexCount = 0;  // texture entries per vertex in textured layouts
};

// Number of vertex references a face's sizes describe (three per triangle, one per fan or
// strip vertex); this is the number of vertex colours the face stores. Throws ParseError when
// the sizes do not match the layout bits.
uint64_t FaceVertexCount(const FaceLayout& face);

// Fills tess.triangulated (and appends computed normals to tess.normals where the file has
// none) from the file's index array and faces. tess.coords and tess.normals hold the file's
// values. Throws ParseError on layouts it cannot read and on indices outside the arrays. The
// index array may be taken over (as tess.triangulated) when it already has the callers' layout.
void BuildTriangles(Tessellation& tess, std::vector<uint32_t>&& fileIndices,
                    const std::vector<FaceLayout>& faces);

// Builds the callers' layout from plain triangles: three point numbers per triangle and
// optionally a normal per corner (x, y, z each); normals are computed when none are given.
void BuildFromTriangles(Tessellation& tess, const std::vector<uint32_t>& pointTriangles,
                        const std::vector<double>& cornerNormals);

}  // namespace prc
