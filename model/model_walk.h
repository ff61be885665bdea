// Depth-first walk of a loaded PRC model file's product structure: every representation
// item's tessellation goes to ConvertTessellation. The first failure ends the walk.
#pragma once

#include "common/mesh_list.h"
#include <a3d_api.h>

// Deepest product structure the walk follows; deeper nesting fails the walk with a message.
enum { kMaxProductDepth = 1024 };

// Each returns non-zero on success, 0 with the error text set by the failing step.
int WalkModelFile(const A3DAsmModelFile* modelFile, MeshList& meshes);
int WalkProductOccurrence(const A3DAsmProductOccurrence* occurrence, MeshList& meshes);
int WalkPartDefinition(const A3DAsmPartDefinition* part, MeshList& meshes);
int WalkRepresentationItem(const A3DRiRepresentationItem* item, MeshList& meshes);
