/*
 * Out-of-line CString members: a length-limited constructor, assignment from a C string,
 * printf-style formatting, and the search and substring helpers, all working on m_text. Negative
 * or too-large positions and counts are clamped to empty or whole-text results instead of
 * throwing.
 */
#include <afxstr.h>

#include <cctype>
#include <cstdio>
#include <vector>

CString::CString(const char* text, int length) {
  // Null or length <= 0 gives the empty text; otherwise exactly length bytes are copied, so text
  // must hold at least that many.
  if (text != nullptr && length > 0) m_text.assign(text, static_cast<size_t>(length));
}

CString& CString::operator=(const char* text) {
  m_text = text ? text : "";
  return *this;
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
  if (format == nullptr) {
    m_text.clear();
    return;
  }
  va_list copy;
  // vsnprintf consumes the va_list it is given, so the measuring pass uses a copy and args stays
  // usable for the writing pass.
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) {
    m_text.clear();
    return;
  }
  // One extra byte for the terminator vsnprintf writes: "%d" with 42 gives needed 2, a 3-byte
  // buffer and m_text "42".
  std::vector<char> buf(static_cast<size_t>(needed) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, args);
  m_text.assign(buf.data(), static_cast<size_t>(needed));
}

int CString::Find(char c, int start) const {
  if (start < 0) start = 0;
  size_t pos = m_text.find(c, static_cast<size_t>(start));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char c) const {
  size_t pos = m_text.rfind(c);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const {
  if (count <= 0) return CString();
  return CString(m_text.substr(0, static_cast<size_t>(count)).c_str());
}

CString CString::Mid(int first) const {
  if (first < 0) first = 0;
  if (static_cast<size_t>(first) >= m_text.size()) return CString();
  return CString(m_text.substr(static_cast<size_t>(first)).c_str());
}

CString CString::Right(int count) const {
  if (count <= 0) return CString();
  size_t n = static_cast<size_t>(count);
  // A count at or past the length returns the whole text: Right(10) on "abc" is "abc".
  if (n >= m_text.size()) return *this;
  return CString(m_text.substr(m_text.size() - n).c_str());
}

CString& CString::MakeLower() {
  // Casting to unsigned char keeps bytes above 127 out of tolower's negative, undefined range; the
  // result follows the current C locale.
  for (char& c : m_text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return *this;
}
