// The module's own definitions of the in-house library members that it exports. The members
// are defined in place in the class declarations; this build (TESSIVA_GUIEXPORTS_DEFINE) makes
// every one of them, and with them the table of virtual functions of ZEPXML, part of the
// module although the module never calls them.
#include "guiexports/zep_controls.h"
#include "guiexports/zep_drawing.h"
#include "guiexports/zep_gui_utils.h"
#include "guiexports/zep_popups.h"
#include "guiexports/zep_registry.h"
#include "guiexports/zep_xml.h"

// ZEPDDUtils's copy assignment is implicit (the drawing library's declaration does not name
// it); taking its address defines it here.
__attribute__((used)) static ZEPDDUtils& (ZEPDDUtils::*const kZEPDDUtilsAssign)(
    const ZEPDDUtils&) = &ZEPDDUtils::operator=;
