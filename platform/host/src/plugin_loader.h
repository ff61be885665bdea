// Loading the plug-in modules of the host's plug-ins folder and running the handshake with
// each, in the host's order: PlugInMain, the setup routine, the handshake routine, then the
// lifecycle callbacks export-tables, import-replace-register and init.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "host_api.h"

struct LoadedPlugIn {
  std::string file;        // full path of the module
  HMODULE module = nullptr;
  ASAtom extensionName = ASAtomNull;
  PlugInCallbackProc unload = nullptr;
};

// Loads every "*.api" module of `folder`, in name order, and hands each the tables the host
// offers. A module that cannot be loaded, has no PlugInMain or fails a step of the handshake is
// released again, with a line on standard error saying why. Returns the modules that were
// initialised.
std::vector<LoadedPlugIn> LoadPlugIns(const std::string& folder);

// Calls each module's unload callback and releases it.
void UnloadPlugIns(std::vector<LoadedPlugIn>& plugIns);
