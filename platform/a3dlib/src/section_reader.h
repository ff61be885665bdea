// The base of the section readers: the bit stream of one inflated section with its
// serialization state (the current name, the schemas that apply, the values kept so far), and
// the structures every section's entities are built from (attributes, names, entity bases,
// transformations, user data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bit_reader.h"
#include "prc_reader.h"
#include "prc_types.h"
#include "schema.h"

namespace prc {

// An entity takes at least 10 bits (a type code of 1..255): lists of entities are counted
// against the bits left at that size.
constexpr size_t kMinEntityBits = 10;

// Bits of a Cartesian transformation's behaviour character.
enum : uint8_t {
  kTransformOrigin = 0x01,
  kTransformAxes = 0x02,          // X and Y; Z = X × Y
  kTransformMirror = 0x04,        // a mirror: its axes are given (kTransformAllAxes)
  kTransformUniformScale = 0x08,
  kTransformScale = 0x10,         // non-uniform
  kTransformAllAxes = 0x20,       // X, Y and Z
  kTransformHomogeneous = 0x40,
};

class SectionReader {
 public:
  // valuesUsed counts the values kept in the model across all sections (see ReadLimits);
  // `counted` names what they make up in the message of a read that exceeds the limit.
  SectionReader(BitReader& in, uint32_t version, const ReadLimits& limits, Schemas& schemas,
                size_t& valuesUsed, const char* counted = "model");
  // A copy reads the same section: it shares the stream and its state (for entities of another
  // section's grammar met inside this one).
  SectionReader(const SectionReader& sameSection);
  SectionReader& operator=(const SectionReader&) = delete;

  BitReader& in() { return in_; }
  uint32_t version() const { return version_; }  // the file's authoring version
  const ReadLimits& limits() const { return limits_; }

  // Throws ParseError("<what> at bit N").
  [[noreturn]] void Fail(const std::string& what) const { in_.Fail(what); }

  // Counts values kept in the model against the model-wide limit.
  void Charge(size_t values);
  // A count of values the model keeps, each at least minBits bits in the stream: checked
  // against the bits left and charged.
  uint32_t ReadArrayCount(size_t minBits);
  // Refuses `count` elements of at least minBits bits each when the bits left cannot hold them.
  void CheckFits(uint64_t count, size_t minBits);

  // Reads a type code and fails unless it is `type`.
  void Expect(uint32_t type, const char* what);
  // Fails with "expected <what>, found <type>".
  [[noreturn]] void FailType(const char* what, uint32_t type) const;

  // A name: a flag "same as the current name", else a string that becomes the current name.
  std::string ReadName();
  void ReadAttributes();
  // The base of every entity: attributes and name, then with `identifiers` the CAD identifier,
  // CAD persistent identifier and unique identifier of entities that can be referenced.
  std::string ReadContentBase(bool identifiers = false);
  std::string ReadRefBase() { return ReadContentBase(true); }
  // The base of entities with graphics: a referenceable base, then layer, style and behaviour.
  std::string ReadBaseWithGraphics();
  // The end of an entity of `type`: fields a schema adds, then the user data.
  void ReadUserData(uint32_t type);
  // Fields the schemas add to entities of `type`, where its own fields end.
  void RunSchema(uint32_t type) { schemas_.Run(type, in_); }

  // Reads past n Doubles.
  void SkipDoubles(size_t n);
  void ReadUuid(uint32_t out[4]);
  // A Cartesian transformation without its type code, in 2D or 3D.
  void ReadCartesianBody(bool twoD);
  // A type code, then a Cartesian (202) or general 4x4 (207) transformation.
  void ReadTaggedTransformation();

 protected:
  BitReader& in_;
  const uint32_t version_;
  const ReadLimits& limits_;
  Schemas& schemas_;

 private:
  void ReadGraphics();
  void ReadAttributeEntry();

  size_t& valuesUsed_;
  const char* const counted_;
  std::string ownName_;
  std::string& currentName_;  // ownName_, or the one of the reader this one shares a section with
};

}  // namespace prc
