// The GUI library's window classes: the MDI client area with a background picture, the
// toolbar, the button and the list control that accepts dropped files.
#pragma once

#include <afxstr.h>
#include <afxwin.h>
#include <atltypes.h>

#include "guiexports/zep_api.h"

class ZEPGUI_API ZEPMDIClient : public CWnd {
 public:
  enum DisplayModesEnum { DISPLAY_CENTER = 0, DISPLAY_TILE, DISPLAY_STRETCH };

  ZEPMDIClient();            // library: grey background, no picture, centred
  ~ZEPMDIClient() override;  // library

  ZEP_EXPORTED_INLINE COLORREF GetBkColor() const { return m_crBkColor; }
  ZEP_EXPORTED_INLINE int GetAutoSaveRestore() const { return m_bAutoSaveRestore; }
  ZEP_EXPORTED_INLINE DisplayModesEnum GetDisplayMode() const { return m_eDisplayMode; }
  ZEP_EXPORTED_INLINE const CString& GetFileName() const { return m_strFileName; }
  ZEP_EXPORTED_INLINE const CPoint& GetOrigin() const { return m_ptOrigin; }
  ZEP_EXPORTED_INLINE const CSize& GetImageSize() const { return m_sizeImage; }
  ZEP_EXPORTED_INLINE void SetAutoSaveRestore(int autoSaveRestore) {
    m_bAutoSaveRestore = autoSaveRestore;
  }

  // Stores the origin of the picture; with `redraw` 1 (and no other value) the client area of
  // an existing window is invalidated and erased, so that the picture is drawn anew.
  ZEP_EXPORTED_INLINE void SetOrigin(int x, int y, int redraw) {
    m_ptOrigin.x = x;
    m_ptOrigin.y = y;
    if (redraw == 1 && ::IsWindow(m_hWnd)) InvalidateRect(nullptr, TRUE);
  }
  ZEP_EXPORTED_INLINE void SetOrigin(const CPoint& origin, int redraw) {
    m_ptOrigin = origin;
    if (redraw == 1 && ::IsWindow(m_hWnd)) InvalidateRect(nullptr, TRUE);
  }

 protected:
  COLORREF m_crBkColor;
  int m_bAutoSaveRestore;
  CString m_strFileName;
  CPoint m_ptOrigin;
  CSize m_sizeImage;
  DisplayModesEnum m_eDisplayMode;
};

// How a toolbar shows its buttons' texts and icons.
enum TextOptions { toTextLabels = 0, toTextOnRight, toNoTextLabels };
enum IconOptions { ioSmallIcons = 0, ioLargeIcons };

class ZEPGUI_API ZEPToolbar : public CWnd {
 public:
  ZEPToolbar();            // library: labels below the icons, small icons
  ~ZEPToolbar() override;  // library

  ZEP_EXPORTED_INLINE TextOptions GetTextOptions() { return m_eTextOptions; }
  ZEP_EXPORTED_INLINE IconOptions GetIconOptions() { return m_eIconOptions; }

  // Library: loads the buttons' picture from the resource `resourceName` (a text, or an
  // integer resource name). True on success.
  BOOL LoadBitmapA(const char* resourceName);
  ZEP_EXPORTED_INLINE BOOL LoadBitmapA(UINT resourceId) {
    return LoadBitmapA(MAKEINTRESOURCEA(resourceId));
  }

 protected:
  ZEP_EXPORTED_INLINE BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam,
                                         LRESULT* result) override {
    return CWnd::OnChildNotify(message, wParam, lParam, result);
  }

  TextOptions m_eTextOptions;
  IconOptions m_eIconOptions;
};

class ZEPGUI_API ZEPButton : public CWnd {
 public:
  // The version of the library's button, as a number and as a text.
  ZEP_EXPORTED_INLINE static short GetVersionI() { return 39; }
  ZEP_EXPORTED_INLINE static CString GetVersionC() { return CString("3.9"); }
};

class ZEPGUI_API ZEPFileDropListCtrl : public CWnd {
 public:
  // What the list accepts when files are dropped on it.
  struct DROPLISTMODE {
    UINT iMask;         // DL_ACCEPT_FILES, DL_ACCEPT_FOLDERS, DL_FILTER_EXTENSION
    CString csFileExt;  // with DL_FILTER_EXTENSION: the one extension accepted (".dxf")
    UINT iFlags;        // the library's
  };
  enum { DL_ACCEPT_FILES = 0x0001, DL_ACCEPT_FOLDERS = 0x0002, DL_FILTER_EXTENSION = 0x0004 };

  ZEPFileDropListCtrl();            // library: accepts files
  ~ZEPFileDropListCtrl() override;  // library

  // Library: sets the drop mode. False (mode unchanged) for a mask that accepts nothing.
  BOOL SetDropMode(const DROPLISTMODE& dropMode);
  ZEP_EXPORTED_INLINE DROPLISTMODE GetDropMode() const { return m_dropMode; }

 protected:
  DROPLISTMODE m_dropMode;
};
