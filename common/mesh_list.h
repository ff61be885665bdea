// The list of meshes that one export gathers: one ON_Mesh per 3D tessellation, in walk order.
#pragma once

#include <opennurbs.h>

typedef ON_ClassArray<ON_Mesh> MeshList;
