// The in-memory model a PRC file is read into: file structures with their part definitions,
// product occurrences, representation items and tessellations, all resolved to pointers.
// Every object the operations hand out as a handle derives from Entity.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "brep_model.h"
#include "prc_types.h"

namespace prc {

struct Entity {
  explicit Entity(uint32_t t) : type(t) {}
  virtual ~Entity() = default;
  uint32_t type;  // PRC type code reported to callers
};

// A tessellation of any kind. For 3D tessellations `triangulated` holds the triangles in the
// callers' layout: per corner a normal entry (offset into `normals`) and a point entry
// (offset into `coords`), faces and corners in file order.
struct Tessellation : Entity {
  explicit Tessellation(uint32_t t) : Entity(t) {}
  std::vector<double> coords;
  std::vector<double> normals;
  std::vector<uint32_t> triangulated;
  // Triangles of each face as stored, one after the other in `triangulated` (a mesh made of an
  // exact body: its faces in body order); empty when the faces are not known.
  std::vector<uint32_t> faceTriangles;
  double bodyDeflection = 0;  // > 0: made of an exact body with this chordal deflection
  // Why a highly compressed tessellation holds no triangles: it could not be decoded
  // consistently, or its place in the section was lost. Empty for every sound tessellation.
  // Such a tessellation is presented as a 3D one with the points decoded before the walk lost
  // step (possibly none) and no triangles, so that no wrong mesh is handed out.
  std::string undecodedReason;
  // Undecoded, and every item that used it has its exact body's mesh instead: nothing is lost.
  bool replacedByBodies = false;
  uint32_t announcedTriangles = 0;  // triangles the compressed entity says it holds
  double decodedTolerance = 0;  // > 0: decoded from a compressed tessellation with this step
  double decodedMin[3] = {0, 0, 0};  // extent of its decoded points
  double decodedMax[3] = {0, 0, 0};
};

struct PartDefinition;

struct RepresentationItem : Entity {
  explicit RepresentationItem(uint32_t t) : Entity(t) {}
  // The part that lists the item, and its place in the part's flatItems (for messages).
  const PartDefinition* part = nullptr;
  uint32_t indexInPart = 0;
  uint32_t tessIndex = UINT32_MAX;  // into the file structure's tessellations
  uint32_t localSystem = 0;         // 1 + index of the item's own coordinate system, 0 = none
  // BrepModel, Curve and Plane items: the exact body, as 1 + index of the context in the file
  // structure's geometry section and 1 + index of the body in that context; 0 = none.
  uint32_t brepContext = 0;
  uint32_t brepBody = 0;
  Tessellation* tess = nullptr;
  // A reading with BodyMeshes::kAlsoBesideStored: the mesh of the exact body of an item that
  // has a tessellation of its own (an index into the file structure's tessellations as well).
  uint32_t bodyTessIndex = UINT32_MAX;
  Tessellation* bodyTess = nullptr;
  std::vector<std::unique_ptr<RepresentationItem>> members;  // Set members
};

struct PartDefinition : Entity {
  PartDefinition() : Entity(kTypePartDefinition) {}
  std::string name;
  uint32_t fileStructure = 0;  // index of its file structure, and its own index there
  uint32_t index = 0;
  // Bounding box the writer states, in part coordinates (some writers leave it all zero).
  double boxMin[3] = {0, 0, 0};
  double boxMax[3] = {0, 0, 0};
  std::vector<std::unique_ptr<RepresentationItem>> items;
  // Items handed to callers: every item in file order, Sets replaced by their members
  // (a Set that carries a tessellation itself is kept too).
  std::vector<RepresentationItem*> flatItems;
};

struct FileStructure;

struct ProductOccurrence : Entity {
  ProductOccurrence() : Entity(kTypeProductOccurrence) {}
  std::string name;
  uint32_t partIndex = UINT32_MAX;
  // Prototype and external data as stored: an occurrence index into this file structure
  // (sameFile) or into the one with this uuid. Resolve() sets the pointers below.
  struct Ref {
    bool present = false;
    bool sameFile = true;
    uint32_t uuid[4] = {0, 0, 0, 0};
    uint32_t index = 0;
  } prototypeRef, externalRef;
  std::vector<uint32_t> sonIndices;

  PartDefinition* part = nullptr;
  ProductOccurrence* prototype = nullptr;
  ProductOccurrence* externalData = nullptr;
  std::vector<ProductOccurrence*> sons;
  bool hasParent = false;
};

struct FileStructure {
  uint32_t uuid[4] = {0, 0, 0, 0};
  std::vector<std::unique_ptr<PartDefinition>> parts;
  std::vector<std::unique_ptr<ProductOccurrence>> occurrences;
  std::vector<std::unique_ptr<Tessellation>> tessellations;
  brep::GeometrySection geometry;  // exact B-rep bodies (section 4)
};

struct ModelFile : Entity {
  ModelFile() : Entity(kTypeModelFile) {}
  uint32_t authoringVersion = 0;
  std::vector<std::unique_ptr<FileStructure>> fileStructures;
  std::vector<ProductOccurrence*> roots;
  // What the load left out and why, one text each (exact bodies that could not be reached or
  // tessellated); warnings about undecodable compressed tessellations are made from the
  // tessellations themselves.
  std::vector<std::string> warnings;
};

}  // namespace prc
