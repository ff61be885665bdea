// The bit-stream layer of PRC: an MSB-first reader over one inflated section with the
// primitive types every entity is built from (booleans, variable-length integers,
// compressed doubles, strings). Every read checks the bits left and throws ParseError
// instead of reading past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace prc {

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class BitReader {  // MSB-first bit stream over an inflated section; throws ParseError past the end
 public:
  BitReader(const uint8_t* data, size_t size);

  size_t BitsLeft() const { return sizeBits_ - pos_; }
  size_t BitPosition() const { return pos_; }

  bool ReadBoolean();                 // 1 bit
  uint32_t ReadBits(unsigned count);  // 0..32 bits, MSB first
  uint8_t ReadCharacter();            // 8 bits
  uint16_t ReadUnsignedShort();       // low byte first, then high byte
  uint32_t ReadUnsignedInteger();     // PRC variable-length UnsignedInteger
  int32_t ReadInteger();              // PRC variable-length Integer
  double ReadDouble();                // PRC compressed Double
  std::string ReadString();           // null and empty strings both come back empty
  void SkipBits(size_t count);

  // Reads a count of elements that each take at least minBitsPerElement bits, and refuses
  // a count the remaining bits cannot hold (so callers may allocate from it).
  uint32_t ReadCount(size_t minBitsPerElement);

  // Throws ParseError("<what> at bit N").
  [[noreturn]] void Fail(const std::string& what) const;

 private:
  void Need(size_t bits) const;
  uint64_t Window() const;
  bool ReadDoubleQuickly(double* out);
  double ReadDoubleCarefully();

  const uint8_t* data_;
  size_t sizeBits_;
  size_t pos_ = 0;
};

}  // namespace prc
