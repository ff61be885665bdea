// The MFC classes Tessiva uses, for Linux.
#pragma once

#include <afxstr.h>
#include <afxwnd.h>
#include <windows.h>

// Message maps: a class's table of message handlers, ending in an entry with signature
// AfxSig_end, and a link to its base class's map.
enum AfxSig { AfxSig_end = 0 };
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  UINT nLastID;
  INT_PTR nSig;
  void (*pfn)();
};
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                        \
 protected:                                          \
  static const AFX_MSGMAP* GetThisMessageMap();      \
  const AFX_MSGMAP* GetMessageMap() const override;  \
                                                     \
 public:
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                     \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                \
    typedef baseClass TheBaseClass;                                                \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                        \
  { 0, 0, 0, 0, AfxSig_end, nullptr } };                                         \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap,      \
                                          &_messageEntries[0]};                  \
    return &messageMap;                                                          \
  }

// The application object. The plug-in's CTessivaApp derives from it and adds nothing.
class CWinApp {
 public:
  explicit CWinApp(const char* appName = nullptr) : m_appName(appName) {}
  virtual ~CWinApp() = default;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;
  const CString& AppName() const { return m_appName; }
  virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }

 protected:
  // The application's own map: no entries, no base.
  static const AFX_MSGMAP* GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
  }

 private:
  CString m_appName;
};
