// The library's mesh of an exact body against the mesh its writer stored beside it, item by item
// and face by face, from a reading with prc::BodyMeshes::kAlsoBesideStored. For tests and the
// report tool.
//
// Each mesh is sampled on its triangles (corners, edge middles, centre) and every sample's
// distance to the other mesh is taken, both ways. The writer does not store its deflection, and
// the mesher holds its own only at the points it samples: both are measured alike, as the
// largest distance from the middles of a mesh's triangle edges and from their centres (where a
// chord or a triangle sags most) to the exact analytic surface of their face (cylinders, cones,
// spheres, tori). Where both meshes lie on one side of the surface (planes, and cylinders and
// cones and spheres, where every chord cuts to the same side), they lie within the larger of the two
// deflections of each other; on a face that may be saddle-shaped (torus, revolution), chords of a
// saddle region cut to either side, and the bound is their sum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "prc_model.h"

namespace storedcompare {

struct Quantiles {
  size_t samples = 0;
  double q95 = 0, q99 = 0, max = 0;
};

struct FaceFigures {
  uint32_t face = 0;         // in body order
  uint32_t surfaceType = 0;  // after following reuse
  size_t ours = 0, theirs = 0;  // triangles
  Quantiles oursOnTheirs, theirsOnOurs;
  double writerSag = -1;  // the writer's largest sag on the exact surface; -1: not analytic
  double ourSag = -1;     // the same of ours
  double bound = 0;       // what the distances may reach: the tolerance or, doubly curved, more
  // The share of our face's area whose triangles are wound against the writer's nearest one.
  double facingAgainst = 0;
};

struct ItemFigures {
  uint32_t part = 0, item = 0;          // part index, item's index in the part
  uint32_t bodyFaces = 0, storedFaces = 0;
  bool facesMatch = false;              // one stored face per body face: compared face by face
  size_t leftOut = 0;                   // body faces the tessellator left out
  size_t ours = 0, theirs = 0;          // triangles
  double ourDeflection = 0;             // the tessellator's chordal deflection, as asked for
  double ourMeasured = 0;               // its largest sag measured (0 when no face is curved and analytic)
  double writerDeflection = 0;          // the writer's, measured alike
  double tolerance = 0;                 // the larger of the three
  double bound = 0;                     // the sum of the larger of ours and the writer's
  // Whole meshes (with facesMatch, pooled from the faces both meshed, each sample measured to
  // the same face of the other mesh).
  Quantiles oursOnTheirs, theirsOnOurs;
  std::vector<FaceFigures> faces;       // with facesMatch, the faces both meshed
  size_t facesWithin = 0;               // of those, faces whose 99th percentiles are within their bound
  size_t facesAgainst = 0;              // of those, faces mostly wound against the writer's
};

// Every item of the model with both a stored tessellation and its body's mesh beside it.
std::vector<ItemFigures> Compare(const prc::ModelFile& model);

// One line for the item, and with `faces` one line per face compared.
std::string Describe(const ItemFigures& item, bool faces);

}  // namespace storedcompare
