// What the GUI library stand-in has been asked to do: one entry per call of the library
// members that the module's exported members forward to (and of the About box), oldest first.
// For tests, which check the arguments a call arrived with.
#pragma once

#include <string>
#include <vector>

#include "zepgui_api.h"

struct ZEPGUICall {
  const void* object;  // the object the member was called on (null for a static member)
  std::string text;    // the member and its arguments: texts quoted, pointers "null" or "ptr"
  const void* other;   // the pointer argument, if the member has one (the source of a copy,
                       // the parent window, the window-handle pointer)
};

// The calls since the last take, oldest first; the log is empty afterwards.
ZEPGUI_API std::vector<ZEPGUICall> ZEPGUITakeCalls();

