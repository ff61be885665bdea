// Exact bodies presented as tessellations: a B-rep model or plane item that refers to an exact
// body and has no tessellation of its own, or one that could not be decoded, gets the body's
// mesh as a 3D tessellation (172), so that callers read it as any other.
#pragma once

#include <functional>

#include "prc_model.h"
#include "prc_reader.h"

namespace prc {

// Makes the mesh of one BrepData body (brep::TessellateBody in the library).
using BodyTessellator = std::function<brep::BodyMesh(const brep::Context&, const brep::Body&)>;

// Tessellates the bodies the model's items need (each body once, however many items refer to
// it), appends each mesh that has triangles to its file structure's tessellations and points
// the items at it. An undecoded tessellation that no item uses any more is marked
// replacedByBodies. An item whose body cannot be reached or yields no triangles keeps no
// tessellation. What is left out (faces the tessellator could not mesh, bodies the geometry
// section stopped before, references to bodies that do not exist, a build without the
// tessellator) goes into model.warnings, one text each; with Undecodable::kFailRead the first
// of them fails the load instead (ParseError).
// With BodyMeshes::kAlsoBesideStored, items that have a tessellation of their own get their
// body's mesh as bodyTess too.
void TessellateBrepItems(ModelFile& model, Undecodable undecodable,
                         BodyMeshes bodyMeshes = BodyMeshes::kWhereNoTessellation);

// The same with another tessellator; an empty one stands for a build without tessellator.
void TessellateBrepItems(ModelFile& model, Undecodable undecodable, const BodyTessellator& tessellate,
                         BodyMeshes bodyMeshes = BodyMeshes::kWhereNoTessellation);

}  // namespace prc
