// The About box. There is no window system here: the box is a line on standard output with
// its title, shown and closed at once.
#include <cstdio>

#include "call_log.h"
#include "zepgui_api.h"

void ZEPGUIUtils::About(CString& title, HWND* parent) {
  ZEPGUILogCall(nullptr, "About(" + ZEPGUIQuote(title.GetString()) + ", " +
                             (parent != nullptr ? "ptr" : "null") + ")",
                parent);
  std::printf("About box: %s\n", title.GetString());
  std::fflush(stdout);
}
