// What the host program (or a test) installs in the drawing-output library, since there is no
// window system to ask the user with: the answer to the AutoCAD version question.
#pragma once

#include "output/drawing_output.h"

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
