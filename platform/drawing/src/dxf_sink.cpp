#include "dxf_sink.h"

#include <unistd.h>

#include <cerrno>

namespace zepdd {

bool DxfSink::Flush() {
  const char* p = m_begin;
  while (m_errno == 0 && p < m_cur) {
    // The buffer is far smaller than what any write's count type holds; 64-bit Windows counts
    // in an unsigned int.
#if defined(_WIN32)
    ssize_t n = ::write(m_fd, p, static_cast<unsigned int>(m_cur - p));
#else
    ssize_t n = ::write(m_fd, p, static_cast<size_t>(m_cur - p));
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      m_errno = errno;
    } else if (n == 0) {
      m_errno = EIO;
    } else {
      p += n;
      m_written += static_cast<unsigned long long>(n);
    }
  }
  m_cur = m_begin;
  return m_errno == 0;
}

}  // namespace zepdd
