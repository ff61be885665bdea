// _splitpath of the C runtime: both '\\' and '/' separate folders, "X:" at the start is the
// drive. Each part is cut to the size of its buffer rather than written past it.
#include <windows.h>

#include <cstring>

namespace {

void CopyPart(char* out, size_t capacity, const char* begin, const char* end) {
  if (out == nullptr) return;
  size_t length = static_cast<size_t>(end - begin);
  if (length > capacity - 1) length = capacity - 1;
  std::memcpy(out, begin, length);
  out[length] = '\0';
}

}  // namespace

extern "C" void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  if (path == nullptr) path = "";
  const char* p = path;
  const char* driveEnd = p;
  if (p[0] != '\0' && p[1] == ':') driveEnd = p + 2;
  CopyPart(drive, _MAX_DRIVE, p, driveEnd);

  const char* end = path + std::strlen(path);
  const char* nameStart = driveEnd;
  for (const char* c = driveEnd; c < end; ++c) {
    if (*c == '\\' || *c == '/') nameStart = c + 1;
  }
  CopyPart(dir, _MAX_DIR, driveEnd, nameStart);

  const char* dot = end;
  for (const char* c = end; c > nameStart;) {
    --c;
    if (*c == '.') {
      dot = c;
      break;
    }
  }
  CopyPart(fname, _MAX_FNAME, nameStart, dot);
  CopyPart(ext, _MAX_EXT, dot, end);
}
