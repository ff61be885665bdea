// The drawing-output library ZEPDD80's interface: the AutoCAD version query, the services
// object that writes a mesh list as a DXF file, its error getter, the colour type its interface
// names, and the classes whose copy assignment the library's users define in place. The
// library includes this header for its definitions; its users include it to call the library.
#pragma once

#include <afxstr.h>
#include <opennurbs.h>
#include <windows.h>

#if defined(_WIN32)
#if defined(ZEPDD_BUILDING)
#define ZEPDD_API __declspec(dllexport)
#else
#define ZEPDD_API __declspec(dllimport)
#endif
#else
#define ZEPDD_API __attribute__((visibility("default")))
#endif

// Marks a member that the declarations define in place and that a module using them defines and
// exports as well (the in-house libraries' convention, as in zepgui_api.h). A module that must
// define every such member, called or not, is built with ZEP_DEFINE_EXPORTED_INLINES.
#if !defined(ZEP_EXPORTED_INLINE)
#if defined(ZEP_DEFINE_EXPORTED_INLINES)
#define ZEP_EXPORTED_INLINE __attribute__((used, visibility("default")))
#else
#define ZEP_EXPORTED_INLINE
#endif
#endif

// A true colour (red, green, blue). Named by MeshToFile's interface; the plug-in passes none.
class ZEPDD_API OdCmColor {
 public:
  OdCmColor() = default;
  OdCmColor(unsigned char r, unsigned char g, unsigned char b) : m_r(r), m_g(g), m_b(b) {}
  unsigned char red() const { return m_r; }
  unsigned char green() const { return m_g; }
  unsigned char blue() const { return m_b; }

 private:
  unsigned char m_r = 0, m_g = 0, m_b = 0;
};

class ZEPDD_API ZEPDDUtils {
 public:
  // Which AutoCAD version to write. `version` holds the caller's preset on entry and the version
  // to write on a non-zero return; zero means the user cancelled (version unchanged then).
  // `parent` is the window to be modal to, or null.
  static int GetAutoCADVersion(int& version, const HWND* parent);
};

class ZEPDD_API ZEPDDServices {
 public:
  ZEPDDServices();
  ~ZEPDDServices();
  ZEPDDServices(const ZEPDDServices&) = delete;
  ZEPDDServices& operator=(const ZEPDDServices&) = delete;

  // Writes `meshes` as a DXF file at `path`. `mode` 1: each mesh as a polyface mesh, 0: each
  // face as a 3DFACE. `version`: a value of the library's version table (8: R12). `layerMode`
  // 0: one layer for everything, 1: one layer per mesh (mesh i, from 1, on "<layer>_<i>").
  // `colourIndex`: AutoCAD colour index of the entities (0 to 256). `layerName`: null for layer
  // "0"; in R12 at most 31 letters, digits, '$', '-' or '_'. `trueColour`: null for none (R12
  // has no true colours, so any other value is refused).
  // A mesh over AutoCAD's polyface limits (32,767 vertices or faces) becomes several polyface
  // meshes; faces naming vertices the mesh does not have are left out, and a mesh left without
  // faces gives no entity. The file is written beside `path` under a temporary name and renamed
  // over it once complete.
  // Non-zero when the file has been written; zero on failure (GetError says why), with any
  // file that was already at `path` left as it was.
  int MeshToFile(const ON_ClassArray<ON_Mesh>& meshes, CString path, int mode, int version,
                 int layerMode, int colourIndex, const CString* layerName,
                 const OdCmColor* trueColour);

  // The message of the last failure, fit to be shown to the user.
  static CString GetError();

 private:
  void* m_buffer;  // the output buffer, kept between writes of one services object
};

// Classes of the library whose copy assignment its users define in place. ZEPDDUtils's copy
// assignment is the implicit one, which copies nothing, as the class has no data.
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
