// The drawing-output library's classes whose copy assignment the module exports. ZEPDDUtils
// is declared with the library's interface (output/drawing_output.h); its copy assignment is
// the implicit one, which copies nothing, as the class has no data.
#pragma once

#include "output/drawing_output.h"
#include "guiexports/zep_api.h"

class ZEPDD_API ZEPDD {
 public:
  ZEPDD() = default;
  ZEPDD(const ZEPDD&) = default;
  ZEP_EXPORTED_INLINE ZEPDD& operator=(const ZEPDD& /*other*/) { return *this; }
};

class ZEPDD_API ZEPDDOpenNURBS {
 public:
  ZEPDDOpenNURBS() = default;
  ZEPDDOpenNURBS(const ZEPDDOpenNURBS&) = default;
  ZEP_EXPORTED_INLINE ZEPDDOpenNURBS& operator=(const ZEPDDOpenNURBS& /*other*/) {
    return *this;
  }
};
