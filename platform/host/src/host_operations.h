// The host's operations under its own names, as the function tables hand them out.
#pragma once

#include "tessiva_host.h"

namespace host {

// Core
ASAtom HostASAtomFromString(const char* name);
ASCallback HostASCallbackCreate(ASExtension extension, void* proc);
HFT HostASExtensionMgrGetHFT(ASAtom name, ASVersion version);

// AcroSupport
ASVersion HostHFTGetVersion(HFT table);
// Reads only whole items: with 10 bytes left, itemSize 4 and itemCount 3, it copies 8 bytes and
// returns 2. Returns 0 for a null or unopened stream, a null buffer or itemSize 0; otherwise it
// logs the bytes asked for and delivered in the activity.
ASUns32 HostASStmRead(char* buffer, ASUns32 itemSize, ASUns32 itemCount, ASStm stream);
// A stream that is not currently open is ignored, so a second close counts nothing.
void HostASStmClose(ASStm stream);

// Cos
CosType HostCosObjGetType(CosObj obj);
ASAtom HostCosNameValue(CosObj obj);
// A stream's dictionary is searched as well. The key atom's text gets a leading slash, and a
// missing key gives the null object.
CosObj HostCosDictGet(CosObj dict, ASAtom key);
// The mode must lie from 0 to cosOpenFiltered. A stream that qpdf cannot fully decode, or decodes
// only with a warning, is refused and counted as refused.
ASStm HostCosStreamOpenStm(CosObj stream, ASInt32 mode);

// PDModel
ASInt32 HostPDDocGetNumPages(PDDoc doc);
// Each call makes a new page that needs its own release; closing the document deletes the ones
// still held.
PDPage HostPDDocAcquirePage(PDDoc doc, ASInt32 index);
// A null page or one not currently acquired is counted as a bad release and otherwise ignored.
void HostPDPageRelease(PDPage page);
ASInt32 HostPDPageGetNumAnnots(PDPage page);
PDAnnot HostPDPageGetAnnot(PDPage page, ASInt32 index);
ASBool HostPDAnnotIsValid(PDAnnot annot);
ASAtom HostPDAnnotGetSubtype(PDAnnot annot);
CosObj HostPDAnnotGetCosObj(PDAnnot annot);

// AcroView
void HostAVAlertNote(const char* text);
void HostAVAppGetVersion(ASInt16* major, ASInt16* minor);
AVDoc HostAVAppGetActiveDoc();
PDDoc HostAVDocGetPDDoc(AVDoc doc);
AVMenubar HostAVAppGetMenubar();
void HostAVMenubarAddMenu(AVMenubar menubar, AVMenu menu, ASInt32 position);
AVMenu HostAVMenubarAcquireMenuByName(AVMenubar menubar, const char* name);
void HostAVMenuRelease(AVMenu menu);
AVMenu HostAVMenuNew(const char* title, const char* name, ASExtension owner);
AVMenuItem HostAVMenuItemNew(const char* title, const char* name, AVMenu submenu,
                             ASBool longMenusOnly, char shortcut, uint8_t flags, AVIcon icon,
                             ASExtension owner);
void HostAVMenuAddMenuItem(AVMenu menu, AVMenuItem item, ASInt32 position);
void HostAVMenuItemSetExecuteProc(AVMenuItem item, AVExecuteProc proc, void* data);
void HostAVMenuItemSetComputeEnabledProc(AVMenuItem item, AVComputeEnabledProc proc, void* data);
AVToolBar HostAVAppGetToolBar();
AVToolButton HostAVToolBarGetButtonByName(AVToolBar toolbar, ASAtom name);
AVToolButton HostAVToolButtonNew(ASAtom name, AVIcon icon, ASBool longOnly, ASBool separator);
void HostAVToolBarAddButton(AVToolBar toolbar, AVToolButton button, ASBool before,
                            AVToolButton neighbour);
void HostAVToolButtonSetExecuteProc(AVToolButton button, AVExecuteProc proc, void* data);
void HostAVToolButtonSetComputeEnabledProc(AVToolButton button, AVComputeEnabledProc proc,
                                           void* data);
void HostAVToolButtonSetHelpText(AVToolButton button, const char* text);

// The active document, shared between the document side and the view side.
AVDoc ActiveDoc();

}  // namespace host
