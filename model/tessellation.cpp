#include "model/tessellation.h"

#include <memory>

#include "common/error_text.h"
#include "model/a3d_binding.h"
#include "model/a3d_record.h"

int ConvertTessellation(const A3DTessBase* tessellation, MeshList& meshes) {
  A3DFilledRecord<A3DTessBaseData> base(tessellation, "Unable to retrieve tesselation data");
  if (!base.Filled()) return 0;

  A3DEEntityType type = 0;
  if (A3DCall<PFA3DEntityGetType>(kA3DEntityGetType)(tessellation, &type) != A3D_SUCCESS) {
    SetErrorText("Unable to get tesselation type");
    return 0;
  }
  if (type != kA3DTypeTess3D) {
    SetErrorText("Unsupported tesselation type");
    return 0;
  }

  A3DFilledRecord<A3DTess3DData> tess3D(tessellation, "Unable to retrieve tesselation 3d data");
  if (!tess3D.Filled()) return 0;

  // Six index entries per triangle (a normal entry and a point entry per corner), three
  // coordinate values per vertex; a remainder is dropped.
  const A3DUns32 triangleCount = tess3D->m_uiTriangulatedIndexSize / 6u;
  const A3DUns32 vertexCount = base->m_uiCoordSize / 3u;

  // Created with its final counts as capacities, so every set below is an append.
  auto mesh = std::make_unique<ON_Mesh>(static_cast<int>(triangleCount),
                                        static_cast<int>(vertexCount), false, false);
  const A3DDouble* coords = base->m_pdCoords;
  for (A3DUns32 i = 0; i < vertexCount; ++i) {
    const size_t at = 3 * static_cast<size_t>(i);
    mesh->SetVertex(static_cast<int>(i), ON_3dPoint(coords[at], coords[at + 1], coords[at + 2]));
  }
  // Entries 1, 3 and 5 of each group of six are the point entries, in corner order.
  const A3DUns32* entries = tess3D->m_puiTriangulatedIndexes;
  for (A3DUns32 f = 0; f < triangleCount; ++f) {
    const A3DUns32* e = entries + 6 * static_cast<size_t>(f);
    mesh->SetTriangle(static_cast<int>(f), static_cast<int>(e[1] / 3u),
                      static_cast<int>(e[3] / 3u), static_cast<int>(e[5] / 3u));
  }
  meshes.Append(*mesh);

  tess3D.Release();
  mesh.reset();
  base.Release();
  return 1;
}
