// For tests that use the configurable 3D library found beside the test program.
#pragma once

#include <windows.h>

#include "fake_a3dlib.h"

// Loads the library beside the test program and keeps it resident, so that its state survives
// the binding's own load and unload: the test configures it before a pass and inspects it
// after. Returns its state, reset, or null when the library or its state entry is missing.
// The caller releases *keep with FreeLibrary.
inline fake::State* AttachFakeA3D(HMODULE* keep) {
  *keep = LoadLibraryExA("A3DLIB.dll", nullptr, 0);
  if (*keep == nullptr) return nullptr;
  auto stateFn = reinterpret_cast<PFFakeA3DState>(
      reinterpret_cast<void (*)()>(GetProcAddress(*keep, "FakeA3DState")));
  if (stateFn == nullptr) return nullptr;
  fake::State* state = stateFn();
  state->Reset();
  return state;
}
