// ZEPXML's library members. The stand-in keeps the document text and the positions and does no
// parsing: each member logs its call, and the queries answer with a text that names what was
// asked, so that a caller can see which position it asked about.
#include <string>

#include "call_log.h"
#include "zepgui_api.h"

namespace {

const char* BoolText(bool value) { return value ? "true" : "false"; }

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

void ZEPXML::operator=(const ZEPXML& other) {
  ZEPGUILogCall(this, "operator=(ptr)", &other);
  if (&other == this) return;
  m_strDoc = other.m_strDoc;
  m_strError = other.m_strError;
  m_aPos.Copy(other.m_aPos);
  m_iPosParent = other.m_iPosParent;
  m_iPos = other.m_iPos;
  m_iPosChild = other.m_iPosChild;
  m_iPosFree = other.m_iPosFree;
  m_nNodeType = other.m_nNodeType;
}

bool ZEPXML::SetDoc(const char* doc) {
  ZEPGUILogCall(this, "SetDoc(" + ZEPGUIQuote(doc) + ")");
  m_strDoc = doc;
  m_strError.Empty();
  m_aPos.RemoveAll();
  m_iPosFree = 1;
  x_SetPos(0, 0, 0);
  return true;
}

// An element needs a name.
bool ZEPXML::x_AddElem(const char* name, const char* data, bool insert, bool addChild) {
  ZEPGUILogCall(this, "x_AddElem(" + ZEPGUIQuote(name) + ", " + ZEPGUIQuote(data) + ", " +
                          BoolText(insert) + ", " + BoolText(addChild) + ")");
  return HasText(name);
}

// An attribute needs an element (a non-zero position) and a name.
bool ZEPXML::x_SetAttrib(int pos, const char* attrib, const char* value) {
  ZEPGUILogCall(this, "x_SetAttrib(" + std::to_string(pos) + ", " + ZEPGUIQuote(attrib) + ", " +
                          ZEPGUIQuote(value) + ")");
  return pos != 0 && HasText(attrib);
}

CString ZEPXML::x_GetAttrib(int pos, const char* attrib) const {
  ZEPGUILogCall(this, "x_GetAttrib(" + std::to_string(pos) + ", " + ZEPGUIQuote(attrib) + ")");
  return CString((std::string(attrib != nullptr ? attrib : "") + "@" + std::to_string(pos)).c_str());
}

CString ZEPXML::x_GetData(int pos) const {
  ZEPGUILogCall(this, "x_GetData(" + std::to_string(pos) + ")");
  return CString(("data@" + std::to_string(pos)).c_str());
}

CString ZEPXML::x_GetTagName(int pos) const {
  ZEPGUILogCall(this, "x_GetTagName(" + std::to_string(pos) + ")");
  return CString(("tag@" + std::to_string(pos)).c_str());
}
