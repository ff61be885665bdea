#include "tessellation_reader.h"

#include <algorithm>
#include <utility>

#include "compressed_tess.h"
#include "large_arrays.h"
#include "tess_layout.h"

namespace prc {

namespace {

constexpr unsigned kMaxTextureIndexes = 16;
constexpr uint32_t kWireCountMask = 0x0FFFFFFFu;  // a wire group's point count, without flags

// A compressed tessellation presented without triangles: a 3D tessellation that holds the
// points decoded before its walk lost step, if any.
std::unique_ptr<Tessellation> Undecoded(const std::string& reason, uint32_t announced,
                                        std::vector<double> coords) {
  auto tess = std::make_unique<Tessellation>(kTypeTess3D);
  tess->undecodedReason = reason;
  tess->announcedTriangles = announced;
  tess->coords = std::move(coords);
  return tess;
}

}  // namespace

void TessellationReader::ReadCoordinates(Tessellation& tess, bool multipleOfThree) {
  in_.ReadBoolean();  // is calculated
  const uint32_t n = ReadArrayCount(2);
  if (multipleOfThree && n % 3 != 0) Fail("coordinate count not a multiple of 3");
  ReadDoublesInto(tess.coords, n);
}

// Replaces `out` with n values, each stored as it is read: the array is not zero-filled first.
void TessellationReader::ReadDoublesInto(std::vector<double>& out, uint32_t n) {
  out.clear();
  out.reserve(n);
  PrepareToFill(out);
  for (uint32_t i = 0; i < n; ++i) out.push_back(in_.ReadDouble());
}

// Colours: the first one, then for each further one a "same as previous" bit and, when
// clear, the colour's bytes.
void TessellationReader::SkipColors(uint64_t colors, bool rgba) {
  if (colors == 0) return;
  const size_t bits = rgba ? 32 : 24;
  in_.SkipBits(bits);
  for (uint64_t i = 1; i < colors; ++i) {
    if (!in_.ReadBoolean()) in_.SkipBits(bits);
  }
}

void TessellationReader::ReadVertexColors(uint64_t colors) {
  const bool rgba = in_.ReadBoolean();
  if (in_.ReadBoolean()) Fail("optimised vertex colours are not supported");
  SkipColors(colors, rgba);
}

std::unique_ptr<Tessellation> TessellationReader::Read3DTess() {
  auto tess = std::make_unique<Tessellation>(kTypeTess3D);
  ReadCoordinates(*tess, true);
  in_.ReadBoolean();  // has faces: unreliable
  if (version_ >= kVersionTessLoops) in_.ReadBoolean();  // has loops
  if (version_ >= kVersionTessRecalculation && in_.ReadBoolean()) {  // must recalculate normals
    in_.ReadCharacter();
    in_.ReadDouble();
  }
  const uint32_t normals = ReadArrayCount(2);
  if (normals % 3 != 0) Fail("normal count not a multiple of 3");
  ReadDoublesInto(tess->normals, normals);
  for (uint32_t n = in_.ReadCount(1), i = 0; i < n; ++i) in_.ReadUnsignedInteger();  // wires
  std::vector<uint32_t> indices;
  const uint32_t indexCount = ReadArrayCount(1);
  indices.reserve(indexCount);
  PrepareToFill(indices);
  for (uint32_t i = 0; i < indexCount; ++i) indices.push_back(in_.ReadUnsignedInteger());
  std::vector<FaceLayout> faces(in_.ReadCount(kMinEntityBits));
  for (FaceLayout& face : faces) {
    Expect(kTypeTessFace, "tessellation face");
    const uint32_t lineAttributes = in_.ReadCount(1);
    for (uint32_t i = 0; i < lineAttributes; ++i) in_.ReadUnsignedInteger();
    in_.ReadUnsignedInteger();  // start wire
    for (uint32_t n = in_.ReadCount(1), i = 0; i < n; ++i) in_.ReadUnsignedInteger();
    face.usedEntities = in_.ReadUnsignedInteger();
    face.startTriangulated = in_.ReadUnsignedInteger();
    face.sizesTriangulated.resize(ReadArrayCount(1));
    for (uint32_t& s : face.sizesTriangulated) s = in_.ReadUnsignedInteger();
    face.textureIndexCount = in_.ReadUnsignedInteger();
    if (face.textureIndexCount > kMaxTextureIndexes) Fail("too many texture indices per vertex");
    if (in_.ReadBoolean()) ReadVertexColors(FaceVertexCount(face));
    if (lineAttributes > 0) in_.ReadUnsignedInteger();  // behaviour
  }
  SkipDoubles(in_.ReadCount(2));  // texture coordinates
  RunSchema(kTypeTess3D);
  try {
    BuildTriangles(*tess, std::move(indices), faces);
  } catch (const ParseError& e) {
    Fail(std::string("3D tessellation: ") + e.what());
  }
  Charge(tess->triangulated.size() + tess->normals.size());
  return tess;
}

std::unique_ptr<Tessellation> TessellationReader::ReadWireTess() {
  auto tess = std::make_unique<Tessellation>(kTypeTess3DWire);
  ReadCoordinates(*tess, true);
  std::vector<uint32_t> wire(ReadArrayCount(1));
  for (uint32_t& v : wire) v = in_.ReadUnsignedInteger();
  if (in_.ReadBoolean()) {
    const bool rgba = in_.ReadBoolean();
    const bool segment = in_.ReadBoolean();
    if (in_.ReadBoolean()) Fail("optimised vertex colours are not supported");
    // One colour per point, or one per segment; the wire groups give the counts.
    uint64_t points = 0, segments = 0;
    if (wire.empty()) {
      points = tess->coords.size() / 3;
      segments = points > 0 ? points - 1 : 0;
    }
    for (size_t i = 0; i < wire.size();) {
      const uint64_t count = wire[i] & kWireCountMask;
      points += count;
      segments += count > 0 ? count - 1 : 0;
      i += 1 + static_cast<size_t>(std::min<uint64_t>(count, wire.size()));
    }
    SkipColors(segment ? segments : points, rgba);
  }
  RunSchema(kTypeTess3DWire);
  return tess;
}

void TessellationReader::ReadMarkupTessBody(Tessellation& tess) {
  ReadCoordinates(tess, false);
  for (uint32_t n = in_.ReadCount(1), i = 0; i < n; ++i) in_.ReadUnsignedInteger();  // codes
  for (uint32_t n = in_.ReadCount(1), i = 0; i < n; ++i) in_.ReadString();           // texts
  in_.ReadString();     // label
  in_.ReadCharacter();  // behaviour
  RunSchema(kTypeTessMarkup);
}

void TessellationReader::Read(FileStructure& fs) {
  Expect(kTypeFileStructureTessellation, "file structure tessellation");
  ReadContentBase();
  const uint32_t n = in_.ReadCount(kMinEntityBits);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t type = in_.ReadUnsignedInteger();
    switch (type) {
      case kTypeTess3D:
        fs.tessellations.push_back(Read3DTess());
        break;
      case kTypeTess3DWire:
        fs.tessellations.push_back(ReadWireTess());
        break;
      case kTypeTessMarkup: {
        auto tess = std::make_unique<Tessellation>(kTypeTessMarkup);
        ReadMarkupTessBody(*tess);
        fs.tessellations.push_back(std::move(tess));
        break;
      }
      case kTypeTess3DCompressed:
        if (!ReadCompressed(fs)) {
          // Entities have no length: the rest of the list cannot be located. They stay, without
          // points or triangles, so that references to them remain valid.
          const std::string reason = "not read: the section could not be read past tessellation " +
                                     std::to_string(i);
          for (uint32_t k = i + 1; k < n; ++k) fs.tessellations.push_back(Undecoded(reason, 0, {}));
          return;
        }
        break;
      default:
        FailType("a tessellation (172, 173, 175, 176)", type);
    }
  }
  ReadUserData(kTypeFileStructureTessellation);
}

// Decodes a type-173 entity into an ordinary 3D tessellation. One that cannot be decoded is
// kept without triangles (or fails the read, as undecodable_ says); returns false when, in
// addition, the stream position after it is unknown, so the rest of the section cannot be read.
bool TessellationReader::ReadCompressed(FileStructure& fs) {
  const std::string which = "highly compressed tessellation " + std::to_string(fs.tessellations.size());
  CompressedTessMesh mesh;
  try {
    mesh = ReadCompressedTess(in_, version_);
  } catch (const CompressedTessInconsistent& e) {
    if (undecodable_ == Undecodable::kFailRead) throw ParseError(which + " cannot be decoded: " + e.what());
    Charge(e.coords.size());
    fs.tessellations.push_back(Undecoded(e.what(), e.announcedTriangles, e.coords));
    return true;  // read completely, only not decodable: the next entity follows
  } catch (const ParseError& e) {
    if (undecodable_ == Undecodable::kFailRead) throw ParseError(which + " cannot be read: " + e.what());
    fs.tessellations.push_back(Undecoded(e.what(), 0, {}));
    return false;
  }
  auto tess = std::make_unique<Tessellation>(kTypeTess3D);  // an ordinary 3D tessellation
  const auto announced = static_cast<uint32_t>(mesh.triangles.size() / 3);
  try {
    if (mesh.coords.size() % 3 != 0) throw ParseError("coordinate count not a multiple of 3");
    tess->coords = std::move(mesh.coords);
    BuildFromTriangles(*tess, mesh.triangles, mesh.normals);
  } catch (const ParseError& e) {
    if (undecodable_ == Undecodable::kFailRead) throw ParseError(which + " cannot be decoded: " + e.what());
    fs.tessellations.push_back(Undecoded(e.what(), announced, {}));
    return true;
  }
  Charge(tess->coords.size() + tess->triangulated.size() + tess->normals.size());
  tess->announcedTriangles = announced;
  tess->decodedTolerance = mesh.tolerance;
  for (size_t i = 0; i + 2 < tess->coords.size(); i += 3) {
    for (size_t a = 0; a < 3; ++a) {
      const double v = tess->coords[i + a];
      tess->decodedMin[a] = i == 0 ? v : std::min(tess->decodedMin[a], v);
      tess->decodedMax[a] = i == 0 ? v : std::max(tess->decodedMax[a], v);
    }
  }
  fs.tessellations.push_back(std::move(tess));
  return true;
}

}  // namespace prc
