// ZEPXML: the GUI library's XML document with a current position (parent, main and child
// element). The library parses and edits; the members defined here hold the positions and
// forward to the library's x_ members.
#pragma once

#include <afxstr.h>
#include <afxtempl.h>

#include "guiexports/zep_api.h"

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
