// Whether a triangle mesh from the PRC reader is well formed, for the tests and the fuzz
// targets alike: the layout every caller relies on (index values that name points and normals
// that exist), and, for a mesh that must be a sound surface, that surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace meshcheck {

constexpr size_t kNormalsUnknown = SIZE_MAX;

// A mesh as flat arrays: x, y, z per point, and per triangle its three corners in order.
struct Mesh {
  const double* coords = nullptr;
  size_t coordCount = 0;  // values, three per point
  const uint32_t* corners = nullptr;
  size_t cornerValues = 0;
  // true: the 3D library's layout for its callers, per corner a normal entry and then a point
  // entry, each the position of an x value in its array (six values per triangle); false: the
  // decoder's, one point number per corner (three values per triangle).
  bool entries = true;
  // Values of the normal array the normal entries point into; kNormalsUnknown when it is not at
  // hand (the normal entries go unchecked then).
  size_t normalCount = kNormalsUnknown;
};

enum class Check {
  Layout,   // whole triangles; every corner names a point (and a normal) that exists
  Surface,  // also: coordinates in triples and finite, three different corners per triangle,
            // no edge of more than two triangles, triangles wound alike, every point used
};

// What is wrong with the mesh, or an empty text. For Surface: a mesh whose every triangle has
// one normal for all its corners carries its orientation triangle by triangle, and writers do
// store triangles wound against their neighbours there: with `windingAsStored` such a mesh
// only has its edges checked to join at most two triangles, and *flipped (when given) says
// whether it uses a directed edge twice.
std::string Fault(const Mesh& mesh, Check check, bool windingAsStored = false,
                  bool* flipped = nullptr);

}  // namespace meshcheck
