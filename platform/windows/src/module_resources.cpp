// Module handles, module file names and resources. A module handle is the dynamic loader's
// handle of the module (its link map), so the handles of LoadLibraryExA, GetModuleHandleA and
// the registrations below agree. A handle is only dereferenced after it has been found in the
// loader's list of loaded modules.
#include <windows.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A bitmap object: the format and pixels of the resource it was loaded from.
struct HBITMAP__ {
  LONG width = 0;
  // Always the positive row count, whatever sign the resource's height had.
  LONG height = 0;
  // Bytes per row: the resource's row length in bits rounded up to whole 32-bit words, which is
  // also the distance between rows in bits.
  LONG widthBytes = 0;
  WORD bitsPixel = 0;
  // Rows of widthBytes bytes each, bottom row first; GetObjectA hands out a pointer into this
  // vector, valid until DeleteObject removes the object.
  std::vector<unsigned char> bits;
};

namespace {

// One registration. The data pointer is kept as given, not copied, so the caller's bytes must stay
// valid until the module's resources are unregistered.
struct Resource {
  const void* module;  // link map of the registering module
  uintptr_t typeId;    // integer type, or 0 with typeName
  std::string typeName;
  // Integer name, or 0 with a text name; SameResourceName depends on this split.
  uintptr_t nameId;
  std::string name;
  const unsigned char* data;
  size_t size;
};

// The process-wide tables: registered resources and live bitmap objects (the latter, like the
// system's object table, own their objects until DeleteObject).
std::mutex gTableLock;
// Allocated once and never freed, so the table stays usable while other static objects are being
// destroyed. Each use in this file is under gTableLock.
std::vector<Resource>& Resources() {
  static std::vector<Resource>* resources = new std::vector<Resource>();
  return *resources;
}
std::vector<std::unique_ptr<HBITMAP__>>& Bitmaps() {
  static std::vector<std::unique_ptr<HBITMAP__>>* bitmaps =
      new std::vector<std::unique_ptr<HBITMAP__>>();
  return *bitmaps;
}

link_map* ProgramLinkMap() {
  // A null file name gives a handle of the program itself, whose link map heads the loader's list;
  // closing it only drops the extra reference taken here.
  void* self = dlopen(nullptr, RTLD_LAZY);
  link_map* map = nullptr;
  if (self != nullptr) {
    if (dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
    dlclose(self);
  }
  return map;
}

// The loaded module with this handle, or null when none has it. Null handle: the program.
link_map* FindLoaded(const void* handle) {
  // The walk compares pointers only, so a handle not in the list is never read through.
  link_map* program = ProgramLinkMap();
  if (handle == nullptr) return program;
  for (link_map* map = program; map != nullptr; map = map->l_next) {
    if (map == handle) return map;
  }
  return nullptr;
}

// The link map of the module holding an address.
const void* ModuleOfAddress(const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  // RTLD_DL_LINKMAP makes dladdr1 store the module's link map, the same value that serves as the
  // module handle.
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
    return nullptr;
  }
  return map;
}

std::string ProgramPath() {
  std::vector<char> buf(PATH_MAX + 1);
  // readlink writes no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string BaseName(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

bool SameResourceName(uintptr_t id, const std::string& text, LPCSTR name) {
  // An integer name matches only entries registered with an integer and the same id; a text name
  // matches only text entries, ignoring ASCII case, so "Logo" finds a resource registered as
  // "LOGO".
  if (IS_INTRESOURCE(name)) return text.empty() && id == reinterpret_cast<uintptr_t>(name);
  return id == 0 && LowerCase(text) == LowerCase(name);
}

// The bitmap header stores its fields little-endian, whatever the machine's byte order.
uint32_t ReadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t ReadU16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Decodes a bitmap resource; null when it is not a well-formed uncompressed bitmap.
std::unique_ptr<HBITMAP__> DecodeBitmap(const unsigned char* data, size_t size) {
  const size_t kInfoHeaderSize = 40;
  // 40 bytes is the smallest header holding every field read below.
  if (data == nullptr || size < kInfoHeaderSize) return nullptr;
  uint32_t headerSize = ReadU32(data);
  int32_t width = static_cast<int32_t>(ReadU32(data + 4));
  int32_t height = static_cast<int32_t>(ReadU32(data + 8));
  uint16_t planes = ReadU16(data + 12);
  uint16_t bitsPixel = ReadU16(data + 14);
  uint32_t compression = ReadU32(data + 16);
  uint32_t coloursUsed = ReadU32(data + 32);
  // Checking headerSize against size here keeps the subtractions below from wrapping.
  if (headerSize < kInfoHeaderSize || headerSize > size || planes != 1 || compression != 0) {
    return nullptr;
  }
  if (bitsPixel != 1 && bitsPixel != 4 && bitsPixel != 8 && bitsPixel != 24 && bitsPixel != 32) {
    return nullptr;
  }
  // Limits keep every product below well within size_t.
  if (width <= 0 || width > 0x8000 || height == 0 || height < -0x8000 || height > 0x8000) {
    return nullptr;
  }
  size_t paletteEntries = 0;
  if (bitsPixel <= 8) {
    size_t full = size_t{1} << bitsPixel;
    // A count of 0 means the full palette: 256 entries of 4 bytes for 8 bits per pixel, 1024
    // bytes.
    paletteEntries = coloursUsed == 0 ? full : coloursUsed;
    if (paletteEntries > full) return nullptr;
  }
  size_t rows = static_cast<size_t>(height < 0 ? -height : height);
  // Width 10 at 24 bits: 240 bits round up to 256, giving a stride of 32 bytes; width 10 at 1 bit
  // gives 4 bytes.
  size_t stride = ((static_cast<size_t>(width) * bitsPixel + 31) / 32) * 4;
  size_t paletteBytes = paletteEntries * 4;
  // Written as subtractions from the remaining size so that no sum can wrap past size_t.
  if (size - headerSize < paletteBytes || size - headerSize - paletteBytes < stride * rows) {
    return nullptr;
  }

  auto bitmap = std::make_unique<HBITMAP__>();
  bitmap->width = width;
  bitmap->height = static_cast<LONG>(rows);
  bitmap->widthBytes = static_cast<LONG>(stride);
  bitmap->bitsPixel = bitsPixel;
  // Pixels follow the header and palette directly; a header longer than 40 bytes is skipped whole.
  const unsigned char* pixels = data + headerSize + paletteBytes;
  bitmap->bits.resize(stride * rows);
  for (size_t row = 0; row < rows; ++row) {
    // Kept bottom row first, whichever way the resource stores them.
    size_t from = height < 0 ? rows - 1 - row : row;
    std::memcpy(bitmap->bits.data() + row * stride, pixels + from * stride, stride);
  }
  return bitmap;
}

}  // namespace

// A name without a dot gets ".dll", so "Foo" matches a module file "foo.dll" and
// "C:\x\Tessiva.api" matches "tessiva.api"; the program's own entry has an empty name and is
// skipped.
extern "C" HMODULE GetModuleHandleA(LPCSTR moduleName) {
  if (moduleName == nullptr) return reinterpret_cast<HMODULE>(ProgramLinkMap());
  std::string wanted = LowerCase(BaseName(moduleName));
  if (wanted.empty()) return nullptr;
  if (wanted.find('.') == std::string::npos) wanted += ".dll";
  for (link_map* map = ProgramLinkMap(); map != nullptr; map = map->l_next) {
    if (map->l_name == nullptr || map->l_name[0] == '\0') continue;
    if (LowerCase(BaseName(map->l_name)) == wanted) return reinterpret_cast<HMODULE>(map);
  }
  return nullptr;
}

extern "C" DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  if (fileName == nullptr || size == 0) return 0;
  link_map* map = FindLoaded(module);
  if (map == nullptr) {
    // An unknown handle leaves an empty string, not the caller's old contents.
    fileName[0] = '\0';
    return 0;
  }
  std::string path;
  // The program's entry has an empty name, so its path comes from /proc/self/exe; a relative
  // module name is resolved against the current directory and kept as it is when that fails.
  if (map->l_name == nullptr || map->l_name[0] == '\0') {
    path = ProgramPath();
  } else {
    path = map->l_name;
    if (path[0] != '/') {
      if (char* full = realpath(map->l_name, nullptr)) {
        path = full;
        std::free(full);
      }
    }
  }
  // A cut path returns size, not its length: size 5 for "/opt/a.so" gives "/opt" and 5.
  if (path.size() >= size) {
    std::memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = '\0';
    return size;
  }
  std::memcpy(fileName, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

// The anchor is any address inside the registering module; dladdr1 turns it into that module's
// handle. Duplicates are kept, and LoadBitmapA uses the earliest.
extern "C" BOOL TessivaRegisterResource(const void* anchor, LPCSTR type, LPCSTR name,
                                        const void* data, DWORD size) {
  if (anchor == nullptr || type == nullptr || name == nullptr || data == nullptr) return FALSE;
  const void* module = ModuleOfAddress(anchor);
  if (module == nullptr) return FALSE;
  Resource resource{module, 0, std::string(), 0, std::string(),
                    static_cast<const unsigned char*>(data), size};
  if (IS_INTRESOURCE(type)) {
    resource.typeId = reinterpret_cast<uintptr_t>(type);
  } else {
    resource.typeName = type;
  }
  if (IS_INTRESOURCE(name)) {
    resource.nameId = reinterpret_cast<uintptr_t>(name);
  } else {
    resource.name = name;
  }
  std::lock_guard<std::mutex> lock(gTableLock);
  Resources().push_back(std::move(resource));
  return TRUE;
}

extern "C" void TessivaUnregisterResources(const void* anchor) {
  const void* module = ModuleOfAddress(anchor);
  if (module == nullptr) return;
  std::lock_guard<std::mutex> lock(gTableLock);
  std::vector<Resource>& resources = Resources();
  // Walking backwards keeps erasing from shifting entries not yet visited.
  for (size_t i = resources.size(); i-- > 0;) {
    if (resources[i].module == module) resources.erase(resources.begin() + static_cast<long>(i));
  }
}

// Only resources with the integer type RT_BITMAP count. The first matching entry decides: when it
// does not decode, the result is null without looking further. Each success makes a new object
// owned by the table until DeleteObject.
extern "C" HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  if (name == nullptr) return nullptr;
  const void* module = FindLoaded(instance);
  if (module == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(gTableLock);
  for (const Resource& resource : Resources()) {
    if (resource.module != module || !resource.typeName.empty() ||
        resource.typeId != reinterpret_cast<uintptr_t>(RT_BITMAP) ||
        !SameResourceName(resource.nameId, resource.name, name)) {
      continue;
    }
    std::unique_ptr<HBITMAP__> bitmap = DecodeBitmap(resource.data, resource.size);
    if (bitmap == nullptr) return nullptr;
    HBITMAP handle = bitmap.get();
    Bitmaps().push_back(std::move(bitmap));
    return handle;
  }
  return nullptr;
}

extern "C" int GetObjectA(HGDIOBJ object, int size, void* buffer) {
  // Only objects made by LoadBitmapA are known here; any other handle, or a buffer smaller than
  // BITMAP, gives 0.
  if (object == nullptr || buffer == nullptr || size < static_cast<int>(sizeof(BITMAP))) return 0;
  std::lock_guard<std::mutex> lock(gTableLock);
  for (const std::unique_ptr<HBITMAP__>& bitmap : Bitmaps()) {
    if (bitmap.get() != object) continue;
    BITMAP description{};
    description.bmType = 0;
    description.bmWidth = bitmap->width;
    description.bmHeight = bitmap->height;
    description.bmWidthBytes = bitmap->widthBytes;
    description.bmPlanes = 1;
    description.bmBitsPixel = bitmap->bitsPixel;
    description.bmBits = bitmap->bits.data();
    std::memcpy(buffer, &description, sizeof(description));
    return static_cast<int>(sizeof(BITMAP));
  }
  return 0;
}

// A null or unknown handle finds nothing and gives FALSE; a found object is destroyed, so pointers
// from GetObjectA into its bits become invalid.
extern "C" BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(gTableLock);
  std::vector<std::unique_ptr<HBITMAP__>>& bitmaps = Bitmaps();
  for (size_t i = 0; i < bitmaps.size(); ++i) {
    if (bitmaps[i].get() == object) {
      bitmaps.erase(bitmaps.begin() + static_cast<long>(i));
      return TRUE;
    }
  }
  return FALSE;
}
