// The library members' side of the call log (zepgui_calls.h).
#pragma once

#include <string>

#include "zepgui_calls.h"

// Logs a call of a library member.
void ZEPGUILogCall(const void* object, std::string text, const void* other = nullptr);

// A text argument as the log shows it: quoted, or null.
std::string ZEPGUIQuote(const char* text);
