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

}  // extern "C"
