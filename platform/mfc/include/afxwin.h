// The MFC classes Tessiva uses, for Linux.
#pragma once

#include <afxstr.h>
#include <windows.h>

// The application object. The plug-in's CTessivaApp derives from it and adds nothing.
class CWinApp {
 public:
  explicit CWinApp(const char* appName = nullptr) : m_appName(appName) {}
  virtual ~CWinApp() = default;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;
  const CString& AppName() const { return m_appName; }

 private:
  CString m_appName;
};
