#include "model/model_walk.h"

#include <algorithm>
#include <vector>

#include "common/error_text.h"
#include "model/a3d_record.h"
#include "model/tessellation.h"

namespace {

// The occurrences on the path from the root occurrence to the one being walked. An occurrence
// that reaches itself again through its prototype, external data or children would recurse
// without end; such a structure is refused. Shared occurrences on separate paths are fine.
using OccurrencePath = std::vector<const A3DAsmProductOccurrence*>;

// Walks the n handles of a record's array in order, stopping at the first walk that fails;
// answers the last walk's result (1 for none).
template <class Handles, class Walk>
int WalkEach(Handles handles, A3DUns32 n, Walk walk) {
  int result = 1;
  for (A3DUns32 i = 0; i < n && result; ++i) result = walk(handles[i]);
  return result;
}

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

  const A3DFilledRecord<A3DAsmProductOccurrenceData> data(
      occurrence, "Unable to retrieve product occurence data");
  if (!data.Filled()) return 0;

  path.push_back(occurrence);
  struct PathPop {
    OccurrencePath& p;
    ~PathPop() { p.pop_back(); }
  } pop{path};

  if (data->m_pPrototype != nullptr &&
      !WalkOccurrenceOnPath(data->m_pPrototype, meshes, path)) {
    return 0;
  }
  if (data->m_pExternalData != nullptr &&
      !WalkOccurrenceOnPath(data->m_pExternalData, meshes, path)) {
    return 0;
  }
  int result = WalkEach(data->m_ppPOccurrences, data->m_uiPOccurrencesSize,
                        [&](const A3DAsmProductOccurrence* child) {
                          return WalkOccurrenceOnPath(child, meshes, path);
                        });
  if (result && data->m_pPart != nullptr) {
    result = WalkPartDefinition(data->m_pPart, meshes);
  }
  return result;
}

}  // namespace

int WalkModelFile(const A3DAsmModelFile* modelFile, MeshList& meshes) {
  const A3DFilledRecord<A3DAsmModelFileData> data(modelFile, "Unable to retrieve model file data");
  if (!data.Filled()) return 0;

  return WalkEach(data->m_ppPOccurrences, data->m_uiPOccurrencesSize,
                  [&](const A3DAsmProductOccurrence* root) { return WalkProductOccurrence(root, meshes); });
}

int WalkProductOccurrence(const A3DAsmProductOccurrence* occurrence, MeshList& meshes) {
  OccurrencePath path;
  return WalkOccurrenceOnPath(occurrence, meshes, path);
}

int WalkPartDefinition(const A3DAsmPartDefinition* part, MeshList& meshes) {
  const A3DFilledRecord<A3DAsmPartDefinitionData> data(part,
                                                      "Unable to retrieve part definition data");
  if (!data.Filled()) return 0;

  return WalkEach(data->m_ppRepItems, data->m_uiRepItemsSize,
                  [&](const A3DRiRepresentationItem* item) { return WalkRepresentationItem(item, meshes); });
}

int WalkRepresentationItem(const A3DRiRepresentationItem* item, MeshList& meshes) {
  const A3DFilledRecord<A3DRiRepresentationItemData> data(
      item, "Unable to retrieve representation item data");
  if (!data.Filled()) return 0;
  // The handle goes to the conversion as read, also when it is null.
  return ConvertTessellation(data->m_pTessBase, meshes);
}
