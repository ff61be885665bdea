// The twelve exported operations over the in-memory model. Handles are pointers to model
// entities, checked against a registry of live entities before use. A fill hands out the
// model's own arrays, not copies: the model never changes once loaded and outlives the records
// filled from it. The filled records are kept by address until the caller releases them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "a3d_api.h"
#include "a3d_standin.h"
#include "prc_model.h"
#include "prc_reader.h"

namespace {

constexpr A3DInt32 kMajorVersion = 2;
constexpr A3DInt32 kMinorVersion = 1;

// Non-zero statuses.
enum : A3DStatus {
  kStatusBadArgument = -1,      // null pointer or wrong record size
  kStatusNotInitialized = -2,   // load before A3DDllInitialize
  kStatusUnknownHandle = -3,    // not a live entity of the expected kind
  kStatusLoadFailed = -4,       // the file cannot be read as PRC
  kStatusNothingToRelease = -5, // release of a record that holds nothing filled
  kStatusInternal = -7,         // out of memory or another unexpected failure
  kStatusBadVersion = -8,       // initialise with a version pair other than the reported one
};

struct Registry {
  std::mutex mutex;
  bool initialized = false;
  // Set by the stand-in queries (a3d_standin.h); kept across passes.
  bool strict = false;
  A3DStandInWarningHandler warningHandler = nullptr;
  void* warningContext = nullptr;
  // Why the last thing the caller asked for could not be given (see A3DStandInTakeReason).
  std::string reason;
  std::unordered_map<const void*, prc::Entity*> entities;
  std::unordered_map<const void*, std::unique_ptr<prc::ModelFile>> models;
  std::unordered_set<const void*> fills;  // records filled and not yet released, by address
};

Registry& R() {
  static Registry registry;
  return registry;
}

// Calls f(entity) for every entity of the model that callers may hold a handle to.
template <class F>
void ForEachEntity(prc::ModelFile& model, F&& f) {
  f(static_cast<prc::Entity*>(&model));
  for (auto& fs : model.fileStructures) {
    for (auto& po : fs->occurrences) f(po.get());
    for (auto& part : fs->parts) {
      f(part.get());
      std::vector<prc::RepresentationItem*> stack;
      for (auto& item : part->items) stack.push_back(item.get());
      while (!stack.empty()) {
        prc::RepresentationItem* item = stack.back();
        stack.pop_back();
        f(item);
        for (auto& member : item->members) stack.push_back(member.get());
      }
    }
    for (auto& tess : fs->tessellations) f(tess.get());
  }
}

// The live entity behind a handle when its type code is within [low, high], else null.
prc::Entity* Lookup(Registry& r, const void* handle, uint32_t low, uint32_t high) {
  const auto it = r.entities.find(handle);
  if (it == r.entities.end()) return nullptr;
  if (it->second->type < low || it->second->type > high) return nullptr;
  return it->second;
}

// Notes why a request was refused, for A3DStandInTakeReason. Takes the lock itself.
void Refuse(const std::string& why) {
  try {
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.reason = why;
  } catch (...) {
  }
}

const char* ItemKind(uint32_t type) {
  switch (type) {
    case prc::kTypeRiBrepModel: return "a B-rep model";
    case prc::kTypeRiCurve: return "a curve";
    case prc::kTypeRiDirection: return "a direction";
    case prc::kTypeRiPlane: return "a plane";
    case prc::kTypeRiPointSet: return "a point set";
    case prc::kTypeRiPolyBrepModel: return "a poly B-rep model";
    case prc::kTypeRiPolyWire: return "a poly wire";
    case prc::kTypeRiSet: return "a set";
    case prc::kTypeRiCoordinateSystem: return "a coordinate system";
    default: return "an item";
  }
}

const char* TessellationKind(uint32_t type) {
  switch (type) {
    case prc::kTypeTess3D: return "a 3D tessellation";
    case prc::kTypeTess3DCompressed: return "a highly compressed tessellation";
    case prc::kTypeTess3DWire: return "a wire tessellation";
    case prc::kTypeTessMarkup: return "a markup tessellation";
    default: return "a tessellation";
  }
}

std::string DescribeItem(const prc::RepresentationItem& item) {
  std::string text = "representation item " + std::to_string(item.indexInPart) + " of part ";
  if (item.part == nullptr) return text + "(none)";
  if (!item.part->name.empty()) return text + "'" + item.part->name + "'";
  return text + std::to_string(item.part->index) + " of file structure " +
         std::to_string(item.part->fileStructure);
}

// What a representation item holds when it is not a 3D tessellation a caller can read as
// triangles; empty when it is one.
std::string NoteOnItem(const prc::RepresentationItem& item) {
  if (item.tess == nullptr) {
    return DescribeItem(item) + " is " + ItemKind(item.type) + " and has no tessellation";
  }
  if (item.tess->type != prc::kTypeTess3D) {
    return DescribeItem(item) + " holds " + TessellationKind(item.tess->type) + " (type " +
           std::to_string(item.tess->type) + ")";
  }
  return "";
}

std::string DescribeWrongHandle(Registry& r, const void* handle) {
  const auto it = r.entities.find(handle);
  if (it == r.entities.end()) return "request with a handle that names no loaded entity";
  const uint32_t type = it->second->type;
  if (type >= prc::kTypeTess3D && type <= prc::kTypeTessMarkup) {
    return std::string("tessellation is ") + TessellationKind(type) + " (type " + std::to_string(type) +
           "), not a 3D tessellation";
  }
  return "request with a handle of an entity of type " + std::to_string(type) +
         ", not of the kind asked for";
}

// Shared shape of the six fill operations: argument checks, release by null handle, and a
// fill that writes the record from the entity, of the kind the type codes low..high name.
template <class Entity, class Record, class Fill>
A3DStatus FillRecord(const void* handle, Record* data, uint32_t low, uint32_t high, Fill fill) {
  if (data == nullptr || data->m_usStructSize != sizeof(Record)) {
    Refuse(data == nullptr ? "request without a record"
                           : "record of " + std::to_string(data->m_usStructSize) + " bytes, expected " +
                                 std::to_string(sizeof(Record)));
    return kStatusBadArgument;
  }
  try {
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (handle == nullptr) {
      const auto it = r.fills.find(data);
      if (it == r.fills.end()) {
        // Callers pass a null handle they were given (an item without a tessellation, say):
        // the reason noted when it was handed out explains the refusal better than this one.
        if (r.reason.empty()) r.reason = "request with a null handle for a record that holds nothing";
        return kStatusNothingToRelease;
      }
      r.fills.erase(it);
      std::memset(static_cast<void*>(data), 0, sizeof(Record));
      data->m_usStructSize = static_cast<A3DUns16>(sizeof(Record));
      return A3D_SUCCESS;
    }
    prc::Entity* entity = Lookup(r, handle, low, high);
    if (entity == nullptr) {
      r.reason = DescribeWrongHandle(r, handle);
      return kStatusUnknownHandle;
    }
    Record filled;
    std::memset(static_cast<void*>(&filled), 0, sizeof filled);
    filled.m_usStructSize = static_cast<A3DUns16>(sizeof(Record));
    fill(static_cast<Entity&>(*entity), filled, r.reason);
    r.fills.insert(data);  // a record filled again without release stays one record to release
    std::memcpy(static_cast<void*>(data), &filled, sizeof filled);
    return A3D_SUCCESS;
  } catch (const std::bad_alloc&) {
    Refuse("out of memory");
    return kStatusInternal;
  } catch (...) {
    Refuse("internal failure");
    return kStatusInternal;
  }
}

// An array as a record hands it out: its size, and the model's own array (null when empty),
// handles as the record's handle type.
template <class T, class Out>
void HandOut(std::vector<T>& v, A3DUns32& size, Out*& array) {
  size = static_cast<A3DUns32>(v.size());
  array = v.empty() ? nullptr : reinterpret_cast<Out*>(v.data());
}

// One text per tessellation that the load kept without triangles (unless its items have their
// exact bodies' meshes instead), then what the load left out of the exact bodies.
std::vector<std::string> LoadWarnings(const prc::ModelFile& model) {
  std::vector<std::string> out;
  for (size_t f = 0; f < model.fileStructures.size(); ++f) {
    const auto& list = model.fileStructures[f]->tessellations;
    for (size_t t = 0; t < list.size(); ++t) {
      const prc::Tessellation& tess = *list[t];
      if (tess.undecodedReason.empty() || tess.replacedByBodies) continue;
      std::string text = "file structure " + std::to_string(f) + ", tessellation " + std::to_string(t);
      text += tess.announcedTriangles > 0
                  ? " (" + std::to_string(tess.announcedTriangles) +
                        (tess.announcedTriangles == 1 ? " triangle" : " triangles") + " announced)"
                  : " (triangle count unknown)";
      text += " left without triangles: " + tess.undecodedReason;
      out.push_back(std::move(text));
    }
  }
  out.insert(out.end(), model.warnings.begin(), model.warnings.end());
  return out;
}

}  // namespace

extern "C" {

A3DStatus A3DDllGetVersion(A3DInt32* piMajorVersion, A3DInt32* piMinorVersion) {
  if (piMajorVersion == nullptr || piMinorVersion == nullptr) return kStatusBadArgument;
  *piMajorVersion = kMajorVersion;
  *piMinorVersion = kMinorVersion;
  return A3D_SUCCESS;
}

A3DStatus A3DDllInitialize(A3DInt32 iMajorVersion, A3DInt32 iMinorVersion) {
  if (iMajorVersion != kMajorVersion || iMinorVersion != kMinorVersion) {
    Refuse("initialised for version " + std::to_string(iMajorVersion) + "." +
           std::to_string(iMinorVersion) + ", the library is " + std::to_string(kMajorVersion) + "." +
           std::to_string(kMinorVersion));
    return kStatusBadVersion;
  }
  Registry& r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.initialized = true;
  r.reason.clear();
  return A3D_SUCCESS;
}

A3DStatus A3DDllTerminate(void) {
  Registry& r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.initialized = false;
  return A3D_SUCCESS;
}

A3DStatus A3DAsmModelFileLoadFromFile(const char* pcFileName, const void* /*pLoadParameters*/,
                                      A3DAsmModelFile** ppModelFile) {
  if (ppModelFile == nullptr) return kStatusBadArgument;
  *ppModelFile = nullptr;
  if (pcFileName == nullptr) return kStatusBadArgument;
  try {
    Registry& r = R();
    prc::Undecodable undecodable;
    A3DStandInWarningHandler handler;
    void* context;
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      if (!r.initialized) {
        r.reason = "model file loaded before the library was initialised";
        return kStatusNotInitialized;
      }
      undecodable = r.strict ? prc::Undecodable::kFailRead : prc::Undecodable::kKeepWithoutTriangles;
      handler = r.warningHandler;
      context = r.warningContext;
    }
    std::unique_ptr<prc::ModelFile> model;
    try {
      model = prc::ReadModelFileFromPath(pcFileName, prc::ReadLimits(), undecodable);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      Refuse(e.what());
      return kStatusLoadFailed;
    }
    const std::vector<std::string> warnings = LoadWarnings(*model);
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      prc::ModelFile* handle = model.get();
      ForEachEntity(*model, [&](prc::Entity* e) { r.entities[e] = e; });
      r.models[handle] = std::move(model);
      r.reason.clear();
      *ppModelFile = handle;
    }
    if (handler != nullptr) {
      for (const std::string& w : warnings) handler(w.c_str(), context);
    }
    return A3D_SUCCESS;
  } catch (const std::bad_alloc&) {
    Refuse("out of memory");
    return kStatusInternal;
  } catch (...) {
    Refuse("internal failure");
    return kStatusLoadFailed;
  }
}

A3DStatus A3DAsmModelFileDelete(A3DAsmModelFile* pModelFile) {
  try {
    Registry& r = R();
    std::unique_ptr<prc::ModelFile> model;
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      const auto it = r.models.find(pModelFile);
      if (it == r.models.end()) return kStatusUnknownHandle;
      model = std::move(it->second);
      r.models.erase(it);
      ForEachEntity(*model, [&](prc::Entity* e) { r.entities.erase(e); });
    }
    return A3D_SUCCESS;  // the model is freed here, outside the lock
  } catch (...) {
    return kStatusInternal;
  }
}

A3DStatus A3DAsmModelFileGet(const A3DAsmModelFile* pModelFile, A3DAsmModelFileData* pData) {
  return FillRecord<prc::ModelFile>(
      pModelFile, pData, prc::kTypeModelFile, prc::kTypeModelFile,
      [](prc::ModelFile& model, A3DAsmModelFileData& d, std::string&) {
        HandOut(model.roots, d.m_uiPOccurrencesSize, d.m_ppPOccurrences);
      });
}

A3DStatus A3DAsmProductOccurrenceGet(const A3DAsmProductOccurrence* pOccurrence,
                                     A3DAsmProductOccurrenceData* pData) {
  return FillRecord<prc::ProductOccurrence>(
      pOccurrence, pData, prc::kTypeProductOccurrence, prc::kTypeProductOccurrence,
      [](prc::ProductOccurrence& po, A3DAsmProductOccurrenceData& d, std::string&) {
        HandOut(po.sons, d.m_uiPOccurrencesSize, d.m_ppPOccurrences);
        d.m_pPart = po.part;
        d.m_pPrototype = po.prototype;
        d.m_pExternalData = po.externalData;
      });
}

A3DStatus A3DAsmPartDefinitionGet(const A3DAsmPartDefinition* pPart, A3DAsmPartDefinitionData* pData) {
  return FillRecord<prc::PartDefinition>(
      pPart, pData, prc::kTypePartDefinition, prc::kTypePartDefinition,
      [](prc::PartDefinition& part, A3DAsmPartDefinitionData& d, std::string&) {
        HandOut(part.flatItems, d.m_uiRepItemsSize, d.m_ppRepItems);
      });
}

A3DStatus A3DRiRepresentationItemGet(const A3DRiRepresentationItem* pItem,
                                     A3DRiRepresentationItemData* pData) {
  return FillRecord<prc::RepresentationItem>(
      pItem, pData, prc::kTypeRiBrepModel, prc::kTypeRiCoordinateSystem,
      [](prc::RepresentationItem& item, A3DRiRepresentationItemData& d, std::string& reason) {
        d.m_pTessBase = item.tess;
        reason = NoteOnItem(item);
      });
}

A3DStatus A3DTessBaseGet(const A3DTessBase* pTess, A3DTessBaseData* pData) {
  return FillRecord<prc::Tessellation>(pTess, pData, prc::kTypeTess3D, prc::kTypeTessMarkup,
                                       [](prc::Tessellation& tess, A3DTessBaseData& d, std::string&) {
                                         HandOut(tess.coords, d.m_uiCoordSize, d.m_pdCoords);
                                       });
}

A3DStatus A3DEntityGetType(const A3DEntity* pEntity, A3DEEntityType* peType) {
  if (pEntity == nullptr || peType == nullptr) return kStatusBadArgument;
  try {
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    prc::Entity* entity = Lookup(r, pEntity, 0, UINT32_MAX);
    if (entity == nullptr) return kStatusUnknownHandle;
    *peType = entity->type;
    return A3D_SUCCESS;
  } catch (...) {
    return kStatusInternal;
  }
}

A3DStatus A3DTess3DGet(const A3DTess3D* pTess, A3DTess3DData* pData) {
  return FillRecord<prc::Tessellation>(
      pTess, pData, prc::kTypeTess3D, prc::kTypeTess3D,
      [](prc::Tessellation& tess, A3DTess3DData& d, std::string&) {
        HandOut(tess.triangulated, d.m_uiTriangulatedIndexSize, d.m_puiTriangulatedIndexes);
      });
}

A3D_EXPORT int32_t A3DStandInConfigure(int32_t strict, A3DStandInWarningHandler handler,
                                       void* context) {
  Registry& r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.strict = strict != 0;
  r.warningHandler = handler;
  r.warningContext = context;
  return A3D_SUCCESS;
}

A3D_EXPORT uint32_t A3DStandInTakeReason(char* buffer, uint32_t size) {
  Registry& r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  const std::string reason = std::move(r.reason);
  r.reason.clear();
  if (buffer != nullptr && size > 0) {
    const size_t n = std::min<size_t>(reason.size(), size - 1);
    std::memcpy(buffer, reason.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<uint32_t>(reason.size());
}

}  // extern "C"
