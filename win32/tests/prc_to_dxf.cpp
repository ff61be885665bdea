// Reads a PRC file through A3DLIB.dll with the model-reading core (load, walk, convert) and has
// the drawing-output library write the meshes as DXF, as the Export command does. Built for
// Linux and for Windows, so that the 32-bit Windows build's results can be compared with the
// Linux build's byte for byte.
//
//   prc_to_dxf <file.prc> <file.dxf>
//
// Prints the meshes found ("meshes N", then "vertices V faces F" for each) or the failure's
// message ("error: ..."). Exit code 0 when the DXF file was written.
#include <cstdio>

#include "common/error_text.h"
#include "common/mesh_list.h"
#include "model/a3d_binding.h"
#include "model/model_walk.h"
#include "output/drawing_output.h"

// The record layouts' byte-offset checks in a3d_api.h apply to 32-bit builds only: a 32-bit
// toolchain must give a 32-bit build. (The 64-bit Windows build runs the same code under Wine
// with the records at natural alignment.)
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(void*) == 4, "the 32-bit Windows build must be 32-bit");
#endif

namespace {

int Fail(const char* text) {
  std::printf("error: %s\n", text);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: prc_to_dxf <file.prc> <file.dxf>\n");
    return 2;
  }
  HMODULE library = LoadA3DLibrary();
  if (library == nullptr) return Fail(GetErrorText().GetString());
  if (InitializeA3DLibrary() == 0) {
    UnloadA3DLibrary(library);
    return Fail(GetErrorText().GetString());
  }

  MeshList meshes;
  A3DAsmModelFile* model = nullptr;
  int walked = 0;
  if (A3DCall<PFA3DAsmModelFileLoadFromFile>(kA3DAsmModelFileLoadFromFile)(argv[1], nullptr,
                                                                             &model) != 0) {
    SetErrorText("the PRC file could not be loaded");
  } else {
    walked = WalkModelFile(model, meshes);
    A3DCall<PFA3DAsmModelFileDelete>(kA3DAsmModelFileDelete)(model);
  }
  TerminateA3DLibrary();
  UnloadA3DLibrary(library);
  if (walked == 0) return Fail(GetErrorText().GetString());

  std::printf("meshes %d\n", meshes.Count());
  for (int i = 0; i < meshes.Count(); ++i) {
    std::printf("vertices %d faces %d\n", meshes[i].VertexCount(), meshes[i].FaceCount());
  }
  ZEPDDServices services;
  if (services.MeshToFile(meshes, argv[2], 1, 8, 0, 8, nullptr, nullptr) == 0) {
    return Fail(ZEPDDServices::GetError().GetString());
  }
  return 0;
}
