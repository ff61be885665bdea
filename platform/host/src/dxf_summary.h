// What a written DXF file holds, as the host program reports it: polyface meshes, the
// triangles among their faces (and 3DFACE entities), and the $ACADVER of the header.
#pragma once

#include <string>

struct DxfSummary {
  bool readable = false;
  int meshes = 0;
  int triangles = 0;
  int otherFaces = 0;  // faces with four corners
  std::string acadVer;
};

DxfSummary SummarizeDxf(const std::string& path);
