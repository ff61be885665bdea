// Where the plug-in finds "A3DLIB.dll" on Windows: in the host application's folder (the
// folder of the running program), whatever the current directory is; a copy planted in the
// current directory alone is never loaded.
//
//   a3dlib_search_test <A3DLIB.dll to copy> <scratch folder>
//
// The program runs from a folder of its own without the library; the test copies the library
// beside it or into the scratch folder as each case needs, and removes the copies afterwards.
#include <windows.h>

#include <string>

#include "check.h"
#include "common/error_text.h"
#include "model/a3d_binding.h"

using wintest::Check;
using wintest::CheckEqual;

namespace {

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, length);
}

bool SamePath(const std::string& a, const std::string& b) {
  char fullA[MAX_PATH] = {};
  char fullB[MAX_PATH] = {};
  GetFullPathNameA(a.c_str(), MAX_PATH, fullA, nullptr);
  GetFullPathNameA(b.c_str(), MAX_PATH, fullB, nullptr);
  return _stricmp(fullA, fullB) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: a3dlib_search_test <A3DLIB.dll> <scratch folder>\n");
    return 2;
  }
  const std::string library = argv[1];
  const std::string scratch = argv[2];
  const std::string besideProgram = wintest::ProgramFolder() + "A3DLIB.dll";
  const std::string planted = scratch + "\\A3DLIB.dll";

  DeleteFileA(besideProgram.c_str());
  CreateDirectoryA(scratch.c_str(), nullptr);
  if (!Check(CopyFileA(library.c_str(), planted.c_str(), FALSE) != 0,
             "the library is planted in the scratch folder") ||
      !Check(SetCurrentDirectoryA(scratch.c_str()) != 0, "the scratch folder is the current directory")) {
    return wintest::Result();
  }

  // The threat is real: Windows' own search for the bare name finds the planted copy.
  HMODULE bare = LoadLibraryExA("A3DLIB.dll", nullptr, 0);
  Check(bare != nullptr && SamePath(ModulePath(bare), planted),
        "a bare-name load finds the copy in the current directory (" + ModulePath(bare) + ")");
  if (bare != nullptr) FreeLibrary(bare);

  // Only the current directory has the library: the plug-in does not load it.
  HMODULE module = LoadA3DLibrary();
  Check(module == nullptr, "the copy in the current directory alone is not loaded" +
                               (module ? " (loaded " + ModulePath(module) + ")" : std::string()));
  if (module != nullptr) UnloadA3DLibrary(module);
  CheckEqual(GetErrorText().GetString(), "Unable to load Acrobat 3D Library (A3DLIB.DLL)",
             "the failure's message");
  Check(GetModuleHandleA("A3DLIB.dll") == nullptr, "no A3DLIB.dll stays loaded");

  // Beside the program: found there, not in the current directory, and usable.
  if (Check(CopyFileA(library.c_str(), besideProgram.c_str(), FALSE) != 0,
            "the library is copied beside the program")) {
    module = LoadA3DLibrary();
    if (Check(module != nullptr, "the library beside the program is loaded")) {
      Check(SamePath(ModulePath(module), besideProgram),
            "it is the copy beside the program (" + ModulePath(module) + ")");
      if (Check(InitializeA3DLibrary() == 1, "the loaded library initialises")) {
        TerminateA3DLibrary();
      }
      UnloadA3DLibrary(module);
    }
    // The same from a current directory without any copy.
    char root[MAX_PATH];
    GetWindowsDirectoryA(root, MAX_PATH);
    SetCurrentDirectoryA(root);
    module = LoadA3DLibrary();
    Check(module != nullptr && SamePath(ModulePath(module), besideProgram),
          "found beside the program from another current directory too");
    if (module != nullptr) UnloadA3DLibrary(module);
  }

  SetCurrentDirectoryA(wintest::ProgramFolder().c_str());
  DeleteFileA(besideProgram.c_str());
  DeleteFileA(planted.c_str());
  return wintest::Result();
}
