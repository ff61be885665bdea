/* Queries of the 3D library stand-in beside the twelve operations of the Acrobat 3D Library.
 * The plug-in never calls them. The host program does: it keeps the library loaded for its
 * whole run (so that what is set here outlives the plug-in's own loads and unloads of it),
 * chooses how loads treat parts that cannot be decoded, and tells the user what the library
 * refused and why.
 */
#ifndef TESSIVA_A3D_STANDIN_H
#define TESSIVA_A3D_STANDIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one warning text per highly compressed tessellation that a load kept without
 * triangles (see A3DStandInConfigure), during that load. */
typedef void (*A3DStandInWarningHandler)(const char* text, void* context);

/* strict = 0 (the default): a highly compressed tessellation that cannot be decoded
 * consistently is kept as a 3D tessellation with no triangles, the load succeeds, and handler
 * (when not null) receives a warning that names the file structure, the tessellation, the
 * triangles it announces and the reason. strict != 0: such a load fails. Returns 0. */
typedef int32_t (*PFA3DStandInConfigure)(int32_t strict, A3DStandInWarningHandler handler,
                                         void* context);

/* The library's reason for the last thing it could not give its caller: the last load or
 * request it refused, or the last representation item it handed out without a 3D
 * tessellation. Copies the text into buffer (at most size bytes, NUL included), forgets it, and
 * returns its length; 0 when there is none. A3DDllInitialize forgets it as well. */
typedef uint32_t (*PFA3DStandInTakeReason)(char* buffer, uint32_t size);

#define A3D_STANDIN_CONFIGURE "A3DStandInConfigure"
#define A3D_STANDIN_TAKE_REASON "A3DStandInTakeReason"

/* The same, for callers linked with the library itself. */
int32_t A3DStandInConfigure(int32_t strict, A3DStandInWarningHandler handler, void* context);
uint32_t A3DStandInTakeReason(char* buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* TESSIVA_A3D_STANDIN_H */
