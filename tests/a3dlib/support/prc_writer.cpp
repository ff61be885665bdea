/*
 * Builds complete PRC files in memory from PrcRecipe descriptions, for tests. BitWriter packs PRC
 * primitives most significant bit first. Helpers turn a recipe into the inflated globals, tree,
 * tessellation and model-file sections, plus fixed empty sections. WritePrc lets the recipe patch
 * those sections, deflates each one with zlib, and writes a file header whose offsets locate every
 * stored block. The Grid recipes build a triangle grid, optionally with a type-173 tessellation
 * item that cannot be decoded.
 */
#include "prc_writer.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "type173_writer.h"

namespace prctest {

namespace {

// Entries come from the included table. ExponentCode only reads those with kind 1, each of which
// maps an exponent value to a prefix code of length bits.
struct DoubleCode {
  uint8_t kind;
  uint8_t length;
  uint32_t code;
  uint64_t value;
};
const DoubleCode kDoubleCodes[] = {
#include "double_codes.inc"
};

// Searches linearly and throws logic_error when the table has no code for the exponent.
const DoubleCode& ExponentCode(uint64_t exponent) {
  for (const DoubleCode& c : kDoubleCodes) {
    if (c.kind == 1 && c.value == exponent) return c;
  }
  throw std::logic_error("no code for exponent");
}

}  // namespace

void BitWriter::Boolean(bool b) { Bits(b ? 1u : 0u, 1); }

// Writes the low count bits, highest first, adding a zero byte at each byte boundary. Example:
// Bits(0b101, 3) on an empty writer leaves the byte 0xA0 and bits_ at 3.
void BitWriter::Bits(uint32_t value, unsigned count) {
  for (unsigned i = count; i-- > 0;) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1u) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80u >> (bits_ % 8)));
    ++bits_;
  }
}

// Each byte, least significant first, is preceded by a true bit, and a false bit ends the value.
// Example: 300 (0x12C) becomes 1, 0x2C, 1, 0x01, 0, which is 19 bits, while 0 is a single 0 bit.
void BitWriter::UnsignedInteger(uint32_t v) {
  while (v != 0) {
    Boolean(true);
    Character(static_cast<uint8_t>(v & 0xFFu));
    v >>= 8;
  }
  Boolean(false);
}

// Writes at least one byte, then stops once the remaining bits only repeat the sign of the last
// byte. Example: 4 takes one byte, 128 needs a second byte 0x00 because 0x80 has its top bit set,
// and -1 is one byte 0xFF.
void BitWriter::Integer(int32_t v) {
  int64_t rest = v;
  for (;;) {
    const uint8_t byte = static_cast<uint8_t>(rest & 0xFF);
    rest >>= 8;  // arithmetic shift keeps the sign
    Boolean(true);
    Character(byte);
    if ((rest == 0 && !(byte & 0x80)) || (rest == -1 && (byte & 0x80))) break;
  }
  Boolean(false);
}

// Writes the exponent's code, the sign and the mantissa as literal bytes.
void BitWriter::Double(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  // The sign bit is masked out, so -0.0 also gets the two-bit zero code and no sign.
  if ((bits & ~(uint64_t{1} << 63)) == 0) {
    Bits(1, 2);  // "01": zero
    return;
  }
  const uint64_t exponent = (bits >> 52) & 0x7FF;
  const DoubleCode& code = ExponentCode(exponent);
  Bits(code.code, code.length);
  Boolean((bits >> 63) != 0);
  const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  // A zero mantissa, as in 1.0, ends the value after the exponent code and sign with one false
  // bit.
  if (mantissa == 0) {
    Boolean(false);
    return;
  }
  Boolean(true);
  // The 52 mantissa bits go out as their top 4 bits raw, then six bytes (48 bits), each preceded
  // by a true bit.
  Bits(static_cast<uint32_t>(mantissa >> 48), 4);
  for (int i = 5; i >= 0; --i) {
    Boolean(true);
    Character(static_cast<uint8_t>(mantissa >> (8 * i)));
  }
}

// A true bit, then the byte length, then the raw bytes with no conversion.
void BitWriter::String(const std::string& s) {
  Boolean(true);
  UnsignedInteger(static_cast<uint32_t>(s.size()));
  for (char c : s) Character(static_cast<uint8_t>(c));
}

void BitWriter::Empty() {
  UnsignedInteger(0);  // attributes
  Boolean(true);       // name same as current
}

// The final partial byte is already zero-padded. The spare byte goes into a copy, so the writer
// can still be extended afterwards.
std::vector<uint8_t> BitWriter::Bytes() const {
  std::vector<uint8_t> out = bytes_;
  out.push_back(0);
  return out;
}

// compressBound gives a buffer that is always large enough, and compress then reports the real
// length to trim to.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  if (compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  out.resize(size);
  return out;
}

// Little-endian with no bounds check, so at + 4 must not exceed bytes.size(). GetU32 reads the
// same layout back.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

namespace {

// An empty name writes a single true bit, "same as current". Otherwise a false bit is followed by
// the name as a String.
void RefBaseWithGraphics(BitWriter& w, const std::string& name = std::string()) {
  w.UnsignedInteger(0);
  if (name.empty()) {
    w.Boolean(true);
  } else {
    w.Boolean(false);
    w.String(name);
  }
  w.UnsignedInteger(0);
  w.UnsignedInteger(0);
  w.UnsignedInteger(0);
  w.Boolean(true);  // graphics same as current
}

// The tessellation is written as index + 1, so the default -1 becomes 0. Only the listed type
// codes get type-specific fields, and 239 recurses into its members.
void Item(BitWriter& w, const ItemRecipe& item) {
  w.UnsignedInteger(item.type);
  RefBaseWithGraphics(w);
  w.UnsignedInteger(item.localSystem);
  w.UnsignedInteger(static_cast<uint32_t>(item.tessellation + 1));
  switch (item.type) {
    case 232: case 233: case 235:
      w.Boolean(item.brepContext != 0 || item.brepBody != 0);
      if (item.brepContext != 0 || item.brepBody != 0) {
        w.UnsignedInteger(item.brepContext);
        w.UnsignedInteger(item.brepBody);
      }
      if (item.type == 232) w.Boolean(false);  // closed
      break;
    case 236: w.UnsignedInteger(1); w.Double(1); w.Double(2); w.Double(3); break;  // one point
    case 237: w.Boolean(false); break;
    case 239:
      w.UnsignedInteger(static_cast<uint32_t>(item.members.size()));
      for (const ItemRecipe& m : item.members) Item(w, m);
      break;
    default: break;
  }
  w.UnsignedInteger(0);  // user data
}

// Types other than 172 and 175 copy bodyBits bits from body, most significant bit first in each
// byte. body must hold at least (bodyBits + 7) / 8 bytes, and an empty body writes only the type
// code.
void Tess(BitWriter& w, const TessRecipe& t) {
  w.UnsignedInteger(t.type);
  if (t.type != 172 && t.type != 175) {
    for (size_t i = 0; i < t.bodyBits; ++i) w.Boolean(((t.body[i / 8] >> (7 - i % 8)) & 1u) != 0);
    return;
  }
  w.Boolean(false);
  w.UnsignedInteger(static_cast<uint32_t>(t.coords.size()));
  for (double c : t.coords) w.Double(c);
  // Wire tessellations end after their indices, with no normals or faces.
  if (t.type == 175) {
    w.UnsignedInteger(static_cast<uint32_t>(t.indices.size()));
    for (uint32_t v : t.indices) w.UnsignedInteger(v);
    w.Boolean(false);
    return;
  }
  w.Boolean(false);
  w.Boolean(false);
  w.Boolean(t.recalculateNormals);
  if (t.recalculateNormals) {
    w.Character(0);
    w.Double(25.8419);
  }
  w.UnsignedInteger(static_cast<uint32_t>(t.normals.size()));
  for (double n : t.normals) w.Double(n);
  w.UnsignedInteger(0);
  w.UnsignedInteger(static_cast<uint32_t>(t.indices.size()));
  for (uint32_t v : t.indices) w.UnsignedInteger(v);
  w.UnsignedInteger(static_cast<uint32_t>(t.faces.size()));
  // Every face uses the same fixed leading codes, and only the counts, sizes and texture indexes
  // come from the recipe.
  for (const FaceRecipe& f : t.faces) {
    w.UnsignedInteger(174);
    w.UnsignedInteger(1);
    w.UnsignedInteger(1);
    w.UnsignedInteger(0);
    w.UnsignedInteger(0);
    w.UnsignedInteger(f.usedEntities);
    w.UnsignedInteger(f.startTriangulated);
    w.UnsignedInteger(static_cast<uint32_t>(f.sizes.size()));
    for (uint32_t s : f.sizes) w.UnsignedInteger(s);
    w.UnsignedInteger(f.textureIndexes);
    w.Boolean(false);
    w.UnsignedInteger(1);  // behaviour, present with line attributes
  }
  w.UnsignedInteger(0);
}

// Independent of the recipe: the same globals section every time.
std::vector<uint8_t> Globals() {
  BitWriter w;
  w.UnsignedInteger(0);  // schemas
  w.UnsignedInteger(303);
  w.Empty();
  w.UnsignedInteger(0);
  w.Double(2000);
  w.Double(40);
  w.Boolean(false);
  for (int i = 0; i < 9; ++i) w.UnsignedInteger(0);  // fonts .. coordinate systems
  w.UnsignedInteger(0);
  return w.Bytes();
}

// Writes the parts first and then the occurrences. Part, prototype and external-data indices are
// written plus one, so -1 becomes 0, and sons are written exactly as given.
std::vector<uint8_t> Tree(const PrcRecipe& recipe) {
  BitWriter w;
  w.UnsignedInteger(304);
  w.Empty();
  w.UnsignedInteger(static_cast<uint32_t>(recipe.parts.size()));
  for (const PartRecipe& part : recipe.parts) {
    w.UnsignedInteger(311);
    RefBaseWithGraphics(w);
    for (double v : part.box) w.Double(v);
    w.UnsignedInteger(static_cast<uint32_t>(part.items.size()));
    for (const ItemRecipe& item : part.items) Item(w, item);
    for (int i = 0; i < 4; ++i) w.UnsignedInteger(0);  // markup data
    w.UnsignedInteger(0);                              // views
    w.UnsignedInteger(0);
  }
  w.UnsignedInteger(static_cast<uint32_t>(recipe.occurrences.size()));
  for (const OccurrenceRecipe& po : recipe.occurrences) {
    w.UnsignedInteger(310);
    RefBaseWithGraphics(w, po.name);
    w.UnsignedInteger(static_cast<uint32_t>(po.part + 1));
    w.UnsignedInteger(static_cast<uint32_t>(po.prototype + 1));
    // The extra true bit follows only when a prototype index is present, and the same holds for
    // external data below.
    if (po.prototype >= 0) w.Boolean(true);
    w.UnsignedInteger(static_cast<uint32_t>(po.externalData + 1));
    if (po.externalData >= 0) w.Boolean(true);
    w.UnsignedInteger(static_cast<uint32_t>(po.sons.size()));
    for (uint32_t s : po.sons) w.UnsignedInteger(s);
    w.Character(0);
    w.Boolean(false);
    w.Double(1.0);
    w.Character(0);
    w.Integer(4);
    w.Boolean(false);
    w.UnsignedInteger(0);                              // references
    for (int i = 0; i < 4; ++i) w.UnsignedInteger(0);  // markup data
    w.UnsignedInteger(0);                              // views
    w.Boolean(false);
    w.UnsignedInteger(0);
    w.UnsignedInteger(0);
    w.UnsignedInteger(0);
  }
  w.UnsignedInteger(302);
  w.Empty();
  w.UnsignedInteger(0);
  // The occurrence count appears here a second time.
  w.UnsignedInteger(static_cast<uint32_t>(recipe.occurrences.size()));
  w.UnsignedInteger(0);
  return w.Bytes();
}

std::vector<uint8_t> Tessellations(const PrcRecipe& recipe) {
  BitWriter w;
  w.UnsignedInteger(305);
  w.Empty();
  w.UnsignedInteger(static_cast<uint32_t>(recipe.tessellations.size()));
  for (const TessRecipe& t : recipe.tessellations) Tess(w, t);
  w.UnsignedInteger(0);
  return w.Bytes();
}

// ModelFile and the file-structure header in WritePrc both write these words, so the two copies
// stay equal.
const uint32_t kFsUuid[4] = {0x33595341u, 1u, 2u, 0xA5A55A5Au};

std::vector<uint8_t> ModelFile(const PrcRecipe& recipe) {
  BitWriter w;
  w.UnsignedInteger(0);
  w.UnsignedInteger(301);
  w.Empty();
  w.Boolean(false);
  w.Double(1.0);
  w.UnsignedInteger(1);
  for (uint32_t u : kFsUuid) w.UnsignedInteger(u);
  // Zero selects the occurrence count, which is the last occurrence's index plus one. Example:
  // with 3 occurrences, 3 is written.
  w.UnsignedInteger(recipe.rootStored != 0 ? recipe.rootStored : static_cast<uint32_t>(recipe.occurrences.size()));
  w.Boolean(true);
  w.UnsignedInteger(0);
  w.UnsignedInteger(0);
  return w.Bytes();
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> WritePrc(const PrcRecipe& recipe) {
  // The empty first entry makes the vector index equal the section number. Entries 4 to 6 are
  // appended below, and section 5 is never offered to patchInflated.
  std::vector<std::vector<uint8_t>> inflated = {{}, Globals(), Tree(recipe), Tessellations(recipe)};
  BitWriter empty306;
  empty306.UnsignedInteger(306);
  empty306.Empty();
  empty306.UnsignedInteger(0);
  empty306.UnsignedInteger(0);
  BitWriter empty307;
  empty307.UnsignedInteger(307);
  empty307.Empty();
  empty307.UnsignedInteger(0);
  empty307.UnsignedInteger(0);
  inflated.push_back(recipe.geometry.empty() ? empty306.Bytes() : recipe.geometry);
  inflated.push_back(empty307.Bytes());
  inflated.push_back(ModelFile(recipe));
  if (recipe.patchInflated) {
    for (int s : {1, 2, 3, 4, 6}) recipe.patchInflated(s, inflated[static_cast<size_t>(s)]);
  }

  // The file-structure header becomes stored[0] and is the only block that is not deflated.
  std::vector<uint8_t> fsHeader = {'P', 'R', 'C'};
  AppendU32(fsHeader, 8137);
  AppendU32(fsHeader, 8137);
  for (uint32_t u : kFsUuid) AppendU32(fsHeader, u);
  for (int i = 0; i < 4; ++i) AppendU32(fsHeader, 0);
  AppendU32(fsHeader, 0);

  std::vector<std::vector<uint8_t>> stored = {fsHeader};
  for (size_t s = 1; s < inflated.size(); ++s) stored.push_back(Deflate(inflated[s]));

  std::vector<uint8_t> out = {'P', 'R', 'C'};
  AppendU32(out, 8137);
  AppendU32(out, 8137);
  // The third word is 1 here, unlike kFsUuid, which has 2.
  for (uint32_t u : {0x33595341u, 1u, 1u, 0xA5A55A5Au}) AppendU32(out, u);
  for (int i = 0; i < 4; ++i) AppendU32(out, 0);
  AppendU32(out, 1);
  for (uint32_t u : kFsUuid) AppendU32(out, u);
  AppendU32(out, 0);
  AppendU32(out, 6);
  // Computed before the offsets exist: 71 bytes so far, plus 6 section offsets and 3 more words,
  // gives 107. The offsets therefore start at 71 (kSectionOffsetsAt) and the model offset sits at
  // 95 (kModelOffsetAt).
  const size_t headerSize = out.size() + 6 * 4 + 3 * 4;
  size_t offset = headerSize;
  for (size_t s = 0; s < 6; ++s) {
    AppendU32(out, static_cast<uint32_t>(offset));
    offset += stored[s].size();
  }
  // After stored[0] through stored[5], offset is where stored[6], the model file, begins. The next
  // word is the total file size.
  AppendU32(out, static_cast<uint32_t>(offset));
  AppendU32(out, static_cast<uint32_t>(offset + stored[6].size()));
  AppendU32(out, 0);
  for (const auto& s : stored) Append(out, s);
  return out;
}

// Example: 5 triangles give 3 quads, 2 columns and 2 rows, which means 9 grid points. Quads 0 and
// 1 each give two triangles and quad 2 gives one, so written is 5.
PrcRecipe GridRecipe(uint32_t triangles) {
  PrcRecipe recipe;
  TessRecipe t;
  const uint32_t quads = (triangles + 1) / 2;
  const uint32_t columns = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(quads))));
  const uint32_t rows = (quads + columns - 1) / columns;
  for (uint32_t y = 0; y <= rows; ++y) {
    for (uint32_t x = 0; x <= columns; ++x) {
      t.coords.push_back(x * 0.5);
      t.coords.push_back(y * 0.25);
      t.coords.push_back(std::sin(x * 0.1) * std::cos(y * 0.1));
    }
  }
  t.normals = {0.0, 0.0, 1.0};
  uint32_t written = 0;
  for (uint32_t q = 0; q < quads && written < triangles; ++q) {
    const uint32_t x = q % columns, y = q / columns;
    // p00 and its neighbours are offsets into coords, three per point, not point numbers.
    const uint32_t p00 = 3 * (y * (columns + 1) + x), p10 = p00 + 3;
    const uint32_t p01 = p00 + 3 * (columns + 1), p11 = p01 + 3;
    // Each vertex is a pair: normal offset 0, which is the single normal, then the point's
    // coordinate offset.
    for (uint32_t v : {p00, p10, p11}) t.indices.insert(t.indices.end(), {0u, v});
    ++written;
    if (written < triangles) {
      for (uint32_t v : {p00, p11, p01}) t.indices.insert(t.indices.end(), {0u, v});
      ++written;
    }
  }
  FaceRecipe face;
  face.sizes = {written};
  t.faces.push_back(face);
  recipe.tessellations.push_back(t);
  // One 237 item that refers to tessellation 0, and one occurrence, "grid", that uses part 0.
  recipe.parts.push_back(PartRecipe{{ItemRecipe{237, 0, {}}}});
  recipe.occurrences.push_back(OccurrenceRecipe{"grid", 0, -1, -1, {}});
  return recipe;
}

PrcRecipe GridWithUndecodableCompressedRecipe() {
  PrcRecipe recipe = GridRecipe(2);
  TessRecipe compressed;
  compressed.type = 173;  // a bare type code: nothing of the entity follows
  recipe.tessellations.push_back(compressed);
  // The new item refers to tessellation 1, which is the bare 173 entry.
  recipe.parts[0].items.push_back(ItemRecipe{237, 1, {}});
  return recipe;
}

PrcRecipe GridWithInconsistentCompressedRecipe() {
  PrcRecipe recipe = GridRecipe(2);
  type173::Entity entity = type173::SeedTriangle();
  entity.points.insert(entity.points.end(), {2, 2, 2});  // left over after the walk
  type173::BitWriter bits;
  entity.Write(bits);
  TessRecipe compressed;
  compressed.type = 173;
  compressed.body = bits.bytes();
  // The exact bit count keeps the writer's zero padding out of the entity body.
  compressed.bodyBits = bits.bits();
  recipe.tessellations.push_back(compressed);
  recipe.parts[0].items.push_back(ItemRecipe{237, 1, {}});
  return recipe;
}

}  // namespace prctest
