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

bool BitReader::ReadBoolean() {
  Need(1);
  const bool bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
  ++pos_;
  return bit;
}

uint32_t BitReader::ReadBits(unsigned count) {
  if (count > 32) Fail("bit field wider than 32 bits");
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
