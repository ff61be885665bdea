// The module's one error text: the step that fails writes its message here, and the Export
// command shows it. Nothing clears it.
#pragma once

#include <afxstr.h>

extern CString gErrorText;

// Overwrites the error text.
void SetErrorText(const char* text);

// A copy of the error text.
CString GetErrorText();
