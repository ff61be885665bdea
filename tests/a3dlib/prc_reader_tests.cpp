// The reader inside A3DLIB.dll, tested directly: bit-stream primitives, face layouts, and
// hostile files that must end in a ParseError, never a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "bit_reader.h"
#include "prc_reader.h"
#include "schema.h"
#include "support/prc_writer.h"

using prc::BitReader;
using prc::ParseError;
using prctest::BitWriter;

namespace {

// Each '0' or '1' becomes one Boolean in a BitWriter, and any other character is skipped, so
// spaces only group the bits: "1 00000001 0" gives ten bits.
std::vector<uint8_t> Bits(const std::string& pattern) {
  BitWriter w;
  for (char c : pattern) {
    if (c == '0' || c == '1') w.Boolean(c == '1');
  }
  return w.Bytes();
}

// This counts the same characters that Bits writes. BitPosition is compared with this count rather
// than with bytes.size() * 8, so a read that takes one bit too many or too few fails.
size_t BitCount(const std::string& pattern) {
  size_t n = 0;
  for (char c : pattern) n += c == '0' || c == '1';
  return n;
}

// A pattern as the last bits of the data, where every read checks the bits left, and followed
// by 256 more bits, where the reader takes its quick paths: both readings must agree.
std::vector<std::vector<uint8_t>> AtTheEndAndFollowed(const std::string& pattern) {
  // The first element is the bare pattern and the second the same bits followed by 256 '1' bits.
  // Callers loop over both and print bytes.size() to tell the two readings apart in failure
  // messages.
  return {Bits(pattern), Bits(pattern + std::string(256, '1'))};
}

// What a read throws, or "" when it does not.
template <class F>
std::string Refusal(F read) {
  // Only ParseError is caught, so any other exception still escapes and fails the test. A read
  // that returns normally gives "", so comparing the result with a message also fails when nothing
  // is thrown.
  try {
    read();
  } catch (const ParseError& e) {
    return e.what();
  }
  return "";
}

std::unique_ptr<prc::ModelFile> Read(const std::vector<uint8_t>& bytes,
                                     const prc::ReadLimits& limits = prc::ReadLimits()) {
  // This uses default ReadLimits unless a test passes tighter ones, and the caller owns the
  // returned model.
  return prc::ReadModelFile(bytes.data(), bytes.size(), limits);
}

// ---- bit stream ------------------------------------------------------------------------------

TEST(PrcBitReader, DecodesVariableLengthIntegersFromTheirBitPatterns) {
  // Each byte is a '1' continuation bit and eight bits, least significant byte first, and a '0'
  // ends the value. For example, "1 00110001 1 00000001 0" is 49 + 1 * 256 = 305. For signed reads
  // the top bit of the last byte is the sign: "1 11111111 0" is -1, and 128 needs a second, zero
  // byte to stay positive.
  struct Case {
    const char* bits;
    bool isSigned;
    int64_t value;
  } cases[] = {
      {"0", false, 0},
      {"1 00000001 0", false, 1},
      {"1 00110001 1 00000001 0", false, 305},
      {"1 11111111 1 11111111 1 11111111 1 11111111 0", false, 0xFFFFFFFF},
      {"0", true, 0},
      {"1 00000100 0", true, 4},
      {"1 10000000 1 00000000 0", true, 128},
      {"1 11111111 0", true, -1},
      {"1 10000000 0", true, -128},
  };
  for (const Case& c : cases) {
    for (const auto& bytes : AtTheEndAndFollowed(c.bits)) {
      BitReader in(bytes.data(), bytes.size());
      // The unsigned result is widened to int64_t so that 0xFFFFFFFF compares as 4294967295 and
      // does not wrap to -1.
      const int64_t got = c.isSigned ? in.ReadInteger() : static_cast<int64_t>(in.ReadUnsignedInteger());
      EXPECT_EQ(got, c.value) << "bits " << c.bits << ", " << bytes.size() << " bytes";
      // The reader must stop exactly at the terminating '0', both when the pattern is the last
      // data and when 256 bits follow it.
      EXPECT_EQ(in.BitPosition(), BitCount(c.bits)) << "bits " << c.bits << ", " << bytes.size() << " bytes";
    }
  }
}

TEST(PrcBitReader, RefusesIntegersLongerThanFourBytes) {
  // Five bytes are announced, each with a continuation bit. Four 9-bit groups fill bits 0 to 35
  // and the fifth continuation flag is bit 36, so both reads are expected to refuse at bit 37,
  // before taking a fifth byte.
  const char* bits = "1 00000001 1 00000001 1 00000001 1 00000001 1 00000001 0";
  for (const auto& bytes : AtTheEndAndFollowed(bits)) {
    BitReader a(bytes.data(), bytes.size());
    EXPECT_EQ(Refusal([&] { a.ReadUnsignedInteger(); }), "UnsignedInteger longer than 4 bytes at bit 37");
    BitReader b(bytes.data(), bytes.size());
    EXPECT_EQ(Refusal([&] { b.ReadInteger(); }), "Integer longer than 4 bytes at bit 37");
  }
}

TEST(PrcBitReader, DecodesCompressedDoublesFromTheirBitPatterns) {
  struct Case {
    const char* bits;
    double value;
  } cases[] = {
      {"01", 0.0},
      {"0000 0", 1.0},
      {"0000 1", -1.0},
      {"11101110111 0", 0.5},
      {"111010101 1", -360.0},
      // Exponent 1023, literal byte, fill with an explicit last byte.
      {"10011 0 1 0000 1 00000000 0 110 00000100", 1.0000000000000009},
      // Exponent 973 without mantissa.
      {"00110100010 0 0", 8.881784197001252e-16},
  };
  for (const Case& c : cases) {
    for (const auto& bytes : AtTheEndAndFollowed(c.bits)) {
      BitReader in(bytes.data(), bytes.size());
      const double got = in.ReadDouble();
      EXPECT_EQ(got, c.value) << "bits " << c.bits << ", " << bytes.size() << " bytes";
      // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared on its own to catch a
      // lost sign.
      EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << "bits " << c.bits;
      // Doubles vary in length (from 2 bits for zero upward), so the position shows whether the
      // reader consumed exactly the encoded bits.
      EXPECT_EQ(in.BitPosition(), BitCount(c.bits)) << "bits " << c.bits << ", " << bytes.size() << " bytes";
    }
  }
}

TEST(PrcBitReader, RoundTripsDoublesWrittenWithEveryExponent) {
  // The values include a subnormal (-2.5e-310 is below the smallest normal double), and the loop
  // adds 1.37 * 2^e for e = -1000, -963, ... 998, which is 55 more values.
  std::vector<double> values = {1e-300, -2.5e-310, 3.141592653589793, -1234.5678, 6.02e23, 0.1};
  for (int e = -1000; e <= 1000; e += 37) values.push_back(std::ldexp(1.37, e));
  BitWriter w;
  for (double v : values) w.Double(v);
  // All values share one stream, so each ReadDouble must leave the position exactly where the next
  // value starts, or every later comparison fails.
  const auto bytes = w.Bytes();
  BitReader in(bytes.data(), bytes.size());
  for (double v : values) EXPECT_EQ(in.ReadDouble(), v);
}

TEST(PrcBitReader, RefusesMalformedDoubles) {
  const struct {
    const char* bits;
    const char* refusal;
  } cases[] = {
      // Back-reference to B1 (distance 2 at byte 3 reaches before B2) and the unused distance 7.
      {"10011 0 1 0000 1 00000000 0 010", "invalid Double mantissa back-reference at bit 24"},
      {"10011 0 1 0000 1 00000000 0 111", "invalid Double mantissa back-reference at bit 24"},
  };
  for (const auto& c : cases) {
    for (const auto& bytes : AtTheEndAndFollowed(c.bits)) {
      BitReader in(bytes.data(), bytes.size());
      // Both readings must give the same message with the same bit position, whatever bits follow
      // the pattern.
      EXPECT_EQ(Refusal([&] { in.ReadDouble(); }), c.refusal) << "bits " << c.bits << ", " << bytes.size() << " bytes";
    }
  }
}

// Many values of every kind in one long stream, most of them read by the quick paths.
TEST(PrcBitReader, ReadsLongStreamsOfMixedValuesBackAsWritten) {
  std::vector<double> doubles = {0.0, 1.0, -1.0, 0.5, -360.0, 1e-300, -2.5e-310, 6.02e23};
  // Every third exponent from -1074 to 1023 gives 700 values reaching into the subnormal range.
  // The 2000 sine values below are scaled by 10^-6 to 10^6.
  for (int e = -1074; e <= 1023; e += 3) doubles.push_back(std::ldexp(-1.2345678901234567, e));
  for (int i = 0; i < 2000; ++i) doubles.push_back(std::sin(i * 0.37) * std::pow(10.0, i % 13 - 6));
  std::vector<uint32_t> integers;
  // The product wraps modulo 2^32 in unsigned arithmetic. Shifting right by i % 32 makes the
  // values range from full 32-bit numbers down to 0 or 1, which covers every length from one to
  // four bytes.
  for (int i = 0; i < 2000; ++i) integers.push_back(static_cast<uint32_t>(i * 2654435761u) >> (i % 32));
  BitWriter w;
  // The loop runs to the longer list: 2708 doubles against 2000 integers, so the last 708 steps
  // write doubles only.
  for (size_t i = 0; i < doubles.size() || i < integers.size(); ++i) {
    if (i < doubles.size()) w.Double(doubles[i]);
    if (i < integers.size()) {
      w.UnsignedInteger(integers[i]);
      // Five raw bits after each integer move the following value to a different bit offset, so
      // reads do not stay byte-aligned.
      w.Bits(integers[i] & 0x1F, 5);
    }
  }
  const auto bytes = w.Bytes();
  BitReader in(bytes.data(), bytes.size());
  for (size_t i = 0; i < doubles.size() || i < integers.size(); ++i) {
    if (i < doubles.size()) {
      const double d = in.ReadDouble();
      // memcmp compares the exact bit patterns, including the sign of zero. ASSERT stops at the
      // first mismatch because every later read would be misaligned and report noise.
      ASSERT_EQ(std::memcmp(&d, &doubles[i], sizeof d), 0) << "double " << i << ": " << d << " for " << doubles[i];
    }
    if (i < integers.size()) {
      ASSERT_EQ(in.ReadUnsignedInteger(), integers[i]) << "integer " << i;
      ASSERT_EQ(in.ReadBits(5), integers[i] & 0x1F) << "bits after integer " << i;
    }
  }
  // Ending at the writer's bit count shows that no value was skipped or read past.
  EXPECT_EQ(in.BitPosition(), w.BitCount());
}

TEST(PrcBitReader, ReadsStringsAndRefusesLengthsBeyondTheData) {
  BitWriter w;
  w.String("abc");
  w.Boolean(false);
  const auto bytes = w.Bytes();
  BitReader in(bytes.data(), bytes.size());
  EXPECT_EQ(in.ReadString(), "abc");
  // A single false bit, with no characters, reads back as the empty string.
  EXPECT_EQ(in.ReadString(), "");

  // A present-flag is followed by a length of 0xFFFF = 65535, built from two 0xFF bytes, but only
  // eight bits of characters follow. The read must throw rather than copy beyond the data.
  const auto longString = Bits("1 1 11111111 1 11111111 0 01100001");
  BitReader bad(longString.data(), longString.size());
  EXPECT_THROW(bad.ReadString(), ParseError);
}

TEST(PrcBitReader, ThrowsInsteadOfReadingPastTheEnd) {
  const uint8_t one = 0xA5;
  BitReader in(&one, 1);
  // 0xA5 is 10100101. The first three bits, 101, give 5, so bits are taken from the most
  // significant end.
  EXPECT_EQ(in.ReadBits(3), 5u);
  EXPECT_EQ(in.BitsLeft(), 5u);
  // A character needs eight bits and the skip needs six, but only five remain. Both must throw
  // without moving the position, since the next ReadBits(5) still returns the remaining 00101 = 5.
  EXPECT_THROW(in.ReadCharacter(), ParseError);
  EXPECT_THROW(in.SkipBits(6), ParseError);
  EXPECT_EQ(in.ReadBits(5), 5u);
  // No bits are left here, so even a one-bit read throws.
  EXPECT_THROW(in.ReadBoolean(), ParseError);
  EXPECT_THROW(in.ReadDouble(), ParseError);
}

TEST(PrcBitReader, RefusesCountsLargerThanTheBitsLeft) {
  BitWriter w;
  w.UnsignedInteger(1000);
  const auto bytes = w.Bytes();
  BitReader in(bytes.data(), bytes.size());
  // Nothing follows the count's own bits in the stream, so a count of 1000 cannot be satisfied and
  // must be refused before anything is allocated for it.
  EXPECT_THROW(in.ReadCount(1), ParseError);
}

// ---- schemas ---------------------------------------------------------------------------------

struct SchemaProgram {
  uint32_t type;
  // These are the raw program tokens, written one UnsignedInteger each after the type and the
  // token count.
  std::vector<uint32_t> tokens;
};

// Writes a schema block, then the instance data; returns the reader after Schemas::Read.
std::vector<uint8_t> SchemaStream(const std::vector<SchemaProgram>& programs,
                                  const std::function<void(BitWriter&)>& data) {
  BitWriter w;
  // The layout is the program count, then for each program its type, token count and tokens. The
  // instance data comes next.
  w.UnsignedInteger(static_cast<uint32_t>(programs.size()));
  for (const SchemaProgram& p : programs) {
    w.UnsignedInteger(p.type);
    w.UnsignedInteger(static_cast<uint32_t>(p.tokens.size()));
    for (uint32_t t : p.tokens) w.UnsignedInteger(t);
  }
  data(w);
  w.UnsignedInteger(4242);  // the next field after the instance's added fields
  return w.Bytes();
}

TEST(PrcSchemas, RunTheFieldsNewerWritersAddAndSkipThoseOfKnownVersions) {
  // A program taken from a file written with version 15083: if an Integer equals 1, the
  // fields of type 802 follow (two UnsignedIntegers).
  const std::vector<SchemaProgram> real = {
      {2, {19, 39, 1, 20, 15083, 17, 37, 26, 1, 4, 6, 802, 21, 21}},
      {802, {19, 39, 1, 20, 15083, 3, 3, 21, 21}}};
  struct Case {
    const char* name;
    std::vector<SchemaProgram> programs;
    std::function<void(BitWriter&)> data;
  } cases[] = {
      {"block of a version already read", {{2, {19, 39, 1, 20, 7331, 15, 26, 16, 1, 21, 21}}}, [](BitWriter&) {}},
      {"block of a later version", {{2, {20, 15083, 3, 21}}}, [](BitWriter& w) { w.UnsignedInteger(77); }},
      {"condition true, father type fields", real,
       [](BitWriter& w) { w.Integer(1); w.UnsignedInteger(5); w.UnsignedInteger(300); }},
      {"condition false", real, [](BitWriter& w) { w.Integer(0); }},
      {"counted loop", {{2, {20, 9000, 15, 26, 3, 1, 21}}},
       [](BitWriter& w) { w.Double(1.5); w.Double(-2); w.Double(1e10); }},
      {"loop counted in the data", {{2, {20, 9000, 16, 19, 3, 0, 21, 21}}},
       [](BitWriter& w) { w.Integer(2); w.UnsignedInteger(9); w.Boolean(true); w.UnsignedInteger(8); w.Boolean(false); }},
      {"variables and else", {{2, {20, 9000, 24, 1, 3, 17, 35, 25, 1, 26, 10, 5, 18, 2, 21}}},
       [](BitWriter& w) { w.UnsignedInteger(3); w.Character(65); }},
      {"no program for the type", {{5, {20, 9000, 3, 21}}}, [](BitWriter&) {}},
  };
  // Each case's data is exactly what the program for type 2 should consume. The 4242 read
  // afterwards shows that it took neither more nor less.
  for (const Case& c : cases) {
    const auto bytes = SchemaStream(c.programs, c.data);
    BitReader in(bytes.data(), bytes.size());
    prc::Schemas schemas;
    try {
      schemas.Read(in);
      // In the "no program for the type" case only type 5 has a program, so running type 2 must
      // read nothing.
      schemas.Run(2, in);
      EXPECT_EQ(in.ReadUnsignedInteger(), 4242u) << c.name << ": added fields not read exactly";
    } catch (const ParseError& e) {
      // A refusal is turned into a failure for this case only, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": " << e.what();
    }
  }
}

TEST(PrcSchemas, RefuseProgramsTheyCannotRun) {
  struct Case {
    const char* name;
    std::vector<SchemaProgram> programs;
  } cases[] = {
      {"block without end", {{2, {19, 20, 9000, 3}}}},
      {"pointer to an entity", {{2, {20, 9000, 12, 21}}}},
      {"unknown instruction", {{2, {20, 9000, 99, 21}}}},
      {"own father type", {{2, {20, 9000, 6, 2, 21}}}},
      {"value never set", {{2, {20, 9000, 15, 25, 7, 3, 21}}}},
      {"endless loop without reading", {{2, {20, 9000, 15, 26, 4000000000u, 22, 1, 21}}}},
  };
  for (const Case& c : cases) {
    const auto bytes = SchemaStream(c.programs, [](BitWriter&) {});
    BitReader in(bytes.data(), bytes.size());
    prc::Schemas schemas;
    // The refusal may come from Read or from Run; either one satisfies the test. No instance data
    // is written, so only the 4242 follows the schema block.
    EXPECT_THROW({
      schemas.Read(in);
      schemas.Run(2, in);
    }, ParseError) << c.name;
  }
}

// Real files from other writers (their licence keeps them out of the project): read when the
// shared folder is beside the project, skipped otherwise.
TEST(PrcRealWorldFiles, FilesWithSchemasAndSeveralFileStructuresRead) {
  // The directory comes from a build definition. When it is absent the whole test is skipped
  // rather than failed.
  const std::filesystem::path dir = TESSIVA_SHARED_COMPRESSED;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no shared real-world PRC files";
  for (const char* name : {"real-c1.prc", "real-c2.prc", "real-c3.prc", "real-c4.prc", "real-c5.prc", "real-c6.prc"}) {
    try {
      // The structure is read whole, including tessellations the decoder cannot rebuild yet.
      auto model = prc::ReadModelFileFromPath((dir / name).string());
      // Each of these files is expected to hold exactly one root occurrence.
      EXPECT_EQ(model->roots.size(), 1u) << name;
      size_t crossReferences = 0;
      for (const auto& fs : model->fileStructures) {
        for (const auto& part : fs->parts) {
          for (const auto* item : part->flatItems) EXPECT_NE(item->tess, nullptr) << name;
        }
        for (const auto& po : fs->occurrences) {
          // Only prototype references into another file structure are counted. Each one must
          // resolve to a prototype that has a part.
          if (po->prototypeRef.present && !po->prototypeRef.sameFile) {
            ++crossReferences;
            ASSERT_NE(po->prototype, nullptr) << name;
            EXPECT_NE(po->prototype->part, nullptr) << name << ": prototype in another file structure";
          }
        }
      }
      // The one file with three file structures refers across them.
      EXPECT_EQ(crossReferences > 0, model->fileStructures.size() > 1) << name;
    } catch (const ParseError& e) {
      ADD_FAILURE() << name << ": " << e.what();
    }
  }
}

// ---- face layouts ----------------------------------------------------------------------------

using Triangles = std::vector<std::array<uint32_t, 3>>;

// A unit grid of points (i, j, 0) numbered row by row, three columns wide.
std::vector<double> GridPoints(int count) {
  // Point i is (i % 3, i / 3, 0); for example, point 4 is (1, 1, 0). Coordinates are stored flat
  // as x, y, z, so point k starts at entry 3k, which is why the point entries in these tests are
  // multiples of three.
  std::vector<double> c;
  for (int i = 0; i < count; ++i) {
    c.push_back(i % 3);
    c.push_back(i / 3);
    c.push_back(0);
  }
  return c;
}

prctest::PrcRecipe OneTessellation(const prctest::TessRecipe& tess) {
  prctest::PrcRecipe recipe;
  recipe.tessellations.push_back(tess);
  // One part holds one item that uses tessellation 0. A single occurrence named "root" uses part
  // 0, with -1 in its prototype and external slots and no sons.
  recipe.parts.push_back(prctest::PartRecipe{{prctest::ItemRecipe{237, 0, {}}}});
  recipe.occurrences.push_back(prctest::OccurrenceRecipe{"root", 0, -1, -1, {}});
  return recipe;
}

const prc::Tessellation& FirstTess(const prc::ModelFile& model) {
  // at() throws std::out_of_range when the model has no file structure or no tessellation, instead
  // of reading out of bounds.
  return *model.fileStructures.at(0)->tessellations.at(0);
}

// Point numbers of the presented triangles, checking the six-entry shape on the way.
Triangles PresentedTriangles(const prc::Tessellation& t) {
  Triangles out;
  // Each presented triangle takes six entries: a normal index and a point index for each corner.
  EXPECT_EQ(t.triangulated.size() % 6, 0u);
  // The bound i + 5 < size drops a partial trailing group. The size % 6 check above reports such a
  // group as a failure.
  for (size_t i = 0; i + 5 < t.triangulated.size(); i += 6) {
    for (size_t k = 0; k < 3; ++k) {
      // A normal entry is the start of three components, so entry + 2 must still be inside the
      // normals.
      EXPECT_LT(t.triangulated[i + 2 * k] + 2, t.normals.size() + 0u) << "normal entry outside the normals";
      EXPECT_EQ(t.triangulated[i + 2 * k + 1] % 3, 0u);
    }
    // Dividing the point entry by three turns a coordinate offset back into a point number.
    out.push_back({t.triangulated[i + 1] / 3, t.triangulated[i + 3] / 3, t.triangulated[i + 5] / 3});
  }
  return out;
}

// A file of this one tessellation read, or null with a failure naming the case.
std::unique_ptr<prc::ModelFile> ReadCase(const prctest::TessRecipe& t, const char* name) {
  try {
    return Read(prctest::WritePrc(OneTessellation(t)));
  } catch (const ParseError& e) {
    // The failure names the case, and the null return lets the caller go on to the next case.
    ADD_FAILURE() << name << ": not read: " << e.what();
    return nullptr;
  }
}

struct LayoutCase {
  const char* name;
  // This is the face's layout flag word, passed unchanged as the first field of the FaceRecipe.
  uint32_t usedEntities;
  std::vector<uint32_t> sizes;
  bool withNormals;  // the file stores one normal (0,0,1) and the index array has normal entries
  std::vector<uint32_t> points;  // point numbers in file order (normal entries added as 0)
  std::vector<int> normalSlots;  // per point: 1 when a normal entry precedes it
  // This is how many zero texture entries each corner gets between its normal entry and its point
  // entry.
  uint32_t textureIndexes;
  Triangles expected;
};

// For each corner this emits an optional normal entry (always 0, the one stored normal), then
// textureIndexes zeros, then 3 * point. For "one normal per triangle", slots {1,0,0,1,0,0} and
// points {0,1,4,4,3,0} give {0,0,3,12,0,12,9,0}.
std::vector<uint32_t> LayoutIndices(const LayoutCase& c) {
  std::vector<uint32_t> idx;
  for (size_t i = 0; i < c.points.size(); ++i) {
    // When normalSlots is empty, every corner has a normal entry exactly when withNormals is set.
    // Otherwise each corner follows its own slot.
    if (c.normalSlots.empty() ? c.withNormals : c.normalSlots[i] != 0) idx.push_back(0);
    for (uint32_t t = 0; t < c.textureIndexes; ++t) idx.push_back(0);
    idx.push_back(3 * c.points[i]);
  }
  return idx;
}

TEST(PrcFaceLayouts, PresentEveryLayoutAsOneNormalAndOnePointEntryPerCorner) {
  // The expected triangles show the rules. A fan shares its first point. A strip swaps the order
  // of every second triangle to keep one orientation, so 0,3,1,4,2 gives (1,3,4) rather than
  // (3,1,4). Texture entries and missing normal entries are skipped.
  const LayoutCase cases[] = {
      {"triangles with normals", 0x0002, {2}, true, {0, 1, 4, 4, 3, 0}, {}, 0, {{0, 1, 4}, {4, 3, 0}}},
      {"triangles without normal entries", 0x0002, {2}, false, {0, 1, 4, 4, 3, 0}, {}, 0, {{0, 1, 4}, {4, 3, 0}}},
      {"fan", 0x0004, {1, 5}, true, {0, 1, 2, 5, 4}, {}, 0, {{0, 1, 2}, {0, 2, 5}, {0, 5, 4}}},
      {"strip keeps one orientation", 0x0008, {1, 5}, true, {0, 3, 1, 4, 2}, {}, 0,
       {{0, 3, 1}, {1, 3, 4}, {1, 4, 2}}},
      {"two strips", 0x0008, {2, 3, 3}, true, {0, 3, 1, 1, 4, 2}, {}, 0, {{0, 3, 1}, {1, 4, 2}}},
      {"one normal per triangle", 0x0020, {2}, true, {0, 1, 4, 4, 3, 0}, {1, 0, 0, 1, 0, 0}, 0,
       {{0, 1, 4}, {4, 3, 0}}},
      {"fan with one normal", 0x0040, {1, 4 | 0x40000000u}, true, {0, 1, 4, 3}, {1, 0, 0, 0}, 0,
       {{0, 1, 4}, {0, 4, 3}}},
      {"fan of the one-normal kind with a normal per vertex", 0x0040, {1, 3}, true, {0, 1, 4}, {}, 0,
       {{0, 1, 4}}},
      {"textured triangles", 0x0200, {1}, true, {0, 1, 4}, {}, 1, {{0, 1, 4}}},
      {"textured one-normal strip without texture entries", 0x8000, {1, 4 | 0x40000000u}, true,
       {0, 1, 4, 3}, {1, 0, 0, 0}, 0, {{0, 1, 4}, {4, 1, 3}}},
      {"triangles and a fan in one face", 0x0006, {1, 1, 4}, true, {0, 1, 4, 1, 2, 5, 4}, {}, 0,
       {{0, 1, 4}, {1, 2, 5}, {1, 5, 4}}},
  };
  for (const LayoutCase& c : cases) {
    prctest::TessRecipe t;
    t.coords = GridPoints(6);
    if (c.withNormals) t.normals = {0, 0, 1};
    // Without a stored normal the file asks for normals to be recalculated, so the reader must
    // still produce a normal entry for every corner.
    t.recalculateNormals = !c.withNormals;
    t.indices = LayoutIndices(c);
    // The second field is where the face starts in the index array. Here every face starts at
    // entry 0.
    t.faces.push_back(prctest::FaceRecipe{c.usedEntities, 0, c.sizes, c.textureIndexes});
    const std::unique_ptr<prc::ModelFile> model = ReadCase(t, c.name);
    if (model == nullptr) continue;
    EXPECT_EQ(PresentedTriangles(FirstTess(*model)), c.expected) << c.name;
  }
}

// Faces of plain triangles with normal entries are taken as the file stores them, alone or among
// other faces, in the faces' order, with every normal entry kept.
TEST(PrcFaceLayouts, PlainTriangleFacesKeepTheirEntriesAmongOtherFaces) {
  // This face is one triangle starting at entry 0. With the normals (1,0,0) and (0,1,0), the valid
  // normal entries are 0 and 3.
  const prctest::FaceRecipe triangles{0x0002, 0, {1}, 0};
  const struct {
    const char* name;
    std::vector<uint32_t> indices;
    std::vector<prctest::FaceRecipe> faces;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"one face", {3, 0, 0, 3, 3, 12}, {triangles}, {3, 0, 0, 3, 3, 12}},
      {"two faces", {3, 0, 0, 3, 3, 12, 0, 12, 3, 15, 0, 3},
       {triangles, {0x0002, 6, {1}, 0}}, {3, 0, 0, 3, 3, 12, 0, 12, 3, 15, 0, 3}},
      {"faces stored out of order", {3, 0, 0, 3, 3, 12, 0, 12, 3, 15, 0, 3},
       {{0x0002, 6, {1}, 0}, triangles}, {0, 12, 3, 15, 0, 3, 3, 0, 0, 3, 3, 12}},
      {"a fan, then triangles", {0, 0, 3, 3, 3, 12, 0, 9, 3, 0, 0, 3, 3, 12},
       {{0x0004, 0, {1, 4}, 0}, {0x0002, 8, {1}, 0}},
       {0, 0, 3, 3, 3, 12, 0, 0, 3, 12, 0, 9, 3, 0, 0, 3, 3, 12}},
      {"triangles with entries to spare", {3, 0, 0, 3, 3, 12, 0, 0}, {triangles}, {3, 0, 0, 3, 3, 12}},
  };
  for (const auto& c : cases) {
    prctest::TessRecipe t;
    t.coords = GridPoints(6);
    t.normals = {1, 0, 0, 0, 1, 0};
    t.indices = c.indices;
    t.faces = c.faces;
    const std::unique_ptr<prc::ModelFile> model = ReadCase(t, c.name);
    if (model == nullptr) continue;
    EXPECT_EQ(FirstTess(*model).triangulated, c.expected) << c.name;
    // The stored normals must come through unchanged, with no normals added or removed.
    EXPECT_EQ(FirstTess(*model).normals, t.normals) << c.name;
  }
}

TEST(PrcFaceLayouts, ComputesNormalsWhereTheFileHasNoneAndKeepsTheFilesOtherwise) {
  prctest::TessRecipe t;
  t.coords = GridPoints(6);
  t.recalculateNormals = true;
  t.indices = {0, 3, 12};  // (0,0,0) (1,0,0) (1,1,0): counter-clockwise seen from +z
  t.faces.push_back(prctest::FaceRecipe{0x0002, 0, {1}, 0});
  auto model = Read(prctest::WritePrc(OneTessellation(t)));
  const prc::Tessellation& computed = FirstTess(*model);
  ASSERT_EQ(computed.triangulated.size(), 6u);
  // This is the first corner's normal entry. Its third component is z.
  const uint32_t n = computed.triangulated[0];
  ASSERT_LT(n + 2, computed.normals.size());
  EXPECT_DOUBLE_EQ(computed.normals[n + 2], 1.0) << "computed normal does not follow the corner order";

  // The second half reuses the recipe with normals stored and normal entries in the indices, so
  // the file's entries and normals must be kept as written.
  t.recalculateNormals = false;
  t.normals = {1, 0, 0, 0, 1, 0};
  t.indices = {3, 0, 0, 3, 3, 12};
  model = Read(prctest::WritePrc(OneTessellation(t)));
  const prc::Tessellation& kept = FirstTess(*model);
  EXPECT_EQ(kept.triangulated, (std::vector<uint32_t>{3, 0, 0, 3, 3, 12}));
  EXPECT_EQ(kept.normals, t.normals);
}

TEST(PrcFaceLayouts, RefuseFacesWhoseCountsOrIndicesDoNotFit) {
  struct Case {
    const char* name;
    std::vector<uint32_t> indices;
    prctest::FaceRecipe face;
    const char* reason;
  } cases[] = {
      {"point index beyond the points", {0, 0, 0, 3, 0, 99}, {0x0002, 0, {1}, 0}, "point index outside its array"},
      {"point index not a multiple of three", {0, 0, 0, 3, 0, 4}, {0x0002, 0, {1}, 0}, "point index outside its array"},
      {"normal index beyond the normals", {0, 0, 9, 3, 0, 6}, {0x0002, 0, {1}, 0}, "normal index outside its array"},
      // The first entry out of place is the one reported, in the order the entries are read.
      {"normal index after a bad point", {0, 0, 0, 99, 9, 6}, {0x0002, 0, {1}, 0}, "point index outside its array"},
      {"point index after a bad normal", {0, 0, 9, 99, 0, 6}, {0x0002, 0, {1}, 0}, "normal index outside its array"},
      {"more triangles than indices", {0, 0, 0, 3, 0, 6}, {0x0002, 0, {1000000}, 0}, "needs more indices"},
      {"fan count without vertex counts", {0, 0, 0, 3, 0, 6}, {0x0004, 0, {2, 3}, 0}, "face sizes too short"},
      {"sizes left over", {0, 0, 0, 3, 0, 6}, {0x0002, 0, {1, 7}, 0}, "face sizes longer"},
      {"face starting after the array", {0, 0, 0, 3, 0, 6}, {0x0002, 50, {1}, 0}, "face starts after"},
      {"polyface layout", {0, 0, 0, 3, 0, 6}, {0x0001, 0, {1}, 0}, "polyface"},
  };
  for (const Case& c : cases) {
    prctest::TessRecipe t;
    // Three points give nine coordinates, so 0, 3 and 6 are the only valid point entries. The
    // single normal makes 0 the only valid normal entry.
    t.coords = GridPoints(3);
    t.normals = {0, 0, 1};
    t.indices = c.indices;
    t.faces.push_back(c.face);
    // Only a substring of the message is checked, so wording around the reason may vary.
    const std::string refusal = Refusal([&] { Read(prctest::WritePrc(OneTessellation(t))); });
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.name << ": " << refusal;
  }
}

// ---- hostile files ---------------------------------------------------------------------------

prctest::PrcRecipe TwoLevelRecipe() {
  prctest::PrcRecipe recipe = prctest::GridRecipe(4);
  // A root occurrence with son 0 is added above the grid's occurrences, which gives two levels.
  recipe.occurrences.push_back(prctest::OccurrenceRecipe{"root", -1, -1, -1, {0}});
  return recipe;
}

TEST(PrcHostileInput, EveryTruncationOfAValidFileIsRefused) {
  const auto bytes = prctest::WritePrc(TwoLevelRecipe());
  // The uncut file must read first, so that any failure below comes from the truncation.
  ASSERT_NO_THROW(Read(bytes));
  // Every prefix is tried, from the empty file up to one byte short.
  for (size_t n = 0; n < bytes.size(); ++n) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(Read(cut), ParseError) << "truncated to " << n << " bytes";
  }
}

TEST(PrcHostileInput, EveryTruncationOfASectionsBitStreamIsRefused) {
  for (int target : {1, 2, 3, 6}) {
    size_t length = 0;
    prctest::PrcRecipe probe = TwoLevelRecipe();
    // This first pass changes nothing. It only records the inflated length of the target section,
    // through the reference to length.
    probe.patchInflated = [&](int section, std::vector<uint8_t>& inflated) {
      if (section == target) length = inflated.size();
    };
    prctest::WritePrc(probe);
    // The writer adds one spare byte and pads the last one: cutting two bytes loses content.
    for (size_t n = 0; n + 2 <= length; ++n) {
      prctest::PrcRecipe recipe = TwoLevelRecipe();
      recipe.patchInflated = [&](int section, std::vector<uint8_t>& inflated) {
        if (section == target) inflated.resize(n);
      };
      EXPECT_THROW(Read(prctest::WritePrc(recipe)), ParseError)
          << "section " << target << " cut to " << n << " of " << length << " bytes";
    }
  }
}

TEST(PrcHostileInput, WrongHeaderOffsetsAreRefused) {
  const auto good = prctest::WritePrc(TwoLevelRecipe());
  const uint32_t size = static_cast<uint32_t>(good.size());
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"tree section beyond the file", prctest::kSectionOffsetsAt + 8, size + 100},
      {"tessellation section before the tree", prctest::kSectionOffsetsAt + 12, 10},
      {"first section not after the header", prctest::kSectionOffsetsAt, 0},
      {"model file beyond the file", prctest::kModelOffsetAt, size * 2},
      {"file size larger than the file", prctest::kModelOffsetAt + 4, size + 1},
      {"tree section starting inside the globals", prctest::kSectionOffsetsAt + 8,
       prctest::GetU32(good, prctest::kSectionOffsetsAt + 8) - 3},
      {"six sections claimed as 1000", prctest::kSectionOffsetsAt - 4, 1000},
      {"a billion file structures", 0x2B, 1000000000},
  };
  for (const Case& c : cases) {
    auto bad = good;
    // Each case overwrites one 32-bit field in a fresh copy of the valid file, so only that field
    // is wrong.
    prctest::PutU32(bad, c.at, c.value);
    EXPECT_THROW(Read(bad), ParseError) << c.name;
  }
}

TEST(PrcHostileInput, CountsLargerThanTheDataAreRefusedBeforeAllocating) {
  // Each case replaces a section with a few bits that announce an enormous array.
  struct Case {
    const char* name;
    int section;
    std::function<void(BitWriter&)> write;
  } cases[] = {
      {"coordinates", 3,
       [](BitWriter& w) {
         w.UnsignedInteger(305); w.Empty(); w.UnsignedInteger(1); w.UnsignedInteger(172);
         w.Boolean(false); w.UnsignedInteger(0xFFFFFFF0u);
       }},
      {"tessellations", 3, [](BitWriter& w) { w.UnsignedInteger(305); w.Empty(); w.UnsignedInteger(0x7FFFFFFFu); }},
      {"part definitions", 2, [](BitWriter& w) { w.UnsignedInteger(304); w.Empty(); w.UnsignedInteger(0xFFFFFFFFu); }},
      {"root occurrences", 6,
       [](BitWriter& w) {
         w.UnsignedInteger(0); w.UnsignedInteger(301); w.Empty(); w.Boolean(false); w.Double(1);
         w.UnsignedInteger(0x10000000u);
       }},
      {"schema tokens", 1,
       [](BitWriter& w) { w.UnsignedInteger(1); w.UnsignedInteger(207); w.UnsignedInteger(0xFFFFFF00u); }},
      {"string length", 1,
       [](BitWriter& w) { w.UnsignedInteger(0); w.UnsignedInteger(303); w.UnsignedInteger(0); w.Boolean(false);
                          w.Boolean(true); w.UnsignedInteger(0xFFFFFFFFu); }},
  };
  for (const Case& c : cases) {
    prctest::PrcRecipe recipe = TwoLevelRecipe();
    recipe.patchInflated = [&](int section, std::vector<uint8_t>& inflated) {
      if (section != c.section) return;
      BitWriter w;
      c.write(w);
      inflated = w.Bytes();
    };
    // Every other section stays as written, so the refusal comes from the replaced section.
    EXPECT_THROW(Read(prctest::WritePrc(recipe)), ParseError) << c.name;
  }
}

TEST(PrcHostileInput, InflateBombsStopAtTheSizeLimit) {
  prc::ReadLimits limits;
  // The limits are 1 MiB for any one section and 3 MiB for all sections together.
  limits.maxSectionBytes = 1 << 20;
  limits.maxTotalBytes = 3 << 20;

  prctest::PrcRecipe oneBigSection = TwoLevelRecipe();
  oneBigSection.patchInflated = [](int section, std::vector<uint8_t>& inflated) {
    // Two extra MiB in section 1 exceed the 1 MiB section limit, while the default limits accept
    // the file.
    if (section == 1) inflated.resize(inflated.size() + (2u << 20), 0);  // trailing zeros: still valid
  };
  const auto big = prctest::WritePrc(oneBigSection);
  ASSERT_NO_THROW(Read(big)) << "the same file must read under the default limits";
  EXPECT_THROW(Read(big, limits), ParseError) << "one section inflating beyond its limit";

  prctest::PrcRecipe manySections = TwoLevelRecipe();
  manySections.patchInflated = [](int section, std::vector<uint8_t>& inflated) {
    // 900 KiB is under the 1 MiB section limit, but four padded sections already make 3600 KiB,
    // past the 3072 KiB total.
    inflated.resize(inflated.size() + (900u << 10), 0);  // under the section limit each
    (void)section;
  };
  EXPECT_THROW(Read(prctest::WritePrc(manySections), limits), ParseError) << "sections together beyond the total";
}

TEST(PrcHostileInput, ArraysTogetherStopAtTheValueLimit) {
  const auto bytes = prctest::WritePrc(prctest::GridRecipe(1000));
  prc::ReadLimits limits;
  limits.maxValues = 5000;  // the grid's coordinates and index entries need more
  // The limit counts values across all arrays together. The same file fails at 5000 and reads at
  // 50000.
  EXPECT_THROW(Read(bytes, limits), ParseError);
  limits.maxValues = 50000;
  EXPECT_NO_THROW(Read(bytes, limits));
}

TEST(PrcHostileInput, CyclicProductStructuresAreRefused) {
  struct Case {
    const char* name;
    std::vector<prctest::OccurrenceRecipe> occurrences;
  } cases[] = {
      {"own prototype", {{"a", 0, 0, -1, {}}}},
      {"prototypes of each other", {{"a", 0, 1, -1, {}}, {"b", -1, 0, -1, {}}}},
      {"external data of itself", {{"a", 0, -1, 0, {}}}},
      {"child of its child", {{"a", 0, -1, -1, {1}}, {"b", -1, -1, -1, {0}}}},
      {"own child", {{"a", 0, -1, -1, {0}}}},
  };
  for (const Case& c : cases) {
    prctest::PrcRecipe recipe = prctest::GridRecipe(2);
    recipe.occurrences = c.occurrences;
    EXPECT_THROW(Read(prctest::WritePrc(recipe)), ParseError) << c.name;
  }
  // A prototype shared by two occurrences is no cycle.
  prctest::PrcRecipe shared = prctest::GridRecipe(2);
  shared.occurrences = {{"proto", 0, -1, -1, {}}, {"x", -1, 0, -1, {}}, {"y", -1, 0, -1, {}},
                        {"root", -1, -1, -1, {1, 2}}};
  EXPECT_NO_THROW(Read(prctest::WritePrc(shared)));
}

TEST(PrcHostileInput, DeepNestingIsBoundedOrHandledWithoutRecursion) {
  prctest::ItemRecipe item{237, 0, {}};
  // Each pass wraps the previous item in a new one with -1 in its tessellation slot, so the final
  // item is nested 500 deep.
  for (int i = 0; i < 500; ++i) item = prctest::ItemRecipe{239, -1, {item}};
  prctest::PrcRecipe sets = prctest::GridRecipe(2);
  sets.parts[0].items = {item};
  EXPECT_THROW(Read(prctest::WritePrc(sets)), ParseError) << "sets nested 500 deep";

  // A chain of 20000 occurrences, each the child of the next: read without recursion.
  prctest::PrcRecipe chain = prctest::GridRecipe(2);
  chain.occurrences.clear();
  chain.occurrences.push_back({"leaf", 0, -1, -1, {}});
  // Occurrence i has occurrence i - 1 as its only son, so only the last occurrence has no parent.
  for (uint32_t i = 1; i < 20000; ++i) chain.occurrences.push_back({"", -1, -1, -1, {i - 1}});
  auto model = Read(prctest::WritePrc(chain));
  ASSERT_EQ(model->roots.size(), 1u);
  // The single root must be the last occurrence written, the head of the chain.
  EXPECT_EQ(model->roots[0], model->fileStructures[0]->occurrences.back().get());
}

TEST(PrcHostileInput, ReferencesOutsideTheirArraysAreRefused) {
  struct Case {
    const char* name;
    std::function<void(prctest::PrcRecipe&)> change;
  } cases[] = {
      {"part index", [](prctest::PrcRecipe& s) { s.occurrences[0].part = 7; }},
      {"son index", [](prctest::PrcRecipe& s) { s.occurrences[1].sons = {9}; }},
      {"prototype index", [](prctest::PrcRecipe& s) { s.occurrences[0].prototype = 5; }},
      {"tessellation index", [](prctest::PrcRecipe& s) { s.parts[0].items[0].tessellation = 3; }},
      {"root index", [](prctest::PrcRecipe& s) { s.rootStored = 40; }},
  };
  for (const Case& c : cases) {
    prctest::PrcRecipe recipe = TwoLevelRecipe();
    c.change(recipe);
    EXPECT_THROW(Read(prctest::WritePrc(recipe)), ParseError) << c.name;
  }
}

TEST(PrcCompressedTessellation, AStrictReadFailsOnAnUndecodableOne) {
  const std::vector<uint8_t> bytes = prctest::WritePrc(prctest::GridWithUndecodableCompressedRecipe());
  try {
    // kFailRead asks for the whole read to fail when a tessellation cannot be decoded.
    prc::ReadModelFile(bytes.data(), bytes.size(), prc::ReadLimits(), prc::Undecodable::kFailRead);
    ADD_FAILURE() << "a strict read accepted an undecodable tessellation";
  } catch (const ParseError& e) {
    // The message must name tessellation 1, the second one, so the failing entity can be found.
    EXPECT_NE(std::string(e.what()).find("highly compressed tessellation 1 cannot be read"), std::string::npos)
        << e.what();
  }
}

// By default the rest of the model reads on: the entity that cannot be read is a 3D tessellation
// without triangles that says why.
TEST(PrcCompressedTessellation, AnUnreadableOneIsKeptWithoutTrianglesAndItsReason) {
  auto model = Read(prctest::WritePrc(prctest::GridWithUndecodableCompressedRecipe()));
  const auto& tess = model->fileStructures[0]->tessellations;
  ASSERT_EQ(tess.size(), 2u);
  EXPECT_EQ(tess[0]->type, 172u);
  // Twelve entries are two triangles of six entries each, so the readable tessellation is intact.
  EXPECT_EQ(tess[0]->triangulated.size(), 12u);
  EXPECT_TRUE(tess[0]->undecodedReason.empty());
  EXPECT_EQ(tess[1]->type, 172u);
  EXPECT_TRUE(tess[1]->triangulated.empty());
  EXPECT_TRUE(tess[1]->coords.empty());
  // The reason is kept as text on the entity, and here it must mention truncation.
  EXPECT_NE(tess[1]->undecodedReason.find("truncated"), std::string::npos) << tess[1]->undecodedReason;
}

}  // namespace
