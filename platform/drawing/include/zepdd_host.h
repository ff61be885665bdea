// What the host program (or a test) installs in the drawing-output library, since there is no
// window system to ask the user with: the answer to the AutoCAD version question. Also the
// stand-in's own queries for the host program, which the plug-in never calls: the version table
// and what the last write put in its file.
#pragma once

#include "zepdd_api.h"

// Answers ZEPDDUtils::GetAutoCADVersion. `version` holds the caller's preset; the answer may
// leave it (keep the preset) or overwrite it (a chosen version value) and returns non-zero, or
// returns zero for a cancel. With no answer installed the preset is kept.
typedef int (*ZEPDDVersionAnswer)(int* version);

// Installs `answer` for the whole process (null removes it) and returns the one it replaces.
ZEPDD_API ZEPDDVersionAnswer ZEPDDSetVersionAnswer(ZEPDDVersionAnswer answer);

// The library's table of DXF versions, for the host's version choice: the release name
// ("R12") and the $ACADVER text ("AC1009") of a version value, or null for a value the library
// does not write.
ZEPDD_API const char* ZEPDDVersionRelease(int version);
ZEPDD_API const char* ZEPDDVersionAcadVer(int version);

// What MeshToFile wrote into the file, counted as it was written.
struct ZEPDDWritten {
  int version = 0;              // the version value the file was written in (8: R12)
  long long polyfaceMeshes = 0; // polyface meshes (a mesh over the polyface limits counts once per piece)
  long long faceEntities = 0;   // 3DFACE entities
  long long triangles = 0;      // faces with three corners, in polyface meshes or as 3DFACEs
  long long quads = 0;          // faces with four different corners
};

// Copies into `written` what the last MeshToFile call of the process wrote, and forgets it.
// Returns non-zero when that call wrote its file; zero when it failed, or when there was no call
// since the last take (`written` is left alone then).
ZEPDD_API int ZEPDDTakeLastWritten(ZEPDDWritten* written);
