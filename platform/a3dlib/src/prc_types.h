// PRC type codes and the authoring versions at which the grammar changes. Every entity in a
// section starts with its type code; the codes of the geometry section (curves, surfaces,
// topology) are in brep_model.h.
#pragma once

#include <cstdint>

namespace prc {

enum : uint32_t {
  // Bases: a schema may append fields to every entity base (type 1) or graphics base (type 2).
  kTypeRootBase = 1,
  kTypeRootBaseWithGraphics = 2,

  // Tessellations
  kTypeTess3D = 172,
  kTypeTess3DCompressed = 173,
  kTypeTessFace = 174,
  kTypeTess3DWire = 175,
  kTypeTessMarkup = 176,

  // Miscellaneous entities shared by the sections
  kTypeAttribute = 201,
  kTypeCartesianTransformation = 202,
  kTypeEntityReference = 203,
  kTypeMarkupLinkedItem = 204,
  kTypeReferenceOnBase = 205,
  kTypeReferenceOnTopology = 206,
  kTypeGeneralTransformation = 207,

  // Representation items
  kTypeRiBrepModel = 232,
  kTypeRiCurve = 233,
  kTypeRiDirection = 234,
  kTypeRiPlane = 235,
  kTypeRiPointSet = 236,
  kTypeRiPolyBrepModel = 237,
  kTypeRiPolyWire = 238,
  kTypeRiSet = 239,
  kTypeRiCoordinateSystem = 240,

  // Model file, file structure sections and the product structure
  kTypeModelFile = 301,
  kTypeFileStructureInternalData = 302,
  kTypeFileStructureGlobals = 303,
  kTypeFileStructureTree = 304,
  kTypeFileStructureTessellation = 305,
  kTypeProductOccurrence = 310,
  kTypePartDefinition = 311,
  kTypeFilter = 320,

  // Markups and views
  kTypeView = 501,
  kTypeMarkup = 502,
  kTypeLeader = 503,
  kTypeAnnotationItem = 504,
  kTypeAnnotationSet = 505,
  kTypeAnnotationReference = 506,

  // Graphics
  kTypeStyle = 701,
  kTypeMaterial = 702,
  kTypePicture = 703,
  kTypeTextureApplication = 711,
  kTypeTextureDefinition = 712,
  kTypeTextureTransformation = 713,
  kTypeLinePattern = 721,
  kTypeDottingPattern = 723,
  kTypeHatchingPattern = 724,
  kTypeSolidPattern = 725,
  kTypePicturePattern = 726,
  kTypeAmbientLight = 731,
  kTypePointLight = 732,
  kTypeDirectionalLight = 733,
  kTypeSpotLight = 734,
  kTypeSceneDisplayParameters = 741,
  kTypeCamera = 742,
};

// Authoring versions (file header) from which entities carry a field.
constexpr uint32_t kVersionCompressedOrigin = 7031;      // highly compressed tessellation: origin
constexpr uint32_t kVersionTessLoops = 7039;             // 3D tessellation: "has loops"
constexpr uint32_t kVersionTessRecalculation = 7047;     // 3D tessellation: normal recalculation
constexpr uint32_t kVersionLightIntensity = 8030;        // directional light: intensity
constexpr uint32_t kVersionViewExtras = 8137;            // view and scene display parameters:
                                                         // trailing fields
// The newest version whose fields this reader reads natively: schema blocks of versions up to it
// describe fields already read.
constexpr uint32_t kVersionGrammar = 8137;

}  // namespace prc
