#include <windows.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string ProgramFolder() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  std::string path(buf.data(), static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void* OpenFile(const std::string& path) {
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// The folders of LD_LIBRARY_PATH; sets *hasRelative when an entry is empty or relative,
// since the dynamic loader reads such an entry against the current directory.
std::vector<std::string> LibraryPathFolders(bool* hasRelative) {
  std::vector<std::string> folders;
  *hasRelative = false;
  const char* env = std::getenv("LD_LIBRARY_PATH");
  if (env == nullptr) return folders;
  std::string all(env);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find_first_of(":;", start);
    if (end == std::string::npos) end = all.size();
    std::string entry = all.substr(start, end - start);
    if (!entry.empty() && entry[0] == '/') {
      folders.push_back(entry);
    } else {
      *hasRelative = true;
    }
    start = end + 1;
  }
  return folders;
}

}  // namespace

extern "C" HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD /*flags*/) {
  if (fileName == nullptr || *fileName == '\0' || file != nullptr) return nullptr;
  std::string name(fileName);
  if (name.find('/') != std::string::npos) {
    return static_cast<HMODULE>(OpenFile(name));
  }
  if (name == "." || name == "..") return nullptr;

  std::string folder = ProgramFolder();
  if (!folder.empty() && IsRegularFile(folder + "/" + name)) {
    if (void* h = OpenFile(folder + "/" + name)) return static_cast<HMODULE>(h);
  }
  bool hasRelative = false;
  for (const std::string& dir : LibraryPathFolders(&hasRelative)) {
    if (IsRegularFile(dir + "/" + name)) {
      if (void* h = OpenFile(dir + "/" + name)) return static_cast<HMODULE>(h);
    }
  }
  // The loader's own search would read an empty or relative LD_LIBRARY_PATH entry against
  // the current directory; in that case it is not consulted at all.
  if (hasRelative) return nullptr;
  return static_cast<HMODULE>(OpenFile(name));
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (module == nullptr || procName == nullptr) return nullptr;
  void* sym = dlsym(static_cast<void*>(module), procName);
  return reinterpret_cast<FARPROC>(sym);
}

extern "C" BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) return FALSE;
  return dlclose(static_cast<void*>(module)) == 0 ? TRUE : FALSE;
}
