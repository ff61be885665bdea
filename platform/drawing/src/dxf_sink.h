// The text layer of the DXF writer: group codes and values as lines, gathered in one buffer and
// handed to a file descriptor when the buffer fills. Coordinates are formatted with
// std::to_chars as the shortest text that reads back to the same float; the small positive
// integers of vertex and face records take a short path of their own.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "dxf_groups.h"

namespace zepdd {

// A record start made once per mesh (e.g. "  0\nVERTEX\n  8\n<layer>\n 10\n") and copied as one
// fixed-size block: the copy compiles to a few moves instead of a call with a run-time length.
// The bytes past `length` are copied too and then overwritten by what follows.
struct RecordTemplate {
  static constexpr size_t kCapacity = 128;
  alignas(16) char text[kCapacity] = {};
  size_t length = 0;

  // False when `value` does not fit; the caller then writes the record piece by piece.
  bool Set(const std::string& value) {
    if (value.size() > kCapacity) return false;
    std::memcpy(text, value.data(), value.size());
    length = value.size();
    return true;
  }
};

class DxfSink {
 public:
  // Room kept free before each record; no record the writer builds is longer, counting the
  // whole-template copies that run past the record's own text.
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
  bool Flush();  // dxf_sink.cpp

  int Errno() const { return m_errno; }
  // A vertex coordinate that was not finite (nan, infinity) was given; nothing was written for it.
  bool SawNonFinite() const { return m_nonFinite; }
  unsigned long long BytesWritten() const { return m_written; }

  class Cursor;

  // Raw text, e.g. a group code line and a fixed value: "  0\nVERTEX\n".
  void Text(const char* text, size_t length);
  template <size_t N>
  void Lit(const char (&text)[N]) { Text(text, N - 1); }
  template <size_t N>
  void Lit(const dxf::FixedText<N>& text) { Text(text.chars, N); }
  void Str(const std::string& text) { Text(text.data(), text.size()); }
  // A value line: the number and a line end.
  void Int(long long value);
  void Float(float value);

 private:
  char* m_begin;
  char* m_end;
  char* m_cur;
  int m_fd;
  int m_errno = 0;
  bool m_nonFinite = false;
  unsigned long long m_written = 0;
};

// Writes one record's pieces at the sink's cursor. The position is held here, in a local
// object the compiler keeps in a register: every store of text may alias the sink's own
// members, so writing through the sink's cursor reloads and stores it after each piece.
// The sink's cursor moves on when the Cursor goes out of scope.
class DxfSink::Cursor {
 public:
  explicit Cursor(DxfSink& sink) : m_sink(sink), m_p(sink.m_cur) {}
  ~Cursor() { m_sink.m_cur = m_p; }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  void Text(const char* text, size_t length) {
    std::memcpy(m_p, text, length);
    m_p += length;
  }
  template <size_t N>
  void Lit(const char (&text)[N]) { Text(text, N - 1); }
  template <size_t N>
  void Lit(const dxf::FixedText<N>& text) { Text(text.chars, N); }
  void Str(const std::string& text) { Text(text.data(), text.size()); }
  void Template(const RecordTemplate& t) {
    std::memcpy(m_p, t.text, RecordTemplate::kCapacity);
    m_p += t.length;
  }

  void Int(long long value) {
    if (value >= 0 && value < 100000) {
      Small(static_cast<unsigned>(value));
      return;
    }
    m_p = std::to_chars(m_p, m_p + 24, value).ptr;
    *m_p++ = '\n';
  }
  // A vertex number of a polyface face record: at most 32,767 by AutoCAD's limits, so its line
  // comes whole from a table made once (the digits and the line end, the length in the last of
  // the eight bytes), as one eight-byte copy.
  void VertexNumber(int value) {
    if (value < 0 || value >= kNumberLines) {
      Int(value);
      return;
    }
    const char* line = NumberLines()[value];
    std::memcpy(m_p, line, 8);
    m_p += line[7];
  }
  void Float(float value) {
    if (!std::isfinite(value)) {
      m_sink.m_nonFinite = true;
      value = 0.0f;
    }
    m_p = std::to_chars(m_p, m_p + 32, value).ptr;
    *m_p++ = '\n';
  }

 private:
  static constexpr int kNumberLines = 32768;
  typedef char NumberLine[8];
  static const NumberLine* NumberLines() {
    static const struct Table {
      NumberLine lines[kNumberLines];
      Table() : lines() {
        for (int i = 0; i < kNumberLines; ++i) {
          char* end = std::to_chars(lines[i], lines[i] + 6, i).ptr;
          *end++ = '\n';
          lines[i][7] = static_cast<char>(end - lines[i]);
        }
      }
    } table;
    return table.lines;
  }

  // 0 to 99999 and a line end, digit pairs from a table; the same text std::to_chars gives.
  void Small(unsigned value) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    const unsigned length = value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : value < 10000 ? 4 : 5;
    char* p = m_p + length;
    *p = '\n';
    m_p = p + 1;
    while (value >= 100) {
      const unsigned pair = (value % 100) * 2;
      value /= 100;
      p -= 2;
      p[0] = kPairs[pair];
      p[1] = kPairs[pair + 1];
    }
    if (value >= 10) {
      p -= 2;
      p[0] = kPairs[value * 2];
      p[1] = kPairs[value * 2 + 1];
    } else {
      *--p = static_cast<char>('0' + value);
    }
  }

  DxfSink& m_sink;
  char* m_p;
};

inline void DxfSink::Text(const char* text, size_t length) { Cursor(*this).Text(text, length); }
inline void DxfSink::Int(long long value) { Cursor(*this).Int(value); }
inline void DxfSink::Float(float value) { Cursor(*this).Float(value); }

}  // namespace zepdd
