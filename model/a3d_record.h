// Filled library records: prepared as the library expects and released exactly once.
#pragma once

#include <cstring>

#include <a3d_api.h>

// Zero-fills a record and writes its size into the leading size field.
template <class Record>
inline void PrepareA3DRecord(Record& record) {
  std::memset(&record, 0, sizeof(record));
  record.m_usStructSize = static_cast<A3DUns16>(sizeof(record));
}

// Releases a filled record through its get operation with a null handle: explicitly with
// Release(), or when the guard goes out of scope (an exception passing, for instance).
template <class Record, class GetFunction>
class A3DRecordRelease {
 public:
  A3DRecordRelease(GetFunction get, Record& record) : m_get(get), m_record(&record) {}
  ~A3DRecordRelease() { Release(); }
  A3DRecordRelease(const A3DRecordRelease&) = delete;
  A3DRecordRelease& operator=(const A3DRecordRelease&) = delete;
  void Release() {
    if (m_record != nullptr) {
      m_get(nullptr, m_record);  // status ignored: a release never fails a step
      m_record = nullptr;
    }
  }

 private:
  GetFunction m_get;
  Record* m_record;
};
