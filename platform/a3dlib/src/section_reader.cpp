/*
 * Reads the structures every section shares from the bit stream: attribute lists, names, entity
 * bases, graphics, user data and transformations, mostly reading past values without keeping them.
 * Each base reader runs the schema of its root type after its own fields, so fields appended by
 * newer writers are consumed before the caller reads on. Values the model keeps are charged
 * against a limit through a counter shared by reference. Copies share the stream, that counter and
 * the current name, so a name carried as "same as current" resolves across readers of one section.
 */
#include "section_reader.h"

namespace prc {

namespace {

// Kinds of an attribute key's value.
enum : uint32_t {
  kValueNone = 0,
  kValueInteger = 1,
  kValueDouble = 2,
  kValueTime = 3,
  kValueString = 4,
  kValue64Bits = 5,  // Integer high part, UnsignedInteger low part
};

}  // namespace

SectionReader::SectionReader(BitReader& in, uint32_t version, const ReadLimits& limits,
                             Schemas& schemas, size_t& valuesUsed, const char* counted)
    : in_(in),
      version_(version),
      limits_(limits),
      schemas_(schemas),
      valuesUsed_(valuesUsed),
      counted_(counted),
      currentName_(ownName_) {}

// Binds to the source's current name rather than to this copy's own ownName_, so a name set
// through either reader becomes current for both.
SectionReader::SectionReader(const SectionReader& sameSection)
    : in_(sameSection.in_),
      version_(sameSection.version_),
      limits_(sameSection.limits_),
      schemas_(sameSection.schemas_),
      valuesUsed_(sameSection.valuesUsed_),
      counted_(sameSection.counted_),
      currentName_(sameSection.currentName_) {}

void SectionReader::Charge(size_t values) {
  // Subtracting instead of adding cannot overflow as long as valuesUsed_ stays at or below
  // maxValues, which this check keeps: with maxValues 100 and 90 used, 10 passes and 11 fails.
  if (values > limits_.maxValues - valuesUsed_) Fail(std::string(counted_) + " larger than the value limit");
  valuesUsed_ += values;
}

uint32_t SectionReader::ReadArrayCount(size_t minBits) {
  const uint32_t n = in_.ReadCount(minBits);
  Charge(n);
  return n;
}

void SectionReader::CheckFits(uint64_t count, size_t minBits) {
  // Dividing avoids overflow in count * minBits: with 100 bits left and minBits 3, at most 33
  // elements fit.
  if (count > in_.BitsLeft() / minBits) Fail("count larger than the bits left");
}

void SectionReader::Expect(uint32_t type, const char* what) {
  const uint32_t found = in_.ReadUnsignedInteger();
  if (found != type) {
    Fail("expected " + std::to_string(type) + " (" + what + "), found " + std::to_string(found));
  }
}

void SectionReader::FailType(const char* what, uint32_t type) const {
  Fail(std::string("expected ") + what + ", found " + std::to_string(type));
}

std::string SectionReader::ReadName() {
  // A set flag keeps the previous name; a clear one reads a string that every later "same" name
  // then returns.
  if (!in_.ReadBoolean()) currentName_ = in_.ReadString();
  return currentName_;
}

void SectionReader::ReadAttributeEntry() {
  // An entry is either an unsigned integer (flag set) or a string.
  if (in_.ReadBoolean()) {
    in_.ReadUnsignedInteger();
  } else {
    in_.ReadString();
  }
}

void SectionReader::ReadAttributes() {
  const uint32_t n = in_.ReadCount(kMinEntityBits);
  for (uint32_t i = 0; i < n; ++i) {
    Expect(kTypeAttribute, "attribute");
    ReadAttributeEntry();  // title
    const uint32_t keys = in_.ReadCount(3);
    for (uint32_t k = 0; k < keys; ++k) {
      ReadAttributeEntry();
      const uint32_t valueType = in_.ReadUnsignedInteger();
      switch (valueType) {
        case kValueNone: break;
        case kValueInteger: in_.ReadInteger(); break;
        case kValueDouble: in_.ReadDouble(); break;
        case kValueTime: in_.ReadUnsignedInteger(); break;
        case kValueString: in_.ReadString(); break;
        case kValue64Bits: in_.ReadInteger(); in_.ReadUnsignedInteger(); break;
        // An unknown kind has no known length, so the stream cannot be followed past it.
        default: Fail("unknown attribute value type " + std::to_string(valueType));
      }
    }
  }
}

std::string SectionReader::ReadContentBase(bool identifiers) {
  ReadAttributes();
  std::string name = ReadName();
  if (identifiers) {
    in_.ReadUnsignedInteger();
    in_.ReadUnsignedInteger();
    in_.ReadUnsignedInteger();
  }
  // Runs after the identifiers so that appended fields are read where the base's own fields end.
  RunSchema(kTypeRootBase);
  return name;
}

void SectionReader::ReadGraphics() {
  if (in_.ReadBoolean()) return;  // same as the current graphics
  in_.ReadUnsignedInteger();  // layer + 1
  in_.ReadUnsignedInteger();  // style + 1
  in_.ReadUnsignedShort();    // behaviour
}

std::string SectionReader::ReadBaseWithGraphics() {
  std::string name = ReadRefBase();
  ReadGraphics();
  // The referenceable base's schema has already run inside ReadRefBase; this one covers fields
  // appended after the graphics.
  RunSchema(kTypeRootBaseWithGraphics);
  return name;
}

void SectionReader::ReadUserData(uint32_t type) {
  RunSchema(type);
  // User data is a bit count followed by that many bits, skipped unread.
  in_.SkipBits(in_.ReadUnsignedInteger());
}

void SectionReader::SkipDoubles(size_t n) {
  for (size_t i = 0; i < n; ++i) in_.ReadDouble();
}

void SectionReader::ReadUuid(uint32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = in_.ReadUnsignedInteger();
}

void SectionReader::ReadCartesianBody(bool twoD) {
  const uint8_t behaviour = in_.ReadCharacter();
  const size_t dim = twoD ? 2 : 3;
  // The flags add doubles in order: in 3D, origin plus axes reads 3 + 6; all axes wins over two
  // axes, and scale wins over uniform scale.
  if (behaviour & kTransformOrigin) SkipDoubles(dim);
  if (behaviour & kTransformAllAxes) {
    SkipDoubles(dim * dim);
  } else if (behaviour & kTransformAxes) {
    SkipDoubles(dim * (dim - 1));
  }
  if (behaviour & kTransformScale) {
    SkipDoubles(dim);
  } else if (behaviour & kTransformUniformScale) {
    in_.ReadDouble();
  }
  if (behaviour & kTransformHomogeneous) SkipDoubles(dim + 1);
}

void SectionReader::ReadTaggedTransformation() {
  const uint32_t type = in_.ReadUnsignedInteger();
  if (type == kTypeCartesianTransformation) {
    ReadCartesianBody(false);
  } else if (type == kTypeGeneralTransformation) {
    // A general transformation is a 4x4 matrix of doubles.
    SkipDoubles(16);
  } else {
    FailType("a transformation (202 or 207)", type);
  }
}

}  // namespace prc
