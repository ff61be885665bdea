/*
 * Reads a DXF file as alternating group-code and value lines and counts POLYLINE entities,
 * face-record VERTEX entities split by whether they name a fourth corner, and 3DFACE entities, and
 * picks up the $ACADVER header value; a VERTEX is classified only when its entity ends.
 */
#include "dxf_summary.h"

#include <cstdlib>
#include <fstream>

namespace {

std::string Trim(const std::string& s) {
  // Carriage returns are stripped too, so files with CRLF line ends compare equal; an all-blank
  // line gives an empty string.
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

// Reads the file as (group code, value) pairs. A face record is a VERTEX with flag 128 and
// without 64; it is a triangle when it names no fourth corner (group 74).
DxfSummary SummarizeDxf(const std::string& path) {
  DxfSummary summary;
  std::ifstream in(path);
  if (!in) return summary;
  std::string codeLine, value;
  std::string entity;
  bool faceRecord = false, fourth = false, nextIsAcadVer = false;
  auto finishEntity = [&]() {
    if (entity == "VERTEX" && faceRecord) {
      if (fourth) {
        ++summary.otherFaces;
      } else {
        ++summary.triangles;
      }
    }
  };
  // A final code line with no value line after it ends the loop unread.
  while (std::getline(in, codeLine) && std::getline(in, value)) {
    std::string code = Trim(codeLine);
    value = Trim(value);
    if (code == "0") {
      finishEntity();
      entity = value;
      faceRecord = fourth = false;
      if (entity == "POLYLINE") ++summary.meshes;
      if (entity == "3DFACE") ++summary.triangles;
    } else if (code == "9") {
      nextIsAcadVer = value == "$ACADVER";
    } else if (code == "1" && nextIsAcadVer) {
      summary.acadVer = value;
      nextIsAcadVer = false;
    } else if (code == "70" && entity == "VERTEX") {
      int flags = std::atoi(value.c_str());
      faceRecord = (flags & 128) != 0 && (flags & 64) == 0;
    } else if (code == "74" && entity == "VERTEX") {
      fourth = true;
    }
  }
  finishEntity();
  summary.readable = true;
  return summary;
}
