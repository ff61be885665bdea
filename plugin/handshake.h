// The plug-in's entry and its handshake with the host: the records the host passes, the
// exported entry PlugInMain, the setup routine that imports the host function tables, and the
// handshake routine that names the extension and registers the four lifecycle callbacks.
//
// How a host drives it, in this order:
//   1. Load the module (LoadLibraryExA) and find "PlugInMain" (GetProcAddress).
//   2. PlugInMain(offered version, &answered version, &setup routine, &start-up record).
//      The start-up record carries the module's instance handle: the handle LoadLibraryExA
//      returned for the module. The answered version is 0x20000 when the host offered
//      0x20000 or more, else the offered version.
//   3. setup routine(0x20000, &setup record). The record carries version 0x20000, the
//      extension handle and the "Core" table at 2.0; on success the plug-in writes the callback
//      handle of the handshake routine into it.
//   4. The handshake routine, as named by that callback handle: (0x20000, &handshake record).
//      The plug-in writes the extension name and the callback handles of its four lifecycle
//      routines.
//   5. The init routine (a PlugInCallbackProc), after the handshake and before any command.
// A callback handle is what the host's ASCallbackCreate returned for a routine; the host calls
// the routine behind it with that routine's own prototype.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "plugin/host_services.h"

// The handshake version the plug-in speaks (2.0).
#define TESSIVA_HANDSHAKE_VERSION 0x20000u

// Start-up record: the fourth argument of PlugInMain.
struct PlugInStartupRecord {
  ASUns32 reserved;     // not used by the plug-in
  HINSTANCE instance;   // the plug-in module's instance handle; kept as gModuleInstance
};

// Setup record: the second argument of the setup routine.
struct PlugInSetupRecord {
  ASUns32 handshakeVersion;     // must be 0x20000
  ASExtension extension;        // kept as gExtensionHandle
  HFT coreHFT;                  // the "Core" table at version 2.0
  ASCallback handshakeCallback; // written by the plug-in: the handshake routine's callback handle
};

// Handshake record: the second argument of the handshake routine.
struct PlugInHandshakeRecord {
  ASUns32 version;                         // version of the record; not read
  ASAtom reserved;                         // not touched by the plug-in
  ASAtom extensionName;                    // written: the atom of "AcroSDK:Tessiva"
  ASCallback exportTablesCallback;         // written: PlugInExportTables
  ASCallback importReplaceRegisterCallback;// written: PlugInImportReplaceRegister
  ASCallback initCallback;                 // written: PlugInInit
  ASCallback unloadCallback;               // written: PlugInUnload
};

// On a 32-bit build the records have exactly the host's byte layout; on 64-bit the same fields
// in the same order at natural alignment.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(PlugInStartupRecord, instance) == 4 && sizeof(PlugInStartupRecord) == 8,
              "start-up record layout");
static_assert(offsetof(PlugInSetupRecord, extension) == 4 &&
                  offsetof(PlugInSetupRecord, coreHFT) == 8 &&
                  offsetof(PlugInSetupRecord, handshakeCallback) == 12 &&
                  sizeof(PlugInSetupRecord) == 16,
              "setup record layout");
static_assert(offsetof(PlugInHandshakeRecord, reserved) == 4 &&
                  offsetof(PlugInHandshakeRecord, extensionName) == 6 &&
                  offsetof(PlugInHandshakeRecord, exportTablesCallback) == 8 &&
                  offsetof(PlugInHandshakeRecord, importReplaceRegisterCallback) == 12 &&
                  offsetof(PlugInHandshakeRecord, initCallback) == 16 &&
                  offsetof(PlugInHandshakeRecord, unloadCallback) == 20 &&
                  sizeof(PlugInHandshakeRecord) == 24,
              "handshake record layout");
#endif

// Routine types, for the host's side of the handshake.
typedef ACCB1 ASBool(ACCB2* PlugInSetupProc)(ASUns32 handshakeVersion, PlugInSetupRecord* record);
typedef ACCB1 ASBool(ACCB2* PlugInHandshakeProc)(ASUns32 handshakeVersion,
                                                 PlugInHandshakeRecord* record);
typedef ACCB1 ASBool(ACCB2* PlugInCallbackProc)(void);  // the four lifecycle routines
typedef ASBool (*PlugInMainProc)(ASUns32 offeredVersion, ASUns32* answeredVersion,
                                 PlugInSetupProc* setupProc, PlugInStartupRecord* startup);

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
