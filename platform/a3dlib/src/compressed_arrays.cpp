#include "compressed_arrays.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace prc {
namespace compressed {

void Fail(const std::string& what) { throw ParseError("compressed tessellation: " + what); }

namespace {

// Bits of a Huffman payload: least significant bit first within each byte; multi-bit fields are
// assembled least significant bit first.
class PayloadBits {
 public:
  PayloadBits(const std::vector<uint8_t>& bytes, uint64_t limitBits)
      : bytes_(bytes), limit_(limitBits) {}

  uint64_t Left() const { return limit_ - pos_; }

  unsigned Bit() {
    if (pos_ >= limit_) Fail("Huffman payload read past its end");
    const unsigned bit = (bytes_[static_cast<size_t>(pos_ >> 3)] >> (pos_ & 7)) & 1u;
    ++pos_;
    return bit;
  }

  uint32_t Field(unsigned count) {
    if (count > Left()) Fail("Huffman payload read past its end");
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) value |= static_cast<uint32_t>(Bit()) << i;
    return value;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  uint64_t limit_;
  uint64_t pos_ = 0;
};

// Prefix trie of the leaf codes. Node i has children nodes_[2i] (bit 0) and nodes_[2i+1]
// (bit 1); an entry is 0 (absent), a node number, or kLeaf | value.
class CodeTrie {
 public:
  static constexpr uint32_t kLeaf = 0x80000000u;

  CodeTrie() : nodes_(2, 0) {}

  void Add(uint32_t code, unsigned length, uint32_t value) {
    uint32_t node = 0;
    for (unsigned i = length; i-- > 0;) {
      const size_t at = 2 * size_t{node} + ((code >> i) & 1u);
      const uint32_t slot = nodes_[at];
      if (i == 0) {
        if (slot & kLeaf) Fail("two Huffman leaves share a code");
        // A shorter code that is a prefix of longer ones wins: decoding stops at the first match.
        nodes_[at] = kLeaf | value;
        return;
      }
      if (slot & kLeaf) return;  // a shorter code already matches: this one is unreachable
      if (slot == 0) {
        node = static_cast<uint32_t>(nodes_.size() / 2);
        nodes_[at] = node;
        nodes_.resize(nodes_.size() + 2, 0);
      } else {
        node = slot;
      }
    }
  }

  uint32_t Decode(PayloadBits& bits, unsigned maxLength) const {
    uint32_t node = 0;
    for (unsigned i = 0; i < maxLength; ++i) {
      const uint32_t next = nodes_[2 * node + bits.Bit()];
      if (next & kLeaf) return next & ~kLeaf;
      if (next == 0) break;
      node = next;
    }
    Fail("Huffman symbol matches no code");
  }

 private:
  std::vector<uint32_t> nodes_;
};

// Decodes a payload of limitBits bits. The element count is stored, so where the last symbol ends
// inside the payload is not checked (see ReadPackedArray).
std::vector<uint32_t> DecodeHuffman(const std::vector<uint8_t>& payload, uint64_t limitBits,
                                    unsigned bitsPerElement) {
  PayloadBits bits(payload, limitBits);
  const uint32_t leafCount = bits.Field(bitsPerElement + 1);
  if (leafCount == 0) Fail("Huffman table without leaves");
  // Width of the code-length fields (so lengths may exceed it numerically).
  const uint32_t lengthBits = bits.Field(8);
  if (lengthBits < 1 || lengthBits > 32) Fail("Huffman code-length width out of 1..32");
  // Each leaf takes at least bitsPerElement + lengthBits + 1 bits.
  if (leafCount > bits.Left() / (bitsPerElement + lengthBits + 1)) {
    Fail("Huffman leaf count larger than the payload");
  }
  CodeTrie trie;
  unsigned maxLength = 0;
  for (uint32_t i = 0; i < leafCount; ++i) {
    const uint32_t value = bits.Field(bitsPerElement);
    const uint32_t length = bits.Field(lengthBits);
    if (length < 1 || length > 32) Fail("Huffman code length out of 1..32");
    const uint32_t code = bits.Field(length);
    trie.Add(code, length, value);
    maxLength = std::max(maxLength, static_cast<unsigned>(length));
  }
  const uint32_t count = bits.Field(32);
  if (count > bits.Left()) Fail("Huffman element count larger than the payload");
  std::vector<uint32_t> values;
  values.reserve(count);
  for (uint32_t i = 0; i < count; ++i) values.push_back(trie.Decode(bits, maxLength));
  return values;
}

}  // namespace

int64_t ReadIntegerWithVariableBitNumber(BitReader& in, unsigned bitCount) {
  if (bitCount < 1 || bitCount > 32) {
    Fail("integer bit count " + std::to_string(bitCount) + " out of 1..32");
  }
  const bool negative = in.ReadBoolean();
  const int64_t magnitude = in.ReadBits(bitCount - 1);
  return negative ? -magnitude : magnitude;
}

float ReadFloatAsBytes(BitReader& in) {
  uint32_t word = 0;
  for (unsigned i = 0; i < 4; ++i) word |= static_cast<uint32_t>(in.ReadCharacter() & 0xFFu) << (8 * i);
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

std::vector<uint32_t> ReadPackedArray(BitReader& in, unsigned bitsPerElement, bool shortElements,
                                      CompressedFlag flag) {
  bool compressed = flag == CompressedFlag::kCompressed;
  if (flag == CompressedFlag::kStored) compressed = in.ReadBoolean();
  const uint64_t size = in.ReadUnsignedInteger();
  std::vector<uint32_t> values;
  if (size == 0) return values;
  if (!compressed) {
    const unsigned elementBits = shortElements ? 16 : 8;
    if (size > in.BitsLeft() / elementBits) Fail("array size larger than the data left");
    values.reserve(static_cast<size_t>(size));
    for (uint64_t i = 0; i < size; ++i) {
      uint32_t value = in.ReadCharacter() & 0xFFu;
      if (shortElements) value |= static_cast<uint32_t>(in.ReadCharacter() & 0xFFu) << 8;
      values.push_back(value);
    }
    return values;
  }
  // Compressed: size counts 32-bit words of Huffman payload.
  if (size > in.BitsLeft() / 32) Fail("Huffman word count larger than the data left");
  std::vector<uint8_t> payload(static_cast<size_t>(size * 4));
  for (auto& byte : payload) byte = static_cast<uint8_t>(in.ReadCharacter() & 0xFFu);
  // The count of bits used in the last word. On the real files seen so far every decode ends
  // exactly (size - 1) * 32 + that count bits into the payload, 0 included (the writer then
  // adds a word it leaves empty). Writers are not known to agree on it, so the decode may use
  // the whole payload and where it ends is not checked: the stored element count and the
  // walk's exact consumption of every array are what tell a sound entity.
  in.ReadUnsignedInteger();
  return DecodeHuffman(payload, size * 32, bitsPerElement);
}

std::vector<int32_t> ReadCompressedIntegerArray(BitReader& in) {
  const std::vector<uint32_t> bitCounts = ReadPackedArray(in, 6, false);
  uint64_t totalBits = 0;
  for (uint32_t k : bitCounts) {
    if (k < 1 || k > 32) Fail("integer bit count " + std::to_string(k) + " out of 1..32");
    totalBits += k;
  }
  if (totalBits > in.BitsLeft()) Fail("integer array longer than the data left");
  std::vector<int32_t> values;
  values.reserve(bitCounts.size());
  for (uint32_t k : bitCounts) values.push_back(static_cast<int32_t>(ReadIntegerWithVariableBitNumber(in, k)));
  return values;
}

std::vector<uint32_t> ReadCompressedIndiceArray(BitReader& in, CompressedFlag flag) {
  const std::vector<uint32_t> deltas = ReadPackedArray(in, 6, false, flag);
  if (deltas.size() > in.BitsLeft()) Fail("indice array longer than the data left");
  std::vector<uint32_t> values;
  values.reserve(deltas.size());
  int64_t bitCount = 0;
  int64_t value = 0;
  for (size_t i = 0; i < deltas.size(); ++i) {
    const int64_t low = deltas[i] & 0x3Fu;
    bitCount += low >= 32 ? low - 64 : low;
    if (bitCount < 1 || bitCount > 32) {
      Fail("indice bit count " + std::to_string(bitCount) + " out of 1..32");
    }
    const int64_t step = ReadIntegerWithVariableBitNumber(in, static_cast<unsigned>(bitCount));
    value = i == 0 ? step : value + step;
    if (value < 0 || value > int64_t{0xFFFFFFFF}) {
      Fail("indice value " + std::to_string(value) + " outside 0..2^32-1");
    }
    values.push_back(static_cast<uint32_t>(value));
  }
  return values;
}

}  // namespace compressed
}  // namespace prc
