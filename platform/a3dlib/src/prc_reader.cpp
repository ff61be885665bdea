#include "prc_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "bit_reader.h"
#include "brep_items.h"
#include "brep_reader.h"
#include "compressed_tess.h"
#include "large_arrays.h"
#include "inflate.h"
#include "schema.h"
#include "tess_layout.h"

namespace prc {

namespace {

constexpr size_t kMinEntityBits = 10;  // a type code of 1..255 takes 10 bits
constexpr unsigned kMaxTextureIndexes = 16;

std::string TypeText(uint32_t found) { return std::to_string(found); }

// Reads the entities of one section, carrying the section's serialization state.
class SectionParser {
 public:
  SectionParser(BitReader& in, uint32_t version, const ReadLimits& limits, Schemas& schemas,
                size_t& valuesUsed, Undecodable undecodable = Undecodable::kFailRead)
      : in_(in),
        version_(version),
        limits_(limits),
        schemas_(schemas),
        valuesUsed_(valuesUsed),
        undecodable_(undecodable) {}

  // Counts values kept in the model against the model-wide limit.
  void Charge(size_t values) {
    if (values > limits_.maxValues - valuesUsed_) in_.Fail("model larger than the value limit");
    valuesUsed_ += values;
  }
  uint32_t ReadArrayCount(size_t minBits) {
    const uint32_t n = in_.ReadCount(minBits);
    Charge(n);
    return n;
  }

  BitReader& in() { return in_; }

  void Expect(uint32_t expected, const char* what) {
    const uint32_t type = in_.ReadUnsignedInteger();
    if (type != expected) {
      in_.Fail(std::string("expected ") + std::to_string(expected) + " (" + what + "), found " +
               TypeText(type));
    }
  }

  std::string ReadName() {
    if (!in_.ReadBoolean()) currentName_ = in_.ReadString();
    return currentName_;
  }

  void ReadGraphics() {
    if (in_.ReadBoolean()) return;
    in_.ReadUnsignedInteger();  // layer + 1
    in_.ReadUnsignedInteger();  // style + 1
    in_.ReadUnsignedShort();    // behaviour
  }

  void ReadAttributeEntry() {
    if (in_.ReadBoolean()) {
      in_.ReadUnsignedInteger();
    } else {
      in_.ReadString();
    }
  }

  void ReadAttributes() {
    const uint32_t n = in_.ReadCount(kMinEntityBits);
    for (uint32_t i = 0; i < n; ++i) {
      Expect(201, "attribute");
      ReadAttributeEntry();
      const uint32_t keys = in_.ReadCount(3);
      for (uint32_t k = 0; k < keys; ++k) {
        ReadAttributeEntry();
        const uint32_t valueType = in_.ReadUnsignedInteger();
        switch (valueType) {
          case 0: break;
          case 1: in_.ReadInteger(); break;
          case 2: in_.ReadDouble(); break;
          case 3: in_.ReadUnsignedInteger(); break;  // time
          case 4: in_.ReadString(); break;
          case 5: in_.ReadInteger(); in_.ReadUnsignedInteger(); break;
          default: in_.Fail("unknown attribute value type " + std::to_string(valueType));
        }
      }
    }
  }

  // The base of every entity (type 1), with the three identifiers of entities that can be
  // referenced; then the graphics of entities that have them (type 2).
  std::string ReadContentBase(bool identifiers = false) {
    ReadAttributes();
    std::string name = ReadName();
    if (identifiers) {
      in_.ReadUnsignedInteger();
      in_.ReadUnsignedInteger();
      in_.ReadUnsignedInteger();
    }
    schemas_.Run(1, in_);
    return name;
  }
  std::string ReadRefBase() { return ReadContentBase(true); }
  std::string ReadBaseWithGraphics() {
    std::string name = ReadRefBase();
    ReadGraphics();
    schemas_.Run(2, in_);
    return name;
  }

  // The end of an entity of `type`: fields a schema adds, then the user data.
  void ReadUserData(uint32_t type) {
    schemas_.Run(type, in_);
    in_.SkipBits(in_.ReadUnsignedInteger());
  }
  void ReadDoubles(size_t n) {
    for (size_t i = 0; i < n; ++i) in_.ReadDouble();
  }
  void ReadUuid(uint32_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = in_.ReadUnsignedInteger();
  }

  void ReadCartesianBody(bool twoD) {
    const uint8_t behaviour = in_.ReadCharacter();
    const size_t dim = twoD ? 2 : 3;
    if (behaviour & 0x01) ReadDoubles(dim);              // origin
    if (behaviour & 0x20) {
      ReadDoubles(dim * dim);                             // all axes
    } else if (behaviour & 0x02) {
      ReadDoubles(dim * (dim - 1));                       // X, Y (Z = X × Y)
    }
    if (behaviour & 0x10) {
      ReadDoubles(dim);                                   // non-uniform scale
    } else if (behaviour & 0x08) {
      in_.ReadDouble();                                   // uniform scale
    }
    if (behaviour & 0x40) ReadDoubles(dim + 1);           // homogeneous terms
  }

  void ReadTaggedTransformation() {
    const uint32_t type = in_.ReadUnsignedInteger();
    if (type == 202) {
      ReadCartesianBody(false);
    } else if (type == 207) {
      ReadDoubles(16);
    } else {
      in_.Fail("expected a transformation (202 or 207), found " + TypeText(type));
    }
  }

  // --- globals -----------------------------------------------------------------------------

  void ReadPicture() {
    Expect(703, "picture");
    ReadContentBase();
    in_.ReadInteger();
    in_.ReadUnsignedInteger();
    in_.ReadUnsignedInteger();
    in_.ReadUnsignedInteger();
  }

  void ReadTextureDefinition() {
    Expect(712, "texture definition");
    ReadRefBase();
    in_.ReadUnsignedInteger();  // picture + 1
    const uint8_t dimension = in_.ReadCharacter();
    const int32_t mapping = in_.ReadInteger();
    if (mapping == 3) {
      in_.ReadInteger();
      if (in_.ReadBoolean()) ReadTaggedTransformation();
    }
    in_.ReadUnsignedInteger();  // mapping attributes
    ReadDoubles(in_.ReadCount(2));
    const uint32_t components = in_.ReadCount(8);
    in_.SkipBits(8 * static_cast<size_t>(components));
    const int32_t function = in_.ReadInteger();
    if (function == 3) ReadDoubles(4);
    if (in_.ReadInteger() != 0) in_.ReadInteger();  // blend source / destination rgb
    if (in_.ReadInteger() != 0) in_.ReadInteger();  // blend source / destination alpha
    const uint8_t applying = in_.ReadCharacter();
    if (applying & 0x02) {
      in_.ReadInteger();
      in_.ReadDouble();
    }
    in_.ReadInteger();
    if (dimension > 1) in_.ReadInteger();
    if (dimension > 2) in_.ReadInteger();
    if (in_.ReadBoolean()) {
      Expect(713, "texture transformation");
      in_.ReadBoolean();
      in_.ReadBoolean();
      if (in_.ReadBoolean()) ReadCartesianBody(true);
    }
  }

  void ReadMaterial() {
    const uint32_t type = in_.ReadUnsignedInteger();
    ReadRefBase();
    if (type == 702) {
      for (int i = 0; i < 4; ++i) in_.ReadUnsignedInteger();
      ReadDoubles(5);
    } else if (type == 711) {
      for (int i = 0; i < 4; ++i) in_.ReadUnsignedInteger();
    } else {
      in_.Fail("expected a material (702 or 711), found " + TypeText(type));
    }
    schemas_.Run(type, in_);
  }

  void ReadLinePattern() {
    Expect(721, "line pattern");
    ReadRefBase();
    ReadDoubles(in_.ReadCount(2));
    in_.ReadDouble();
    in_.ReadBoolean();
  }

  void ReadStyle() {
    Expect(701, "style");
    ReadRefBase();
    in_.ReadDouble();
    in_.ReadBoolean();
    in_.ReadUnsignedInteger();
    in_.ReadBoolean();
    in_.ReadUnsignedInteger();
    for (int i = 0; i < 4; ++i) {
      if (in_.ReadBoolean()) in_.ReadCharacter();  // transparency, then three extra bytes
    }
    schemas_.Run(701, in_);
  }

  void ReadFillPattern() {
    const uint32_t type = in_.ReadUnsignedInteger();
    ReadRefBase();
    in_.ReadUnsignedInteger();  // next pattern + 1
    switch (type) {
      case 723:
        in_.ReadDouble();
        in_.ReadBoolean();
        in_.ReadInteger();
        break;
      case 724: {
        const uint32_t n = in_.ReadCount(10);
        for (uint32_t i = 0; i < n; ++i) {
          ReadDoubles(5);
          in_.ReadInteger();
        }
        break;
      }
      case 725:
        in_.ReadBoolean();
        in_.ReadUnsignedInteger();
        break;
      case 726: {
        ReadDoubles(2);
        const uint32_t tessType = in_.ReadUnsignedInteger();
        if (tessType != kTypeTessMarkup) in_.Fail("expected 176 (markup tessellation) in a picture pattern");
        Tessellation ignored(kTypeTessMarkup);
        ReadMarkupTessBody(ignored);
        break;
      }
      default:
        in_.Fail("expected a fill pattern (723..726), found " + TypeText(type));
    }
  }

  uint32_t ReadGlobals() {
    schemas_.Read(in_);
    Expect(303, "file structure globals");
    ReadContentBase();
    const uint32_t refs = in_.ReadCount(4);
    for (uint32_t i = 0; i < refs; ++i) {
      uint32_t uuid[4];
      ReadUuid(uuid);
    }
    in_.ReadDouble();
    in_.ReadDouble();
    in_.ReadString();
    const uint32_t fonts = in_.ReadCount(3);
    for (uint32_t f = 0; f < fonts; ++f) {
      in_.ReadString();
      in_.ReadUnsignedInteger();
      const uint32_t sizes = in_.ReadCount(9);
      for (uint32_t k = 0; k < sizes; ++k) {
        in_.ReadUnsignedInteger();
        in_.ReadCharacter();
      }
    }
    ReadDoubles(3 * static_cast<size_t>(in_.ReadCount(6)));
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadPicture();
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadTextureDefinition();
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadMaterial();
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadLinePattern();
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadStyle();
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadFillPattern();
    const uint32_t systems = in_.ReadCount(kMinEntityBits);
    for (uint32_t i = 0; i < systems; ++i) {
      auto item = ReadRepresentationItem(0);
      if (item->type != kTypeRiCoordinateSystem) in_.Fail("expected 240 (coordinate system)");
    }
    ReadUserData(303);
    return systems;
  }

  // --- representation items, references, markups, views ------------------------------------

  std::unique_ptr<RepresentationItem> ReadRepresentationItem(unsigned depth) {
    if (depth > limits_.maxItemDepth) in_.Fail("representation items nested too deeply");
    const uint32_t type = in_.ReadUnsignedInteger();
    if (type < kTypeRiBrepModel || type > kTypeRiCoordinateSystem) {
      in_.Fail("expected a representation item (232..240), found " + TypeText(type));
    }
    auto item = std::make_unique<RepresentationItem>(type);
    ReadBaseWithGraphics();
    item->localSystem = in_.ReadUnsignedInteger();
    const uint32_t tess = in_.ReadUnsignedInteger();
    item->tessIndex = tess == 0 ? UINT32_MAX : tess - 1;
    switch (type) {
      case kTypeRiBrepModel:
      case kTypeRiCurve:
      case kTypeRiPlane:
        if (in_.ReadBoolean()) {  // the exact body: context + 1, body + 1
          item->brepContext = in_.ReadUnsignedInteger();
          item->brepBody = in_.ReadUnsignedInteger();
        }
        if (type == kTypeRiBrepModel) in_.ReadBoolean();  // closed
        break;
      case kTypeRiDirection:
        if (in_.ReadBoolean()) ReadDoubles(3);
        ReadDoubles(3);
        break;
      case kTypeRiPointSet:
        ReadDoubles(3 * static_cast<size_t>(in_.ReadCount(6)));
        break;
      case kTypeRiPolyBrepModel:
        in_.ReadBoolean();
        break;
      case kTypeRiPolyWire:
        break;
      case kTypeRiSet: {
        const uint32_t n = in_.ReadCount(kMinEntityBits);
        for (uint32_t i = 0; i < n; ++i) item->members.push_back(ReadRepresentationItem(depth + 1));
        break;
      }
      case kTypeRiCoordinateSystem:
        ReadTaggedTransformation();
        break;
      default:
        break;
    }
    ReadUserData(type);
    return item;
  }

  void ReadReferenceOnPRCBase() {
    Expect(205, "reference");
    in_.ReadUnsignedInteger();
    if (!in_.ReadBoolean()) {
      uint32_t uuid[4];
      ReadUuid(uuid);
    }
    in_.ReadUnsignedInteger();
  }

  void ReadReferenceData() {
    const uint32_t type = in_.ReadUnsignedInteger();
    if (type == 205) {
      in_.ReadUnsignedInteger();
      if (!in_.ReadBoolean()) {
        uint32_t uuid[4];
        ReadUuid(uuid);
      }
      in_.ReadUnsignedInteger();
    } else if (type == 206) {
      in_.ReadUnsignedInteger();
      if (in_.ReadBoolean()) {
        if (!in_.ReadBoolean()) {
          uint32_t uuid[4];
          ReadUuid(uuid);
        }
        in_.ReadUnsignedInteger();
        in_.ReadUnsignedInteger();
        const uint32_t n = in_.ReadCount(1);
        for (uint32_t i = 0; i < n; ++i) in_.ReadUnsignedInteger();
      }
    } else {
      in_.Fail("expected a reference (205 or 206), found " + TypeText(type));
    }
  }

  void ReadEntityReference() {
    Expect(203, "entity reference");
    ReadBaseWithGraphics();
    in_.ReadUnsignedInteger();
    if (in_.ReadBoolean()) ReadReferenceData();
    ReadUserData(203);
  }

  void ReadReferences() {
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadReferenceOnPRCBase();
  }

  void ReadAnnotation(unsigned depth) {
    if (depth > limits_.maxItemDepth) in_.Fail("annotations nested too deeply");
    const uint32_t type = in_.ReadUnsignedInteger();
    ReadBaseWithGraphics();
    if (type == 504) {
      ReadReferenceOnPRCBase();
    } else if (type == 505) {
      for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadAnnotation(depth + 1);
    } else if (type == 506) {
      ReadReferences();
    } else {
      in_.Fail("expected an annotation (504..506), found " + TypeText(type));
    }
    ReadUserData(type);
  }

  void ReadMarkupData() {
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) {
      Expect(204, "markup linked item");
      ReadBaseWithGraphics();
      in_.ReadUnsignedInteger();
      if (in_.ReadBoolean()) ReadReferenceData();
      if (in_.ReadBoolean()) ReadReferenceData();
      for (int b = 0; b < 4; ++b) in_.ReadBoolean();
      ReadUserData(204);
    }
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) {
      Expect(503, "leader");
      ReadBaseWithGraphics();
      if (in_.ReadBoolean()) ReadReferenceOnPRCBase();
      if (in_.ReadBoolean()) ReadReferenceOnPRCBase();
      in_.ReadUnsignedInteger();
      ReadUserData(503);
    }
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) {
      Expect(502, "markup");
      ReadBaseWithGraphics();
      in_.ReadUnsignedInteger();
      in_.ReadUnsignedInteger();
      ReadReferences();
      ReadReferences();
      in_.ReadUnsignedInteger();
      ReadUserData(502);
    }
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadAnnotation(0);
  }

  void ReadPlane() {
    Expect(86, "plane");
    if (in_.ReadBoolean()) {
      ReadAttributes();
      ReadName();
      in_.ReadUnsignedInteger();
    }
    in_.ReadUnsignedInteger();
    ReadCartesianBody(false);
    ReadDoubles(4 + 4);
  }

  void ReadCamera() {
    Expect(742, "camera");
    ReadRefBase();
    in_.ReadBoolean();
    ReadDoubles(9 + 6);
  }

  void ReadLight() {
    const uint32_t type = in_.ReadUnsignedInteger();
    ReadRefBase();
    for (int i = 0; i < 3; ++i) in_.ReadUnsignedInteger();
    switch (type) {
      case 731: break;
      case 732: ReadDoubles(3 + 3); break;
      case 733:
        ReadDoubles(3);
        if (version_ >= 8030) in_.ReadDouble();
        break;
      case 734: ReadDoubles(3 + 3 + 3 + 2); break;
      default: in_.Fail("expected a light (731..734), found " + TypeText(type));
    }
  }

  void ReadSceneDisplayParameters() {
    Expect(741, "scene display parameters");
    ReadRefBase();
    in_.ReadBoolean();
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadLight();
    if (in_.ReadBoolean()) ReadCamera();
    if (in_.ReadBoolean()) ReadDoubles(3);
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadPlane();
    in_.ReadUnsignedInteger();
    in_.ReadUnsignedInteger();
    for (uint32_t n = in_.ReadCount(2), i = 0; i < n; ++i) {
      in_.ReadUnsignedInteger();
      in_.ReadUnsignedInteger();
    }
    if (version_ >= 8137) in_.ReadBoolean();
    schemas_.Run(741, in_);
  }

  void ReadFilter() {
    Expect(320, "filter");
    ReadRefBase();
    in_.ReadBoolean();
    in_.ReadBoolean();
    for (uint32_t n = in_.ReadCount(1), i = 0; i < n; ++i) in_.ReadUnsignedInteger();
    in_.ReadBoolean();
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadEntityReference();
    ReadUserData(320);
  }

  void ReadViews() {
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) {
      Expect(501, "view");
      ReadBaseWithGraphics();
      ReadReferences();
      ReadPlane();
      if (in_.ReadBoolean()) ReadSceneDisplayParameters();
      if (version_ >= 8137) {
        for (int b = 0; b < 3; ++b) in_.ReadBoolean();
        ReadReferences();
        for (uint32_t f = in_.ReadCount(kMinEntityBits), k = 0; k < f; ++k) ReadFilter();
      }
      ReadUserData(501);
    }
  }

  // --- tree --------------------------------------------------------------------------------

  std::unique_ptr<PartDefinition> ReadPartDefinition() {
    Expect(kTypePartDefinition, "part definition");
    auto part = std::make_unique<PartDefinition>();
    part->name = ReadBaseWithGraphics();
    for (double& v : part->boxMin) v = in_.ReadDouble();
    for (double& v : part->boxMax) v = in_.ReadDouble();
    const uint32_t n = in_.ReadCount(kMinEntityBits);
    for (uint32_t i = 0; i < n; ++i) part->items.push_back(ReadRepresentationItem(0));
    ReadMarkupData();
    ReadViews();
    ReadUserData(kTypePartDefinition);
    return part;
  }

  void ReadOccurrenceRef(ProductOccurrence::Ref& ref) {
    const uint32_t biased = in_.ReadUnsignedInteger();
    if (biased == 0) return;
    ref.present = true;
    ref.index = biased - 1;
    ref.sameFile = in_.ReadBoolean();
    if (!ref.sameFile) ReadUuid(ref.uuid);
  }

  std::unique_ptr<ProductOccurrence> ReadProductOccurrence() {
    Expect(kTypeProductOccurrence, "product occurrence");
    auto po = std::make_unique<ProductOccurrence>();
    po->name = ReadBaseWithGraphics();
    const uint32_t part = in_.ReadUnsignedInteger();
    po->partIndex = part == 0 ? UINT32_MAX : part - 1;
    ReadOccurrenceRef(po->prototypeRef);
    ReadOccurrenceRef(po->externalRef);
    const uint32_t sons = ReadArrayCount(1);
    po->sonIndices.resize(sons);
    for (uint32_t& s : po->sonIndices) s = in_.ReadUnsignedInteger();
    in_.ReadCharacter();   // product behaviour
    in_.ReadBoolean();     // unit from CAD file
    in_.ReadDouble();      // unit
    in_.ReadCharacter();   // product information flags
    in_.ReadInteger();     // load status
    if (in_.ReadBoolean()) ReadTaggedTransformation();
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadEntityReference();
    ReadMarkupData();
    ReadViews();
    if (in_.ReadBoolean()) ReadFilter();
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadFilter();
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadSceneDisplayParameters();
    ReadUserData(kTypeProductOccurrence);
    return po;
  }

  void ReadTree(FileStructure& fs) {
    Expect(304, "file structure tree");
    ReadContentBase();
    const uint32_t parts = in_.ReadCount(kMinEntityBits);
    for (uint32_t i = 0; i < parts; ++i) fs.parts.push_back(ReadPartDefinition());
    const uint32_t occurrences = in_.ReadCount(kMinEntityBits);
    for (uint32_t i = 0; i < occurrences; ++i) fs.occurrences.push_back(ReadProductOccurrence());
    Expect(302, "file structure internal data");
    ReadContentBase();
    in_.ReadUnsignedInteger();
    in_.ReadUnsignedInteger();
    schemas_.Run(302, in_);
    ReadUserData(304);
  }

  // --- tessellations -----------------------------------------------------------------------

  void ReadCoordinates(Tessellation& tess, bool multipleOfThree) {
    in_.ReadBoolean();  // is calculated
    const uint32_t n = ReadArrayCount(2);
    if (multipleOfThree && n % 3 != 0) in_.Fail("coordinate count not a multiple of 3");
    ReadDoublesInto(tess.coords, n);
  }

  // Replaces `out` with n values, each stored as it is read: the array is not zero-filled first.
  void ReadDoublesInto(std::vector<double>& out, uint32_t n) {
    out.clear();
    out.reserve(n);
    PrepareToFill(out);
    for (uint32_t i = 0; i < n; ++i) out.push_back(in_.ReadDouble());
  }

  // Colours: the first one, then for each further one a "same as previous" bit and, when
  // clear, the colour's bytes.
  void SkipColors(uint64_t colors, bool rgba) {
    if (colors == 0) return;
    const size_t bits = rgba ? 32 : 24;
    in_.SkipBits(bits);
    for (uint64_t i = 1; i < colors; ++i) {
      if (!in_.ReadBoolean()) in_.SkipBits(bits);
    }
  }

  void ReadVertexColors(uint64_t colors) {
    const bool rgba = in_.ReadBoolean();
    if (in_.ReadBoolean()) in_.Fail("optimised vertex colours are not supported");
    SkipColors(colors, rgba);
  }

  std::unique_ptr<Tessellation> Read3DTess() {
    auto tess = std::make_unique<Tessellation>(kTypeTess3D);
    ReadCoordinates(*tess, true);
    in_.ReadBoolean();  // has faces: unreliable
    if (version_ >= 7039) in_.ReadBoolean();  // has loops
    if (version_ >= 7047 && in_.ReadBoolean()) {  // must recalculate normals
      in_.ReadCharacter();
      in_.ReadDouble();
    }
    const uint32_t normals = ReadArrayCount(2);
    if (normals % 3 != 0) in_.Fail("normal count not a multiple of 3");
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
      if (face.textureIndexCount > kMaxTextureIndexes) in_.Fail("too many texture indices per vertex");
      if (in_.ReadBoolean()) ReadVertexColors(FaceVertexCount(face));
      if (lineAttributes > 0) in_.ReadUnsignedInteger();  // behaviour
    }
    ReadDoubles(in_.ReadCount(2));  // texture coordinates
    schemas_.Run(kTypeTess3D, in_);
    try {
      BuildTriangles(*tess, std::move(indices), faces);
    } catch (const ParseError& e) {
      in_.Fail(std::string("3D tessellation: ") + e.what());
    }
    Charge(tess->triangulated.size() + tess->normals.size());
    return tess;
  }

  std::unique_ptr<Tessellation> ReadWireTess() {
    auto tess = std::make_unique<Tessellation>(kTypeTess3DWire);
    ReadCoordinates(*tess, true);
    std::vector<uint32_t> wire(ReadArrayCount(1));
    for (uint32_t& v : wire) v = in_.ReadUnsignedInteger();
    if (in_.ReadBoolean()) {
      const bool rgba = in_.ReadBoolean();
      const bool segment = in_.ReadBoolean();
      if (in_.ReadBoolean()) in_.Fail("optimised vertex colours are not supported");
      // One colour per point, or one per segment; the wire groups give the counts.
      uint64_t points = 0, segments = 0;
      if (wire.empty()) {
        points = tess->coords.size() / 3;
        segments = points > 0 ? points - 1 : 0;
      }
      for (size_t i = 0; i < wire.size();) {
        const uint64_t count = wire[i] & 0x0FFFFFFFu;
        points += count;
        segments += count > 0 ? count - 1 : 0;
        i += 1 + static_cast<size_t>(std::min<uint64_t>(count, wire.size()));
      }
      SkipColors(segment ? segments : points, rgba);
    }
    schemas_.Run(kTypeTess3DWire, in_);
    return tess;
  }

  void ReadMarkupTessBody(Tessellation& tess) {
    ReadCoordinates(tess, false);
    for (uint32_t n = in_.ReadCount(1), i = 0; i < n; ++i) in_.ReadUnsignedInteger();
    for (uint32_t n = in_.ReadCount(1), i = 0; i < n; ++i) in_.ReadString();
    in_.ReadString();
    in_.ReadCharacter();
    schemas_.Run(kTypeTessMarkup, in_);
  }

  void ReadTessellations(FileStructure& fs) {
    Expect(305, "file structure tessellation");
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
          in_.Fail("expected a tessellation (172, 173, 175, 176), found " + TypeText(type));
      }
    }
    ReadUserData(305);
  }

  // Decodes a type-173 entity into an ordinary 3D tessellation. One that cannot be decoded is
  // kept without triangles (or fails the read, as undecodable_ says); returns false when, in
  // addition, the stream position after it is unknown, so the rest of the section cannot be read.
  bool ReadCompressed(FileStructure& fs) {
    CompressedTessMesh mesh;
    try {
      mesh = ReadCompressedTess(in_, version_);
    } catch (const CompressedTessInconsistent& e) {
      if (undecodable_ == Undecodable::kFailRead) {
        throw ParseError("highly compressed tessellation " + std::to_string(fs.tessellations.size()) +
                         " cannot be decoded: " + e.what());
      }
      Charge(e.coords.size());
      fs.tessellations.push_back(Undecoded(e.what(), e.announcedTriangles, e.coords));
      return true;  // read completely, only not decodable: the next entity follows
    } catch (const ParseError& e) {
      if (undecodable_ == Undecodable::kFailRead) {
        throw ParseError("highly compressed tessellation " + std::to_string(fs.tessellations.size()) +
                         " cannot be read: " + e.what());
      }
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
      if (undecodable_ == Undecodable::kFailRead) {
        throw ParseError("highly compressed tessellation " + std::to_string(fs.tessellations.size()) +
                         " cannot be decoded: " + e.what());
      }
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

  // A compressed tessellation presented without triangles: a 3D tessellation that holds the
  // points decoded before its walk lost step, if any.
  static std::unique_ptr<Tessellation> Undecoded(const std::string& reason, uint32_t announced,
                                                 std::vector<double> coords) {
    auto tess = std::make_unique<Tessellation>(kTypeTess3D);
    tess->undecodedReason = reason;
    tess->announcedTriangles = announced;
    tess->coords = std::move(coords);
    return tess;
  }

 private:
  BitReader& in_;
  uint32_t version_;
  const ReadLimits& limits_;
  Schemas& schemas_;
  size_t& valuesUsed_;
  Undecodable undecodable_;
  std::string currentName_;
};

// --- uncompressed layer -------------------------------------------------------------------

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t U32() {
    if (size_ - pos_ < 4) throw ParseError("file header truncated");
    const uint8_t* p = data_ + pos_;
    pos_ += 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  void Magic() {
    if (size_ - pos_ < 3 || std::memcmp(data_ + pos_, "PRC", 3) != 0) throw ParseError("not a PRC file");
    pos_ += 3;
  }
  void Skip(size_t n) {
    if (size_ - pos_ < n) throw ParseError("file header truncated");
    pos_ += n;
  }
  size_t Position() const { return pos_; }
  size_t Left() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

constexpr uint32_t kSectionCount = 6;

struct FileStructureLayout {
  uint32_t uuid[4];
  uint32_t offsets[kSectionCount];
};

void SkipUncompressedFiles(ByteReader& r) {
  const uint32_t files = r.U32();
  for (uint32_t i = 0; i < files; ++i) r.Skip(r.U32());
}

class Inflater {
 public:
  Inflater(const uint8_t* file, const ReadLimits& limits) : file_(file), limits_(limits) {}
  std::vector<uint8_t> Section(size_t begin, size_t end) {
    if (end <= begin) throw ParseError("empty compressed section");
    const size_t allowance = limits_.maxTotalBytes - used_;
    std::vector<uint8_t> out =
        InflateSection(file_ + begin, end - begin, std::min(limits_.maxSectionBytes, allowance));
    used_ += out.size();
    return out;
  }

 private:
  const uint8_t* file_;
  const ReadLimits& limits_;
  size_t used_ = 0;
};

bool SameUuid(const uint32_t a[4], const uint32_t b[4]) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Refuses product structures that contain a cycle through sons, prototypes or external data.
void CheckAcyclic(ModelFile& model) {
  std::unordered_map<const ProductOccurrence*, int> state;  // 1 on the stack, 2 done
  for (auto& fs : model.fileStructures) {
    for (auto& start : fs->occurrences) {
      if (state[start.get()] == 2) continue;
      // Iterative depth-first search: deep chains must not exhaust the stack.
      std::vector<std::pair<const ProductOccurrence*, size_t>> stack{{start.get(), 0}};
      state[start.get()] = 1;
      while (!stack.empty()) {
        auto& [po, next] = stack.back();
        const size_t edges = po->sons.size() + 2;
        if (next == edges) {
          state[po] = 2;
          stack.pop_back();
          continue;
        }
        const size_t e = next++;
        const ProductOccurrence* target =
            e == 0 ? po->prototype : e == 1 ? po->externalData : po->sons[e - 2];
        if (target == nullptr) continue;
        int& s = state[target];
        if (s == 1) throw ParseError("product structure contains a cycle");
        if (s == 0) {
          s = 1;
          stack.emplace_back(target, 0);
        }
      }
    }
  }
}

void FlattenItems(RepresentationItem* item, std::vector<RepresentationItem*>& out) {
  if (item->type != kTypeRiSet || item->tess != nullptr) out.push_back(item);
  for (auto& member : item->members) FlattenItems(member.get(), out);
}

void ResolveItems(FileStructure& fs, RepresentationItem& item) {
  if (item.tessIndex != UINT32_MAX) {
    if (item.tessIndex >= fs.tessellations.size()) throw ParseError("tessellation index out of range");
    item.tess = fs.tessellations[item.tessIndex].get();
  }
  for (auto& member : item.members) ResolveItems(fs, *member);
}

// Decoded positions are predicted from earlier ones, so a decode can place points far off while
// every array is consumed exactly. Where the part states a bounding box, a decoded mesh that
// the item places in part coordinates (no coordinate system of its own or of an enclosing set)
// must lie inside it, give or take the drift a sound decode shows. Writers that state no box
// leave it all zero or inverted (min above max); those are not checked.
constexpr double kBoxSlackTolerances = 20;

bool StatesBox(const PartDefinition& part) {
  bool allZero = true;
  for (int a = 0; a < 3; ++a) {
    if (!(part.boxMin[a] <= part.boxMax[a])) return false;  // inverted or NaN
    if (!std::isfinite(part.boxMin[a]) || !std::isfinite(part.boxMax[a])) return false;
    if (part.boxMin[a] != 0 || part.boxMax[a] != 0) allZero = false;
  }
  return !allZero;
}

bool InsideBox(const PartDefinition& part, const Tessellation& tess) {
  if (tess.coords.empty()) return true;
  double extent = 0;
  for (int a = 0; a < 3; ++a) extent = std::max(extent, part.boxMax[a] - part.boxMin[a]);
  const double slack = kBoxSlackTolerances * tess.decodedTolerance + 1e-9 * extent;
  for (int a = 0; a < 3; ++a) {
    if (tess.decodedMin[a] < part.boxMin[a] - slack || tess.decodedMax[a] > part.boxMax[a] + slack) {
      return false;
    }
  }
  return true;
}

void CheckDecodedInBox(const PartDefinition& part, RepresentationItem& item, bool ownSystem,
                       Undecodable undecodable) {
  ownSystem = ownSystem || item.localSystem != 0;
  Tessellation* tess = item.tess;
  if (!ownSystem && tess != nullptr && tess->undecodedReason.empty() && tess->decodedTolerance > 0 &&
      !InsideBox(part, *tess)) {
    const std::string outside = "points outside the part's bounding box";
    if (undecodable == Undecodable::kFailRead) {
      throw ParseError("highly compressed tessellation cannot be decoded: " + outside);
    }
    // Kept as a failed walk is kept: its points, no triangles.
    tess->undecodedReason = "compressed tessellation: cannot be decoded consistently: " + outside;
    tess->normals.clear();
    tess->triangulated.clear();
  }
  for (auto& member : item.members) CheckDecodedInBox(part, *member, ownSystem, undecodable);
}

void Resolve(ModelFile& model, Undecodable undecodable) {
  auto findFs = [&](const ProductOccurrence::Ref& ref, FileStructure& own) -> FileStructure& {
    if (ref.sameFile) return own;
    for (auto& fs : model.fileStructures) {
      if (SameUuid(fs->uuid, ref.uuid)) return *fs;
    }
    throw ParseError("reference to an unknown file structure");
  };
  auto occurrenceAt = [](FileStructure& fs, uint32_t index) {
    if (index >= fs.occurrences.size()) throw ParseError("product occurrence index out of range");
    return fs.occurrences[index].get();
  };
  for (auto& fs : model.fileStructures) {
    for (auto& part : fs->parts) {
      for (auto& item : part->items) ResolveItems(*fs, *item);
      if (StatesBox(*part)) {
        for (auto& item : part->items) {
          CheckDecodedInBox(*part, *item, false, undecodable);
        }
      }
      for (auto& item : part->items) FlattenItems(item.get(), part->flatItems);
      part->fileStructure = static_cast<uint32_t>(&fs - model.fileStructures.data());
      part->index = static_cast<uint32_t>(&part - fs->parts.data());
      for (size_t i = 0; i < part->flatItems.size(); ++i) {
        part->flatItems[i]->part = part.get();
        part->flatItems[i]->indexInPart = static_cast<uint32_t>(i);
      }
    }
    for (auto& po : fs->occurrences) {
      if (po->partIndex != UINT32_MAX) {
        if (po->partIndex >= fs->parts.size()) throw ParseError("part definition index out of range");
        po->part = fs->parts[po->partIndex].get();
      }
      if (po->prototypeRef.present) {
        po->prototype = occurrenceAt(findFs(po->prototypeRef, *fs), po->prototypeRef.index);
      }
      if (po->externalRef.present) {
        po->externalData = occurrenceAt(findFs(po->externalRef, *fs), po->externalRef.index);
      }
      for (uint32_t son : po->sonIndices) {
        ProductOccurrence* child = occurrenceAt(*fs, son);
        child->hasParent = true;
        po->sons.push_back(child);
      }
    }
  }
  CheckAcyclic(model);
}

void ReadModelFileSection(BitReader& in, ModelFile& model, size_t fileStructureCount,
                          const ReadLimits& limits) {
  Schemas schemas;  // the model file's own
  size_t valuesUsed = 0;
  SectionParser p(in, model.authoringVersion, limits, schemas, valuesUsed);
  schemas.Read(in);
  p.Expect(kTypeModelFile, "model file");
  p.ReadContentBase();
  in.ReadBoolean();
  in.ReadDouble();
  const uint32_t roots = in.ReadCount(6);
  struct Root {
    uint32_t uuid[4];
    uint32_t stored;
  };
  std::vector<Root> rootRefs(roots);
  for (Root& r : rootRefs) {
    p.ReadUuid(r.uuid);
    r.stored = in.ReadUnsignedInteger();
    in.ReadBoolean();
  }
  for (size_t i = 0; i < fileStructureCount; ++i) in.ReadUnsignedInteger();
  p.ReadUserData(kTypeModelFile);

  for (const Root& r : rootRefs) {
    FileStructure* fs = nullptr;
    for (auto& candidate : model.fileStructures) {
      if (SameUuid(candidate->uuid, r.uuid)) fs = candidate.get();
    }
    if (fs == nullptr) throw ParseError("root occurrence in an unknown file structure");
    // The root index is stored biased (+1). A stored value that only makes sense unbiased,
    // or whose biased reading names a child while the unbiased one names a parentless
    // occurrence, is taken unbiased.
    const size_t count = fs->occurrences.size();
    ProductOccurrence* biased = r.stored >= 1 && r.stored - 1 < count ? fs->occurrences[r.stored - 1].get() : nullptr;
    ProductOccurrence* plain = r.stored < count ? fs->occurrences[r.stored].get() : nullptr;
    ProductOccurrence* root = biased;
    if (root == nullptr || (root->hasParent && plain != nullptr && !plain->hasParent)) root = plain;
    if (root == nullptr) throw ParseError("root occurrence index out of range");
    model.roots.push_back(root);
  }
}

}  // namespace

std::unique_ptr<ModelFile> ReadModelFile(const uint8_t* data, size_t size, const ReadLimits& limits,
                                         Undecodable undecodable) {
  if (data == nullptr) throw ParseError("no data");
  ByteReader header(data, size);
  header.Magic();
  header.U32();  // minimal version for read
  auto model = std::make_unique<ModelFile>();
  model->authoringVersion = header.U32();
  header.Skip(32);  // file and application UUIDs
  const uint32_t fsCount = header.U32();
  if (fsCount == 0) throw ParseError("no file structures");
  if (fsCount > header.Left() / (16 + 8 + 4 * kSectionCount)) throw ParseError("file structure count larger than the header");
  std::vector<FileStructureLayout> layouts(fsCount);
  for (FileStructureLayout& l : layouts) {
    for (uint32_t& u : l.uuid) u = header.U32();
    header.U32();  // reserved
    if (header.U32() != kSectionCount) throw ParseError("file structure without six sections");
    for (uint32_t& o : l.offsets) o = header.U32();
  }
  const uint32_t modelOffset = header.U32();
  const uint32_t fileSize = header.U32();
  SkipUncompressedFiles(header);
  if (fileSize > size) throw ParseError("file shorter than its header says");
  if (modelOffset >= fileSize) throw ParseError("model file offset outside the file");

  // Offsets must run in order through the file: every section of every file structure, then
  // the model file.
  size_t previous = header.Position();
  if (layouts[0].offsets[0] != previous) throw ParseError("first file structure does not follow the header");
  for (const FileStructureLayout& l : layouts) {
    for (uint32_t o : l.offsets) {
      if (o < previous) throw ParseError("section offsets out of order");
      previous = o;
    }
  }
  if (modelOffset < previous) throw ParseError("model file offset before the last section");

  Inflater inflater(data, limits);
  size_t valuesUsed = 0;
  size_t geometryValuesUsed = 0;  // exact geometry has a budget of its own
  for (size_t f = 0; f < layouts.size(); ++f) {
    const FileStructureLayout& l = layouts[f];
    const size_t fsEnd = f + 1 < layouts.size() ? layouts[f + 1].offsets[0] : modelOffset;
    auto end = [&](size_t section) -> size_t {
      return section + 1 < kSectionCount ? l.offsets[section + 1] : fsEnd;
    };
    auto fs = std::make_unique<FileStructure>();
    std::memcpy(fs->uuid, l.uuid, sizeof fs->uuid);

    // Section 0, not compressed: its own small header.
    ByteReader fsHeader(data + l.offsets[0], end(0) - l.offsets[0]);
    fsHeader.Magic();
    fsHeader.Skip(8 + 32);
    SkipUncompressedFiles(fsHeader);

    const std::vector<uint8_t> globals = inflater.Section(l.offsets[1], end(1));
    BitReader globalsIn(globals.data(), globals.size());
    // The globals' schemas apply to every section of the file structure.
    Schemas schemas;
    fs->coordinateSystemCount =
        SectionParser(globalsIn, model->authoringVersion, limits, schemas, valuesUsed).ReadGlobals();

    const std::vector<uint8_t> tree = inflater.Section(l.offsets[2], end(2));
    BitReader treeIn(tree.data(), tree.size());
    SectionParser(treeIn, model->authoringVersion, limits, schemas, valuesUsed).ReadTree(*fs);

    const std::vector<uint8_t> tess = inflater.Section(l.offsets[3], end(3));
    BitReader tessIn(tess.data(), tess.size());
    SectionParser(tessIn, model->authoringVersion, limits, schemas, valuesUsed, undecodable)
        .ReadTessellations(*fs);
    // Geometry (section 4): the exact B-rep bodies. Nothing in it fails the load; extra
    // geometry (section 5) is not read.
    brep::ReadGeometrySection([&] { return inflater.Section(l.offsets[4], end(4)); }, schemas, limits,
                              geometryValuesUsed, fs->geometry);
    model->fileStructures.push_back(std::move(fs));
  }
  Resolve(*model, undecodable);
  TessellateBrepItems(*model, undecodable);

  const std::vector<uint8_t> modelFile = inflater.Section(modelOffset, fileSize);
  BitReader modelIn(modelFile.data(), modelFile.size());
  ReadModelFileSection(modelIn, *model, layouts.size(), limits);
  return model;
}

std::unique_ptr<ModelFile> ReadModelFileFromPath(const std::string& path, const ReadLimits& limits,
                                                 Undecodable undecodable) {
#if defined(_WIN32)
  const std::string& native = path;
#else
  // Callers pass Windows paths, where a backslash separates folders.
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
#endif
  std::FILE* f = std::fopen(native.c_str(), "rb");
  if (f == nullptr) throw ParseError("cannot open " + path);
  // The whole file in storage of its size, one byte more to meet the end in the same read: a
  // large file is neither zero-filled nor copied on its way in.
  size_t capacity = size_t{1} << 16;
  std::error_code noSize;  // not a regular file: read as it comes
  const uintmax_t fileSize = std::filesystem::file_size(native, noSize);
  if (!noSize && fileSize < SIZE_MAX / 2) capacity = std::max(capacity, static_cast<size_t>(fileSize) + 1);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
  PrepareToFill(bytes.get(), capacity);
  size_t size = 0;
  for (;;) {
    if (size == capacity) {  // the file grew while read
      std::unique_ptr<uint8_t[]> larger(new uint8_t[2 * capacity]);
      std::memcpy(larger.get(), bytes.get(), size);
      bytes = std::move(larger);
      capacity *= 2;
    }
    size += std::fread(bytes.get() + size, 1, capacity - size, f);
    if (size < capacity) break;  // a short read: the end, or an error
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw ParseError("cannot read " + path);
  return ReadModelFile(bytes.get(), size, limits, undecodable);
}

}  // namespace prc
