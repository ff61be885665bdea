// CArray: MFC's growable array of values. New elements are value-initialised, so plain records
// start out all zero, as MFC's zero-fill before construction gives.
#pragma once

#include <vector>

#include <windows.h>

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
 public:
  CArray() = default;
  ~CArray() = default;
  // MFC arrays are not copyable; Copy() copies the elements.
  CArray(const CArray&) = delete;
  CArray& operator=(const CArray&) = delete;

  INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  bool IsEmpty() const { return m_data.empty(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }

  // Grows or shrinks to `newSize` elements (a negative size empties the array).
  void SetSize(INT_PTR newSize) { m_data.resize(newSize < 0 ? 0 : static_cast<size_t>(newSize)); }
  void RemoveAll() { m_data.clear(); }

  const TYPE& GetAt(INT_PTR index) const { return m_data.at(static_cast<size_t>(index)); }
  TYPE& ElementAt(INT_PTR index) { return m_data.at(static_cast<size_t>(index)); }
  void SetAt(INT_PTR index, ARG_TYPE element) { ElementAt(index) = element; }
  const TYPE& operator[](INT_PTR index) const { return GetAt(index); }
  TYPE& operator[](INT_PTR index) { return ElementAt(index); }
  const TYPE* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
  TYPE* GetData() { return m_data.empty() ? nullptr : m_data.data(); }

  // Appends `element`; returns its index.
  INT_PTR Add(ARG_TYPE element) {
    m_data.push_back(element);
    return GetUpperBound();
  }
  // Replaces the elements by copies of `source`'s.
  void Copy(const CArray& source) {
    if (&source != this) m_data = source.m_data;
  }

 private:
  std::vector<TYPE> m_data;
};
