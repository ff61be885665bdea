// The plug-in's entry and its handshake with the host: the exported entry PlugInMain, the setup
// routine that imports the host function tables, and the handshake routine that names the
// extension and registers the four lifecycle callbacks. The host drives them in the order the
// host's interface gives (host_api.h, "The handshake").
#pragma once

#include <windows.h>

#include "plugin/host_services.h"

// The module's exported entry, by its undecorated name. Keeps the instance handle, answers the
// handshake version and hands back the setup routine. Always true.
extern "C" ASBool PlugInMain(ASUns32 offeredVersion, ASUns32* answeredVersion,
                             PlugInSetupProc* setupProc, PlugInStartupRecord* startup);

// Process-wide state written by the handshake and read afterwards.
extern HINSTANCE gModuleInstance;
extern ASExtension gExtensionHandle;

// Checks both versions, keeps the extension and the "Core" table, imports "AcroSupport" and
// the twelve tables of the request list, and writes the handshake routine's callback handle
// into the record. True on success; false when a version test fails or a table cannot be had.
ACCB1 ASBool ACCB2 PlugInSetup(ASUns32 handshakeVersion, PlugInSetupRecord* record);

// Asks the host for the table `name` at `requiredVersion`, through the "Core" table, falling
// back over older versions when "AcroSupport" is below 6.0 or the host has no table at the
// required version. Always stores both the table (or null) and the found version (or 0);
// true exactly when a table was obtained.
ASBool RequestHostTable(const char* name, ASVersion requiredVersion, ASVersion* foundVersion,
                        HFT* table);

// Writes the extension name and the four lifecycle callback handles. False only for a
// handshake version other than 0x20000.
ACCB1 ASBool ACCB2 PlugInHandshake(ASUns32 handshakeVersion, PlugInHandshakeRecord* record);

// Lifecycle routines that do nothing and return true. PlugInInit is in commands.h.
ACCB1 ASBool ACCB2 PlugInExportTables(void);
ACCB1 ASBool ACCB2 PlugInImportReplaceRegister(void);
ACCB1 ASBool ACCB2 PlugInUnload(void);
