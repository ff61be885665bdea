// How the in-house library classes are declared for the plug-in module.
//
// The classes belong to the GUI library (ZEPGUI80) and the drawing-output library (ZEPDD80)
// and are declared for export there: the members they define in place are defined and
// exported by every module that uses the declarations, the plug-in module among them, while
// every other member stays in the library and is imported. On Linux the classes have default
// visibility, so that both what the module defines and what it imports from the libraries
// are visible across modules; which names the module finally exports is its export list.
#pragma once

#define ZEPGUI_API __attribute__((visibility("default")))

// Marks a member that the declaration defines in place and the module exports. The module's
// own build (TESSIVA_GUIEXPORTS_DEFINE) emits every such member even though nothing in the
// module calls it; everyone else gets an ordinary inline member.
#if defined(TESSIVA_GUIEXPORTS_DEFINE)
#define ZEP_EXPORTED_INLINE __attribute__((used, visibility("default")))
#else
#define ZEP_EXPORTED_INLINE
#endif
