// Array primitives of highly compressed tessellations (type 173): Huffman-packed character and
// short arrays, delta-coded indice arrays, integer arrays with per-element bit counts, and the
// fixed-width integer and single-precision fields. Used by the type-173 decoder and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bit_reader.h"

namespace prc {
namespace compressed {

// Throws ParseError("compressed tessellation: <what>").
[[noreturn]] void Fail(const std::string& what);

// Sign bit (1 = negative) followed by bitCount-1 magnitude bits, most significant first.
// bitCount must be 1..32.
int64_t ReadIntegerWithVariableBitNumber(BitReader& in, unsigned bitCount);

// Four Characters forming an IEEE-754 single, least significant byte first.
float ReadFloatAsBytes(BitReader& in);

// How a packed array says whether it is Huffman-compressed.
enum class CompressedFlag { kStored, kCompressed, kUncompressed };

// CharacterArray(bitsPerElement) / ShortArray(bitsPerElement). With kStored a Boolean
// is_compressed precedes the size; otherwise the caller knows it. Uncompressed elements are
// whole Characters (or little-endian 16-bit values for short arrays) whatever bitsPerElement is.
std::vector<uint32_t> ReadPackedArray(BitReader& in, unsigned bitsPerElement, bool shortElements,
                                      CompressedFlag flag = CompressedFlag::kStored);

// CompressedIntegerArray: per-element bit counts, then one IntegerWithVariableBitNumber each.
std::vector<int32_t> ReadCompressedIntegerArray(BitReader& in);

// CompressedIndiceArray: signed 6-bit differences of bit counts, then delta-coded values.
// Every value must be a non-negative 32-bit number.
std::vector<uint32_t> ReadCompressedIndiceArray(BitReader& in,
                                                CompressedFlag flag = CompressedFlag::kStored);

}  // namespace compressed
}  // namespace prc
