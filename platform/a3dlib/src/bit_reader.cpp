#include "bit_reader.h"

#include <cstring>
#include <vector>

namespace prc {

namespace {

struct DoubleCode {
  uint8_t kind;  // 0: exact value, 1: exponent entry
  uint8_t length;
  uint32_t code;
  uint64_t value;  // IEEE bits (exact value) or biased exponent field (exponent entry)
};

const DoubleCode kDoubleCodes[] = {
#include "double_codes.inc"
};

constexpr unsigned kMaxDoubleCodeLength = 22;

// Binary decoding tree over the prefix codes: a node's children are at child[bit]; a leaf
// holds the code's table row. Built once, on first use.
class DoubleCodeTree {
 public:
  DoubleCodeTree() {
    nodes_.push_back(Node{});
    for (size_t row = 0; row < sizeof(kDoubleCodes) / sizeof(kDoubleCodes[0]); ++row) {
      const DoubleCode& c = kDoubleCodes[row];
      size_t node = 0;
      for (unsigned i = 0; i < c.length; ++i) {
        const unsigned bit = (c.code >> (c.length - 1 - i)) & 1u;
        if (nodes_[node].child[bit] == 0) {
          nodes_[node].child[bit] = static_cast<int32_t>(nodes_.size());
          nodes_.push_back(Node{});
        }
        node = static_cast<size_t>(nodes_[node].child[bit]);
      }
      nodes_[node].row = static_cast<int32_t>(row);
    }
  }

  struct Node {
    int32_t child[2] = {0, 0};
    int32_t row = -1;
  };
  const Node& At(size_t i) const { return nodes_[i]; }

 private:
  std::vector<Node> nodes_;
};

const DoubleCodeTree& CodeTree() {
  static const DoubleCodeTree tree;
  return tree;
}

// The codes of at most kShortCodeBits bits (all the usual ones) by the next kShortCodeBits bits
// of the stream: the code's row << 8 | its length, or 0 where a longer code (or none) begins.
constexpr unsigned kShortCodeBits = 12;

class ShortCodeTable {
 public:
  ShortCodeTable() : entries_() {
    for (uint32_t row = 0; row < sizeof(kDoubleCodes) / sizeof(kDoubleCodes[0]); ++row) {
      const DoubleCode& c = kDoubleCodes[row];
      if (c.length > kShortCodeBits) continue;
      const unsigned free = kShortCodeBits - c.length;
      const uint32_t first = c.code << free;
      for (uint32_t tail = 0; tail < (1u << free); ++tail) entries_[first | tail] = row << 8 | c.length;
    }
  }
  uint32_t At(uint32_t prefix) const { return entries_[prefix]; }

 private:
  uint32_t entries_[1u << kShortCodeBits];
};

const ShortCodeTable& ShortCodes() {
  static const ShortCodeTable table;
  return table;
}

// Eight bytes as one number, the first byte the most significant.
inline uint64_t LoadBigEndian(const uint8_t* p) {
  return uint64_t{p[0]} << 56 | uint64_t{p[1]} << 48 | uint64_t{p[2]} << 40 | uint64_t{p[3]} << 32 |
         uint64_t{p[4]} << 24 | uint64_t{p[5]} << 16 | uint64_t{p[6]} << 8 | uint64_t{p[7]};
}

// Bits the quick paths below need left in the stream: a value never takes more than its
// primitive's longest encoding (a Double 82 bits, an UnsignedInteger 46), and the window of 64
// bits is read from the byte of the current bit. With this many left, no read in a quick path
// can run past the end, so none checks.
constexpr size_t kQuickIntegerBits = 128;
constexpr size_t kQuickDoubleBits = 192;

double FromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

BitReader::BitReader(const uint8_t* data, size_t size) : data_(data), sizeBits_(size * 8) {
  if (data_ == nullptr) sizeBits_ = 0;
}

void BitReader::Fail(const std::string& what) const {
  throw ParseError(what + " at bit " + std::to_string(pos_));
}

void BitReader::Need(size_t bits) const {
  if (bits > BitsLeft()) Fail("section truncated");
}

// The next 57 bits at least, from the current bit on, most significant first. Only with 64 bits
// (8 bytes from the current byte) left.
inline uint64_t BitReader::Window() const {
  return LoadBigEndian(data_ + (pos_ >> 3)) << (pos_ & 7);
}

bool BitReader::ReadBoolean() {
  Need(1);
  const bool bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
  ++pos_;
  return bit;
}

uint32_t BitReader::ReadBits(unsigned count) {
  if (count > 32) Fail("bit field wider than 32 bits");
  if (count > 0 && BitsLeft() >= kQuickIntegerBits) {
    const uint32_t value = static_cast<uint32_t>(Window() >> (64 - count));
    pos_ += count;
    return value;
  }
  Need(count);
  uint32_t value = 0;
  while (count > 0) {
    const unsigned offset = static_cast<unsigned>(pos_ & 7);
    const unsigned avail = 8 - offset;
    const unsigned take = count < avail ? count : avail;
    const unsigned byte = data_[pos_ >> 3];
    const unsigned bits = (byte >> (avail - take)) & ((1u << take) - 1u);
    value = static_cast<uint32_t>((static_cast<uint64_t>(value) << take) | bits);
    pos_ += take;
    count -= take;
  }
  return value;
}

uint8_t BitReader::ReadCharacter() { return static_cast<uint8_t>(ReadBits(8)); }

uint16_t BitReader::ReadUnsignedShort() {
  const unsigned low = ReadCharacter();
  const unsigned high = ReadCharacter();
  return static_cast<uint16_t>(low | (high << 8));
}

uint32_t BitReader::ReadUnsignedInteger() {
  if (BitsLeft() >= kQuickIntegerBits) {
    // Up to four flagged bytes and the closing flag: 37 bits, all in one window.
    const uint64_t window = Window();
    uint32_t quick = 0;
    unsigned used = 0;
    for (unsigned i = 0; i < 4; ++i) {
      if (((window << used) >> 63) == 0) {
        pos_ += used + 1;
        return quick;
      }
      quick |= static_cast<uint32_t>((window << (used + 1)) >> 56) << (8 * i);
      used += 9;
    }
    if (((window << used) >> 63) == 0) {
      pos_ += used + 1;
      return quick;
    }
    // A fifth byte announced: the reading below refuses it where it stands.
  }
  uint32_t value = 0;
  for (unsigned i = 0;; ++i) {
    if (!ReadBoolean()) return value;
    if (i == 4) Fail("UnsignedInteger longer than 4 bytes");
    value |= static_cast<uint32_t>(ReadCharacter()) << (8 * i);
  }
}

int32_t BitReader::ReadInteger() {
  uint32_t value = 0;
  unsigned bytes = 0;
  while (ReadBoolean()) {
    if (bytes == 4) Fail("Integer longer than 4 bytes");
    value |= static_cast<uint32_t>(ReadCharacter()) << (8 * bytes);
    ++bytes;
  }
  if (bytes > 0 && bytes < 4 && (value >> (8 * bytes - 1)) & 1u) {
    value |= ~((1u << (8 * bytes)) - 1u);  // sign-extend from the last byte read
  }
  int32_t result;
  std::memcpy(&result, &value, sizeof result);
  return result;
}

double BitReader::ReadDouble() {
  if (BitsLeft() >= kQuickDoubleBits) {
    const size_t start = pos_;
    double value;
    if (ReadDoubleQuickly(&value)) return value;
    pos_ = start;  // a malformed value: the careful reading below says what and where
  }
  return ReadDoubleCarefully();
}

// ReadDouble with enough bits left (kQuickDoubleBits): the code from the table of short codes or
// from the tree, the rest from windows of the stream. False, with the position anywhere, for a
// value that is not well formed.
bool BitReader::ReadDoubleQuickly(double* out) {
  uint64_t window = Window();
  uint32_t row;
  const uint32_t entry = ShortCodes().At(static_cast<uint32_t>(window >> (64 - kShortCodeBits)));
  if (entry != 0) {
    row = entry >> 8;
    pos_ += entry & 0xFFu;
  } else {
    const DoubleCodeTree& tree = CodeTree();
    size_t node = 0;
    int32_t found = -1;
    for (unsigned len = 0; len < kMaxDoubleCodeLength && found < 0; ++len) {
      const int32_t next = tree.At(node).child[(window << len) >> 63];
      if (next == 0) return false;
      node = static_cast<size_t>(next);
      found = tree.At(node).row;
    }
    if (found < 0) return false;
    row = static_cast<uint32_t>(found);
    pos_ += kDoubleCodes[row].length;
  }
  const DoubleCode& code = kDoubleCodes[row];
  if (code.kind == 0 && code.length == 2 && code.code == 1) {  // "01": zero, no sign
    *out = 0.0;
    return true;
  }
  window = Window();
  const uint64_t sign = window >> 63;
  if (code.kind == 0) {
    pos_ += 1;
    *out = FromBits(code.value | (sign << 63));
    return true;
  }
  const uint64_t exponent = code.value;
  if (((window << 1) >> 63) == 0) {
    pos_ += 2;
    *out = FromBits((sign << 63) | (exponent << 52));
    return true;
  }
  uint8_t b[8] = {};
  b[0] = static_cast<uint8_t>((sign << 7) | (exponent >> 4));
  b[1] = static_cast<uint8_t>(((exponent & 0xFu) << 4) | ((window << 2) >> 60));
  pos_ += 6;
  for (int i = 2; i < 8; ++i) {
    window = Window();
    if ((window >> 63) != 0) {
      b[i] = static_cast<uint8_t>((window << 1) >> 56);
      pos_ += 9;
      continue;
    }
    const unsigned d = static_cast<unsigned>((window << 1) >> 61);
    pos_ += 4;
    if (d == 0 || d == 6) {
      for (int j = i; j < 8; ++j) b[j] = b[i - 1];
      if (d == 6) {
        b[7] = static_cast<uint8_t>((window << 4) >> 56);
        pos_ += 8;
      }
      break;
    }
    if (d == 7 || i - static_cast<int>(d) < 2) return false;
    b[i] = b[i - static_cast<int>(d)];
  }
  uint64_t bits = 0;
  for (uint8_t byte : b) bits = (bits << 8) | byte;
  *out = FromBits(bits);
  return true;
}

double BitReader::ReadDoubleCarefully() {
  const DoubleCodeTree& tree = CodeTree();
  size_t node = 0;
  int32_t row = -1;
  for (unsigned len = 0; len < kMaxDoubleCodeLength && row < 0; ++len) {
    const int32_t next = tree.At(node).child[ReadBoolean() ? 1 : 0];
    if (next == 0) Fail("invalid Double code");
    node = static_cast<size_t>(next);
    row = tree.At(node).row;
  }
  if (row < 0) Fail("invalid Double code");
  const DoubleCode& code = kDoubleCodes[row];
  if (code.kind == 0 && code.length == 2 && code.code == 1) return 0.0;  // "01": zero, no sign

  const uint64_t sign = ReadBoolean() ? 1u : 0u;
  if (code.kind == 0) return FromBits(code.value | (sign << 63));

  const uint64_t exponent = code.value;
  if (!ReadBoolean()) return FromBits((sign << 63) | (exponent << 52));

  uint8_t b[8] = {};
  b[0] = static_cast<uint8_t>((sign << 7) | (exponent >> 4));
  b[1] = static_cast<uint8_t>(((exponent & 0xFu) << 4) | ReadBits(4));
  for (int i = 2; i < 8; ++i) {
    if (ReadBoolean()) {
      b[i] = ReadCharacter();
      continue;
    }
    const unsigned d = ReadBits(3);
    if (d == 0 || d == 6) {
      for (int j = i; j < 8; ++j) b[j] = b[i - 1];
      if (d == 6) b[7] = ReadCharacter();
      break;
    }
    if (d == 7 || i - static_cast<int>(d) < 2) Fail("invalid Double mantissa back-reference");
    b[i] = b[i - static_cast<int>(d)];
  }
  uint64_t bits = 0;
  for (uint8_t byte : b) bits = (bits << 8) | byte;
  return FromBits(bits);
}

std::string BitReader::ReadString() {
  if (!ReadBoolean()) return std::string();
  const uint32_t length = ReadUnsignedInteger();
  if (static_cast<uint64_t>(length) * 8 > BitsLeft()) Fail("String longer than the bits left");
  std::string text(length, '\0');
  for (uint32_t i = 0; i < length; ++i) text[i] = static_cast<char>(ReadCharacter());
  return text;
}

void BitReader::SkipBits(size_t count) {
  Need(count);
  pos_ += count;
}

uint32_t BitReader::ReadCount(size_t minBitsPerElement) {
  const uint32_t count = ReadUnsignedInteger();
  if (minBitsPerElement == 0) minBitsPerElement = 1;
  if (count > BitsLeft() / minBitsPerElement) Fail("count larger than the bits left");
  return count;
}

}  // namespace prc
