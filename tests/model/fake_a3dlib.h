// A configurable stand-in for the 3D library, for the model-reading tests: the test builds its
// model and chooses its answers, and the library counts every fill and release.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <a3d_api.h>

namespace fake {

enum class Kind { ModelFile, Occurrence, Part, Item, Tess };

struct Entity {
  Kind kind = Kind::Tess;
  std::string name;      // for the call log
  bool refuse = false;   // the entity's get answers non-zero
  // Model file and occurrences: root or child occurrences.
  std::vector<Entity*> occurrences;
  // Occurrence
  Entity* part = nullptr;
  Entity* prototype = nullptr;
  Entity* externalData = nullptr;
  // Part definition
  std::vector<Entity*> items;
  // Representation item
  Entity* tess = nullptr;
  // Tessellation
  uint32_t type = kA3DTypeTess3D;
  bool refuseType = false;
  bool refuse3D = false;
  std::vector<double> coords;
  std::vector<uint32_t> indexes;
};

struct Counters {
  int fills = 0;
  int releases = 0;
};

struct State {
  // Answers
  bool writeVersion = true;
  A3DInt32 major = 2;
  A3DInt32 minor = 1;
  A3DStatus initializeStatus = 0;
  A3DStatus loadStatus = 0;
  bool refuseNullBase = true;  // A3DTessBaseGet with a null handle and an empty record
  // What was asked
  int getVersionCalls = 0;
  int initializeCalls = 0;
  A3DInt32 initializedMajor = -100, initializedMinor = -100;
  int terminateCalls = 0;
  int loadCalls = 0;
  int deleteCalls = 0;
  std::string loadedPath;
  std::vector<std::string> log;  // "Get <name>" per successful or refused get of an entity
  // Per record kind: filled and released. Index: 0 model file, 1 occurrence, 2 part,
  // 3 item, 4 tess base, 5 tess 3D.
  Counters counters[6];
  int outstanding = 0;  // filled records not yet released
  int badSize = 0;      // records whose size field did not match
  // The model; entities live as long as the state.
  std::deque<Entity> entities;
  Entity* modelFile = nullptr;

  Entity* Add(Kind kind, const std::string& name) {
    entities.emplace_back();
    entities.back().kind = kind;
    entities.back().name = name;
    return &entities.back();
  }
  void Reset() { *this = State(); }
};

}  // namespace fake

// Exported by the fake library besides the twelve operations.
extern "C" fake::State* FakeA3DState();
typedef fake::State* (*PFFakeA3DState)();
