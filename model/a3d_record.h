// Filled library records: prepared as the library expects, filled by their get operation and
// released exactly once through it.
#pragma once

#include <a3d_api.h>

#include <cstring>

#include "common/error_text.h"
#include "model/a3d_binding.h"

// Zero-fills a record and writes its size into the leading size field.
template <class Record>
inline void PrepareA3DRecord(Record& record) {
  std::memset(&record, 0, sizeof(record));
  record.m_usStructSize = static_cast<A3DUns16>(sizeof(record));
}

// The get operation that fills each record, and its place in gA3DFunctions.
template <class Record>
struct A3DGetOperation;
#define TESSIVA_A3D_GET_OPERATION(Record, Operation)        \
  template <>                                                \
  struct A3DGetOperation<Record> {                           \
    typedef PF##Operation Function;                          \
    static constexpr A3DFunctionIndex kIndex = k##Operation; \
  };
TESSIVA_A3D_GET_OPERATION(A3DAsmModelFileData, A3DAsmModelFileGet)
TESSIVA_A3D_GET_OPERATION(A3DAsmProductOccurrenceData, A3DAsmProductOccurrenceGet)
TESSIVA_A3D_GET_OPERATION(A3DAsmPartDefinitionData, A3DAsmPartDefinitionGet)
TESSIVA_A3D_GET_OPERATION(A3DRiRepresentationItemData, A3DRiRepresentationItemGet)
TESSIVA_A3D_GET_OPERATION(A3DTessBaseData, A3DTessBaseGet)
TESSIVA_A3D_GET_OPERATION(A3DTess3DData, A3DTess3DGet)
#undef TESSIVA_A3D_GET_OPERATION

// One record filled for one entity: prepared, then filled by the record's get operation. When
// the library refuses, the error text is set to `failure` and there is nothing to release;
// otherwise the record is released through the same operation with a null handle, explicitly
// with Release() or when the object goes out of scope (an exception passing, for instance).
template <class Record>
class A3DFilledRecord {
 public:
  typedef typename A3DGetOperation<Record>::Function GetFunction;

  A3DFilledRecord(const void* entity, const char* failure)
      : m_get(A3DCall<GetFunction>(A3DGetOperation<Record>::kIndex)) {
    PrepareA3DRecord(m_record);
    m_filled = m_get(entity, &m_record) == A3D_SUCCESS;
    if (!m_filled) SetErrorText(failure);
  }
  ~A3DFilledRecord() { Release(); }
  A3DFilledRecord(const A3DFilledRecord&) = delete;
  A3DFilledRecord& operator=(const A3DFilledRecord&) = delete;

  // Whether the library filled the record.
  bool Filled() const { return m_filled; }
  const Record& operator*() const { return m_record; }
  const Record* operator->() const { return &m_record; }

  void Release() {
    if (m_filled) {
      m_get(nullptr, &m_record);  // status ignored: a release never fails a step
      m_filled = false;
    }
  }

 private:
  GetFunction m_get;
  Record m_record;
  bool m_filled = false;
};
