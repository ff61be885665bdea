// CString: the 8-bit MFC text class, with value semantics. Only what Tessiva uses.
#pragma once

#include <cstdarg>
#include <string>

// Text class with value semantics; copies and moves are the defaults over the one std::string
// member, so each CString owns its own characters.
class CString {
 public:
  CString() = default;
  // A null pointer is taken as the empty text, so m_text is never built from null and the
  // constructor stays implicit for string literals.
  CString(const char* text) : m_text(text ? text : "") {}  // NOLINT: implicit as in MFC
  CString(const char* text, int length);
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(const char* text);
  ~CString() = default;

  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }
  const char* GetString() const { return m_text.c_str(); }
  // The pointer points into m_text and is valid only until this object is changed or destroyed.
  operator const char*() const { return m_text.c_str(); }  // NOLINT: LPCTSTR conversion
  // Uses at(), so an index outside 0..GetLength()-1 throws std::out_of_range; a negative index
  // becomes a huge size_t and throws too.
  char GetAt(int index) const { return m_text.at(static_cast<size_t>(index)); }

  // printf-style formatting into this text; returns nothing, as in MFC.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);

  CString& operator+=(const CString& other) { m_text += other.m_text; return *this; }
  // A null pointer appends nothing.
  CString& operator+=(const char* text) { if (text) m_text += text; return *this; }
  CString& operator+=(char c) { m_text += c; return *this; }
  friend CString operator+(const CString& a, const CString& b) { CString r(a); r += b; return r; }
  friend CString operator+(const CString& a, const char* b) { CString r(a); r += b; return r; }
  friend CString operator+(const char* a, const CString& b) { CString r(a); r += b; return r; }

  bool operator==(const CString& other) const { return m_text == other.m_text; }
  bool operator!=(const CString& other) const { return m_text != other.m_text; }
  // Null compares as "", so an empty CString equals nullptr.
  bool operator==(const char* text) const { return m_text == (text ? text : ""); }
  bool operator!=(const char* text) const { return !(*this == text); }

  int Find(char c, int start = 0) const;
  int ReverseFind(char c) const;
  CString Left(int count) const;
  CString Mid(int first) const;
  CString Right(int count) const;
  CString& MakeLower();

 private:
  std::string m_text;
};
