#include "model/model_walk.h"

#include <algorithm>
#include <vector>

#include "common/error_text.h"
#include "model/a3d_binding.h"
#include "model/a3d_record.h"
#include "model/tessellation.h"

namespace {

// The occurrences on the path from the root occurrence to the one being walked. An occurrence
// that reaches itself again through its prototype, external data or children would recurse
// without end; such a structure is refused. Shared occurrences on separate paths are fine.
using OccurrencePath = std::vector<const A3DAsmProductOccurrence*>;

int WalkOccurrenceOnPath(const A3DAsmProductOccurrence* occurrence, MeshList& meshes,
                         OccurrencePath& path) {
  if (occurrence != nullptr &&
      std::find(path.begin(), path.end(), occurrence) != path.end()) {
    SetErrorText("Invalid product structure [Product occurence contains itself]");
    return 0;
  }
  if (path.size() >= kMaxProductDepth) {
    SetErrorText("Invalid product structure [Too deeply nested]");
    return 0;
  }

  const auto occurrenceGet = A3DCall<PFA3DAsmProductOccurrenceGet>(kA3DAsmProductOccurrenceGet);
  A3DAsmProductOccurrenceData data;
  PrepareA3DRecord(data);
  if (occurrenceGet(occurrence, &data) != A3D_SUCCESS) {
    SetErrorText("Unable to retrieve product occurence data");
    return 0;
  }
  A3DRecordRelease<A3DAsmProductOccurrenceData, PFA3DAsmProductOccurrenceGet> release(
      occurrenceGet, data);

  path.push_back(occurrence);
  struct PathPop {
    OccurrencePath& p;
    ~PathPop() { p.pop_back(); }
  } pop{path};

  if (data.m_pPrototype != nullptr &&
      !WalkOccurrenceOnPath(data.m_pPrototype, meshes, path)) {
    return 0;
  }
  if (data.m_pExternalData != nullptr &&
      !WalkOccurrenceOnPath(data.m_pExternalData, meshes, path)) {
    return 0;
  }
  int result = 1;
  for (A3DUns32 i = 0; i < data.m_uiPOccurrencesSize; ++i) {
    result = WalkOccurrenceOnPath(data.m_ppPOccurrences[i], meshes, path);
    if (!result) break;
  }
  if (result && data.m_pPart != nullptr) {
    result = WalkPartDefinition(data.m_pPart, meshes);
  }
  return result;
}

}  // namespace

int WalkModelFile(const A3DAsmModelFile* modelFile, MeshList& meshes) {
  const auto modelFileGet = A3DCall<PFA3DAsmModelFileGet>(kA3DAsmModelFileGet);
  A3DAsmModelFileData data;
  PrepareA3DRecord(data);
  if (modelFileGet(modelFile, &data) != A3D_SUCCESS) {
    SetErrorText("Unable to retrieve model file data");
    return 0;
  }
  A3DRecordRelease<A3DAsmModelFileData, PFA3DAsmModelFileGet> release(modelFileGet, data);

  int result = 1;
  for (A3DUns32 i = 0; i < data.m_uiPOccurrencesSize; ++i) {
    result = WalkProductOccurrence(data.m_ppPOccurrences[i], meshes);
    if (!result) break;
  }
  return result;
}

int WalkProductOccurrence(const A3DAsmProductOccurrence* occurrence, MeshList& meshes) {
  OccurrencePath path;
  return WalkOccurrenceOnPath(occurrence, meshes, path);
}

int WalkPartDefinition(const A3DAsmPartDefinition* part, MeshList& meshes) {
  const auto partGet = A3DCall<PFA3DAsmPartDefinitionGet>(kA3DAsmPartDefinitionGet);
  A3DAsmPartDefinitionData data;
  PrepareA3DRecord(data);
  if (partGet(part, &data) != A3D_SUCCESS) {
    SetErrorText("Unable to retrieve part definition data");
    return 0;
  }
  A3DRecordRelease<A3DAsmPartDefinitionData, PFA3DAsmPartDefinitionGet> release(partGet, data);

  int result = 1;
  for (A3DUns32 i = 0; i < data.m_uiRepItemsSize; ++i) {
    result = WalkRepresentationItem(data.m_ppRepItems[i], meshes);
    if (!result) break;
  }
  return result;
}

int WalkRepresentationItem(const A3DRiRepresentationItem* item, MeshList& meshes) {
  const auto itemGet = A3DCall<PFA3DRiRepresentationItemGet>(kA3DRiRepresentationItemGet);
  A3DRiRepresentationItemData data;
  PrepareA3DRecord(data);
  if (itemGet(item, &data) != A3D_SUCCESS) {
    SetErrorText("Unable to retrieve representation item data");
    return 0;
  }
  A3DRecordRelease<A3DRiRepresentationItemData, PFA3DRiRepresentationItemGet> release(itemGet,
                                                                                    data);
  // The handle goes to the conversion as read, also when it is null.
  return ConvertTessellation(data.m_pTessBase, meshes);
}
