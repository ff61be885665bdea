#include "output/export_command.h"

#include <afxdlgs.h>
#include <host_api.h>

#include "common/error_text.h"
#include "common/mesh_list.h"
#include "model/prc_extraction.h"
#include "output/drawing_output.h"

// Every object below lives in this scope and is released by its destructor, in reverse order of
// creation (message, services object, mesh list, dialog), on every exit and when an exception
// passes through.
int ExportDocumentToDXF() {
  CFileDialog dialog(FALSE, "dxf", nullptr, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                     "AutoCAD DXF Files (*.dxf)|*.dxf||", nullptr);
  if (dialog.DoModal() != IDOK) return 0;

  MeshList meshes;
  AVDoc document = AVAppGetActiveDoc();
  if (document == nullptr) {
    // The reading pass needs an open document; the menu item and button stay enabled without one.
    AVAlertNote("There is no open document to export. Open a PDF document with 3D content first.");
    return 0;
  }

  if (ExtractDocumentMeshes(document, meshes) == 0) {
    CString message = GetErrorText();
    AVAlertNote(message);
    return 0;
  }

  int version = 8;
  if (ZEPDDUtils::GetAutoCADVersion(version, nullptr) == 0) return 0;

  ZEPDDServices services;
  if (services.MeshToFile(meshes, dialog.GetPathName(), 1, version, 0, 8, nullptr, nullptr) != 0) {
    return 1;
  }
  CString message = ZEPDDServices::GetError();
  AVAlertNote(message);
  return 0;
}
