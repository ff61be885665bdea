#include "error_text.h"

// The plug-in module defines gErrorText itself, beside its other static objects, so that the
// three are constructed in a fixed order; everything else that links this file gets it here.
#if !defined(TESSIVA_MODULE_DEFINES_STATICS)
CString gErrorText;
#endif

void SetErrorText(const char* text) { gErrorText = text; }

CString GetErrorText() { return gErrorText; }
