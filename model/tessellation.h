// Conversion of one 3D tessellation into one ON_Mesh appended to the mesh list.
#pragma once

#include "common/mesh_list.h"
#include <a3d_api.h>

// Appends one mesh for a 3D tessellation (type 172) and returns non-zero; any other kind of
// tessellation, or a refusal of the library, returns 0 with the error text set and appends
// nothing. The handle may be null: it goes to the library like any other.
int ConvertTessellation(const A3DTessBase* tessellation, MeshList& meshes);
