// The in-house GUI library ZEPGUI80's interface: the declarations of its classes. The library
// includes this header for its definitions; its users include it to call the library.
//
// The classes are declared for export: the members they define in place are defined and
// exported by every module that uses the declarations (a plug-in module among them), while
// every other member stays in the library and is imported. On Linux the classes have default
// visibility, so that both what a module defines and what it imports from the library are
// visible across modules; which names a module finally exports is its own export list.
#pragma once

#include <afxstr.h>
#include <afxtempl.h>
#include <afxwin.h>
#include <atltypes.h>
#include <windows.h>

#define ZEPGUI_API __attribute__((visibility("default")))

// Marks a member that the declarations define in place and that a module using them defines and
// exports as well. A module that must define every such member, called or not, is built with
// ZEP_DEFINE_EXPORTED_INLINES; everyone else gets an ordinary inline member.
#if !defined(ZEP_EXPORTED_INLINE)
#if defined(ZEP_DEFINE_EXPORTED_INLINES)
#define ZEP_EXPORTED_INLINE __attribute__((used, visibility("default")))
#else
#define ZEP_EXPORTED_INLINE
#endif
#endif

// ---- ZEPGUIUtils: the GUI library's common dialogs, among them the About box.

class ZEPGUI_API ZEPGUIUtils {
 public:
  ZEPGUIUtils() = default;
  ZEPGUIUtils(const ZEPGUIUtils&) = default;
  // There is nothing to copy.
  ZEP_EXPORTED_INLINE ZEPGUIUtils& operator=(const ZEPGUIUtils& /*other*/) { return *this; }

  // Library: shows the About box with `title`, modal to the window `*parent` (a null pointer
  // or handle: the main window), and returns when it is closed.
  static void About(CString& title, HWND* parent);
};

// ---- ZEPRegistry: the GUI library's handle on a registry key, a root key and a path below it.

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

// ---- ZEPXML: the GUI library's XML document with a current position (parent, main and child
// element). The library parses and edits; the members defined here hold the positions and
// forward to the library's x_ members.

class ZEPGUI_API ZEPXML {
 public:
  // A record of the element-position table; what it holds is the library's business.
  struct ElemPos {
    int nStart;
    int nEnd;
    int iElemParent;
    int iElemChild;
    int iElemNext;
    int nFlags;
  };

  ZEP_EXPORTED_INLINE ZEPXML() { SetDoc(nullptr); }
  ZEP_EXPORTED_INLINE explicit ZEPXML(const char* doc) { SetDoc(doc); }
  ZEP_EXPORTED_INLINE ZEPXML(const ZEPXML& other) { operator=(other); }
  // Releases the position table, the error text and the document text, in that order (the
  // reverse of their declaration).
  ZEP_EXPORTED_INLINE virtual ~ZEPXML() {}

  // Library: copies the document, its error, positions and position table.
  void operator=(const ZEPXML& other);
  // Library: takes `doc` (null: an empty document) as the document and resets the positions.
  bool SetDoc(const char* doc);

  ZEP_EXPORTED_INLINE CString GetDoc() const { return m_strDoc; }
  ZEP_EXPORTED_INLINE CString GetError() const { return m_strError; }

  ZEP_EXPORTED_INLINE bool AddElem(const char* name, const char* data = nullptr) {
    return x_AddElem(name, data, false, false);
  }
  ZEP_EXPORTED_INLINE bool AddChildElem(const char* name, const char* data = nullptr) {
    return x_AddElem(name, data, false, true);
  }
  ZEP_EXPORTED_INLINE bool AddAttrib(const char* attrib, const char* value) {
    return x_SetAttrib(m_iPos, attrib, value);
  }
  ZEP_EXPORTED_INLINE bool SetAttrib(const char* attrib, const char* value) {
    return x_SetAttrib(m_iPos, attrib, value);
  }
  ZEP_EXPORTED_INLINE bool AddChildAttrib(const char* attrib, const char* value) {
    return x_SetAttrib(m_iPosChild, attrib, value);
  }
  ZEP_EXPORTED_INLINE bool SetChildAttrib(const char* attrib, const char* value) {
    return x_SetAttrib(m_iPosChild, attrib, value);
  }
  ZEP_EXPORTED_INLINE CString GetAttrib(const char* attrib) const {
    return x_GetAttrib(m_iPos, attrib);
  }
  ZEP_EXPORTED_INLINE CString GetChildAttrib(const char* attrib) const {
    return x_GetAttrib(m_iPosChild, attrib);
  }
  ZEP_EXPORTED_INLINE CString GetData() const { return x_GetData(m_iPos); }
  ZEP_EXPORTED_INLINE CString GetChildData() const { return x_GetData(m_iPosChild); }
  ZEP_EXPORTED_INLINE CString GetChildTagName() const { return x_GetTagName(m_iPosChild); }

  ZEP_EXPORTED_INLINE void ResetPos() { x_SetPos(0, 0, 0); }
  ZEP_EXPORTED_INLINE void ResetMainPos() { x_SetPos(m_iPosParent, 0, 0); }
  ZEP_EXPORTED_INLINE void ResetChildPos() { x_SetPos(m_iPosParent, m_iPos, 0); }

 protected:
  // Library: adds an element `name` with text `data` after the main position (`insert`:
  // before it), or as a child of it (`addChild`). True on success.
  bool x_AddElem(const char* name, const char* data, bool insert, bool addChild);
  // Library: sets attribute `attrib` of the element at `pos` to `value`. True on success.
  bool x_SetAttrib(int pos, const char* attrib, const char* value);
  // Library: attribute `attrib`, the text and the tag name of the element at `pos`.
  CString x_GetAttrib(int pos, const char* attrib) const;
  CString x_GetData(int pos) const;
  CString x_GetTagName(int pos) const;

  // Stores the three positions; the node type is 1 when there is a main position, else 0.
  ZEP_EXPORTED_INLINE void x_SetPos(int parent, int pos, int child) {
    m_iPosParent = parent;
    m_iPos = pos;
    m_iPosChild = child;
    m_nNodeType = pos != 0 ? 1 : 0;
  }

  CString m_strDoc;
  CString m_strError;
  CArray<ElemPos, ElemPos&> m_aPos;
  int m_iPosParent;
  int m_iPos;
  int m_iPosChild;
  int m_iPosFree;  // the library's
  int m_nNodeType;
};

// ---- The GUI library's window classes: the MDI client area with a background picture, the
// toolbar, the button and the list control that accepts dropped files.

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

// ---- The GUI library's pop-up windows: the splash screen, the balloon tip and the message box
// with a "do not show again" check box.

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
