/*
 * Reads the tree section of a file structure from the shared bit stream `in_`: the part
 * definitions, each with its representation items, markups and views, then the product
 * occurrences, then the internal data. The parts and occurrences are appended to the
 * FileStructure. Most fields are read only to move past them; the kept values are names, part
 * boxes, item types and indices, occurrence links and son indices. Every call must consume fields
 * in exactly the stored order, since a skipped or extra read shifts every later field. Nested item
 * Sets and annotation Sets are bounded by limits_.maxItemDepth.
 */
#include "tree_reader.h"

#include "brep_model.h"

namespace prc {

// --- representation items -------------------------------------------------------------------

std::unique_ptr<RepresentationItem> TreeReader::ReadRepresentationItem(unsigned depth) {
  // Depth is 0 for a part's own items and grows by one per enclosing Set, so a chain of Sets is
  // refused once it passes maxItemDepth, before the recursion goes further.
  if (depth > limits_.maxItemDepth) Fail("representation items nested too deeply");
  const uint32_t type = in_.ReadUnsignedInteger();
  if (type < kTypeRiBrepModel || type > kTypeRiCoordinateSystem) {
    FailType("a representation item (232..240)", type);
  }
  auto item = std::make_unique<RepresentationItem>(type);
  ReadBaseWithGraphics();
  item->localSystem = in_.ReadUnsignedInteger();
  const uint32_t tess = in_.ReadUnsignedInteger();
  // The stored tessellation number is biased by one, and 0 means none: 0 becomes UINT32_MAX, 5
  // becomes index 4.
  item->tessIndex = tess == 0 ? UINT32_MAX : tess - 1;
  switch (type) {
    case kTypeRiBrepModel:
    case kTypeRiCurve:
    case kTypeRiPlane:
      if (in_.ReadBoolean()) {  // the exact body: context + 1, body + 1
        // Both values are kept as stored, still biased by one, so a consumer must subtract one.
        item->brepContext = in_.ReadUnsignedInteger();
        item->brepBody = in_.ReadUnsignedInteger();
      }
      if (type == kTypeRiBrepModel) in_.ReadBoolean();  // is closed
      break;
    case kTypeRiDirection:
      if (in_.ReadBoolean()) SkipDoubles(3);  // origin
      SkipDoubles(3);
      break;
    case kTypeRiPointSet:
      // Each point is three doubles, so a count of 4 skips 12; the size_t cast does the
      // multiplication in size_t rather than uint32_t.
      SkipDoubles(3 * static_cast<size_t>(in_.ReadCount(6)));
      break;
    case kTypeRiPolyBrepModel:
      in_.ReadBoolean();  // is closed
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
  // User data comes after the type-specific fields for every item type, Sets included, so it is
  // read last.
  ReadUserData(type);
  return item;
}

// --- references -----------------------------------------------------------------------------

void TreeReader::ReadReferenceOnBase() {
  // Reads and discards the entity type, a UUID only when the entity lies in another file
  // structure, and the unique identifier.
  Expect(kTypeReferenceOnBase, "reference");
  in_.ReadUnsignedInteger();  // type of the entity
  if (!in_.ReadBoolean()) {   // in another file structure
    uint32_t uuid[4];
    ReadUuid(uuid);
  }
  in_.ReadUnsignedInteger();  // unique identifier
}

void TreeReader::ReadReferences() {
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadReferenceOnBase();
}

void TreeReader::ReadReferenceData() {
  // The type code is read here and not through Expect, because it picks between two layouts; the
  // base layout then matches ReadReferenceOnBase after its type code.
  const uint32_t type = in_.ReadUnsignedInteger();
  if (type == kTypeReferenceOnBase) {
    in_.ReadUnsignedInteger();
    if (!in_.ReadBoolean()) {
      uint32_t uuid[4];
      ReadUuid(uuid);
    }
    in_.ReadUnsignedInteger();
  } else if (type == kTypeReferenceOnTopology) {
    in_.ReadUnsignedInteger();
    // A false flag means the topology reference ends after its first integer.
    if (in_.ReadBoolean()) {
      if (!in_.ReadBoolean()) {
        uint32_t uuid[4];
        ReadUuid(uuid);
      }
      in_.ReadUnsignedInteger();
      in_.ReadUnsignedInteger();
      // A present topology reference ends with a counted list of unsigned integers, read and
      // discarded.
      const uint32_t n = in_.ReadCount(1);
      for (uint32_t i = 0; i < n; ++i) in_.ReadUnsignedInteger();
    }
  } else {
    FailType("a reference (205 or 206)", type);
  }
}

void TreeReader::ReadEntityReference() {
  Expect(kTypeEntityReference, "entity reference");
  ReadBaseWithGraphics();
  in_.ReadUnsignedInteger();
  if (in_.ReadBoolean()) ReadReferenceData();
  ReadUserData(kTypeEntityReference);
}

// --- markups and views ----------------------------------------------------------------------

void TreeReader::ReadAnnotation(unsigned depth) {
  // Uses the same limit as representation items, with its own depth that starts at 0 for each
  // annotation of ReadMarkupData.
  if (depth > limits_.maxItemDepth) Fail("annotations nested too deeply");
  const uint32_t type = in_.ReadUnsignedInteger();
  // The base is read before the type is checked, so an unknown code is reported only after its
  // base has been consumed.
  ReadBaseWithGraphics();
  if (type == kTypeAnnotationItem) {
    ReadReferenceOnBase();
  } else if (type == kTypeAnnotationSet) {
    for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadAnnotation(depth + 1);
  } else if (type == kTypeAnnotationReference) {
    ReadReferences();
  } else {
    FailType("an annotation (504..506)", type);
  }
  ReadUserData(type);
}

void TreeReader::ReadMarkupData() {
  // Four counted lists follow in this fixed order: linked items, leaders, markups, then
  // annotations; each count comes before its entries.
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) {
    Expect(kTypeMarkupLinkedItem, "markup linked item");
    ReadBaseWithGraphics();
    in_.ReadUnsignedInteger();
    if (in_.ReadBoolean()) ReadReferenceData();
    if (in_.ReadBoolean()) ReadReferenceData();
    // Four flags of the linked item, read and discarded.
    for (int b = 0; b < 4; ++b) in_.ReadBoolean();
    ReadUserData(kTypeMarkupLinkedItem);
  }
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) {
    Expect(kTypeLeader, "leader");
    ReadBaseWithGraphics();
    if (in_.ReadBoolean()) ReadReferenceOnBase();
    if (in_.ReadBoolean()) ReadReferenceOnBase();
    in_.ReadUnsignedInteger();
    ReadUserData(kTypeLeader);
  }
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) {
    Expect(kTypeMarkup, "markup");
    ReadBaseWithGraphics();
    in_.ReadUnsignedInteger();
    in_.ReadUnsignedInteger();
    ReadReferences();
    ReadReferences();
    in_.ReadUnsignedInteger();
    ReadUserData(kTypeMarkup);
  }
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadAnnotation(0);
}

// A plane surface of the geometry grammar (views and clipping planes hold one), with its own
// optional base.
void TreeReader::ReadPlane() {
  Expect(brep::kSurfacePlane, "plane");
  // The optional base is attributes, a name and one unsigned integer.
  if (in_.ReadBoolean()) {
    ReadAttributes();
    ReadName();
    in_.ReadUnsignedInteger();
  }
  in_.ReadUnsignedInteger();
  ReadCartesianBody(false);
  SkipDoubles(4 + 4);
}

void TreeReader::ReadCamera() {
  Expect(kTypeCamera, "camera");
  ReadRefBase();
  in_.ReadBoolean();
  SkipDoubles(9 + 6);
}

void TreeReader::ReadLight() {
  const uint32_t type = in_.ReadUnsignedInteger();
  // The light's type code was read first, so the base comes after it and the type-specific doubles
  // are chosen afterwards.
  ReadRefBase();
  for (int i = 0; i < 3; ++i) in_.ReadUnsignedInteger();  // ambient, diffuse, specular + 1
  switch (type) {
    case kTypeAmbientLight: break;
    case kTypePointLight: SkipDoubles(3 + 3); break;
    case kTypeDirectionalLight:
      SkipDoubles(3);
      // The intensity exists only from kVersionLightIntensity on; reading it for an older file
      // would shift every later field.
      if (version_ >= kVersionLightIntensity) in_.ReadDouble();
      break;
    case kTypeSpotLight: SkipDoubles(3 + 3 + 3 + 2); break;
    default: FailType("a light (731..734)", type);
  }
}

void TreeReader::ReadSceneDisplayParameters() {
  Expect(kTypeSceneDisplayParameters, "scene display parameters");
  ReadRefBase();
  in_.ReadBoolean();
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadLight();
  if (in_.ReadBoolean()) ReadCamera();
  if (in_.ReadBoolean()) SkipDoubles(3);
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadPlane();
  in_.ReadUnsignedInteger();
  in_.ReadUnsignedInteger();
  // Each counted entry is a pair of unsigned integers.
  for (uint32_t n = in_.ReadCount(2), i = 0; i < n; ++i) {
    in_.ReadUnsignedInteger();
    in_.ReadUnsignedInteger();
  }
  if (version_ >= kVersionViewExtras) in_.ReadBoolean();
  RunSchema(kTypeSceneDisplayParameters);
}

void TreeReader::ReadFilter() {
  Expect(kTypeFilter, "filter");
  ReadRefBase();
  in_.ReadBoolean();
  in_.ReadBoolean();
  for (uint32_t n = in_.ReadCount(1), i = 0; i < n; ++i) in_.ReadUnsignedInteger();
  in_.ReadBoolean();
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadEntityReference();
  ReadUserData(kTypeFilter);
}

void TreeReader::ReadViews() {
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) {
    Expect(kTypeView, "view");
    ReadBaseWithGraphics();
    ReadReferences();
    ReadPlane();
    if (in_.ReadBoolean()) ReadSceneDisplayParameters();
    // These flags, references and filters exist only from kVersionViewExtras on, as in
    // ReadSceneDisplayParameters.
    if (version_ >= kVersionViewExtras) {
      for (int b = 0; b < 3; ++b) in_.ReadBoolean();
      ReadReferences();
      for (uint32_t f = in_.ReadCount(kMinEntityBits), k = 0; k < f; ++k) ReadFilter();
    }
    ReadUserData(kTypeView);
  }
}

// --- parts and occurrences ------------------------------------------------------------------

std::unique_ptr<PartDefinition> TreeReader::ReadPartDefinition() {
  Expect(kTypePartDefinition, "part definition");
  auto part = std::make_unique<PartDefinition>();
  part->name = ReadBaseWithGraphics();
  // Each element of boxMin, then each of boxMax, is filled by one stored double.
  for (double& v : part->boxMin) v = in_.ReadDouble();
  for (double& v : part->boxMax) v = in_.ReadDouble();
  const uint32_t n = in_.ReadCount(kMinEntityBits);
  // Items start at depth 0; only Sets among them go deeper.
  for (uint32_t i = 0; i < n; ++i) part->items.push_back(ReadRepresentationItem(0));
  ReadMarkupData();
  ReadViews();
  ReadUserData(kTypePartDefinition);
  return part;
}

void TreeReader::ReadOccurrenceRef(ProductOccurrence::Ref& ref) {
  const uint32_t biased = in_.ReadUnsignedInteger();
  // A stored 0 means no reference, and `ref` is left as it was; n > 0 gives index n - 1, then a
  // flag, and a UUID only when the target is in another file.
  if (biased == 0) return;
  ref.present = true;
  ref.index = biased - 1;
  ref.sameFile = in_.ReadBoolean();
  if (!ref.sameFile) ReadUuid(ref.uuid);
}

std::unique_ptr<ProductOccurrence> TreeReader::ReadProductOccurrence() {
  Expect(kTypeProductOccurrence, "product occurrence");
  auto po = std::make_unique<ProductOccurrence>();
  po->name = ReadBaseWithGraphics();
  const uint32_t part = in_.ReadUnsignedInteger();
  // Same bias as the tessellation index: 0 becomes UINT32_MAX, otherwise the value minus one.
  po->partIndex = part == 0 ? UINT32_MAX : part - 1;
  ReadOccurrenceRef(po->prototypeRef);
  ReadOccurrenceRef(po->externalRef);
  // The son indices are kept exactly as stored, with no bias removed.
  const uint32_t sons = ReadArrayCount(1);
  po->sonIndices.resize(sons);
  for (uint32_t& s : po->sonIndices) s = in_.ReadUnsignedInteger();
  in_.ReadCharacter();   // product behaviour
  in_.ReadBoolean();     // unit from CAD file
  in_.ReadDouble();      // unit
  in_.ReadCharacter();   // product information flags
  in_.ReadInteger();     // load status
  // The location transformation is present only when this flag is true.
  if (in_.ReadBoolean()) ReadTaggedTransformation();
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadEntityReference();
  ReadMarkupData();
  ReadViews();
  // An optional single filter comes first, then a counted list of filters, then a counted list of
  // display parameters.
  if (in_.ReadBoolean()) ReadFilter();
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadFilter();
  for (uint32_t n = in_.ReadCount(kMinEntityBits), i = 0; i < n; ++i) ReadSceneDisplayParameters();
  ReadUserData(kTypeProductOccurrence);
  return po;
}

void TreeReader::Read(FileStructure& fs) {
  // Order: tree header, parts, occurrences, internal data; the tree's own user data comes last,
  // after the internal data.
  Expect(kTypeFileStructureTree, "file structure tree");
  ReadContentBase();
  const uint32_t parts = in_.ReadCount(kMinEntityBits);
  for (uint32_t i = 0; i < parts; ++i) fs.parts.push_back(ReadPartDefinition());
  const uint32_t occurrences = in_.ReadCount(kMinEntityBits);
  for (uint32_t i = 0; i < occurrences; ++i) fs.occurrences.push_back(ReadProductOccurrence());
  // The internal data entity sits inside the tree, after the occurrences; its two unsigned
  // integers are discarded.
  Expect(kTypeFileStructureInternalData, "file structure internal data");
  ReadContentBase();
  in_.ReadUnsignedInteger();
  in_.ReadUnsignedInteger();
  RunSchema(kTypeFileStructureInternalData);
  ReadUserData(kTypeFileStructureTree);
}

}  // namespace prc
