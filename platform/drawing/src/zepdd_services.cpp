// The library's public face: the version question, the version table, and MeshToFile: its
// argument checks, the drawing written to a temporary file beside the target, and that file's
// replacement of the target.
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

// The position of the path's last folder separator, or npos.
size_t LastSeparator(const std::string& path) {
#if defined(_WIN32)
  return path.find_last_of("/\\");
#else
  return path.rfind('/');
#endif
}

std::string FolderOf(const std::string& path) {
  const size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = LastSeparator(path);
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


// Whether MeshToFile can write what it was given. Returns why not, or an empty text with the
// version's row and the writer's settings filled in.
std::string CheckArguments(const ON_ClassArray<ON_Mesh>& meshes, const std::string& target,
                           int mode, int version, int layerMode, int colourIndex,
                           const CString* layerName, const OdCmColor* trueColour,
                           const VersionRow** row, R12Settings* settings) {
  if (target.empty()) return "no file name was given";
  *row = FindVersion(version);
  if (*row == nullptr) {
    std::string known;
    for (const VersionRow& r : kVersions) {
      known += (known.empty() ? "" : "; ") + std::to_string(r.value) + ": " + r.release + ", " +
               r.acadver;
    }
    return "unknown DXF version value " + std::to_string(version) + " (this library writes " +
           known + ")";
  }
  if (mode != 0 && mode != 1) return "unknown mesh mode " + std::to_string(mode);
  if (layerMode != 0 && layerMode != 1) return "unknown layer mode " + std::to_string(layerMode);
  if (colourIndex < 0 || colourIndex > 256) {
    return "colour index " + std::to_string(colourIndex) + " is outside 0 to 256";
  }
  if (trueColour != nullptr) {
    return std::string("a true colour cannot be written in a DXF ") + (*row)->release + " file";
  }
  settings->polyface = mode == 1;
  settings->layerPerMesh = layerMode == 1;
  settings->colourIndex = colourIndex;
  settings->layer = layerName != nullptr ? layerName->GetString() : "0";
  const std::string lastLayer =
      settings->layerPerMesh
          ? MeshLayerName(*settings, meshes.Count() > 0 ? meshes.Count() - 1 : 0)
          : settings->layer;
  if (!IsR12Name(settings->layer) || !IsR12Name(lastLayer)) {
    return "the layer name '" + settings->layer +
           "' is not allowed (at most 31 letters, digits, '$', '-' or '_')";
  }
  return std::string();
}

// The file a drawing is written to: made new beside the target under a temporary name, and
// either renamed over the target once complete (Replace) or closed and deleted when it goes out
// of scope, so that a failed write leaves the target as it was.
class TemporaryFile {
 public:
  // The temporary name stays within the file system's name length for any target name.
  explicit TemporaryFile(const std::string& target)
      : m_target(target),
        m_path(FolderOf(target) + "/." + NameOf(target).substr(0, 200) + ".XXXXXX"),
        m_fd(::mkstemp(&m_path[0])),
        m_errno(errno) {}
  ~TemporaryFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (m_created && !m_replaced) ::unlink(m_path.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // The open file, or -1 when it could not be created (CreateError says why).
  int Descriptor() const { return m_fd; }
  std::string CreateError() const { return std::strerror(m_errno); }

  // Gives the file the target's mode, has it reach the disk, closes it and renames it over the
  // target. Returns why that failed, or an empty text once the target is replaced.
  std::string Replace() {
#if defined(_WIN32)
    // Windows keeps no Unix modes; the file is flushed to disk before it replaces the target.
    if (::_commit(m_fd) != 0) return std::strerror(errno);
#else
    if (::fchmod(m_fd, ModeFor(m_target)) != 0) return std::strerror(errno);
    if (::fsync(m_fd) != 0) return std::strerror(errno);
#endif
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0) return std::strerror(errno);
#if defined(_WIN32)
    // Windows' rename refuses an existing target; MoveFileExA replaces it.
    if (!::MoveFileExA(m_path.c_str(), m_target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return "cannot replace the file (Windows error " + std::to_string(::GetLastError()) + ")";
    }
#else
    if (::rename(m_path.c_str(), m_target.c_str()) != 0) return std::strerror(errno);
#endif
    m_replaced = true;
    return std::string();
  }

 private:
  std::string m_target;
  std::string m_path;
  int m_fd;
  int m_errno;
  bool m_created = m_fd >= 0;
  bool m_replaced = false;
};

// Writes the drawing through `buffer` to the open file `fd`, counting what it writes. Returns
// why the drawing could not be written whole, or an empty text.
std::string WriteDrawing(const VersionRow& row, const ON_ClassArray<ON_Mesh>& meshes,
                         const R12Settings& settings, char* buffer, int fd,
                         DrawingCounts& counts) {
  DxfSink sink(buffer, kBufferSize, fd);
  row.write(meshes, settings, sink, counts);
  if (sink.Errno() == 0) sink.Flush();
  if (sink.Errno() != 0) return std::strerror(sink.Errno());
  if (sink.SawNonFinite()) return "a vertex coordinate is not a finite number";
  return std::string();
}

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
  const VersionRow* row = nullptr;
  R12Settings settings;
  const std::string refusal = CheckArguments(meshes, target, mode, version, layerMode,
                                             colourIndex, layerName, trueColour, &row, &settings);
  if (!refusal.empty()) return fail(refusal);

  if (m_buffer == nullptr) m_buffer = new char[kBufferSize];
  TemporaryFile file(target);
  if (file.Descriptor() < 0) return fail("cannot create a file in its folder: " + file.CreateError());
  DrawingCounts counts;
  std::string failure = WriteDrawing(*row, meshes, settings, static_cast<char*>(m_buffer),
                                     file.Descriptor(), counts);
  if (failure.empty()) failure = file.Replace();
  if (!failure.empty()) return fail(failure);

  gWritten.version = version;
  gWritten.polyfaceMeshes = counts.polyfaceMeshes;
  gWritten.faceEntities = counts.faceEntities;
  gWritten.triangles = counts.triangles;
  gWritten.quads = counts.quads;
  gHasWritten = true;
  return 1;
}
