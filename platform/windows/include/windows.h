// Windows calls used by the plug-in, for Linux. Types and names follow the Win32 API;
// behaviour follows what a plug-in running inside the host relies on.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef unsigned long DWORD;
typedef unsigned int UINT;
typedef void* HANDLE;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HWND__* HWND;
typedef struct HBITMAP__* HBITMAP;
typedef struct HKEY__* HKEY;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef long LONG;
typedef intptr_t INT_PTR;
typedef INT_PTR (*FARPROC)();

// Windows and their messages (the window classes of the GUI library). The message parameters
// and results are pointer-sized, as on Windows. Coordinates are 32 bits, as Windows' LONG is.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef DWORD COLORREF;
typedef struct tagPOINT { int32_t x; int32_t y; } POINT;
typedef struct tagSIZE { int32_t cx; int32_t cy; } SIZE;
typedef struct tagRECT { int32_t left; int32_t top; int32_t right; int32_t bottom; } RECT;
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
#define RGB(r, g, b) \
  (static_cast<COLORREF>((r) & 0xFF) | (static_cast<COLORREF>((g) & 0xFF) << 8) | \
   (static_cast<COLORREF>((b) & 0xFF) << 16))

// Predefined registry roots (the registry class of the GUI library keeps one).
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<uint16_t>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)

#if defined(TESSIVA_WIN32_BUILDING)
#define TESSIVA_WIN32_API __attribute__((visibility("default")))
#else
#define TESSIVA_WIN32_API
#endif

extern "C" {

// Loads a module. A name without a '/' is looked for in the folder of the running program
// first, then in the absolute folders of LD_LIBRARY_PATH, then by the system's own library
// search -- never in the current directory. Returns null on failure. The file handle must be
// null; flags other than LOAD_WITH_ALTERED_SEARCH_PATH are accepted and ignored.
TESSIVA_WIN32_API HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD flags);

// The address of an exported symbol, or null when the module does not export the name.
TESSIVA_WIN32_API FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// Releases a module loaded by LoadLibraryExA. Returns non-zero on success.
TESSIVA_WIN32_API BOOL FreeLibrary(HMODULE module);

// ---- Modules and their resources (module_resources.cpp) ----
// A module handle (HMODULE, HINSTANCE) is the handle LoadLibraryExA or GetModuleHandleA gave;
// null stands for the running program.

// The handle of a loaded module whose file name (the part after the last folder separator)
// equals `moduleName`, ignoring case; a name without a '.' gets ".dll" appended, as on Windows.
// Null `moduleName`: the running program. Null when no such module is loaded. The module's
// reference count is not changed.
TESSIVA_WIN32_API HMODULE GetModuleHandleA(LPCSTR moduleName);

// Writes the full path of the module's file (null module: the running program) into
// `fileName` and returns its length. When `size` is too small the path is cut to size - 1
// characters, terminated, and `size` is returned. 0 when the module is not loaded or `size`
// is 0.
TESSIVA_WIN32_API DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// Resources. A module's resource section is registered by the module itself when it is
// loaded: `anchor` is any address inside the module (it names the module), `data` stays
// valid until the module unregisters it when it is unloaded. A resource is found by its module,
// type and name (an integer resource made with MAKEINTRESOURCEA, or a text).
#define RT_BITMAP MAKEINTRESOURCEA(2)
TESSIVA_WIN32_API BOOL TessivaRegisterResource(const void* anchor, LPCSTR type, LPCSTR name,
                                               const void* data, DWORD size);
TESSIVA_WIN32_API void TessivaUnregisterResources(const void* anchor);

// Bitmaps. A bitmap resource is a device-independent bitmap without its file header: the
// 40-byte information header, the colour table and the rows of pixels, uncompressed.
typedef unsigned short WORD;
typedef void* HGDIOBJ;
typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;  // bytes per row, a multiple of 4
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;       // the rows, bottom row first
} BITMAP;

// Loads the bitmap resource `name` of `instance`. The bitmap keeps the resource's format
// (size, bits per pixel, colour table). Null when the module has no such resource or it is
// not an uncompressed bitmap of 1, 4, 8, 24 or 32 bits per pixel.
TESSIVA_WIN32_API HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);

// Describes a bitmap: fills a BITMAP and returns its size; 0 for an unknown object or a
// buffer smaller than a BITMAP.
TESSIVA_WIN32_API int GetObjectA(HGDIOBJ object, int size, void* buffer);

// Frees a bitmap. Non-zero on success, 0 for an unknown object.
TESSIVA_WIN32_API BOOL DeleteObject(HGDIOBJ object);

// ---- The shell (shell_execute.cpp) ----
#define SW_SHOW 5
#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

// Opens a document with the desktop's opener: runs `xdg-open file` (no shell involved; the
// program named by the environment variable TESSIVA_SHELL_OPENER instead, when it is set) and
// waits for it. Only the verb "open" (or null) is known; parameters, folder and show command
// do not apply to a document and are ignored. Returns a value above 32 on success; SE_ERR_FNF
// when the file does not exist, SE_ERR_ACCESSDENIED when it cannot be read, SE_ERR_NOASSOC
// when the opener cannot be run or fails.
TESSIVA_WIN32_API HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file,
                                          LPCSTR parameters, LPCSTR directory, int showCommand);

// ---- The C runtime's path splitting (split_path.cpp) ----
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

// Splits a path into drive ("C:" or empty), folder (up to and including the last '\\' or
// '/'), file name and extension (from the last '.', with it). Any output may be null; the
// outputs must hold _MAX_DRIVE, _MAX_DIR, _MAX_FNAME and _MAX_EXT characters, and longer
// parts are cut to fit.
TESSIVA_WIN32_API void _splitpath(const char* path, char* drive, char* dir, char* fname,
                                  char* ext);

}  // extern "C"
