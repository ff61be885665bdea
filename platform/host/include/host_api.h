// The host application's interface for plug-ins: the host types, the function tables ("Core",
// "AcroSupport", "Cos", "PDModel", "AcroView") with the selectors and prototypes of their
// operations, the calls through the tables a plug-in holds, and the handshake by which the host
// enters a plug-in module. The host includes it to fill its tables and drive the handshake; a
// plug-in includes it to call the host.
//
// A table is an array of entries indexed by selector, obtained from the host by name and
// version. A plug-in calls the host only through the tables it holds: it defines the g...HFT
// variables below and fills them at setup; the calls at the end of the table section go through
// them.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

#if defined(_WIN32)
#define ACCB1
#define ACCB2 __cdecl
#else
#define ACCB1
#define ACCB2
#endif

// Host types
typedef uint16_t ASAtom;      // 16-bit atom: one per distinct text
typedef int16_t ASBool;       // 16-bit boolean
typedef uint32_t ASUns32;
typedef int32_t ASInt32;
typedef int16_t ASInt16;
typedef uint32_t ASVersion;   // major in the upper, minor in the lower 16 bits
typedef int32_t CosType;

#define ASAtomNull ((ASAtom)0)
#define HFT_ERROR_NO_VERSION 0xFFFFFFFFu

#define kASTrue ((ASBool)1)
#define kASFalse ((ASBool)0)

typedef struct _t_ASExtension* ASExtension;
typedef struct _t_AVDoc* AVDoc;
typedef struct _t_PDDoc* PDDoc;
typedef struct _t_PDPage* PDPage;
typedef struct _t_ASStm* ASStm;
typedef struct _t_AVMenubar* AVMenubar;
typedef struct _t_AVMenu* AVMenu;
typedef struct _t_AVMenuItem* AVMenuItem;
typedef struct _t_AVToolBar* AVToolBar;
typedef struct _t_AVToolButton* AVToolButton;
typedef void* AVIcon;       // a bitmap handle on Windows
typedef void* ASCallback;   // a routine registered with the host

// Two-word values passed by value.
typedef struct CosObj {
  ASUns32 a;
  ASUns32 b;
} CosObj;
typedef struct PDAnnot {
  ASUns32 a;
  ASUns32 b;
} PDAnnot;

// Cos object types (CosObjGetType)
enum {
  CosNull = 0,
  CosInteger = 1,
  CosFixed = 2,
  CosBoolean = 3,
  CosName = 4,
  CosString = 5,
  CosDict = 6,
  CosArray = 7,
  CosStream = 8
};

// CosStreamOpenStm mode: the stream's decoded (filtered) content.
enum { cosOpenFiltered = 2 };

// Callbacks: an execute procedure gets the client data and returns nothing; a
// compute-enabled procedure returns true for enabled.
typedef ACCB1 void(ACCB2* AVExecuteProc)(void* data);
typedef ACCB1 ASBool(ACCB2* AVComputeEnabledProc)(void* data);

// A table: entries indexed by selector; entry 0 is unused.
typedef void (*HFTEntry)();
typedef HFTEntry* HFT;

// Selectors of the operations, per table.
enum CoreSelector {
  ASAtomFromStringSEL = 1,
  ASCallbackCreateSEL,
  ASExtensionMgrGetHFTSEL,
  CoreSelectorCount
};
enum AcroSupportSelector {
  HFTGetVersionSEL = 1,
  ASStmReadSEL,
  ASStmCloseSEL,
  AcroSupportSelectorCount
};
enum CosSelector {
  CosObjGetTypeSEL = 1,
  CosNameValueSEL,
  CosDictGetSEL,
  CosStreamOpenStmSEL,
  CosSelectorCount
};
enum PDModelSelector {
  PDDocGetNumPagesSEL = 1,
  PDDocAcquirePageSEL,
  PDPageReleaseSEL,
  PDPageGetNumAnnotsSEL,
  PDPageGetAnnotSEL,
  PDAnnotIsValidSEL,
  PDAnnotGetSubtypeSEL,
  PDAnnotGetCosObjSEL,
  PDModelSelectorCount
};
enum AcroViewSelector {
  AVAlertNoteSEL = 1,
  AVAppGetVersionSEL,
  AVAppGetActiveDocSEL,
  AVDocGetPDDocSEL,
  AVAppGetMenubarSEL,
  AVMenubarAddMenuSEL,
  AVMenubarAcquireMenuByNameSEL,
  AVMenuReleaseSEL,
  AVMenuNewSEL,
  AVMenuItemNewSEL,
  AVMenuAddMenuItemSEL,
  AVMenuItemSetExecuteProcSEL,
  AVMenuItemSetComputeEnabledProcSEL,
  AVAppGetToolBarSEL,
  AVToolBarGetButtonByNameSEL,
  AVToolButtonNewSEL,
  AVToolBarAddButtonSEL,
  AVToolButtonSetExecuteProcSEL,
  AVToolButtonSetComputeEnabledProcSEL,
  AVToolButtonSetHelpTextSEL,
  AcroViewSelectorCount
};

// Prototypes of the operations, named <operation>SELPROTO.
typedef ACCB1 ASAtom(ACCB2* ASAtomFromStringSELPROTO)(const char* name);
typedef ACCB1 ASCallback(ACCB2* ASCallbackCreateSELPROTO)(ASExtension extension, void* proc);
typedef ACCB1 HFT(ACCB2* ASExtensionMgrGetHFTSELPROTO)(ASAtom name, ASVersion version);

typedef ACCB1 ASVersion(ACCB2* HFTGetVersionSELPROTO)(HFT table);
typedef ACCB1 ASUns32(ACCB2* ASStmReadSELPROTO)(char* buffer, ASUns32 itemSize, ASUns32 itemCount,
                                                ASStm stream);
typedef ACCB1 void(ACCB2* ASStmCloseSELPROTO)(ASStm stream);

typedef ACCB1 CosType(ACCB2* CosObjGetTypeSELPROTO)(CosObj obj);
typedef ACCB1 ASAtom(ACCB2* CosNameValueSELPROTO)(CosObj obj);
typedef ACCB1 CosObj(ACCB2* CosDictGetSELPROTO)(CosObj dict, ASAtom key);
typedef ACCB1 ASStm(ACCB2* CosStreamOpenStmSELPROTO)(CosObj stream, ASInt32 mode);

typedef ACCB1 ASInt32(ACCB2* PDDocGetNumPagesSELPROTO)(PDDoc doc);
typedef ACCB1 PDPage(ACCB2* PDDocAcquirePageSELPROTO)(PDDoc doc, ASInt32 index);
typedef ACCB1 void(ACCB2* PDPageReleaseSELPROTO)(PDPage page);
typedef ACCB1 ASInt32(ACCB2* PDPageGetNumAnnotsSELPROTO)(PDPage page);
typedef ACCB1 PDAnnot(ACCB2* PDPageGetAnnotSELPROTO)(PDPage page, ASInt32 index);
typedef ACCB1 ASBool(ACCB2* PDAnnotIsValidSELPROTO)(PDAnnot annot);
typedef ACCB1 ASAtom(ACCB2* PDAnnotGetSubtypeSELPROTO)(PDAnnot annot);
typedef ACCB1 CosObj(ACCB2* PDAnnotGetCosObjSELPROTO)(PDAnnot annot);

typedef ACCB1 void(ACCB2* AVAlertNoteSELPROTO)(const char* text);
typedef ACCB1 void(ACCB2* AVAppGetVersionSELPROTO)(ASInt16* major, ASInt16* minor);
typedef ACCB1 AVDoc(ACCB2* AVAppGetActiveDocSELPROTO)(void);
typedef ACCB1 PDDoc(ACCB2* AVDocGetPDDocSELPROTO)(AVDoc doc);
typedef ACCB1 AVMenubar(ACCB2* AVAppGetMenubarSELPROTO)(void);
typedef ACCB1 void(ACCB2* AVMenubarAddMenuSELPROTO)(AVMenubar menubar, AVMenu menu, ASInt32 position);
typedef ACCB1 AVMenu(ACCB2* AVMenubarAcquireMenuByNameSELPROTO)(AVMenubar menubar, const char* name);
typedef ACCB1 void(ACCB2* AVMenuReleaseSELPROTO)(AVMenu menu);
typedef ACCB1 AVMenu(ACCB2* AVMenuNewSELPROTO)(const char* title, const char* name,
                                               ASExtension owner);
typedef ACCB1 AVMenuItem(ACCB2* AVMenuItemNewSELPROTO)(const char* title, const char* name,
                                                       AVMenu submenu, ASBool longMenusOnly,
                                                       char shortcut, uint8_t flags, AVIcon icon,
                                                       ASExtension owner);
typedef ACCB1 void(ACCB2* AVMenuAddMenuItemSELPROTO)(AVMenu menu, AVMenuItem item, ASInt32 position);
typedef ACCB1 void(ACCB2* AVMenuItemSetExecuteProcSELPROTO)(AVMenuItem item, AVExecuteProc proc,
                                                            void* data);
typedef ACCB1 void(ACCB2* AVMenuItemSetComputeEnabledProcSELPROTO)(AVMenuItem item,
                                                                   AVComputeEnabledProc proc,
                                                                   void* data);
typedef ACCB1 AVToolBar(ACCB2* AVAppGetToolBarSELPROTO)(void);
typedef ACCB1 AVToolButton(ACCB2* AVToolBarGetButtonByNameSELPROTO)(AVToolBar toolbar, ASAtom name);
typedef ACCB1 AVToolButton(ACCB2* AVToolButtonNewSELPROTO)(ASAtom name, AVIcon icon,
                                                           ASBool longOnly, ASBool separator);
typedef ACCB1 void(ACCB2* AVToolBarAddButtonSELPROTO)(AVToolBar toolbar, AVToolButton button,
                                                      ASBool before, AVToolButton neighbour);
typedef ACCB1 void(ACCB2* AVToolButtonSetExecuteProcSELPROTO)(AVToolButton button,
                                                              AVExecuteProc proc, void* data);
typedef ACCB1 void(ACCB2* AVToolButtonSetComputeEnabledProcSELPROTO)(AVToolButton button,
                                                                     AVComputeEnabledProc proc,
                                                                     void* data);
typedef ACCB1 void(ACCB2* AVToolButtonSetHelpTextSELPROTO)(AVToolButton button, const char* text);

// The tables a plug-in calls through, defined by the plug-in and filled at its setup.
extern HFT gCoreHFT;
extern HFT gAcroSupportHFT;
extern HFT gCosHFT;
extern HFT gPDModelHFT;
extern HFT gAcroViewHFT;

// The entry of a table, typed.
template <class Proto>
inline Proto HostCall(HFT table, int selector) {
  return reinterpret_cast<Proto>(table[selector]);
}

#define HOST_CALL(table, name) HostCall<name##SELPROTO>(table, name##SEL)

// The operations, called through the tables under their host names.
inline ASAtom ASAtomFromString(const char* name) { return HOST_CALL(gCoreHFT, ASAtomFromString)(name); }
inline ASCallback ASCallbackCreate(ASExtension extension, void* proc) {
  return HOST_CALL(gCoreHFT, ASCallbackCreate)(extension, proc);
}
inline HFT ASExtensionMgrGetHFT(ASAtom name, ASVersion version) {
  return HOST_CALL(gCoreHFT, ASExtensionMgrGetHFT)(name, version);
}

inline ASVersion HFTGetVersion(HFT table) { return HOST_CALL(gAcroSupportHFT, HFTGetVersion)(table); }
inline ASUns32 ASStmRead(char* buffer, ASUns32 itemSize, ASUns32 itemCount, ASStm stream) {
  return HOST_CALL(gAcroSupportHFT, ASStmRead)(buffer, itemSize, itemCount, stream);
}
inline void ASStmClose(ASStm stream) { HOST_CALL(gAcroSupportHFT, ASStmClose)(stream); }

inline CosType CosObjGetType(CosObj obj) { return HOST_CALL(gCosHFT, CosObjGetType)(obj); }
inline ASAtom CosNameValue(CosObj obj) { return HOST_CALL(gCosHFT, CosNameValue)(obj); }
inline CosObj CosDictGet(CosObj dict, ASAtom key) { return HOST_CALL(gCosHFT, CosDictGet)(dict, key); }
inline ASStm CosStreamOpenStm(CosObj stream, ASInt32 mode) {
  return HOST_CALL(gCosHFT, CosStreamOpenStm)(stream, mode);
}

inline ASInt32 PDDocGetNumPages(PDDoc doc) { return HOST_CALL(gPDModelHFT, PDDocGetNumPages)(doc); }
inline PDPage PDDocAcquirePage(PDDoc doc, ASInt32 index) {
  return HOST_CALL(gPDModelHFT, PDDocAcquirePage)(doc, index);
}
inline void PDPageRelease(PDPage page) { HOST_CALL(gPDModelHFT, PDPageRelease)(page); }
inline ASInt32 PDPageGetNumAnnots(PDPage page) { return HOST_CALL(gPDModelHFT, PDPageGetNumAnnots)(page); }
inline PDAnnot PDPageGetAnnot(PDPage page, ASInt32 index) {
  return HOST_CALL(gPDModelHFT, PDPageGetAnnot)(page, index);
}
inline ASBool PDAnnotIsValid(PDAnnot annot) { return HOST_CALL(gPDModelHFT, PDAnnotIsValid)(annot); }
inline ASAtom PDAnnotGetSubtype(PDAnnot annot) { return HOST_CALL(gPDModelHFT, PDAnnotGetSubtype)(annot); }
inline CosObj PDAnnotGetCosObj(PDAnnot annot) { return HOST_CALL(gPDModelHFT, PDAnnotGetCosObj)(annot); }

inline void AVAlertNote(const char* text) { HOST_CALL(gAcroViewHFT, AVAlertNote)(text); }
inline void AVAppGetVersion(ASInt16* major, ASInt16* minor) {
  HOST_CALL(gAcroViewHFT, AVAppGetVersion)(major, minor);
}
inline AVDoc AVAppGetActiveDoc() { return HOST_CALL(gAcroViewHFT, AVAppGetActiveDoc)(); }
inline PDDoc AVDocGetPDDoc(AVDoc doc) { return HOST_CALL(gAcroViewHFT, AVDocGetPDDoc)(doc); }
inline AVMenubar AVAppGetMenubar() { return HOST_CALL(gAcroViewHFT, AVAppGetMenubar)(); }
inline void AVMenubarAddMenu(AVMenubar menubar, AVMenu menu, ASInt32 position) {
  HOST_CALL(gAcroViewHFT, AVMenubarAddMenu)(menubar, menu, position);
}
inline AVMenu AVMenubarAcquireMenuByName(AVMenubar menubar, const char* name) {
  return HOST_CALL(gAcroViewHFT, AVMenubarAcquireMenuByName)(menubar, name);
}
inline void AVMenuRelease(AVMenu menu) { HOST_CALL(gAcroViewHFT, AVMenuRelease)(menu); }
inline AVMenu AVMenuNew(const char* title, const char* name, ASExtension owner) {
  return HOST_CALL(gAcroViewHFT, AVMenuNew)(title, name, owner);
}
inline AVMenuItem AVMenuItemNew(const char* title, const char* name, AVMenu submenu,
                                ASBool longMenusOnly, char shortcut, uint8_t flags, AVIcon icon,
                                ASExtension owner) {
  return HOST_CALL(gAcroViewHFT, AVMenuItemNew)(title, name, submenu, longMenusOnly,
                                                       shortcut, flags, icon, owner);
}
inline void AVMenuAddMenuItem(AVMenu menu, AVMenuItem item, ASInt32 position) {
  HOST_CALL(gAcroViewHFT, AVMenuAddMenuItem)(menu, item, position);
}
inline void AVMenuItemSetExecuteProc(AVMenuItem item, AVExecuteProc proc, void* data) {
  HOST_CALL(gAcroViewHFT, AVMenuItemSetExecuteProc)(item, proc, data);
}
inline void AVMenuItemSetComputeEnabledProc(AVMenuItem item, AVComputeEnabledProc proc, void* data) {
  HOST_CALL(gAcroViewHFT, AVMenuItemSetComputeEnabledProc)(item, proc, data);
}
inline AVToolBar AVAppGetToolBar() { return HOST_CALL(gAcroViewHFT, AVAppGetToolBar)(); }
inline AVToolButton AVToolBarGetButtonByName(AVToolBar toolbar, ASAtom name) {
  return HOST_CALL(gAcroViewHFT, AVToolBarGetButtonByName)(toolbar, name);
}
inline AVToolButton AVToolButtonNew(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator) {
  return HOST_CALL(gAcroViewHFT, AVToolButtonNew)(name, icon, longOnly, separator);
}
inline void AVToolBarAddButton(AVToolBar toolbar, AVToolButton button, ASBool before,
                               AVToolButton neighbour) {
  HOST_CALL(gAcroViewHFT, AVToolBarAddButton)(toolbar, button, before, neighbour);
}
inline void AVToolButtonSetExecuteProc(AVToolButton button, AVExecuteProc proc, void* data) {
  HOST_CALL(gAcroViewHFT, AVToolButtonSetExecuteProc)(button, proc, data);
}
inline void AVToolButtonSetComputeEnabledProc(AVToolButton button, AVComputeEnabledProc proc,
                                              void* data) {
  HOST_CALL(gAcroViewHFT, AVToolButtonSetComputeEnabledProc)(button, proc, data);
}
inline void AVToolButtonSetHelpText(AVToolButton button, const char* text) {
  HOST_CALL(gAcroViewHFT, AVToolButtonSetHelpText)(button, text);
}

#undef HOST_CALL

// ---- The handshake ----
//
// How a host enters a plug-in module, in this order:
//   1. Load the module (LoadLibraryExA) and find "PlugInMain" (GetProcAddress).
//   2. PlugInMain(offered version, &answered version, &setup routine, &start-up record).
//      The start-up record carries the module's instance handle: the handle LoadLibraryExA
//      returned for the module. The answered version is 0x20000 when the host offered
//      0x20000 or more, else the offered version.
//   3. setup routine(0x20000, &setup record). The record carries version 0x20000, the
//      extension handle and the "Core" table at 2.0; on success the plug-in writes the callback
//      handle of its handshake routine into it.
//   4. The handshake routine, as named by that callback handle: (0x20000, &handshake record).
//      The plug-in writes its extension name and the callback handles of its four lifecycle
//      routines.
//   5. The init routine (a PlugInCallbackProc), after the handshake and before any command.
// A callback handle is what the host's ASCallbackCreate returned for a routine; the host calls
// the routine behind it with that routine's own prototype.

// The handshake version host and plug-in speak (2.0).
#define HOST_HANDSHAKE_VERSION 0x20000u

// Start-up record: the fourth argument of PlugInMain.
struct PlugInStartupRecord {
  ASUns32 reserved;     // not used by the plug-in
  HINSTANCE instance;   // the plug-in module's instance handle
};

// Setup record: the second argument of the setup routine.
struct PlugInSetupRecord {
  ASUns32 handshakeVersion;     // must be 0x20000
  ASExtension extension;        // the plug-in's extension handle
  HFT coreHFT;                  // the "Core" table at version 2.0
  ASCallback handshakeCallback; // written by the plug-in: the handshake routine's callback handle
};

// Handshake record: the second argument of the handshake routine.
struct PlugInHandshakeRecord {
  ASUns32 version;                         // version of the record; not read
  ASAtom reserved;                         // not touched by the plug-in
  ASAtom extensionName;                    // written: the atom of the extension's name
  ASCallback exportTablesCallback;         // written: the four lifecycle routines
  ASCallback importReplaceRegisterCallback;
  ASCallback initCallback;
  ASCallback unloadCallback;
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
