// The reading pass over a document: brings the 3D library up, finds every 3D annotation whose
// 3D data is a PRC stream, spools each stream to the temporary file "ZEPTemp.prc" in the TEMP
// folder, loads and walks it into the mesh list, then deletes the temporary file and takes the
// library down again.
#pragma once

#include <host_api.h>

#include "common/mesh_list.h"

// Bytes read from a host stream and written to the temporary file at a time.
enum { kSpoolBufferSize = 1024 };

// The whole pass over an open document. Returns non-zero on success, with the meshes of every
// PRC stream in page and annotation order (possibly none); 0 with the error text set when a
// step failed. Whatever the result, the library is terminated and unloaded once it was
// initialised, and the temporary file is deleted once the scan ran.
int ExtractDocumentMeshes(AVDoc document, MeshList& meshes);

// The scan of pages and annotations, with the library initialised: empties the mesh list,
// spools, loads and walks every qualifying annotation, and deletes the temporary file at the
// end. The first failure ends the scan (later annotations and pages are not looked at).
// Returns non-zero on success, 0 with the error text set.
int ExtractPRCFromDocument(AVDoc document, MeshList& meshes);

// Writes the decoded content of a stream object to `tempPath`, in reads of 1024 bytes.
// Returns 1 on success; 0 with "Unable to create PRC file" when the file cannot be created,
// or with "Unable to read PRC stream" when the host cannot decode the stream.
int SpoolPRCStream(CosObj stream, const char* tempPath);

// Loads `tempPath` as a PRC model file, walks it into the mesh list and deletes the model.
// Returns the walk's result; 0 with "Unable to load model file" when the library refuses it.
int LoadAndWalkPRCFile(const char* tempPath, MeshList& meshes);
