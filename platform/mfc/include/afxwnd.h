// CWnd: MFC's window object, for Linux. There is no window system here: a window is a record
// of the MFC stand-in that exists from Create to DestroyWindow and keeps what was done to it
// (its invalidations), which is all the window classes built on CWnd rely on.
#pragma once

#include <afxstr.h>
#include <atltypes.h>
#include <windows.h>

struct CCreateContext;

// A child's notification reflected back to the child adds this to the message number.
#define WM_REFLECT_BASE 0xBC00

class CWnd {
 public:
  CWnd() = default;
  // Destroys the window if it still exists.
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Creates the window and attaches it (m_hWnd). False when this object already has one.
  virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                      CWnd* parentWnd, UINT id, CCreateContext* context = nullptr);
  // Destroys the window and detaches it; false when there is none.
  virtual BOOL DestroyWindow();
  HWND GetSafeHwnd() const { return m_hWnd; }

  // Adds `rect` (null: the whole client area) to the window's update region; `erase` asks for
  // the background to be erased first.
  void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);

  HWND m_hWnd = nullptr;

 protected:
  // A notification this window sent to its parent, offered back to it. MFC reflects it to the
  // window's own handlers; so does this: it goes to OnWndMsg as WM_REFLECT_BASE + message,
  // whose answer it returns (true: handled, with the result in *result).
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // The window's message handlers. None here: false (not handled).
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

// On Windows, IsWindow and InvalidateRect are the system's own (user32).
#if !defined(_WIN32)
extern "C" {

// True when `window` names an existing window.
BOOL IsWindow(HWND window);

// Adds `rect` (null: the whole client area) to the update region of `window`. False when
// `window` does not exist.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);

// What has been done to a window's update region since it was created: the number of
// InvalidateRect calls, and the erase flag and rectangle kind of the last one. A query of the
// stand-in, for tests; false (and nothing filled) when `window` does not exist.
struct TessivaWindowUpdates {
  int invalidations;
  BOOL lastErase;
  BOOL lastWholeClientArea;
};
BOOL TessivaGetWindowUpdates(HWND window, TessivaWindowUpdates* updates);

}  // extern "C"
#endif  // !_WIN32
