// Binding of the Acrobat 3D Library: load by file name, bind its entry points into one
// process-wide table, check its version, initialise, terminate and unload. Once per reading pass.
#pragma once

#include <windows.h>

#include <a3d_api.h>

// Number of names looked up in the library, and their order in gA3DFunctions.
enum { kA3DFunctionCount = 199 };
extern const char* const kA3DFunctionNames[kA3DFunctionCount];

// Positions in gA3DFunctions of the operations the reading pass calls.
enum A3DFunctionIndex {
  kA3DDllInitialize = 2,
  kA3DDllTerminate = 3,
  kA3DDllGetVersion = 4,
  kA3DEntityGetType = 8,
  kA3DTessBaseGet = 89,
  kA3DTess3DGet = 91,
  kA3DAsmModelFileLoadFromFile = 134,
  kA3DAsmModelFileGet = 136,
  kA3DAsmModelFileDelete = 138,
  kA3DAsmProductOccurrenceGet = 139,
  kA3DAsmPartDefinitionGet = 142,
  kA3DRiRepresentationItemGet = 146,
};

// The entry points, one per name of kA3DFunctionNames, refilled at every load. An entry is
// null when the library does not export that name.
extern FARPROC gA3DFunctions[kA3DFunctionCount];

// The bound entry of an operation, typed: A3DCall<PFA3DTessBaseGet>(kA3DTessBaseGet)(...).
template <class F>
inline F A3DCall(A3DFunctionIndex index) {
  // Through the generic function type, which converts to any other without a warning.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(gA3DFunctions[index]));
}

// Loads "A3DLIB.dll" and binds the table. Returns the module handle, or null with the error
// text set. A library that lacks one of the operations the reading pass calls is released and
// reported as incompatible.
HMODULE LoadA3DLibrary();

// Fills gA3DFunctions from the module, one lookup per name; a missing name leaves null.
void BindA3DFunctions(HMODULE module);

// Checks the library's version (major 2, minor not negative) and initialises it.
// Returns 1 once the library is usable, 0 with the error text set otherwise.
int InitializeA3DLibrary();

// Terminates the library; called once after a successful InitializeA3DLibrary.
void TerminateA3DLibrary();

// Releases the module.
void UnloadA3DLibrary(HMODULE module);
