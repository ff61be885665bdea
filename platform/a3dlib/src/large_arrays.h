// Large arrays that are filled right after they are allocated (inflated sections, the file read,
// a tessellation's values). On Linux the kernel is asked to back them with huge pages, and an
// array whose whole room is about to be written has its pages made present at once: one call
// instead of a page fault per 4 KiB. Only whole pages (whole 2 MiB blocks for huge pages) inside
// the array are advised; elsewhere nothing is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace prc {

namespace detail {

inline void Advise(const void* data, size_t bytes, uintptr_t unit, int advice) {
#if defined(__linux__)
  if (data == nullptr || bytes < unit) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + unit - 1) & ~(unit - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(unit - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
#else
  (void)data;
  (void)bytes;
  (void)unit;
  (void)advice;
#endif
}

}  // namespace detail

// Room that may be only partly written: huge pages where it is.
inline void AdviseHugePages(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  detail::Advise(data, bytes, uintptr_t{2} << 20, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Room that is written whole right away: huge pages, and every page present at once.
inline void PrepareToFill(const void* data, size_t bytes) {
  AdviseHugePages(data, bytes);
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (bytes >= (size_t{64} << 10)) detail::Advise(data, bytes, 4096, MADV_POPULATE_WRITE);
#endif
}

// The same for the room a vector has reserved.
template <class T>
inline void AdviseHugePages(const std::vector<T>& v) {
  AdviseHugePages(v.data(), v.capacity() * sizeof(T));
}
template <class T>
inline void PrepareToFill(const std::vector<T>& v) {
  PrepareToFill(v.data(), v.capacity() * sizeof(T));
}

}  // namespace prc
