/*
 * Runs a file dialog without a native window. DoModal asks a hook, installed process-wide by
 * AfxSetFileDialogHook, for the typed name, adds the default extension and the current folder, and
 * reports the full path. No hook, an empty answer or a refusal ends in IDCANCEL. A save dialog
 * flagged OFN_OVERWRITEPROMPT asks confirmOverwrite about an existing file and, when refused, asks
 * for a name again.
 */
#include <afxdlgs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

AfxFileDialogHook gHook;
bool gHookInstalled = false;

// A name without an extension in its last component gets ".<defaultExt>".
std::string WithDefaultExtension(const std::string& name, const CString& defaultExt) {
  if (defaultExt.IsEmpty()) return name;
  // Both '/' and '\\' end a folder, so only dots in the last component count: "a.b/c" with "txt"
  // becomes "a.b/c.txt".
  size_t slash = name.find_last_of("/\\");
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (name.find('.', start) != std::string::npos) return name;
  return name + "." + defaultExt.GetString();
}

// A name relative to the current folder made full, as the dialog reports it.
std::string FullPath(const std::string& name) {
#if defined(_WIN32)
  // Windows names: a drive, a backslash or a share; the runtime resolves them.
  char full[_MAX_PATH];
  return ::_fullpath(full, name.c_str(), _MAX_PATH) != nullptr ? std::string(full) : name;
#else
  if (!name.empty() && name[0] == '/') return name;
  std::string folder;
  // getcwd with a null buffer allocates the text, hence the free; if it fails, folder stays empty
  // and the name becomes "/" + name.
  if (char* cwd = ::getcwd(nullptr, 0)) {
    folder = cwd;
    ::free(cwd);
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + name;
#endif
}

}  // namespace

void AfxSetFileDialogHook(const AfxFileDialogHook* hook) {
  // A hook without an answer callback counts as none, and null uninstalls; DoModal then cancels.
  gHookInstalled = hook != nullptr && hook->answer != nullptr;
  if (gHookInstalled) gHook = *hook;
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName,
                         DWORD dwFlags, const char* lpszFilter, CWnd* /*pParentWnd*/)
    : m_open(bOpenFileDialog != FALSE),
      m_defExt(lpszDefExt),
      m_fileName(lpszFileName),
      m_flags(dwFlags),
      m_filter(lpszFilter),
      m_hasDefExt(lpszDefExt != nullptr),
      m_hasFileName(lpszFileName != nullptr),
      m_hasFilter(lpszFilter != nullptr) {}

INT_PTR CFileDialog::DoModal() {
  if (!gHookInstalled) return IDCANCEL;
  // Copied once, so the whole loop uses the same callbacks even if the hook is replaced during a
  // callback.
  const AfxFileDialogHook hook = gHook;
  // Null is passed where the constructor got null, keeping "not given" distinct from an empty
  // text; the pointers point into this dialog's members.
  const AfxFileDialogSettings settings = {m_open, m_hasDefExt ? m_defExt.GetString() : nullptr,
                                          m_hasFileName ? m_fileName.GetString() : nullptr, m_flags,
                                          m_hasFilter ? m_filter.GetString() : nullptr};
  for (;;) {
    CString typed;
    if (hook.answer(settings, typed, hook.context) == 0 || typed.IsEmpty()) return IDCANCEL;
    std::string path = FullPath(WithDefaultExtension(typed.GetString(), m_defExt));
    struct stat st;
    // Any existing entry counts, folders included.
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // Without a confirmOverwrite callback no question is asked and the existing file is accepted.
    if (!m_open && exists && (m_flags & OFN_OVERWRITEPROMPT) != 0 &&
        hook.confirmOverwrite != nullptr && hook.confirmOverwrite(path.c_str(), hook.context) == 0) {
      continue;  // not confirmed: the dialog stays open
    }
    // m_pathName is set only on IDOK.
    m_pathName = path.c_str();
    return IDOK;
  }
}
