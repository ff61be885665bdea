// What the user meets of the plug-in: the init callback that adds the two host-menu items,
// the toolbar button and the menu "Tessiva", and the commands behind them (Export behind the
// host-version gate, Help, About).
#pragma once

#include <afxstr.h>

#include "plugin/host_services.h"

// Host product names, by HostProductIndex: 0 "Acrobat ????" (any host whose major version is
// not 9), 1 "Acrobat 9". Defined beside the module's other static objects (handshake.cpp).
extern const CString gHostProductNames[2];

// The About title, as BuildProductTitle last formed it.
extern char gAboutTitle[256];

// The init callback: adds the host-menu items, the toolbar button and the plug-in menu.
// Always true, also when the plug-in menu cannot be created.
ACCB1 ASBool ACCB2 PlugInInit(void);

// Execute callbacks (the client data is always null).
ACCB1 void ACCB2 ExportRoute(void* data);  // the version gate, then the Export command
ACCB1 void ACCB2 ShowHelp(void* data);     // opens Tessiva.chm from the module's folder
ACCB1 void ACCB2 ShowAbout(void* data);    // the About box with the product title

// Compute-enabled callback of every item and the button: always true.
ACCB1 ASBool ACCB2 AlwaysEnabled(void* data);

// 1 when the host's major version is 9, else 0.
int HostProductIndex(void);

// True when HostProductIndex equals `expectedIndex` (0 or 1); otherwise shows the alert naming
// the expected product and returns false.
ASBool CheckHostVersion(int expectedIndex);

// Forms "Tessiva for <host product> version 1.0" in gAboutTitle.
void BuildProductTitle(void);
