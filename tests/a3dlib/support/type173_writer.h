// Small writer for hand-made type-173 streams: MSB-first bit writer, Huffman payloads (bits
// least significant first within bytes), the packed arrays and a whole-entity encoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <vector>

namespace type173 {

class BitWriter {
 public:
  void Bit(bool bit) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80u >> (bits_ % 8)));
    ++bits_;
  }
  void Bits(uint64_t value, unsigned count) {  // most significant first
    for (unsigned i = count; i-- > 0;) Bit(((value >> i) & 1u) != 0);
  }
  void Character(uint8_t c) { Bits(c, 8); }
  void UnsignedInteger(uint32_t value) {
    while (value != 0) {
      Bit(true);
      Character(static_cast<uint8_t>(value & 0xFFu));
      value >>= 8;
    }
    Bit(false);
  }
  // Only the exact-value codes the tests need: 0.0, 0.5 and 1.0.
  void Double(double value) {
    if (value == 0.0) {
      Bits(0b01, 2);
    } else if (value == 1.0) {
      Bits(0b0000, 4);
      Bit(false);
    } else if (value == 0.5) {
      Bits(0b11101110111, 11);
      Bit(false);
    } else {
      throw "double not supported by the test writer";
    }
  }
  void Float(float f) {
    uint32_t word;
    std::memcpy(&word, &f, sizeof word);
    for (unsigned i = 0; i < 4; ++i) Character(static_cast<uint8_t>(word >> (8 * i)));
  }
  // Sign bit, then count-1 magnitude bits.
  void VariableBitInteger(int64_t value, unsigned count) {
    Bit(value < 0);
    Bits(static_cast<uint64_t>(value < 0 ? -value : value), count - 1);
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t bits() const { return bits_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

// Payload bits: least significant first within a byte; fields least significant bit first.
class PayloadWriter {
 public:
  void Bit(bool bit) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (1u << (bits_ % 8)));
    ++bits_;
  }
  void Field(uint64_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) Bit(((value >> i) & 1u) != 0);
  }
  // A code is sent so that its most significant bit comes first.
  void Code(uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) Bit(((code >> i) & 1u) != 0);
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  size_t bits() const { return bits_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

struct Leaf {
  uint32_t value;
  unsigned length;
  uint32_t code;
};

struct HuffmanArray {
  unsigned bitsPerElement = 6;
  unsigned lengthBits = 5;             // width of the code-length fields
  std::vector<Leaf> leaves;
  std::vector<uint32_t> symbols;       // values to encode (each must have a leaf)
  int lastBitsOverride = -1;           // written instead of the true count when >= 0
  int elementCountOverride = -1;       // written instead of symbols.size() when >= 0
  bool withFlag = true;                // Boolean is_compressed stored
  size_t tableLeaves = SIZE_MAX;       // leaves written to the table (the rest only encode)
  size_t extraWords = 0;               // empty words written after the payload

  void Write(BitWriter& w) const {
    PayloadWriter p;
    const size_t written = std::min(tableLeaves, leaves.size());
    p.Field(written, bitsPerElement + 1);
    p.Field(lengthBits, 8);
    for (const Leaf& leaf : std::vector<Leaf>(leaves.begin(), leaves.begin() + static_cast<long>(written))) {
      p.Field(leaf.value, bitsPerElement);
      p.Field(leaf.length, lengthBits);
      p.Field(leaf.code, leaf.length);
    }
    p.Field(elementCountOverride >= 0 ? static_cast<uint32_t>(elementCountOverride)
                                      : static_cast<uint32_t>(symbols.size()),
            32);
    for (uint32_t s : symbols) {
      const Leaf& leaf = *std::find_if(leaves.begin(), leaves.end(),
                                       [s](const Leaf& l) { return l.value == s; });
      p.Code(leaf.code, leaf.length);
    }
    const size_t used = p.bits();
    const size_t words = (used + 31) / 32 + extraWords;
    std::vector<uint8_t> payload = p.Bytes();
    payload.resize(words * 4, 0);
    if (withFlag) w.Bit(true);
    w.UnsignedInteger(static_cast<uint32_t>(words));
    for (uint8_t b : payload) w.Character(b);
    const uint32_t lastBits = static_cast<uint32_t>(used - (words - extraWords - 1) * 32);
    w.UnsignedInteger(lastBitsOverride >= 0 ? static_cast<uint32_t>(lastBitsOverride) : lastBits);
  }
};

// Fixed-length codes for the distinct values (a valid prefix code).
inline HuffmanArray FixedCodes(const std::vector<uint32_t>& values, unsigned bitsPerElement) {
  HuffmanArray a;
  a.bitsPerElement = bitsPerElement;
  std::vector<uint32_t> distinct = values;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  unsigned length = 1;
  while ((size_t{1} << length) < distinct.size()) ++length;
  for (size_t i = 0; i < distinct.size(); ++i) {
    a.leaves.push_back(Leaf{distinct[i], length, static_cast<uint32_t>(i)});
  }
  a.symbols = values;
  return a;
}

// Uncompressed CharacterArray: optional flag bit 0, size, whole Characters.
inline void PlainCharacters(BitWriter& w, const std::vector<uint8_t>& values, bool withFlag = true) {
  if (withFlag) w.Bit(false);
  w.UnsignedInteger(static_cast<uint32_t>(values.size()));
  for (uint8_t v : values) w.Character(v);
}

inline unsigned BitsFor(int64_t value) {  // sign bit plus magnitude bits
  unsigned n = 1;
  for (uint64_t m = static_cast<uint64_t>(value < 0 ? -value : value); m != 0; m >>= 1) ++n;
  return n;
}

// CompressedIntegerArray with uncompressed bit counts.
inline void IntegerArray(BitWriter& w, const std::vector<int32_t>& values) {
  std::vector<uint8_t> counts;
  for (int32_t v : values) counts.push_back(static_cast<uint8_t>(BitsFor(v)));
  PlainCharacters(w, counts);
  for (size_t i = 0; i < values.size(); ++i) w.VariableBitInteger(values[i], counts[i]);
}

// CompressedIndiceArray with every value delta written in `bits` bits. The bit-count
// differences are Huffman-packed when `compressed`, else plain Characters.
inline void IndiceArray(BitWriter& w, const std::vector<uint32_t>& values, bool withFlag,
                        bool compressed, unsigned bits = 12) {
  std::vector<uint32_t> deltas(values.size(), 0);
  if (!deltas.empty()) deltas[0] = bits;
  if (values.empty()) {
    if (withFlag) w.Bit(compressed);
    w.UnsignedInteger(0);
  } else if (compressed) {
    HuffmanArray a = FixedCodes(deltas, 6);
    a.withFlag = withFlag;
    a.Write(w);
  } else {
    std::vector<uint8_t> chars(deltas.begin(), deltas.end());
    PlainCharacters(w, chars, withFlag);
  }
  int64_t previous = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const int64_t v = values[i];
    w.VariableBitInteger(i == 0 ? v : v - previous, bits);
    previous = v;
  }
}

// One type-173 entity (after its type code), written from its decoded arrays.
struct Entity {
  double tolerance = 0.5;
  bool withOrigin = true;
  float origin[3] = {0, 0, 0};
  std::vector<int32_t> points;
  std::vector<uint8_t> edgeStatus;
  std::vector<uint32_t> faces;
  std::vector<uint8_t> isReference;
  std::vector<uint32_t> references;
  unsigned referenceBits = 12;  // per value delta of the references
  bool recalculate = true;
  std::vector<uint8_t> reversed;  // one per triangle
  unsigned angleBits = 10;
  std::vector<uint8_t> normalBits;
  std::vector<uint16_t> angles;
  std::vector<uint8_t> planar;  // one per face

  void Write(BitWriter& w) const {
    w.Bit(false);  // is_calculated
    w.Bit(true);   // has_faces
    w.Double(tolerance);
    if (withOrigin) {
      for (float f : origin) w.Float(f);
    }
    IntegerArray(w, points);
    PlainCharacters(w, edgeStatus);
    IndiceArray(w, faces, true, false);
    w.UnsignedInteger(static_cast<uint32_t>(isReference.size()));
    for (uint8_t f : isReference) w.Bit(f != 0);
    const size_t ones = static_cast<size_t>(std::count(isReference.begin(), isReference.end(), 1));
    IndiceArray(w, references, false, ones > 3, referenceBits);
    w.Bit(recalculate);
    if (recalculate) {
      for (uint8_t r : reversed) w.Bit(r != 0);
      w.Double(0.0);   // crease angle
      w.Character(0);  // recalculation flags
    } else {
      w.Character(static_cast<uint8_t>(angleBits));
      w.UnsignedInteger(static_cast<uint32_t>(normalBits.size()));
      for (uint8_t b : normalBits) w.Bit(b != 0);
      w.Bit(false);  // angles stored as plain 16-bit values
      w.UnsignedInteger(static_cast<uint32_t>(angles.size()));
      for (uint16_t a : angles) {
        w.Character(static_cast<uint8_t>(a & 0xFF));
        w.Character(static_cast<uint8_t>(a >> 8));
      }
      for (uint8_t p : planar) w.Bit(p != 0);
    }
    w.Bit(false);  // no point colours
    w.Bit(false);  // no per-face line attributes
    w.Bit(false);  // line attributes: not compressed,
    w.UnsignedInteger(0);  // empty
    w.Bit(true);   // no texture
    w.Bit(false);  // no behaviours
  }
};

// One triangle from three new points, (8,0,0), (10,0,0), (9,1,0): origin (8,0,0), tolerance
// 0.5, normals recalculated, emitted in treated order.
inline Entity SeedTriangle() {
  Entity e;
  e.origin[0] = 8;
  e.points = {0, 0, 0, 4, 0, 0, 0, 2, 0};
  e.edgeStatus = {0};
  e.faces = {0};
  e.isReference = {0, 0, 0};
  e.reversed = {1};
  return e;
}

}  // namespace type173
