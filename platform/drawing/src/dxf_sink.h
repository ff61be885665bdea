// The text layer of the DXF writer: group codes and values as lines, gathered in one large
// buffer and handed to a file descriptor when the buffer fills. Numbers are formatted with
// std::to_chars: coordinates as the shortest text that reads back to the same float.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

namespace zepdd {

class DxfSink {
 public:
  // Room kept free before each record; no record the writer builds is longer.
  static constexpr size_t kRecordRoom = 1024;

  // Writes into `buffer` (`capacity` bytes, at least twice kRecordRoom) and on to `fd`.
  DxfSink(char* buffer, size_t capacity, int fd)
      : m_begin(buffer), m_end(buffer + capacity - kRecordRoom), m_cur(buffer), m_fd(fd) {}

  // Makes room for one record; false once writing has failed.
  bool Reserve() {
    if (m_cur >= m_end) Flush();
    return m_errno == 0;
  }

  // Hands what is buffered to the file. False (with Errno() set) when the file refused it.
  bool Flush();

  int Errno() const { return m_errno; }
  // A vertex coordinate that was not finite (nan, infinity) was given; nothing was written for it.
  bool SawNonFinite() const { return m_nonFinite; }
  unsigned long long BytesWritten() const { return m_written; }

  // Raw text, e.g. a group code line and a fixed value: "  0\nVERTEX\n".
  void Text(const char* text, size_t length) {
    std::memcpy(m_cur, text, length);
    m_cur += length;
  }
  template <size_t N>
  void Lit(const char (&text)[N]) { Text(text, N - 1); }
  void Str(const std::string& text) { Text(text.data(), text.size()); }

  // A value line: the number and a line end.
  void Int(long long value) {
    m_cur = std::to_chars(m_cur, m_cur + 24, value).ptr;
    *m_cur++ = '\n';
  }
  void Float(float value) {
    if (!std::isfinite(value)) {
      m_nonFinite = true;
      value = 0.0f;
    }
    m_cur = std::to_chars(m_cur, m_cur + 32, value).ptr;
    *m_cur++ = '\n';
  }

 private:
  char* m_begin;
  char* m_end;
  char* m_cur;
  int m_fd;
  int m_errno = 0;
  bool m_nonFinite = false;
  unsigned long long m_written = 0;
};

}  // namespace zepdd
