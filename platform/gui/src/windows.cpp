// The library members of the registry and window classes: constructors, destructors, and the
// few members the module's exported members call. There is no registry and no drawing here;
// the objects keep their fields, and the members the module calls log their calls.
#include <string>

#include "call_log.h"
#include "zepgui_api.h"

// ---- ZEPRegistry ----

ZEPRegistry::ZEPRegistry()
    : m_dwAccess(0xF003F), m_hRootKey(HKEY_CURRENT_USER), m_bLazyWrite(TRUE) {}

BOOL ZEPRegistry::SetRootKey(HKEY rootKey) {
  if (rootKey == nullptr) return FALSE;
  m_hRootKey = rootKey;
  m_strCurrentPath.Empty();
  return TRUE;
}

BOOL ZEPRegistry::SetKey(const char* path, BOOL /*canCreate*/) {
  if (path == nullptr) return FALSE;
  m_strCurrentPath = path;
  return TRUE;
}

// ---- Pop-ups ----

ZEPSplashScreen::ZEPSplashScreen()
    : m_nBitmapId(0), m_nDurationMs(0), m_nTimerId(0), m_nWidth(0), m_nHeight(0),
      m_bVisible(FALSE) {}

ZEPSplashScreen::~ZEPSplashScreen() { ZEPGUILogCall(this, "~ZEPSplashScreen()"); }

ZEPBalloon::ZEPBalloon() = default;

ZEPBalloon::~ZEPBalloon() { ZEPGUILogCall(this, "~ZEPBalloon()"); }

ZEPCheckMessageBox::ZEPCheckMessageBox(CWnd* parent, CString checkText)
    : m_pParentWnd(parent), m_strCheckText(checkText), m_bChecked(FALSE) {
  ZEPGUILogCall(this,
                std::string("ZEPCheckMessageBox(") + (parent != nullptr ? "ptr" : "null") +
                    ", " + ZEPGUIQuote(checkText.GetString()) + ")",
                parent);
}

// ---- Window classes ----

ZEPMDIClient::ZEPMDIClient()
    : m_crBkColor(RGB(128, 128, 128)), m_bAutoSaveRestore(0), m_eDisplayMode(DISPLAY_CENTER) {}

ZEPMDIClient::~ZEPMDIClient() = default;

ZEPToolbar::ZEPToolbar() : m_eTextOptions(toTextLabels), m_eIconOptions(ioSmallIcons) {}

ZEPToolbar::~ZEPToolbar() = default;

// There are no pictures here: any integer resource but 0, or any non-empty name, loads.
BOOL ZEPToolbar::LoadBitmapA(const char* resourceName) {
  if (resourceName != nullptr && IS_INTRESOURCE(resourceName)) {
    unsigned id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(resourceName));
    ZEPGUILogCall(this, "LoadBitmapA(#" + std::to_string(id) + ")");
    return id != 0 ? TRUE : FALSE;
  }
  ZEPGUILogCall(this, "LoadBitmapA(" + ZEPGUIQuote(resourceName) + ")");
  return resourceName != nullptr && resourceName[0] != '\0' ? TRUE : FALSE;
}

ZEPFileDropListCtrl::ZEPFileDropListCtrl() : m_dropMode{DL_ACCEPT_FILES, CString(), 0} {}

ZEPFileDropListCtrl::~ZEPFileDropListCtrl() = default;

BOOL ZEPFileDropListCtrl::SetDropMode(const DROPLISTMODE& dropMode) {
  if ((dropMode.iMask & (DL_ACCEPT_FILES | DL_ACCEPT_FOLDERS)) == 0) return FALSE;
  m_dropMode = dropMode;
  return TRUE;
}
