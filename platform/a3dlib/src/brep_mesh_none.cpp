// The tessellation interface without a tessellator (the Windows build): every face of a body is
// reported as left out.
#include "brep_model.h"

namespace prc {
namespace brep {

bool CanTessellate() { return false; }

BodyMesh TessellateBody(const Context& /*context*/, const Body& body, const MeshOptions& /*options*/) {
  BodyMesh mesh;
  for (const Connex* connex : body.connexes) {
    for (const Shell* shell : connex->shells) {
      for (const Shell::Use& use : shell->faces) {
        FaceFailure failure;
        failure.face = mesh.faces++;
        failure.surfaceType = use.face->surface != nullptr ? use.face->surface->type : kTypeNull;
        failure.reason = "this build has no exact-geometry tessellator";
        mesh.failures.push_back(std::move(failure));
      }
    }
  }
  return mesh;
}

}  // namespace brep
}  // namespace prc
