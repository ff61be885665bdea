/*
 * Finds the running program's folder from the executable path Windows reports.
 */
#include "check.h"

#include <windows.h>

namespace wintest {

std::string ProgramFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  // Keeps everything through the last slash or backslash, so the separator stays at the end.
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

}  // namespace wintest
