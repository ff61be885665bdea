#include <win_crt.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <strings.h>

#include <cerrno>

extern char** environ;

namespace {

// Backslashes are folder separators, as on Windows.
std::string LinuxPath(const char* path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

// The value of the first environment entry whose name equals `name` (exactly, or ignoring
// case); null when there is none or its value is empty.
char* FindVariable(const char* name, bool ignoreCase) {
  size_t length = std::strlen(name);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* e = *entry;
    const char* eq = std::strchr(e, '=');
    if (eq == nullptr || static_cast<size_t>(eq - e) != length) continue;
    bool same = ignoreCase ? strncasecmp(e, name, length) == 0 : std::strncmp(e, name, length) == 0;
    if (same && eq[1] != '\0') return const_cast<char*>(eq + 1);
  }
  return nullptr;
}

char gTmpFallback[] = "/tmp";

// Creates or truncates a file for writing without following a link; only a regular file that
// belongs to the caller and has no other name is accepted.
FILE* OpenForWriting(const std::string& path, const char* mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
    close(fd);
    errno = EPERM;
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ftruncate(fd, 0) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  FILE* file = fdopen(fd, mode);
  if (file == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  // Files written here take whole streams in small pieces (the reading pass writes 1 KiB at a
  // time): a buffer of 64 KiB instead of one block spares most of the system calls.
  setvbuf(file, nullptr, _IOFBF, size_t{1} << 16);
  return file;
}

}  // namespace

extern "C" char* WinCrtGetenv(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  if (char* value = FindVariable(name, false)) return value;
  if (char* value = FindVariable(name, true)) return value;
  if (strcasecmp(name, "temp") == 0 || strcasecmp(name, "tmp") == 0) {
    if (char* value = FindVariable("TMPDIR", false)) return value;
    return gTmpFallback;
  }
  return nullptr;
}

extern "C" FILE* WinCrtFopen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr || *path == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  std::string linuxPath = LinuxPath(path);
  if (mode[0] == 'w') return OpenForWriting(linuxPath, mode);
  return std::fopen(linuxPath.c_str(), mode);
}

extern "C" int _unlink(const char* path) {
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return -1;
  }
  return unlink(LinuxPath(path).c_str());
}
