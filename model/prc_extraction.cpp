#include "model/prc_extraction.h"

#include <afxstr.h>

#include <memory>

#include "common/error_text.h"
#include "model/a3d_binding.h"
#include "model/model_walk.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <windows.h>
#endif

// Last: the C runtime's file and environment calls as on Windows.
#include <win_crt.h>

namespace {

// Opens the temporary PRC file for writing as a new file of this pass's own. The TEMP folder
// may be shared, and a fixed name there could be planted beforehand: whatever stands at the
// path is removed first without following it (a link goes, not what it points to), then the
// file is created new, failing if anything appeared at the path meanwhile or could not be
// removed (a folder, a read-only file). The file is written through the handle that created
// it, which nobody else may open, rename or delete while the spool holds it. Returns the open
// file, or null.
FILE* CreateTempPRCFile(const char* tempPath) {
#if defined(_WIN32)
  if (!DeleteFileA(tempPath) && GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
  HANDLE handle = CreateFileA(tempPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor == -1) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) _close(descriptor);  // closes the handle as well
  return file;
#else
  // The runtime stand-in's fopen refuses links and anything but a regular file of one's own.
  return fopen(tempPath, "wb");
#endif
}

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
typedef std::unique_ptr<FILE, FileCloser> OwnedFile;

// The 3D library for one reading pass: loaded and initialised when made; when it goes out of
// scope, terminated (if it was initialised) and released (if it was loaded). A library that
// fails to initialise gets no further call; its module is released all the same.
class A3DLibrarySession {
 public:
  A3DLibrarySession() : m_module(LoadA3DLibrary()) {
    m_initialized = m_module != nullptr && InitializeA3DLibrary() != 0;
  }
  ~A3DLibrarySession() {
    if (m_initialized) TerminateA3DLibrary();
    if (m_module != nullptr) UnloadA3DLibrary(m_module);
  }
  A3DLibrarySession(const A3DLibrarySession&) = delete;
  A3DLibrarySession& operator=(const A3DLibrarySession&) = delete;

  // Whether the library is loaded and initialised (else the error text says why not).
  bool Ready() const { return m_initialized; }

 private:
  HMODULE m_module;
  bool m_initialized = false;
};

// A page acquired for the scan of its annotations and released when it goes out of scope.
class AcquiredPage {
 public:
  AcquiredPage(PDDoc document, ASInt32 index) : m_page(PDDocAcquirePage(document, index)) {}
  ~AcquiredPage() { PDPageRelease(m_page); }
  AcquiredPage(const AcquiredPage&) = delete;
  AcquiredPage& operator=(const AcquiredPage&) = delete;

  PDPage Get() const { return m_page; }

 private:
  PDPage m_page;
};

// The temporary PRC file of one scan: its path in the TEMP folder (empty without one, so that
// the first spool reports that the file cannot be created), and whatever stands at that path is
// deleted when the scan ends.
class TempPRCPath {
 public:
  TempPRCPath() {
    if (const char* temp = getenv("temp")) m_path.Format("%s\\ZEPTemp.prc", temp);
  }
  ~TempPRCPath() { _unlink(m_path); }
  TempPRCPath(const TempPRCPath&) = delete;
  TempPRCPath& operator=(const TempPRCPath&) = delete;

  operator const char*() const { return m_path; }

 private:
  CString m_path;
};

// Whether an annotation's 3D data is a PRC stream; if so, the stream goes to *stream.
bool IsPRCAnnotation(PDAnnot annot, CosObj* stream) {
  if (!PDAnnotIsValid(annot)) return false;
  if (PDAnnotGetSubtype(annot) != ASAtomFromString("3D")) return false;
  CosObj annotDict = PDAnnotGetCosObj(annot);
  CosObj data = CosDictGet(annotDict, ASAtomFromString("3DD"));
  // A dictionary here refers to another annotation's 3D data: not ours to read.
  if (CosObjGetType(data) != CosStream) return false;
  CosObj subtype = CosDictGet(data, ASAtomFromString("Subtype"));
  // A missing or malformed Subtype is passed over rather than asked for a name value.
  if (CosObjGetType(subtype) != CosName) return false;
  if (CosNameValue(subtype) != ASAtomFromString("PRC")) return false;
  *stream = data;
  return true;
}

}  // namespace

int ExtractDocumentMeshes(AVDoc document, MeshList& meshes) {
  const A3DLibrarySession library;
  if (!library.Ready()) return 0;
  return ExtractPRCFromDocument(document, meshes);
}

int ExtractPRCFromDocument(AVDoc document, MeshList& meshes) {
  PDDoc pdDoc = AVDocGetPDDoc(document);
  const TempPRCPath tempPath;

  meshes.Destroy();
  for (ASInt32 i = 0; i < PDDocGetNumPages(pdDoc); ++i) {
    const AcquiredPage page(pdDoc, i);
    for (ASInt32 j = 0; j < PDPageGetNumAnnots(page.Get()); ++j) {
      CosObj stream;
      if (!IsPRCAnnotation(PDPageGetAnnot(page.Get(), j), &stream)) continue;
      if (!SpoolPRCStream(stream, tempPath) || !LoadAndWalkPRCFile(tempPath, meshes)) return 0;
    }
  }
  return 1;
}

int SpoolPRCStream(CosObj stream, const char* tempPath) {
  const OwnedFile file(CreateTempPRCFile(tempPath));
  if (file == nullptr) {
    SetErrorText("Unable to create PRC file");
    return 0;
  }
  ASStm stm = CosStreamOpenStm(stream, cosOpenFiltered);
  if (stm == nullptr) {
    SetErrorText("Unable to read PRC stream");
    return 0;
  }
  char buffer[kSpoolBufferSize];
  ASUns32 count;
  do {
    count = ASStmRead(buffer, 1, kSpoolBufferSize, stm);
    if (count > 0) fwrite(buffer, 1, count, file.get());
  } while (count == kSpoolBufferSize);
  ASStmClose(stm);
  return 1;
}

int LoadAndWalkPRCFile(const char* tempPath, MeshList& meshes) {
  A3DAsmModelFile* modelFile = nullptr;
  if (A3DCall<PFA3DAsmModelFileLoadFromFile>(kA3DAsmModelFileLoadFromFile)(tempPath, nullptr,
                                                                            &modelFile) != A3D_SUCCESS) {
    SetErrorText("Unable to load model file");
    return 0;
  }
  int result = WalkModelFile(modelFile, meshes);
  A3DCall<PFA3DAsmModelFileDelete>(kA3DAsmModelFileDelete)(modelFile);
  return result;
}
