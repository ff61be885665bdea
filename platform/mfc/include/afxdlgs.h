// CFileDialog: the MFC file dialog, for Linux. There is no window system, so the dialog is
// answered by a process-wide answering hook that the host program (from its command line) or a
// test installs; with no hook installed, DoModal cancels.
#pragma once

#include <afxstr.h>
#include <windows.h>

class CWnd;

#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif

#ifndef OFN_READONLY  // Windows' own headers define the same values
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#endif

// What the answering hook is shown: the dialog as the program constructed it.
struct AfxFileDialogSettings {
  bool openFileDialog;       // true: an open dialog, false: a save dialog
  const char* defaultExt;    // without the dot, or null
  const char* fileName;      // the initial file name, or null
  DWORD flags;               // OFN_... flags
  const char* filter;        // "Text|pattern|...||", or null
};

// The answering hook.
// - answer: returns non-zero with the name the user typed in `name` (a bare name, a relative
//   or a full path), or zero for a cancel (an empty name counts as a cancel).
// - confirmOverwrite: asked, for a save dialog with OFN_OVERWRITEPROMPT, when the chosen file
//   (full path, default extension added) already exists; non-zero to overwrite. Zero keeps the
//   dialog open: `answer` is asked again, and may cancel. Null confirms.
// `context` is handed back to both.
struct AfxFileDialogHook {
  int (*answer)(const AfxFileDialogSettings& settings, CString& name, void* context);
  int (*confirmOverwrite)(const char* path, void* context);
  void* context;
};

// Installs `hook` for the whole process (copied; null removes it) and returns nothing.
void AfxSetFileDialogHook(const AfxFileDialogHook* hook);

class CFileDialog {
 public:
  CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr,
              const char* lpszFileName = nullptr,
              DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
              const char* lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
  virtual ~CFileDialog() = default;
  CFileDialog(const CFileDialog&) = delete;
  CFileDialog& operator=(const CFileDialog&) = delete;

  // Shows the dialog: IDOK with the chosen path, or IDCANCEL.
  virtual INT_PTR DoModal();
  // The full path of the chosen file; empty before a confirmed DoModal.
  CString GetPathName() const { return m_pathName; }

 private:
  bool m_open;
  CString m_defExt;
  CString m_fileName;
  DWORD m_flags;
  CString m_filter;
  bool m_hasDefExt, m_hasFileName, m_hasFilter;
  CString m_pathName;
};
