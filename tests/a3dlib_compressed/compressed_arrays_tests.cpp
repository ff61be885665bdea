// Array primitives of highly compressed tessellations, on hand-made bit streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bit_reader.h"
#include "compressed_arrays.h"
#include "support/type173_writer.h"

namespace {

using prc::BitReader;
using prc::ParseError;
using prc::compressed::CompressedFlag;
using type173::BitWriter;
using type173::HuffmanArray;
using type173::Leaf;

constexpr uint32_t kSentinel = 0x2D5;  // written after the array under test

// Runs `read` over the stream and checks that it stopped exactly where the array ended.
template <typename Read>
auto ReadAll(const BitWriter& w, Read read) {
  BitReader in(w.bytes().data(), w.bytes().size());
  auto values = read(in);
  EXPECT_EQ(in.ReadUnsignedInteger(), kSentinel) << "the array read did not end where it was written";
  return values;
}

// Codes chosen so that reading a code least significant bit first would give other values.
HuffmanArray SkewedCodes() {
  HuffmanArray a;
  a.bitsPerElement = 6;
  a.lengthBits = 4;
  a.leaves = {{5, 1, 0b0}, {17, 2, 0b10}, {40, 3, 0b110}, {63, 3, 0b111}};
  a.symbols = {17, 5, 40, 63, 5, 5, 17, 40, 63, 17};
  return a;
}

TEST(CompressedArrays, HuffmanCharacterArrayDecodesSymbolsMatchedMostSignificantBitFirst) {
  BitWriter w;
  HuffmanArray a = SkewedCodes();
  a.Write(w);
  w.UnsignedInteger(kSentinel);
  const auto values = ReadAll(w, [](BitReader& in) { return prc::compressed::ReadPackedArray(in, 6, false); });
  EXPECT_EQ(values, a.symbols);
}

TEST(CompressedArrays, HuffmanShortArrayUsesLeavesOfTheGivenWidth) {
  BitWriter w;
  HuffmanArray a;
  a.bitsPerElement = 10;
  a.lengthBits = 3;
  a.leaves = {{1023, 1, 0b1}, {0, 2, 0b00}, {512, 2, 0b01}};
  a.symbols = {0, 1023, 512, 1023, 1023, 0};
  a.Write(w);
  w.UnsignedInteger(kSentinel);
  const auto values = ReadAll(w, [](BitReader& in) { return prc::compressed::ReadPackedArray(in, 10, true); });
  EXPECT_EQ(values, a.symbols);
}

// The count of bits used in the last word does not bound the decode: writers differ in what
// they store there (real files store 0 with an empty last word), and the element count is
// stored anyway. Each case decodes its symbols and leaves the stream after the array.
TEST(CompressedArrays, LastWordBitCountDoesNotBoundTheDecode) {
  struct Case {
    const char* name;
    int lastBits;
    size_t extraWords;
    int elementCount;
  };
  const Case cases[] = {
      {"zero bits used, an empty word after the payload", 0, 1, -1},
      {"zero bits used, decode ending inside the last word", 0, 0, -1},
      {"fewer bits stated than the decode uses", 1, 0, -1},
      {"decode ending before the stated end", -1, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    HuffmanArray a = SkewedCodes();
    a.lastBitsOverride = c.lastBits;
    a.extraWords = c.extraWords;
    a.elementCountOverride = c.elementCount;
    a.Write(w);
    w.UnsignedInteger(kSentinel);
    const auto values = ReadAll(w, [](BitReader& in) { return prc::compressed::ReadPackedArray(in, 6, false); });
    std::vector<uint32_t> expected = a.symbols;
    if (c.elementCount >= 0) expected.resize(static_cast<size_t>(c.elementCount));
    EXPECT_EQ(values, expected);
  }
}

TEST(CompressedArrays, UncompressedArraysHoldWholeCharactersOrLittleEndianShorts) {
  BitWriter w;
  type173::PlainCharacters(w, {200, 3, 0});
  w.Bit(false);
  w.UnsignedInteger(2);
  w.Character(0x34);  // 0x1234, low byte first
  w.Character(0x12);
  w.Character(0xFF);
  w.Character(0x00);
  w.UnsignedInteger(kSentinel);
  const auto values = ReadAll(w, [](BitReader& in) {
    auto chars = prc::compressed::ReadPackedArray(in, 2, false);
    auto shorts = prc::compressed::ReadPackedArray(in, 16, true);
    return std::make_pair(chars, shorts);
  });
  EXPECT_EQ(values.first, (std::vector<uint32_t>{200, 3, 0}));
  EXPECT_EQ(values.second, (std::vector<uint32_t>{0x1234, 0xFF}));
}

TEST(CompressedArrays, VariableBitIntegerIsSignAndMagnitude) {
  BitWriter w;
  w.Bits(0b1101, 4);  // -5
  w.Bits(0b0101, 4);  // +5
  w.Bits(0b1, 1);     // -0 with one bit
  w.Bits(0x7FFFFFFFu, 32);  // +2^31-1
  w.UnsignedInteger(kSentinel);
  const auto values = ReadAll(w, [](BitReader& in) {
    std::vector<int64_t> v;
    v.push_back(prc::compressed::ReadIntegerWithVariableBitNumber(in, 4));
    v.push_back(prc::compressed::ReadIntegerWithVariableBitNumber(in, 4));
    v.push_back(prc::compressed::ReadIntegerWithVariableBitNumber(in, 1));
    v.push_back(prc::compressed::ReadIntegerWithVariableBitNumber(in, 32));
    return v;
  });
  EXPECT_EQ(values, (std::vector<int64_t>{-5, 5, 0, 2147483647}));
}

// Bit-count differences are signed 6-bit values (32..63 stand for -32..-1) and the values are
// delta-coded; both the plain and the Huffman-packed count forms.
TEST(CompressedArrays, IndiceArrayRunsSignedBitCountDifferencesAndValueDeltas) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "Huffman-packed counts" : "plain counts");
    BitWriter w;
    const std::vector<uint32_t> deltas = {4, 63, 2, 60};  // counts 4, 3, 5, 1
    if (compressed) {
      type173::FixedCodes(deltas, 6).Write(w);
    } else {
      type173::PlainCharacters(w, {4, 63, 2, 60});
    }
    w.VariableBitInteger(7, 4);    // 7
    w.VariableBitInteger(-3, 3);   // 4
    w.VariableBitInteger(12, 5);   // 16
    w.VariableBitInteger(0, 1);    // 16
    w.UnsignedInteger(kSentinel);
    const auto values = ReadAll(w, [](BitReader& in) { return prc::compressed::ReadCompressedIndiceArray(in); });
    EXPECT_EQ(values, (std::vector<uint32_t>{7, 4, 16, 16}));
  }
}

// Without the flag bit the caller states the form (compressed when more than three references).
TEST(CompressedArrays, IndiceArrayWithoutFlagBitTakesTheFormFromTheCaller) {
  BitWriter w;
  type173::IndiceArray(w, {3, 1, 4, 1, 5}, false, true, 6);
  w.UnsignedInteger(kSentinel);
  const auto values = ReadAll(w, [](BitReader& in) {
    return prc::compressed::ReadCompressedIndiceArray(in, CompressedFlag::kCompressed);
  });
  EXPECT_EQ(values, (std::vector<uint32_t>{3, 1, 4, 1, 5}));
}

TEST(CompressedArrays, IntegerArrayReadsOneValuePerBitCount) {
  BitWriter w;
  type173::IntegerArray(w, {0, -1, 300, -70000});
  w.UnsignedInteger(kSentinel);
  const auto values = ReadAll(w, [](BitReader& in) { return prc::compressed::ReadCompressedIntegerArray(in); });
  EXPECT_EQ(values, (std::vector<int32_t>{0, -1, 300, -70000}));
}

// Malformed arrays: each must be refused with ParseError, never read out of bounds.
struct MalformedCase {
  const char* name;
  void (*write)(BitWriter&);
  bool indices;        // read as an indice array (else a CharacterArray(6))
  const char* reason;  // part of the error text
};

const MalformedCase kMalformed[] = {
    {"no Huffman leaves",
     [](BitWriter& w) {
       HuffmanArray a = SkewedCodes();
       a.leaves.clear();
       a.symbols.clear();
       a.Write(w);
     },
     false, "without leaves"},
    {"symbol matching no code",
     [](BitWriter& w) {
       HuffmanArray a;
       a.leaves = {{1, 2, 0b00}, {2, 2, 0b01}, {3, 2, 0b11}};
       a.symbols = {1, 2, 3};
       a.tableLeaves = 2;  // code 11 is written but has no leaf
       a.Write(w);
     },
     false, "matches no code"},
    {"two leaves with one code",
     [](BitWriter& w) {
       HuffmanArray a;
       a.leaves = {{1, 2, 0b01}, {2, 2, 0b01}};
       a.symbols = {1};
       a.Write(w);
     },
     false, "share a code"},
    {"element count beyond the payload",
     [](BitWriter& w) {
       HuffmanArray a = SkewedCodes();
       a.elementCountOverride = 100000;
       a.Write(w);
     },
     false, "element count larger"},
    {"decode past the end of the payload",
     [](BitWriter& w) {
       HuffmanArray a = SkewedCodes();
       a.elementCountOverride = 32;  // the padding decodes as 11 more symbols, then the words end
       a.Write(w);
     },
     false, "past its end"},
    {"word count beyond the stream",
     [](BitWriter& w) {
       w.Bit(true);
       w.UnsignedInteger(0x01000000);
       w.Character(0);
     },
     false, "word count larger"},
    {"plain size beyond the stream",
     [](BitWriter& w) {
       w.Bit(false);
       w.UnsignedInteger(0xFFFFFFFF);
     },
     false, "size larger"},
    {"running bit count below 1",
     [](BitWriter& w) {
       type173::PlainCharacters(w, {2, 62});  // 2, then 0
       w.VariableBitInteger(1, 2);
       w.VariableBitInteger(0, 1);
     },
     true, "out of 1..32"},
    {"running bit count above 32",
     [](BitWriter& w) {
       type173::PlainCharacters(w, {31, 2});  // 31, then 33
       w.Bits(0, 31);
       w.Bits(0, 32);
     },
     true, "out of 1..32"},
    {"negative indice value",
     [](BitWriter& w) {
       type173::PlainCharacters(w, {3, 0});
       w.VariableBitInteger(1, 3);
       w.VariableBitInteger(-2, 3);
     },
     true, "outside 0.."},
};

TEST(CompressedArrays, MalformedArraysAreRefused) {
  for (const MalformedCase& c : kMalformed) {
    BitWriter w;
    c.write(w);
    BitReader in(w.bytes().data(), w.bytes().size());
    try {
      if (c.indices) {
        prc::compressed::ReadCompressedIndiceArray(in);
      } else {
        prc::compressed::ReadPackedArray(in, 6, false);
      }
      ADD_FAILURE() << "accepted: " << c.name;
    } catch (const ParseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.name << ": refused for another reason: " << e.what();
    }
  }
}

}  // namespace
