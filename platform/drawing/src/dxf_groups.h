// The DXF group codes and flag values the writer uses, by name, and the fixed text of whole
// groups made when compiling. A group is two lines: the code, right-aligned in three columns as
// AutoCAD writes it, and the value.
#pragma once

#include <cstddef>
#include <string>

namespace zepdd {
namespace dxf {

// ---- Group codes ----
constexpr int kEntityType = 0;     // starts a section, table, table entry or entity: its type
constexpr int kText = 1;           // a header variable's text value
constexpr int kName = 2;           // the name of a section, table or table entry
constexpr int kDescription = 3;    // a linetype's description
constexpr int kLinetypeName = 6;   // a layer's linetype
constexpr int kLayerName = 8;      // an entity's layer
constexpr int kVariableName = 9;   // a header variable
constexpr int kX = 10;             // a point's coordinates; a 3DFACE's corner n (0 to 3) has
constexpr int kY = 20;             // kX + n, kY + n and kZ + n
constexpr int kZ = 30;
constexpr int kPatternLength = 40;     // a linetype's total pattern length
constexpr int kColourIndex = 62;       // AutoCAD colour index
constexpr int kEntitiesFollow = 66;    // POLYLINE: its VERTEX entities follow
constexpr int kFlags = 70;             // the flags of a polyline, vertex, layer or linetype
constexpr int kEntryCount = 70;        // TABLE: how many entries follow
constexpr int kMeshVertexCount = 71;   // POLYLINE of a polyface mesh: its vertex count
constexpr int kMeshFaceCount = 72;     // and its face count
constexpr int kFaceCorner = 71;        // VERTEX face record: the vertex number of corner n (0
                                       // to 3) in kFaceCorner + n
constexpr int kAlignment = 72;         // LTYPE: alignment code
constexpr int kDashCount = 73;         // LTYPE: number of dash lengths

// ---- Values ----
constexpr int kPolyfaceMesh = 64;         // POLYLINE flag: the polyline is a polyface mesh
constexpr int kPolygonMeshVertex = 64;    // VERTEX flags: a vertex of a polygon mesh,
constexpr int kPolyfaceVertex = 128;      // and of a polyface mesh
// A polyface mesh's located vertex carries both vertex flags (192); its face records only the
// polyface one (128), with the position left at 0,0,0.
constexpr int kPolyfacePointFlags = kPolygonMeshVertex | kPolyfaceVertex;
constexpr int kPolyfaceFaceFlags = kPolyfaceVertex;
constexpr int kVerticesFollow = 1;        // kEntitiesFollow: yes
constexpr int kAlignmentA = 'A';          // the one linetype alignment, as its character code
constexpr int kNoFlags = 0;

// ---- Fixed text ----

// N characters, and a NUL after them.
template <size_t N>
struct FixedText {
  char chars[N + 1];
  std::string Str() const { return std::string(chars, N); }
};

constexpr size_t DigitCount(long long value) {
  size_t count = 1;
  for (; value >= 10; value /= 10) ++count;
  return count;
}

// A code line's length with its line end; codes are below 1000 here.
constexpr size_t CodeLineLength(int code) { return (code < 1000 ? 3 : DigitCount(code)) + 1; }

template <size_t A, size_t B>
constexpr FixedText<A + B> operator+(const FixedText<A>& a, const FixedText<B>& b) {
  FixedText<A + B> text{};
  for (size_t i = 0; i < A; ++i) text.chars[i] = a.chars[i];
  for (size_t i = 0; i < B; ++i) text.chars[A + i] = b.chars[i];
  return text;
}

// The line of a code: "  0\n", " 70\n".
template <int Code>
constexpr FixedText<CodeLineLength(Code)> MakeCodeLine() {
  static_assert(Code >= 0, "group codes are not negative");
  FixedText<CodeLineLength(Code)> text{};
  constexpr size_t kWidth = CodeLineLength(Code) - 1;
  int rest = Code;
  for (size_t i = kWidth; i-- > 0;) {
    text.chars[i] = (rest > 0 || i == kWidth - 1) ? static_cast<char>('0' + rest % 10) : ' ';
    rest /= 10;
  }
  text.chars[kWidth] = '\n';
  return text;
}

// A value line of a number known when compiling: "192\n".
template <int Value>
constexpr FixedText<DigitCount(Value) + 1> MakeNumberLine() {
  static_assert(Value >= 0, "only numbers not below zero are fixed text here");
  FixedText<DigitCount(Value) + 1> text{};
  int rest = Value;
  for (size_t i = DigitCount(Value); i-- > 0;) {
    text.chars[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  text.chars[DigitCount(Value)] = '\n';
  return text;
}

// A value line of a text: "SECTION\n".
template <size_t N>
constexpr FixedText<N> MakeTextLine(const char (&value)[N]) {
  FixedText<N> text{};
  for (size_t i = 0; i + 1 < N; ++i) text.chars[i] = value[i];
  text.chars[N - 1] = '\n';
  return text;
}

// The code line alone, for a value written after it: kCode<kX>.
template <int Code>
inline constexpr FixedText<CodeLineLength(Code)> kCode = MakeCodeLine<Code>();

// A whole group with a number: kGroup<kFlags, kPolyfaceFaceFlags> is " 70\n128\n".
template <int Code, int Value>
inline constexpr auto kGroup = MakeCodeLine<Code>() + MakeNumberLine<Value>();

// A whole group with a text: Group<kEntityType>("SECTION") is "  0\nSECTION\n".
template <int Code, size_t N>
constexpr FixedText<CodeLineLength(Code) + N> Group(const char (&value)[N]) {
  return MakeCodeLine<Code>() + MakeTextLine(value);
}

}  // namespace dxf
}  // namespace zepdd
