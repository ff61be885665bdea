// The entity layer of the DXF writer for AutoCAD R12 (AC1009): header, layer table and the
// meshes as polyface meshes or 3DFACEs, built on the text layer.
#pragma once

#include <opennurbs.h>

#include <string>

#include "dxf_sink.h"

namespace zepdd {

// AutoCAD keeps a polyface mesh's vertex and face counts, and the vertex numbers of its faces,
// in 16-bit signed integers.
constexpr int kPolyfaceLimit = 32767;

struct R12Settings {
  bool polyface = true;      // false: one 3DFACE per face
  bool layerPerMesh = false; // true: mesh i (from 1) goes on layer "<layer>_<i>"
  int colourIndex = 256;     // AutoCAD colour index written on every entity
  std::string layer = "0";
};

// What has been written so far, for the library's report to its host (zepdd_host.h).
struct DrawingCounts {
  long long polyfaceMeshes = 0;
  long long faceEntities = 0;
  long long triangles = 0;
  long long quads = 0;
};

// The layer of mesh `index` (from 0).
std::string MeshLayerName(const R12Settings& settings, int index);

// Writes the whole drawing to `sink`, counting what it writes in `counts`. Faces whose corner
// numbers do not name a vertex of their mesh are left out; a mesh without any face that can be
// written gives no entity.
void WriteR12(const ON_ClassArray<ON_Mesh>& meshes, const R12Settings& settings, DxfSink& sink,
              DrawingCounts& counts);

}  // namespace zepdd
