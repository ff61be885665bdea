// The drawing-output library ZEPDD80 as the Export command calls it: the library's own interface
// (the AutoCAD version query, and ZEPDDServices::MeshToFile, which writes the mesh list as a DXF
// file).
#pragma once

#include <zepdd_api.h>
