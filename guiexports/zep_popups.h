// The GUI library's pop-up windows: the splash screen, the balloon tip and the message box
// with a "do not show again" check box.
#pragma once

#include <afxstr.h>
#include <afxwin.h>

#include "guiexports/zep_api.h"

class ZEPGUI_API ZEPSplashScreen {
 public:
  ZEPSplashScreen();            // library: nothing shown yet
  virtual ~ZEPSplashScreen();   // library

  // The copy takes the six words as they are.
  ZEP_EXPORTED_INLINE ZEPSplashScreen(const ZEPSplashScreen& other)
      : m_nBitmapId(other.m_nBitmapId),
        m_nDurationMs(other.m_nDurationMs),
        m_nTimerId(other.m_nTimerId),
        m_nWidth(other.m_nWidth),
        m_nHeight(other.m_nHeight),
        m_bVisible(other.m_bVisible) {}
  ZEP_EXPORTED_INLINE ZEPSplashScreen& operator=(const ZEPSplashScreen& other) {
    m_nBitmapId = other.m_nBitmapId;
    m_nDurationMs = other.m_nDurationMs;
    m_nTimerId = other.m_nTimerId;
    m_nWidth = other.m_nWidth;
    m_nHeight = other.m_nHeight;
    m_bVisible = other.m_bVisible;
    return *this;
  }

 protected:
  // The library's six words.
  UINT m_nBitmapId;
  UINT m_nDurationMs;
  UINT m_nTimerId;
  int m_nWidth;
  int m_nHeight;
  BOOL m_bVisible;
};

class ZEPGUI_API ZEPBalloon {
 public:
  ZEPBalloon();           // library
  virtual ~ZEPBalloon();  // library

  // A balloon has no state of its own to copy.
  ZEP_EXPORTED_INLINE ZEPBalloon(const ZEPBalloon& /*other*/) {}
  ZEP_EXPORTED_INLINE ZEPBalloon& operator=(const ZEPBalloon& /*other*/) { return *this; }
};

class ZEPGUI_API ZEPCheckMessageBox {
 public:
  // Library: a message box modal to `parent` (null: the main window) whose check box reads
  // `checkText`.
  ZEPCheckMessageBox(CWnd* parent, CString checkText);
  // The usual form: no parent, the check box reads "Do not show again".
  ZEP_EXPORTED_INLINE ZEPCheckMessageBox()
      : ZEPCheckMessageBox(nullptr, CString("Do not show again")) {}

 protected:
  CWnd* m_pParentWnd;
  CString m_strCheckText;
  BOOL m_bChecked;
};
