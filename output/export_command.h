// The Export command: asks for a DXF path, gathers the meshes of the active document with the
// reading pass, and has the drawing-output library write them.
#pragma once

// Returns 1 when the file was written, 0 on every other exit (cancelled dialog or version
// question, no open document, failed reading pass, failed write). Failures are shown to the
// user in a host alert; cancels are quiet.
int ExportDocumentToDXF();
