/*
 * Reads a PRC file's header to find each file structure's geometry section, inflates that section
 * and walks its contexts and bodies into WalkedSections. WalkGeometry parses all section offsets
 * first, then runs WalkSection over a BitReader on each inflated section. A ParseError inside a
 * section is caught and kept as that section's stop reason, so later structures are still walked;
 * a bad header throws to the caller. Compressed bodies are decoded into the section's context, and
 * null bodies are kept as empty entries.
 */
#include "geometry_walk.h"

#include <fstream>
#include <iterator>

#include "bit_reader.h"
#include "inflate.h"

namespace brepwalk {

namespace {

// Little-endian read at a byte offset; it throws rather than read past the end.
uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
  if (at + 4 > f.size()) throw prc::ParseError("file header truncated");
  return uint32_t{f[at]} | uint32_t{f[at + 1]} << 8 | uint32_t{f[at + 2]} << 16 | uint32_t{f[at + 3]} << 24;
}

// Reads and discards a content base: attribute records tagged 201, each with a title entry and
// keyed values, then a name that is present when the flag reads false.
void ReadContentBase(prc::BitReader& in) {
  const uint32_t attributes = in.ReadCount(10);
  for (uint32_t i = 0; i < attributes; ++i) {
    if (in.ReadUnsignedInteger() != 201) in.Fail("expected an attribute");
    // An entry is a number when its flag is set, else a string.
    auto entry = [&] {
      if (in.ReadBoolean()) {
        in.ReadUnsignedInteger();
      } else {
        in.ReadString();
      }
    };
    entry();
    for (uint32_t k = 0, keys = in.ReadCount(3); k < keys; ++k) {
      entry();
      // The value type selects what is skipped; an unknown type fails the walk, since the bits
      // that follow could not be found.
      switch (in.ReadUnsignedInteger()) {
        case 0: break;
        case 1: in.ReadInteger(); break;
        case 2: in.ReadDouble(); break;
        case 3: in.ReadUnsignedInteger(); break;
        case 4: in.ReadString(); break;
        case 5: in.ReadInteger(); in.ReadUnsignedInteger(); break;
        default: in.Fail("unknown attribute value type");
      }
    }
  }
  if (!in.ReadBoolean()) in.ReadString();  // name
}

// The reader is sequential, so fields are read in exactly the file's order: section tag and base,
// then per context its tag, base, behaviour, granularity, tolerance, optional thickness and scale,
// and bodies.
void WalkSection(prc::BitReader& in, WalkedSection& out) {
  if (in.ReadUnsignedInteger() != prc::brep::kGeometrySection) in.Fail("expected a geometry section (306)");
  ReadContentBase(in);
  const uint32_t contexts = in.ReadCount(10);
  for (uint32_t c = 0; c < contexts; ++c) {
    if (in.ReadUnsignedInteger() != prc::brep::kTopoContext) in.Fail("expected a topological context (141)");
    out.contexts.emplace_back();
    WalkedContext& wc = out.contexts.back();
    ReadContentBase(in);
    wc.context->behaviour = in.ReadCharacter();
    wc.context->granularity = in.ReadDouble();
    wc.context->tolerance = in.ReadDouble();
    if (in.ReadBoolean()) wc.context->smallestFaceThickness = in.ReadDouble();
    if (in.ReadBoolean()) wc.context->scale = in.ReadDouble();
    const uint32_t bodies = in.ReadCount(1);
    for (uint32_t b = 0; b < bodies; ++b) {
      const uint32_t type = in.ReadUnsignedInteger();
      // The body is added first so ReadCompressedBody fills it in place. On an exact or
      // undecodable body it is popped again, leaving the context's bodies and wc.bodies the same
      // length.
      wc.context->bodies.emplace_back();
      prc::brep::Body& body = wc.context->bodies.back();
      body.type = type;
      WalkedBody walked;
      walked.type = type;
      if (type == prc::brep::kTypeNull) {
        wc.bodies.push_back(walked);
        continue;
      }
      // The walk of this section ends at an exact body; nothing after it is read, and bitsLeft
      // stays 0.
      if (type != prc::brep::kTopoBrepDataCompressed && type != prc::brep::kTopoSingleWireBodyCompressed) {
        wc.context->bodies.pop_back();
        out.stopped = "exact body " + std::to_string(type) + " in context " + std::to_string(c);
        return;
      }
      try {
        walked.report = prc::brep::ReadCompressedBody(in, type, *wc.context, body);
      } catch (const prc::brep::UndecodableBody& e) {
        wc.context->bodies.pop_back();
        out.stopped = "context " + std::to_string(c) + ", body " + std::to_string(b) + ": " + e.what();
        return;
      }
      wc.bodies.push_back(walked);
    }
  }
  // A bit count followed by that many user bits closes the section; bitsLeft is set only when the
  // walk gets here.
  const uint32_t userBits = in.ReadUnsignedInteger();
  in.SkipBits(userBits);
  out.bitsLeft = in.BitsLeft();
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw prc::ParseError("cannot open " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<WalkedSection> WalkGeometry(const std::vector<uint8_t>& file) {
  if (file.size() < 47 || file[0] != 'P' || file[1] != 'R' || file[2] != 'C') throw prc::ParseError("not a PRC file");
  const uint32_t structures = U32(file, 43);
  // Each structure entry below takes 48 bytes (20 skipped, a count of 4, six offsets of 4), so a
  // larger count cannot fit in the file.
  if (structures > file.size() / 48) throw prc::ParseError("file structure count larger than the file");
  std::vector<uint32_t> offsets;  // six per file structure
  size_t at = 47;
  for (uint32_t i = 0; i < structures; ++i) {
    at += 16 + 4;
    if (U32(file, at) != 6) throw prc::ParseError("file structure without six sections");
    at += 4;
    for (int s = 0; s < 6; ++s, at += 4) offsets.push_back(U32(file, at));
  }
  const uint32_t modelOffset = U32(file, at);
  std::vector<WalkedSection> sections;
  for (uint32_t i = 0; i < structures; ++i) {
    // The fifth offset starts the geometry section and the sixth ends it; the section must also
    // end by the model's offset.
    const size_t begin = offsets[6 * i + 4];
    const size_t end = offsets[6 * i + 5];
    if (begin >= end || end > file.size() || end > modelOffset) throw prc::ParseError("geometry section out of the file");
    // Inflation is bounded at 256 << 20 bytes, i.e. 256 MiB.
    const std::vector<uint8_t> bytes = prc::InflateSection(file.data() + begin, end - begin, size_t{256} << 20);
    prc::BitReader in(bytes.data(), bytes.size());
    sections.emplace_back();
    sections.back().fileStructure = i;
    // Only ParseError is caught here; the section keeps whatever was read before the error.
    try {
      WalkSection(in, sections.back());
    } catch (const prc::ParseError& e) {
      sections.back().stopped = e.what();
    }
  }
  return sections;
}

}  // namespace brepwalk
