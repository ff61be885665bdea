#include "model/prc_extraction.h"

#include <afxstr.h>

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
  HMODULE library = LoadA3DLibrary();
  if (library == nullptr) return 0;
  if (!InitializeA3DLibrary()) {
    // The pass makes no further call into the library; the module is released all the same.
    UnloadA3DLibrary(library);
    return 0;
  }
  int result = ExtractPRCFromDocument(document, meshes);
  TerminateA3DLibrary();
  UnloadA3DLibrary(library);
  return result;
}

int ExtractPRCFromDocument(AVDoc document, MeshList& meshes) {
  PDDoc pdDoc = AVDocGetPDDoc(document);

  // Without a TEMP folder the path stays empty, and the first spool reports that the file
  // cannot be created.
  CString tempPath;
  if (const char* temp = getenv("temp")) tempPath.Format("%s\\ZEPTemp.prc", temp);

  meshes.Destroy();
  int result = 1;

  for (ASInt32 i = 0; result && i < PDDocGetNumPages(pdDoc); ++i) {
    PDPage page = PDDocAcquirePage(pdDoc, i);
    for (ASInt32 j = 0; j < PDPageGetNumAnnots(page); ++j) {
      CosObj stream;
      if (!IsPRCAnnotation(PDPageGetAnnot(page, j), &stream)) continue;
      if (!SpoolPRCStream(stream, tempPath) || !LoadAndWalkPRCFile(tempPath, meshes)) {
        result = 0;
        break;
      }
    }
    PDPageRelease(page);
  }

  _unlink(tempPath);
  return result;
}

int SpoolPRCStream(CosObj stream, const char* tempPath) {
  FILE* file = CreateTempPRCFile(tempPath);
  if (file == nullptr) {
    SetErrorText("Unable to create PRC file");
    return 0;
  }
  ASStm stm = CosStreamOpenStm(stream, cosOpenFiltered);
  if (stm == nullptr) {
    fclose(file);
    SetErrorText("Unable to read PRC stream");
    return 0;
  }
  char buffer[kSpoolBufferSize];
  ASUns32 count;
  do {
    count = ASStmRead(buffer, 1, kSpoolBufferSize, stm);
    if (count > 0) fwrite(buffer, 1, count, file);
  } while (count == kSpoolBufferSize);
  ASStmClose(stm);
  fclose(file);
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
