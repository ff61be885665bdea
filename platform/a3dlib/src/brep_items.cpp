#include "brep_items.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bit_reader.h"

namespace prc {

namespace {

// A tessellation of the item's own that could not be decoded (kept without triangles).
bool Undecoded(const RepresentationItem& item) { return item.tess != nullptr && !item.tess->undecodedReason.empty(); }

// Items that want their body's mesh: B-rep models and planes with a body and no tessellation,
// or one that could not be decoded (or also those with one, for a reading that meshes bodies
// beside the stored tessellations).
void CollectItems(RepresentationItem& item, BodyMeshes bodyMeshes, std::vector<RepresentationItem*>& out) {
  if ((item.type == kTypeRiBrepModel || item.type == kTypeRiPlane) && item.brepContext != 0 &&
      item.brepBody != 0 &&
      (item.tessIndex == UINT32_MAX || Undecoded(item) || bodyMeshes == BodyMeshes::kAlsoBesideStored)) {
    out.push_back(&item);
  }
  for (auto& member : item.members) CollectItems(*member, bodyMeshes, out);
}

// Whether an item of the list (or a member) still uses the tessellation.
bool Uses(const RepresentationItem& item, const Tessellation* tess) {
  if (item.tess == tess) return true;
  for (const auto& member : item.members) {
    if (Uses(*member, tess)) return true;
  }
  return false;
}

std::string DescribeItem(const RepresentationItem& item) {
  std::string text = "representation item " + std::to_string(item.indexInPart) + " of part ";
  if (item.part == nullptr) return text + "(none)";
  if (!item.part->name.empty()) return text + "'" + item.part->name + "'";
  return text + std::to_string(item.part->index);
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The mesh as a 3D tessellation in the callers' layout (per corner a normal entry and a point
// entry, which share their number here); null when it has no triangles or does not hold
// together.
std::unique_ptr<Tessellation> Present(brep::BodyMesh& mesh, std::string& problem) {
  if (mesh.triangles.empty()) return nullptr;
  const size_t entries = mesh.points.size() / 3;
  if (mesh.points.size() % 3 != 0 || mesh.normals.size() != mesh.points.size() ||
      mesh.triangles.size() % 3 != 0 || mesh.points.size() > UINT32_MAX ||
      mesh.triangles.size() > UINT32_MAX / 2) {
    problem = "the tessellator's arrays do not match";
    return nullptr;
  }
  auto tess = std::make_unique<Tessellation>(kTypeTess3D);
  tess->triangulated.reserve(2 * mesh.triangles.size());
  for (uint32_t entry : mesh.triangles) {
    if (entry >= entries) {
      problem = "the tessellator's triangles name entries it does not have";
      return nullptr;
    }
    tess->triangulated.push_back(3 * entry);
    tess->triangulated.push_back(3 * entry);
  }
  tess->coords = std::move(mesh.points);
  tess->normals = std::move(mesh.normals);
  tess->faceTriangles = std::move(mesh.faceTriangles);
  tess->bodyDeflection = mesh.linearDeflection;
  return tess;
}

class Presenter {
 public:
  Presenter(ModelFile& model, Undecodable undecodable, const BodyTessellator& tessellate, BodyMeshes bodyMeshes)
      : model_(model), undecodable_(undecodable), tessellate_(tessellate), bodyMeshes_(bodyMeshes) {}

  void FileStructureItems(size_t f) {
    FileStructure& fs = *model_.fileStructures[f];
    std::vector<RepresentationItem*> items;
    for (auto& part : fs.parts) {
      for (auto& item : part->items) CollectItems(*item, bodyMeshes_, items);
    }
    if (items.empty()) return;
    const brep::GeometrySection& geometry = fs.geometry;
    const std::string where = "file structure " + std::to_string(f);
    // Body → index of its tessellation; UINT32_MAX: no triangles.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> meshed;
    std::vector<Tessellation*> replaced;  // undecoded stored tessellations an item gave up
    size_t unreachable = 0, untessellated = 0;
    for (RepresentationItem* item : items) {
      const uint32_t c = item->brepContext - 1, b = item->brepBody - 1;
      const brep::Context* context = c < geometry.contexts.size() ? geometry.contexts[c].get() : nullptr;
      const brep::Body* body = context != nullptr && b < context->bodies.size() ? &context->bodies[b] : nullptr;
      if (body == nullptr) {
        // A context the section stopped before may hold the body; otherwise it does not exist.
        const bool notRead = !geometry.stopReason.empty() && context == nullptr &&
                             (geometry.contextsDeclared == 0 || c < geometry.contextsDeclared);
        if (notRead) {
          ++unreachable;
        } else {
          Warn(where + ": " + DescribeItem(*item) + " refers to body " + std::to_string(b) + " of context " +
               std::to_string(c) + ", which the geometry section does not hold");
        }
        continue;
      }
      if (!body->unreadReason.empty()) {
        ++unreachable;
        continue;
      }
      if (body->type != brep::kTopoBrepData && body->type != brep::kTopoBrepDataCompressed) {
        continue;  // a wire body: no faces to mesh
      }
      if (!tessellate_) {
        ++untessellated;
        continue;
      }
      const auto key = std::make_pair(c, b);
      auto found = meshed.find(key);
      if (found == meshed.end()) {
        found = meshed.emplace(key, Mesh(fs, where, c, b, *context, *body)).first;
      }
      if (found->second == UINT32_MAX) continue;
      // A stored tessellation that could not be decoded gives way to the body's mesh, except in
      // the reading that keeps the two apart.
      const bool replace = Undecoded(*item) && bodyMeshes_ != BodyMeshes::kAlsoBesideStored;
      if (replace) replaced.push_back(item->tess);
      if (item->tessIndex == UINT32_MAX || replace) {
        item->tessIndex = found->second;
        item->tess = fs.tessellations[found->second].get();
      } else {
        item->bodyTessIndex = found->second;
        item->bodyTess = fs.tessellations[found->second].get();
      }
    }
    // Nothing is lost with an undecoded tessellation that no item uses any more.
    for (Tessellation* tess : replaced) {
      bool used = false;
      for (const auto& part : fs.parts) {
        for (const auto& item : part->items) used = used || Uses(*item, tess);
      }
      tess->replacedByBodies = !used;
    }
    if (unreachable > 0) {
      Warn(where + ": " + Plural(unreachable, "item keeps", "items keep") +
           " no tessellation: the exact bodies were not read (the geometry section stopped at context " +
           std::to_string(geometry.stopContext) + ", body " + std::to_string(geometry.stopBody) + ": " +
           geometry.stopReason + ")");
    }
    if (untessellated > 0) {
      Warn(where + ": " + Plural(untessellated, "item keeps", "items keep") +
           " no tessellation: this build has no exact-geometry tessellator");
    }
  }

 private:
  // Tessellates one body; the index of its tessellation, or UINT32_MAX when it has no triangles.
  uint32_t Mesh(FileStructure& fs, const std::string& where, uint32_t c, uint32_t b,
                     const brep::Context& context, const brep::Body& body) {
    brep::BodyMesh mesh = tessellate_(context, body);
    const std::string bodyText = where + ", context " + std::to_string(c) + ", body " + std::to_string(b);
    auto warnFace = [&](uint32_t face, uint32_t surfaceType, const std::string& reason) {
      Warn(bodyText + ", face " + std::to_string(face) + " (" + brep::TypeName(surfaceType) + "): " + reason);
    };
    // Faces of a compressed body that its decoder left out are in no shell: the tessellator's
    // face numbers skip them.
    for (const brep::LeftOutFace& face : body.leftOut) warnFace(face.face, face.surfaceType, face.reason);
    for (const brep::FaceFailure& failure : mesh.failures) {
      uint32_t face = failure.face;
      for (const brep::LeftOutFace& left : body.leftOut) {
        if (left.face <= face) ++face;  // listed in ascending order
      }
      warnFace(face, failure.surfaceType, failure.reason);
    }
    std::string problem;
    std::unique_ptr<Tessellation> tess = Present(mesh, problem);
    if (!problem.empty()) Warn(bodyText + ": " + problem);
    if (tess == nullptr) return UINT32_MAX;
    fs.tessellations.push_back(std::move(tess));
    return static_cast<uint32_t>(fs.tessellations.size() - 1);
  }

  void Warn(std::string text) {
    if (undecodable_ == Undecodable::kFailRead) throw ParseError("exact geometry: " + text);
    model_.warnings.push_back(std::move(text));
  }

  ModelFile& model_;
  Undecodable undecodable_;
  const BodyTessellator& tessellate_;
  BodyMeshes bodyMeshes_;
};

}  // namespace

void TessellateBrepItems(ModelFile& model, Undecodable undecodable, BodyMeshes bodyMeshes) {
  BodyTessellator tessellate;
  if (brep::CanTessellate()) {
    tessellate = [](const brep::Context& context, const brep::Body& body) {
      return brep::TessellateBody(context, body);
    };
  }
  TessellateBrepItems(model, undecodable, tessellate, bodyMeshes);
}

void TessellateBrepItems(ModelFile& model, Undecodable undecodable, const BodyTessellator& tessellate,
                         BodyMeshes bodyMeshes) {
  if (bodyMeshes == BodyMeshes::kNone) return;
  Presenter presenter(model, undecodable, tessellate, bodyMeshes);
  for (size_t f = 0; f < model.fileStructures.size(); ++f) presenter.FileStructureItems(f);
}

}  // namespace prc
