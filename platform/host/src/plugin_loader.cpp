/*
 * Finds the ".api" modules of a folder, loads each with the Windows loader and walks it through
 * the handshake: PlugInMain, then the setup routine it returns, then the handshake routine named
 * in the setup record, then the optional lifecycle callbacks. A module that fails any step is
 * freed with a warning, and the rest are returned with their extension names and unload callbacks.
 * UnloadPlugIns later calls those callbacks, resets the user interface and frees the modules in
 * reverse load order.
 */
#include "plugin_loader.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>

#include "tessiva_host.h"

namespace {

template <class Proc>
Proc AsProc(ASCallback callback) {
  return reinterpret_cast<Proc>(callback);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void Warn(const std::string& file, const char* why) {
  std::fprintf(stderr, "tessiva: plug-in %s not loaded: %s\n", file.c_str(), why);
}

// The handshake with one module; a reason when it fails, null when the plug-in is initialised.
const char* Handshake(HMODULE module, const std::string& file, LoadedPlugIn* out) {
  // The exported address passes through a plain function pointer type before it becomes a
  // PlugInMainProc.
  auto main = reinterpret_cast<PlugInMainProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "PlugInMain")));
  if (main == nullptr) return "it has no PlugInMain";

  PlugInStartupRecord startup{0, module};
  ASUns32 answered = 0;
  PlugInSetupProc setup = nullptr;
  if (!main(HOST_HANDSHAKE_VERSION, &answered, &setup, &startup) || setup == nullptr) {
    return "PlugInMain refused";
  }
  // Any answer other than the host's own handshake version rejects the module.
  if (answered != HOST_HANDSHAKE_VERSION) return "it does not speak handshake version 2.0";

  // Each module gets a fresh extension named by its full path, and it gets the Core table whatever
  // the table offers say.
  PlugInSetupRecord setupRecord{HOST_HANDSHAKE_VERSION, host::NewExtension(file),
                                host::SetupCoreTable(), nullptr};
  if (!setup(HOST_HANDSHAKE_VERSION, &setupRecord) || setupRecord.handshakeCallback == nullptr) {
    return "its setup failed (a host function table it needs is not offered)";
  }

  PlugInHandshakeRecord handshakeRecord{};
  handshakeRecord.version = HOST_HANDSHAKE_VERSION;
  if (!AsProc<PlugInHandshakeProc>(setupRecord.handshakeCallback)(HOST_HANDSHAKE_VERSION,
                                                                  &handshakeRecord)) {
    return "its handshake failed";
  }
  // Export-tables runs before import-replace-register. Either may be absent, and neither result is
  // checked.
  for (ASCallback callback : {handshakeRecord.exportTablesCallback,
                              handshakeRecord.importReplaceRegisterCallback}) {
    if (callback != nullptr) AsProc<PlugInCallbackProc>(callback)();
  }
  // A missing init callback counts as success.
  if (handshakeRecord.initCallback != nullptr &&
      !AsProc<PlugInCallbackProc>(handshakeRecord.initCallback)()) {
    return "its init callback failed";
  }
  out->extensionName = handshakeRecord.extensionName;
  out->unload = AsProc<PlugInCallbackProc>(handshakeRecord.unloadCallback);
  return nullptr;
}

}  // namespace

std::vector<LoadedPlugIn> LoadPlugIns(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (EndsWith(name, ".api")) files.push_back(folder + "/" + name);
    }
    closedir(dir);
  }
  // The full paths share the folder prefix, so sorting them gives name order; an unreadable folder
  // leaves the list empty.
  std::sort(files.begin(), files.end());

  std::vector<LoadedPlugIn> loaded;
  for (const std::string& file : files) {
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
      Warn(file, "it cannot be loaded");
      continue;
    }
    LoadedPlugIn plugIn;
    plugIn.file = file;
    plugIn.module = module;
    if (const char* why = Handshake(module, file, &plugIn)) {
      Warn(file, why);
      FreeLibrary(module);
      continue;
    }
    loaded.push_back(plugIn);
  }
  return loaded;
}

void UnloadPlugIns(std::vector<LoadedPlugIn>& plugIns) {
  for (LoadedPlugIn& plugIn : plugIns) {
    if (plugIn.unload != nullptr) plugIn.unload();
  }
  // The menus keep the plug-ins' procedures: they must go before the code does.
  host::ResetUserInterface();
  for (auto it = plugIns.rbegin(); it != plugIns.rend(); ++it) FreeLibrary(it->module);
  plugIns.clear();
}
