// The library's public face: the version question, the version table, MeshToFile with its
// argument checks, and the safe replacement of the target file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#endif

#include "dxf_r12.h"
#include "dxf_sink.h"
#include "zepdd_host.h"

namespace zepdd {

bool DxfSink::Flush() {
  const char* p = m_begin;
  while (m_errno == 0 && p < m_cur) {
    // The buffer (kBufferSize) is far smaller than what any write's count type holds; 64-bit
    // Windows counts in an unsigned int.
#if defined(_WIN32)
    ssize_t n = ::write(m_fd, p, static_cast<unsigned int>(m_cur - p));
#else
    ssize_t n = ::write(m_fd, p, static_cast<size_t>(m_cur - p));
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      m_errno = errno;
    } else if (n == 0) {
      m_errno = EIO;
    } else {
      p += n;
      m_written += static_cast<unsigned long long>(n);
    }
  }
  m_cur = m_begin;
  return m_errno == 0;
}

namespace {

constexpr size_t kBufferSize = size_t{4} << 20;

// The versions this library writes, by the value the caller passes. A new format is one more
// row with its writer.
typedef void (*DrawingWriter)(const ON_ClassArray<ON_Mesh>&, const R12Settings&, DxfSink&,
                              DrawingCounts&);
struct VersionRow {
  int value;
  const char* release;
  const char* acadver;
  DrawingWriter write;
};
const VersionRow kVersions[] = {
    {8, "R12", "AC1009", &WriteR12},
};

const VersionRow* FindVersion(int value) {
  for (const VersionRow& row : kVersions) {
    if (row.value == value) return &row;
  }
  return nullptr;
}

std::string& LastError() {
  static std::string text;
  return text;
}

ZEPDDVersionAnswer gVersionAnswer = nullptr;

// What the last MeshToFile call wrote, while not yet taken (ZEPDDTakeLastWritten).
bool gHasWritten = false;
ZEPDDWritten gWritten;

// R12 names: at most 31 letters, digits, '$', '-' or '_'.
bool IsR12Name(const std::string& name) {
  if (name.empty() || name.size() > 31) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '$' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
#if defined(_WIN32)
  size_t slash = path.find_last_of("/\\");
#else
  size_t slash = path.rfind('/');
#endif
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
#if defined(_WIN32)
  size_t slash = path.find_last_of("/\\");
#else
  size_t slash = path.rfind('/');
#endif
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

#if !defined(_WIN32)
// The mode a new file gets: that of the file it replaces, or what the process's umask allows.
mode_t ModeFor(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}
#endif

}  // namespace
}  // namespace zepdd

using namespace zepdd;

ZEPDDVersionAnswer ZEPDDSetVersionAnswer(ZEPDDVersionAnswer answer) {
  ZEPDDVersionAnswer previous = gVersionAnswer;
  gVersionAnswer = answer;
  return previous;
}

const char* ZEPDDVersionRelease(int version) {
  const VersionRow* row = FindVersion(version);
  return row ? row->release : nullptr;
}

const char* ZEPDDVersionAcadVer(int version) {
  const VersionRow* row = FindVersion(version);
  return row ? row->acadver : nullptr;
}

int ZEPDDTakeLastWritten(ZEPDDWritten* written) {
  if (!gHasWritten) return 0;
  gHasWritten = false;
  if (written != nullptr) *written = gWritten;
  return 1;
}

int ZEPDDUtils::GetAutoCADVersion(int& version, const HWND* /*parent*/) {
  if (gVersionAnswer == nullptr) return 1;
  int answer = version;
  if (gVersionAnswer(&answer) == 0) return 0;
  version = answer;
  return 1;
}

ZEPDDServices::ZEPDDServices() : m_buffer(nullptr) {}

ZEPDDServices::~ZEPDDServices() { delete[] static_cast<char*>(m_buffer); }

CString ZEPDDServices::GetError() { return CString(LastError().c_str()); }

int ZEPDDServices::MeshToFile(const ON_ClassArray<ON_Mesh>& meshes, CString path, int mode,
                              int version, int layerMode, int colourIndex,
                              const CString* layerName, const OdCmColor* trueColour) {
  const std::string target = path.GetString();
  gHasWritten = false;
  auto fail = [&](const std::string& reason) {
    LastError() = "Unable to write the DXF file '" + target + "': " + reason;
    return 0;
  };

  // Arguments first: nothing is touched on disk for a call that cannot succeed.
  if (target.empty()) return fail("no file name was given");
  const VersionRow* row = FindVersion(version);
  if (row == nullptr) {
    std::string known;
    for (const VersionRow& r : kVersions) {
      known += (known.empty() ? "" : "; ") + std::to_string(r.value) + ": " + r.release + ", " +
               r.acadver;
    }
    return fail("unknown DXF version value " + std::to_string(version) + " (this library writes " +
                known + ")");
  }
  if (mode != 0 && mode != 1) return fail("unknown mesh mode " + std::to_string(mode));
  if (layerMode != 0 && layerMode != 1) {
    return fail("unknown layer mode " + std::to_string(layerMode));
  }
  if (colourIndex < 0 || colourIndex > 256) {
    return fail("colour index " + std::to_string(colourIndex) + " is outside 0 to 256");
  }
  if (trueColour != nullptr) {
    return fail(std::string("a true colour cannot be written in a DXF ") + row->release +
                " file");
  }
  R12Settings settings;
  settings.polyface = mode == 1;
  settings.layerPerMesh = layerMode == 1;
  settings.colourIndex = colourIndex;
  settings.layer = layerName != nullptr ? layerName->GetString() : "0";
  const std::string lastLayer =
      settings.layerPerMesh ? MeshLayerName(settings, meshes.Count() > 0 ? meshes.Count() - 1 : 0)
                            : settings.layer;
  if (!IsR12Name(settings.layer) || !IsR12Name(lastLayer)) {
    return fail("the layer name '" + settings.layer +
                "' is not allowed (at most 31 letters, digits, '$', '-' or '_')");
  }

  if (m_buffer == nullptr) m_buffer = new char[kBufferSize];

  // Written beside the target under a temporary name, renamed over it once complete.
  // The temporary name stays within the file system's name length for any target name.
  std::string temporary = FolderOf(target) + "/." + NameOf(target).substr(0, 200) + ".XXXXXX";
  int fd = ::mkstemp(&temporary[0]);
  if (fd < 0) {
    return fail(std::string("cannot create a file in its folder: ") + std::strerror(errno));
  }
  auto abandon = [&](const std::string& reason) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return fail(reason);
  };

  DxfSink sink(static_cast<char*>(m_buffer), kBufferSize, fd);
  DrawingCounts counts;
  row->write(meshes, settings, sink, counts);
  if (sink.Errno() == 0) sink.Flush();
  if (sink.Errno() != 0) return abandon(std::strerror(sink.Errno()));
  if (sink.SawNonFinite()) return abandon("a vertex coordinate is not a finite number");
#if defined(_WIN32)
  // Windows keeps no Unix modes; the file is flushed to disk before it replaces the target.
  if (::_commit(fd) != 0) return abandon(std::strerror(errno));
#else
  if (::fchmod(fd, ModeFor(target)) != 0) return abandon(std::strerror(errno));
  if (::fsync(fd) != 0) return abandon(std::strerror(errno));
#endif
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon(std::strerror(errno));
#if defined(_WIN32)
  // Windows' rename refuses an existing target; MoveFileExA replaces it.
  if (!::MoveFileExA(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return abandon("cannot replace the file (Windows error " + std::to_string(::GetLastError()) + ")");
  }
#else
  if (::rename(temporary.c_str(), target.c_str()) != 0) return abandon(std::strerror(errno));
#endif
  gWritten.version = version;
  gWritten.polyfaceMeshes = counts.polyfaceMeshes;
  gWritten.faceEntities = counts.faceEntities;
  gWritten.triangles = counts.triangles;
  gWritten.quads = counts.quads;
  gHasWritten = true;
  return 1;
}
