/*
 * Stands in for the A3D library in the model tests. Each entry point records what it was asked in
 * one shared State, which tests reach through FakeA3DState, and answers from the fake::Entity
 * objects its handles point at. A getter called with a handle fills the caller's record, copying
 * child handles and arrays, and counts a fill. Called with a null handle, the same getter releases
 * that record, freeing its arrays and counting a release, so outstanding counts fills not yet
 * released.
 */
#define A3D_LIBRARY_BUILDING
#include "fake_a3dlib.h"

#include <cstring>

namespace {

// One instance for the whole process, holding every count, the call log and the scripted answers.
fake::State gState;

// Written into a filled tessellation record's library word, to tell a release from a read.
const A3DUns16 kFilledMark = 0xF111;

// Handles are fake::Entity pointers; const is dropped only to reach the entity's fields.
fake::Entity* AsEntity(const void* handle) {
  return static_cast<fake::Entity*>(const_cast<void*>(handle));
}

template <class Record>
bool SizeOk(const Record* data) {
  // A null record, or one whose m_usStructSize differs from the record type's size, is refused and
  // counted in badSize.
  if (data == nullptr || data->m_usStructSize != sizeof(Record)) {
    ++gState.badSize;
    return false;
  }
  return true;
}

// A release: the record's arrays were allocated by the fill.
template <class Record>
A3DStatus Release(Record* data, int counter) {
  // A null record counts nothing. Otherwise the release is counted and outstanding drops. The
  // record is zeroed except m_usStructSize, so it can go straight into another fill.
  if (data == nullptr) return 1;
  ++gState.counters[counter].releases;
  --gState.outstanding;
  A3DUns16 size = data->m_usStructSize;
  std::memset(data, 0, sizeof(*data));
  data->m_usStructSize = size;
  return 0;
}

template <class T>
T* CopyArray(const std::vector<T>& v) {
  // An empty vector gives a null array to match a size of 0. A non-empty one is a new[] copy that
  // the matching release frees.
  if (v.empty()) return nullptr;
  T* a = new T[v.size()];
  std::memcpy(a, v.data(), v.size() * sizeof(T));
  return a;
}

void** CopyHandles(const std::vector<fake::Entity*>& v) {
  if (v.empty()) return nullptr;
  void** a = new void*[v.size()];
  for (size_t i = 0; i < v.size(); ++i) a[i] = v[i];
  return a;
}

// A wrong kind fails before anything is logged. A refused entity is logged but not counted, so
// only successful fills raise outstanding.
bool Get(const void* handle, fake::Kind kind, int counter) {
  fake::Entity* e = AsEntity(handle);
  if (e->kind != kind) return false;
  gState.log.push_back("Get " + e->name);
  if (e->refuse) return false;
  ++gState.counters[counter].fills;
  ++gState.outstanding;
  return true;
}

}  // namespace

// C linkage and default visibility make the state findable under its plain name.
extern "C" __attribute__((visibility("default"))) fake::State* FakeA3DState() { return &gState; }

extern "C" {

A3DStatus A3DDllGetVersion(A3DInt32* major, A3DInt32* minor) {
  ++gState.getVersionCalls;
  // With writeVersion off, the caller's variables are left as they were, but the call still
  // counts.
  if (gState.writeVersion) {
    *major = gState.major;
    *minor = gState.minor;
  }
  return 0;
}

A3DStatus A3DDllInitialize(A3DInt32 major, A3DInt32 minor) {
  ++gState.initializeCalls;
  gState.initializedMajor = major;
  gState.initializedMinor = minor;
  return gState.initializeStatus;
}

A3DStatus A3DDllTerminate(void) {
  ++gState.terminateCalls;
  return 0;
}

A3DStatus A3DAsmModelFileLoadFromFile(const char* path, const void*, A3DAsmModelFile** model) {
  ++gState.loadCalls;
  gState.loadedPath = path ? path : "";
  // On a scripted failure *model is left untouched; only the call and the path are recorded.
  if (gState.loadStatus != 0) return gState.loadStatus;
  *model = gState.modelFile;
  return 0;
}

A3DStatus A3DAsmModelFileDelete(A3DAsmModelFile*) {
  // Counts the delete but frees nothing; the model file belongs to the test's state.
  ++gState.deleteCalls;
  return 0;
}

A3DStatus A3DAsmModelFileGet(const A3DAsmModelFile* handle, A3DAsmModelFileData* data) {
  if (handle == nullptr) {
    if (data) delete[] data->m_ppPOccurrences;
    // Counter indexes: 0 model file, 1 occurrence, 2 part, 3 representation item, 4 tessellation
    // base, 5 Tess3D. The child array is freed before Release zeroes the pointer to it.
    return Release(data, 0);
  }
  if (!SizeOk(data)) return 2;
  if (!Get(handle, fake::Kind::ModelFile, 0)) return 3;
  fake::Entity* e = AsEntity(handle);
  data->m_uiPOccurrencesSize = static_cast<A3DUns32>(e->occurrences.size());
  data->m_ppPOccurrences = CopyHandles(e->occurrences);
  return 0;
}

A3DStatus A3DAsmProductOccurrenceGet(const A3DAsmProductOccurrence* handle,
                                     A3DAsmProductOccurrenceData* data) {
  if (handle == nullptr) {
    if (data) delete[] data->m_ppPOccurrences;
    return Release(data, 1);
  }
  if (!SizeOk(data)) return 2;
  if (!Get(handle, fake::Kind::Occurrence, 1)) return 3;
  fake::Entity* e = AsEntity(handle);
  data->m_uiPOccurrencesSize = static_cast<A3DUns32>(e->occurrences.size());
  data->m_ppPOccurrences = CopyHandles(e->occurrences);
  data->m_pPart = e->part;
  data->m_pPrototype = e->prototype;
  data->m_pExternalData = e->externalData;
  return 0;
}

A3DStatus A3DAsmPartDefinitionGet(const A3DAsmPartDefinition* handle,
                                  A3DAsmPartDefinitionData* data) {
  if (handle == nullptr) {
    if (data) delete[] data->m_ppRepItems;
    return Release(data, 2);
  }
  if (!SizeOk(data)) return 2;
  if (!Get(handle, fake::Kind::Part, 2)) return 3;
  fake::Entity* e = AsEntity(handle);
  data->m_uiRepItemsSize = static_cast<A3DUns32>(e->items.size());
  data->m_ppRepItems = CopyHandles(e->items);
  return 0;
}

A3DStatus A3DRiRepresentationItemGet(const A3DRiRepresentationItem* handle,
                                     A3DRiRepresentationItemData* data) {
  // An item record owns no arrays, so its release only zeroes it.
  if (handle == nullptr) return Release(data, 3);
  if (!SizeOk(data)) return 2;
  if (!Get(handle, fake::Kind::Item, 3)) return 3;
  // Passed through as stored. A null tessellation here is what A3DTessBaseGet treats as a read of
  // no tessellation.
  data->m_pTessBase = AsEntity(handle)->tess;
  return 0;
}

A3DStatus A3DTessBaseGet(const A3DTessBase* handle, A3DTessBaseData* data) {
  if (handle == nullptr) {
    if (data == nullptr) return 1;
    // A null handle with a record this library never filled: a read of no tessellation.
    if (data->m_reserved0 != kFilledMark) {
      gState.log.push_back("Get null tessellation");
      // refuseNullBase scripts a failure for this read.
      if (gState.refuseNullBase) return 4;
      ++gState.counters[4].fills;  // an empty fill, released like any other
      ++gState.outstanding;
      // The mark makes the next null-handle call with this record a release.
      data->m_reserved0 = kFilledMark;
      return 0;
    }
    // A marked record is released: the coordinates are freed (null after an empty fill), and
    // zeroing the record also clears the mark.
    delete[] data->m_pdCoords;
    return Release(data, 4);
  }
  if (!SizeOk(data)) return 2;
  if (!Get(handle, fake::Kind::Tess, 4)) return 3;
  fake::Entity* e = AsEntity(handle);
  // Marked so that a later null-handle call with this record releases it rather than reading
  // nothing.
  data->m_reserved0 = kFilledMark;
  data->m_uiCoordSize = static_cast<A3DUns32>(e->coords.size());
  data->m_pdCoords = CopyArray(e->coords);
  return 0;
}

A3DStatus A3DEntityGetType(const A3DEntity* handle, A3DEEntityType* type) {
  // Unlike the getters, this checks no kind and counts nothing; refuseType scripts a failure.
  if (handle == nullptr || type == nullptr) return 5;
  fake::Entity* e = AsEntity(handle);
  if (e->refuseType) return 6;
  *type = e->type;
  return 0;
}

#if !defined(FAKE_A3D_OMIT_TESS3D)
A3DStatus A3DTess3DGet(const A3DTess3D* handle, A3DTess3DData* data) {
  if (handle == nullptr) {
    if (data) delete[] data->m_puiTriangulatedIndexes;
    return Release(data, 5);
  }
  if (!SizeOk(data)) return 2;
  fake::Entity* e = AsEntity(handle);
  // Bypasses Get, so the read is not logged. Only a Tess entity not marked refuse3D is filled.
  if (e->kind != fake::Kind::Tess || e->refuse3D) return 3;
  ++gState.counters[5].fills;
  ++gState.outstanding;
  data->m_uiTriangulatedIndexSize = static_cast<A3DUns32>(e->indexes.size());
  data->m_puiTriangulatedIndexes = CopyArray(e->indexes);
  return 0;
}
#endif

}  // extern "C"
