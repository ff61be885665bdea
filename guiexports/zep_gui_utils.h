// ZEPGUIUtils: the GUI library's common dialogs, among them the About box.
#pragma once

#include <afxstr.h>
#include <windows.h>

#include "guiexports/zep_api.h"

class ZEPGUI_API ZEPGUIUtils {
 public:
  ZEPGUIUtils() = default;
  ZEPGUIUtils(const ZEPGUIUtils&) = default;
  // There is nothing to copy.
  ZEP_EXPORTED_INLINE ZEPGUIUtils& operator=(const ZEPGUIUtils& /*other*/) { return *this; }

  // Library: shows the About box with `title`, modal to the window `*parent` (a null pointer
  // or handle: the main window), and returns when it is closed.
  static void About(CString& title, HWND* parent);
};
