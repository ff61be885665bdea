// ZEPRegistry: the GUI library's handle on a registry key, a root key and a path below it.
#pragma once

#include <afxstr.h>
#include <windows.h>

#include "guiexports/zep_api.h"

class ZEPGUI_API ZEPRegistry {
 public:
  // Library: the root HKEY_CURRENT_USER and no path.
  ZEPRegistry();

  ZEP_EXPORTED_INLINE ZEPRegistry(const ZEPRegistry& other)
      : m_dwAccess(other.m_dwAccess),
        m_hRootKey(other.m_hRootKey),
        m_bLazyWrite(other.m_bLazyWrite),
        m_strCurrentPath(other.m_strCurrentPath) {}
  ZEP_EXPORTED_INLINE ZEPRegistry& operator=(const ZEPRegistry& other) {
    m_dwAccess = other.m_dwAccess;
    m_hRootKey = other.m_hRootKey;
    m_bLazyWrite = other.m_bLazyWrite;
    m_strCurrentPath = other.m_strCurrentPath;
    return *this;
  }

  // Library: chooses the root key and forgets the path. False for a null key.
  BOOL SetRootKey(HKEY rootKey);
  // Library: makes `path` (below the root key) the current path. False for a null path.
  BOOL SetKey(const char* path, BOOL canCreate);

  ZEP_EXPORTED_INLINE BOOL PathIsValid() { return m_strCurrentPath.GetLength() > 0 ? 1 : 0; }
  ZEP_EXPORTED_INLINE CString GetCurrentPath() { return m_strCurrentPath; }
  ZEP_EXPORTED_INLINE HKEY GetRootKey() { return m_hRootKey; }

 protected:
  DWORD m_dwAccess;  // the library's
  HKEY m_hRootKey;
  BOOL m_bLazyWrite;  // the library's
  CString m_strCurrentPath;
};
