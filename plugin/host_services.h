// The host's services as the plug-in sees them: the host types and the function tables
// ("Core", "AcroSupport", "Cos", "PDModel", "AcroView") with the operations the plug-in calls.
// A table is an array of entries indexed by selector, obtained from the host by name and
// version. The plug-in calls the host only through the tables it holds (the g...HFT below).
#pragma once

#include <cstdint>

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

// Selectors of the operations the plug-in calls, per table.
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

// The tables the plug-in holds, and the version at which each was found. All thirteen are
// imported at setup; only the first five are called.
extern HFT gCoreHFT;
extern HFT gAcroSupportHFT;
extern HFT gCosHFT;
extern HFT gPDModelHFT;
extern HFT gAcroViewHFT;
extern HFT gPDFEditWriteHFT;
extern HFT gPDFEditReadHFT;
extern HFT gPDSysFontHFT;
extern HFT gPagePDEContentHFT;
extern HFT gPDSWriteHFT;
extern HFT gPDSReadHFT;
extern HFT gWinHFT;
extern HFT gASExtraHFT;

extern ASVersion gCoreVersion;
extern ASVersion gAcroSupportVersion;
extern ASVersion gCosVersion;
extern ASVersion gPDModelVersion;
extern ASVersion gAcroViewVersion;
extern ASVersion gPDFEditWriteVersion;
extern ASVersion gPDFEditReadVersion;
extern ASVersion gPDSysFontVersion;
extern ASVersion gPagePDEContentVersion;
extern ASVersion gPDSWriteVersion;
extern ASVersion gPDSReadVersion;
extern ASVersion gWinVersion;
extern ASVersion gASExtraVersion;

// The entry of a table, typed.
template <class Proto>
inline Proto HostCall(HFT table, int selector) {
  return reinterpret_cast<Proto>(table[selector]);
}

#define TESSIVA_HOST_OP(table, name) HostCall<name##SELPROTO>(table, name##SEL)

// The operations, called through the tables under their host names.
inline ASAtom ASAtomFromString(const char* name) { return TESSIVA_HOST_OP(gCoreHFT, ASAtomFromString)(name); }
inline ASCallback ASCallbackCreate(ASExtension extension, void* proc) {
  return TESSIVA_HOST_OP(gCoreHFT, ASCallbackCreate)(extension, proc);
}
inline HFT ASExtensionMgrGetHFT(ASAtom name, ASVersion version) {
  return TESSIVA_HOST_OP(gCoreHFT, ASExtensionMgrGetHFT)(name, version);
}

inline ASVersion HFTGetVersion(HFT table) { return TESSIVA_HOST_OP(gAcroSupportHFT, HFTGetVersion)(table); }
inline ASUns32 ASStmRead(char* buffer, ASUns32 itemSize, ASUns32 itemCount, ASStm stream) {
  return TESSIVA_HOST_OP(gAcroSupportHFT, ASStmRead)(buffer, itemSize, itemCount, stream);
}
inline void ASStmClose(ASStm stream) { TESSIVA_HOST_OP(gAcroSupportHFT, ASStmClose)(stream); }

inline CosType CosObjGetType(CosObj obj) { return TESSIVA_HOST_OP(gCosHFT, CosObjGetType)(obj); }
inline ASAtom CosNameValue(CosObj obj) { return TESSIVA_HOST_OP(gCosHFT, CosNameValue)(obj); }
inline CosObj CosDictGet(CosObj dict, ASAtom key) { return TESSIVA_HOST_OP(gCosHFT, CosDictGet)(dict, key); }
inline ASStm CosStreamOpenStm(CosObj stream, ASInt32 mode) {
  return TESSIVA_HOST_OP(gCosHFT, CosStreamOpenStm)(stream, mode);
}

inline ASInt32 PDDocGetNumPages(PDDoc doc) { return TESSIVA_HOST_OP(gPDModelHFT, PDDocGetNumPages)(doc); }
inline PDPage PDDocAcquirePage(PDDoc doc, ASInt32 index) {
  return TESSIVA_HOST_OP(gPDModelHFT, PDDocAcquirePage)(doc, index);
}
inline void PDPageRelease(PDPage page) { TESSIVA_HOST_OP(gPDModelHFT, PDPageRelease)(page); }
inline ASInt32 PDPageGetNumAnnots(PDPage page) { return TESSIVA_HOST_OP(gPDModelHFT, PDPageGetNumAnnots)(page); }
inline PDAnnot PDPageGetAnnot(PDPage page, ASInt32 index) {
  return TESSIVA_HOST_OP(gPDModelHFT, PDPageGetAnnot)(page, index);
}
inline ASBool PDAnnotIsValid(PDAnnot annot) { return TESSIVA_HOST_OP(gPDModelHFT, PDAnnotIsValid)(annot); }
inline ASAtom PDAnnotGetSubtype(PDAnnot annot) { return TESSIVA_HOST_OP(gPDModelHFT, PDAnnotGetSubtype)(annot); }
inline CosObj PDAnnotGetCosObj(PDAnnot annot) { return TESSIVA_HOST_OP(gPDModelHFT, PDAnnotGetCosObj)(annot); }

inline void AVAlertNote(const char* text) { TESSIVA_HOST_OP(gAcroViewHFT, AVAlertNote)(text); }
inline void AVAppGetVersion(ASInt16* major, ASInt16* minor) {
  TESSIVA_HOST_OP(gAcroViewHFT, AVAppGetVersion)(major, minor);
}
inline AVDoc AVAppGetActiveDoc() { return TESSIVA_HOST_OP(gAcroViewHFT, AVAppGetActiveDoc)(); }
inline PDDoc AVDocGetPDDoc(AVDoc doc) { return TESSIVA_HOST_OP(gAcroViewHFT, AVDocGetPDDoc)(doc); }
inline AVMenubar AVAppGetMenubar() { return TESSIVA_HOST_OP(gAcroViewHFT, AVAppGetMenubar)(); }
inline void AVMenubarAddMenu(AVMenubar menubar, AVMenu menu, ASInt32 position) {
  TESSIVA_HOST_OP(gAcroViewHFT, AVMenubarAddMenu)(menubar, menu, position);
}
inline AVMenu AVMenubarAcquireMenuByName(AVMenubar menubar, const char* name) {
  return TESSIVA_HOST_OP(gAcroViewHFT, AVMenubarAcquireMenuByName)(menubar, name);
}
inline void AVMenuRelease(AVMenu menu) { TESSIVA_HOST_OP(gAcroViewHFT, AVMenuRelease)(menu); }
inline AVMenu AVMenuNew(const char* title, const char* name, ASExtension owner) {
  return TESSIVA_HOST_OP(gAcroViewHFT, AVMenuNew)(title, name, owner);
}
inline AVMenuItem AVMenuItemNew(const char* title, const char* name, AVMenu submenu,
                                ASBool longMenusOnly, char shortcut, uint8_t flags, AVIcon icon,
                                ASExtension owner) {
  return TESSIVA_HOST_OP(gAcroViewHFT, AVMenuItemNew)(title, name, submenu, longMenusOnly,
                                                       shortcut, flags, icon, owner);
}
inline void AVMenuAddMenuItem(AVMenu menu, AVMenuItem item, ASInt32 position) {
  TESSIVA_HOST_OP(gAcroViewHFT, AVMenuAddMenuItem)(menu, item, position);
}
inline void AVMenuItemSetExecuteProc(AVMenuItem item, AVExecuteProc proc, void* data) {
  TESSIVA_HOST_OP(gAcroViewHFT, AVMenuItemSetExecuteProc)(item, proc, data);
}
inline void AVMenuItemSetComputeEnabledProc(AVMenuItem item, AVComputeEnabledProc proc, void* data) {
  TESSIVA_HOST_OP(gAcroViewHFT, AVMenuItemSetComputeEnabledProc)(item, proc, data);
}
inline AVToolBar AVAppGetToolBar() { return TESSIVA_HOST_OP(gAcroViewHFT, AVAppGetToolBar)(); }
inline AVToolButton AVToolBarGetButtonByName(AVToolBar toolbar, ASAtom name) {
  return TESSIVA_HOST_OP(gAcroViewHFT, AVToolBarGetButtonByName)(toolbar, name);
}
inline AVToolButton AVToolButtonNew(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator) {
  return TESSIVA_HOST_OP(gAcroViewHFT, AVToolButtonNew)(name, icon, longOnly, separator);
}
inline void AVToolBarAddButton(AVToolBar toolbar, AVToolButton button, ASBool before,
                               AVToolButton neighbour) {
  TESSIVA_HOST_OP(gAcroViewHFT, AVToolBarAddButton)(toolbar, button, before, neighbour);
}
inline void AVToolButtonSetExecuteProc(AVToolButton button, AVExecuteProc proc, void* data) {
  TESSIVA_HOST_OP(gAcroViewHFT, AVToolButtonSetExecuteProc)(button, proc, data);
}
inline void AVToolButtonSetComputeEnabledProc(AVToolButton button, AVComputeEnabledProc proc,
                                              void* data) {
  TESSIVA_HOST_OP(gAcroViewHFT, AVToolButtonSetComputeEnabledProc)(button, proc, data);
}
inline void AVToolButtonSetHelpText(AVToolButton button, const char* text) {
  TESSIVA_HOST_OP(gAcroViewHFT, AVToolButtonSetHelpText)(button, text);
}

#undef TESSIVA_HOST_OP
