// The module's own definitions of the in-house library members that it exports. The members
// are defined in place in the libraries' class declarations; this build
// (ZEP_DEFINE_EXPORTED_INLINES) makes every one of them, and with them the table of virtual
// functions of ZEPXML, part of the module although the module never calls them.
#include <zepdd_api.h>
#include <zepgui_api.h>

// ZEPDDUtils's copy assignment is implicit (the drawing library's declaration does not name
// it); taking its address defines it here.
__attribute__((used)) static ZEPDDUtils& (ZEPDDUtils::*const kZEPDDUtilsAssign)(
    const ZEPDDUtils&) = &ZEPDDUtils::operator=;
