/*
 * Gives CWnd its lifetime and message reflection on both platforms. On Windows, Create and
 * DestroyWindow wrap the system's window calls. Elsewhere a window is a heap record in a
 * process-wide map keyed by its handle; IsWindow, InvalidateRect and TessivaGetWindowUpdates look
 * handles up there and return FALSE for one that is destroyed or never created.
 * CWnd::InvalidateRect forwards to the global call on both platforms, and OnChildNotify passes
 * notifications to the overridable OnWndMsg.
 */
#include <afxwnd.h>

#if defined(_WIN32)
// On Windows a window is a real one, made and destroyed by the system.

CWnd::~CWnd() { DestroyWindow(); }

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parentWnd, UINT id, CCreateContext* /*context*/) {
  if (m_hWnd != nullptr) return FALSE;
  HWND parent = parentWnd != nullptr ? parentWnd->m_hWnd : nullptr;
  // A child's id travels in the menu-handle argument of CreateWindowExA; a window without a parent
  // passes none.
  HMENU childId = parent != nullptr ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
  m_hWnd = ::CreateWindowExA(0, className != nullptr ? className : "STATIC", windowName, style,
                             rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                             parent, childId, ::GetModuleHandleA(nullptr), nullptr);
  return m_hWnd != nullptr ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  HWND window = m_hWnd;
  // m_hWnd is cleared before the system call, so the object is detached even when destruction
  // fails.
  m_hWnd = nullptr;
  return ::DestroyWindow(window);
}
#else
#include <memory>
#include <unordered_map>

namespace {

// A window of the stand-in. Its handle is its address, which stays unique while it exists.
struct WindowRecord {
  RECT bounds;
  TessivaWindowUpdates updates;
};

std::unordered_map<HWND, std::unique_ptr<WindowRecord>>& Windows() {
  // A function-local static, built on first use, so it exists whenever any window call runs.
  static std::unordered_map<HWND, std::unique_ptr<WindowRecord>> windows;
  return windows;
}

WindowRecord* FindWindowRecord(HWND window) {
  auto found = Windows().find(window);
  return found == Windows().end() ? nullptr : found->second.get();
}

}  // namespace

// Inside the destructor the call resolves to CWnd::DestroyWindow, not a derived override.
CWnd::~CWnd() { DestroyWindow(); }

BOOL CWnd::Create(LPCSTR /*className*/, LPCSTR /*windowName*/, DWORD /*style*/, const RECT& rect,
                  CWnd* /*parentWnd*/, UINT /*id*/, CCreateContext* /*context*/) {
  if (m_hWnd != nullptr) return FALSE;
  auto record = std::make_unique<WindowRecord>(WindowRecord{rect, {0, FALSE, FALSE}});
  // The record's heap address becomes the handle; the map then owns the record.
  HWND handle = reinterpret_cast<HWND>(record.get());
  Windows().emplace(handle, std::move(record));
  m_hWnd = handle;
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  // Erasing frees the record, so IsWindow and InvalidateRect no longer find this handle.
  Windows().erase(m_hWnd);
  m_hWnd = nullptr;
  return TRUE;
}
#endif  // _WIN32

void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Message 0x0111, for example, reaches OnWndMsg as 0xBD11.
  return OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, result);
}

BOOL CWnd::OnWndMsg(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/, LRESULT* /*result*/) {
  return FALSE;
}

#if !defined(_WIN32)
extern "C" BOOL IsWindow(HWND window) { return FindWindowRecord(window) != nullptr ? TRUE : FALSE; }

extern "C" BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  WindowRecord* record = FindWindowRecord(window);
  if (record == nullptr) return FALSE;
  // Only the count, the erase flag and whether the rectangle was null are kept, not the rectangle
  // itself.
  ++record->updates.invalidations;
  record->updates.lastErase = erase;
  record->updates.lastWholeClientArea = rect == nullptr ? TRUE : FALSE;
  return TRUE;
}

extern "C" BOOL TessivaGetWindowUpdates(HWND window, TessivaWindowUpdates* updates) {
  WindowRecord* record = FindWindowRecord(window);
  // A null output pointer also gives FALSE.
  if (record == nullptr || updates == nullptr) return FALSE;
  *updates = record->updates;
  return TRUE;
}
#endif  // !_WIN32
