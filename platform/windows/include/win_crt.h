// The C runtime's file and environment calls as the plug-in makes them on Windows, for Linux.
// Include this header after every other header of the file that uses it: it maps getenv,
// fopen and _unlink onto the stand-ins below, so the calling code reads as it does on Windows.
//
// Differences from the Linux C library, each one what the Windows runtime does or what a file
// at a fixed name in a shared folder needs:
// - A backslash in a path is a folder separator.
// - getenv looks a name up without regard to case (the exact spelling first, then the first
//   entry in environment order whose name matches ignoring case); an empty value counts as
//   unset. "temp" and "tmp" always have a value: when neither spelling is set, TMPDIR, then
//   "/tmp".
// - fopen for writing ("w" modes) creates the file readable and writable by its owner only,
//   never follows a symbolic link, and fails when something other than a regular file of the
//   caller's own with a single name stands at the path. An existing file is truncated and its
//   permissions narrowed to the owner. Other modes open as the C library does.
#pragma once

#if defined(_WIN32)
// On Windows the runtime's own calls are used as they are.
#include <io.h>

#include <cstdio>
#include <cstdlib>
#else

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(TESSIVA_WIN32_BUILDING)
#define TESSIVA_CRT_API __attribute__((visibility("default")))
#else
#define TESSIVA_CRT_API
#endif

extern "C" {

// The value of an environment variable, or null when it is not set (see above).
TESSIVA_CRT_API char* WinCrtGetenv(const char* name);

// Opens a file; see above for writing. Returns null with errno set on failure.
TESSIVA_CRT_API FILE* WinCrtFopen(const char* path, const char* mode);

// Deletes a file. Returns 0 on success, -1 with errno set on failure.
TESSIVA_CRT_API int _unlink(const char* path);

}  // extern "C"

#if !defined(TESSIVA_WIN32_BUILDING)
#define getenv(name) WinCrtGetenv(name)
#define fopen(path, mode) WinCrtFopen(path, mode)
#endif
#endif  // _WIN32
