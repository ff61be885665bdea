#include "globals_reader.h"

#include "tessellation_reader.h"
#include "tree_reader.h"

namespace prc {

namespace {

constexpr int32_t kMappingOperator = 3;        // texture mapping by an operator
constexpr int32_t kFunctionBlend = 3;          // texture function that blends with a colour
constexpr uint8_t kApplyingAlphaTest = 0x02;  // texture applying mode bit: alpha test

}  // namespace

void GlobalsReader::ReadPicture() {
  Expect(kTypePicture, "picture");
  ReadContentBase();
  in_.ReadInteger();          // format
  in_.ReadUnsignedInteger();  // uncompressed file + 1
  in_.ReadUnsignedInteger();  // width
  in_.ReadUnsignedInteger();  // height
}

void GlobalsReader::ReadTextureDefinition() {
  Expect(kTypeTextureDefinition, "texture definition");
  ReadRefBase();
  in_.ReadUnsignedInteger();  // picture + 1
  const uint8_t dimension = in_.ReadCharacter();
  const int32_t mapping = in_.ReadInteger();
  if (mapping == kMappingOperator) {
    in_.ReadInteger();  // operator
    if (in_.ReadBoolean()) ReadTaggedTransformation();
  }
  in_.ReadUnsignedInteger();  // mapping attributes
  SkipDoubles(in_.ReadCount(2));  // intensities
  const uint32_t components = in_.ReadCount(8);
  in_.SkipBits(8 * static_cast<size_t>(components));
  const int32_t function = in_.ReadInteger();
  if (function == kFunctionBlend) SkipDoubles(4);  // blend colour
  if (in_.ReadInteger() != 0) in_.ReadInteger();  // blend source / destination rgb
  if (in_.ReadInteger() != 0) in_.ReadInteger();  // blend source / destination alpha
  const uint8_t applying = in_.ReadCharacter();
  if (applying & kApplyingAlphaTest) {
    in_.ReadInteger();
    in_.ReadDouble();
  }
  in_.ReadInteger();  // wrap mode, one per dimension
  if (dimension > 1) in_.ReadInteger();
  if (dimension > 2) in_.ReadInteger();
  if (in_.ReadBoolean()) {
    Expect(kTypeTextureTransformation, "texture transformation");
    in_.ReadBoolean();  // invert s
    in_.ReadBoolean();  // invert t
    if (in_.ReadBoolean()) ReadCartesianBody(true);
  }
}

void GlobalsReader::ReadMaterial() {
  const uint32_t type = in_.ReadUnsignedInteger();
  ReadRefBase();
  if (type == kTypeMaterial) {
    for (int i = 0; i < 4; ++i) in_.ReadUnsignedInteger();  // ambient, diffuse, emissive, specular
    SkipDoubles(5);  // shininess, then the four alphas
  } else if (type == kTypeTextureApplication) {
    for (int i = 0; i < 4; ++i) in_.ReadUnsignedInteger();  // material, texture, next, uv + 1
  } else {
    FailType("a material (702 or 711)", type);
  }
  RunSchema(type);
}

void GlobalsReader::ReadLinePattern() {
  Expect(kTypeLinePattern, "line pattern");
  ReadRefBase();
  SkipDoubles(in_.ReadCount(2));  // lengths
  in_.ReadDouble();               // phase
  in_.ReadBoolean();              // in real length
}

void GlobalsReader::ReadStyle() {
  Expect(kTypeStyle, "style");
  ReadRefBase();
  in_.ReadDouble();           // line width
  in_.ReadBoolean();          // is a picture pattern
  in_.ReadUnsignedInteger();  // line pattern or picture + 1
  in_.ReadBoolean();          // is a material
  in_.ReadUnsignedInteger();  // colour or material + 1
  for (int i = 0; i < 4; ++i) {
    if (in_.ReadBoolean()) in_.ReadCharacter();  // transparency, then three extra bytes
  }
  RunSchema(kTypeStyle);
}

void GlobalsReader::ReadFillPattern() {
  const uint32_t type = in_.ReadUnsignedInteger();
  ReadRefBase();
  in_.ReadUnsignedInteger();  // next pattern + 1
  switch (type) {
    case kTypeDottingPattern:
      in_.ReadDouble();   // pitch
      in_.ReadBoolean();  // zigzag
      in_.ReadInteger();  // colour
      break;
    case kTypeHatchingPattern: {
      const uint32_t n = in_.ReadCount(10);
      for (uint32_t i = 0; i < n; ++i) {
        SkipDoubles(5);     // start, end, angle
        in_.ReadInteger();  // style
      }
      break;
    }
    case kTypeSolidPattern:
      in_.ReadBoolean();          // is a material
      in_.ReadUnsignedInteger();  // material or colour + 1
      break;
    case kTypePicturePattern: {
      SkipDoubles(2);  // size
      if (in_.ReadUnsignedInteger() != kTypeTessMarkup) {
        Fail("expected 176 (markup tessellation) in a picture pattern");
      }
      Tessellation ignored(kTypeTessMarkup);
      TessellationReader(*this).ReadMarkupTessBody(ignored);
      break;
    }
    default:
      FailType("a fill pattern (723..726)", type);
  }
}

void GlobalsReader::Read() {
  schemas_.Read(in_);
  Expect(kTypeFileStructureGlobals, "file structure globals");
  ReadContentBase();
  const uint32_t refs = in_.ReadCount(4);  // file structures referenced
  for (uint32_t i = 0; i < refs; ++i) {
    uint32_t uuid[4];
    ReadUuid(uuid);
  }
  in_.ReadDouble();  // tessellation chord height ratio
  in_.ReadDouble();  // tessellation angle
  in_.ReadString();  // default font family
  const uint32_t fonts = in_.ReadCount(3);
  for (uint32_t f = 0; f < fonts; ++f) {
    in_.ReadString();           // family
    in_.ReadUnsignedInteger();  // character set
    const uint32_t sizes = in_.ReadCount(9);
    for (uint32_t k = 0; k < sizes; ++k) {
      in_.ReadUnsignedInteger();  // size
      in_.ReadCharacter();        // attributes
    }
  }
  SkipDoubles(3 * static_cast<size_t>(in_.ReadCount(6)));  // colours
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadPicture();
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadTextureDefinition();
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadMaterial();
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadLinePattern();
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadStyle();
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadFillPattern();
  TreeReader items(*this);  // coordinate systems are representation items
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) {
    if (items.ReadRepresentationItem(0)->type != kTypeRiCoordinateSystem) {
      Fail("expected 240 (coordinate system)");
    }
  }
  ReadUserData(kTypeFileStructureGlobals);
}

}  // namespace prc
