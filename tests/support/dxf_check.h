// Two independent readings of a DXF file the drawing library wrote: ezdxf (through
// check_dxf.py, run with Debian's Python), and our own strict structural reading of the R12
// layout, since ezdxf forgives much.
#pragma once

#include <opennurbs.h>

#include <array>
#include <string>
#include <vector>

namespace dxfcheck {

struct Entity {
  std::string type;  // "polyface", "3dface" or the type of any other entity
  std::string layer;
  int colour = 0;
  int vertexCount = 0;  // polyface: the counts in its header
  int faceCount = 0;
  std::vector<std::array<double, 3>> points;  // polyface vertices, or 3DFACE corners
  std::vector<std::vector<int>> faces;        // polyface face records (1-based numbers)
};

struct EzdxfReading {
  bool readable = false;
  std::string version;
  int auditErrors = -1;
  int auditFixes = -1;
  std::vector<std::string> auditMessages;
  std::vector<std::string> layers;  // names in the layer table, as ezdxf lists them
  std::vector<Entity> entities;
  std::string output;  // what the checker printed, for failure messages
};

// Runs the ezdxf checker on `path`.
EzdxfReading ReadWithEzdxf(const std::string& path);

// Our own reading: every rule of the R12 layout the writer follows (pairs of lines with numeric
// group codes, HEADER with $ACADVER AC1009, optional TABLES, ENTITIES, EOF; polyface meshes with
// their declared vertex and face counts within AutoCAD's limits and face numbers naming their
// vertices; layers of entities defined; numbers that read completely). Returns the problems
// found, empty for a sound file.
std::vector<std::string> CheckR12Structure(const std::string& path);

// A triangle by its corner coordinates, as floats.
typedef std::array<std::array<float, 3>, 3> Triangle;

// The triangles ezdxf read, from polyface faces or 3DFACEs (the fourth corner of a 3DFACE
// repeats the third), with every coordinate narrowed to float. Faces with four different
// corners are split into two triangles (1,2,3) and (1,3,4).
std::vector<Triangle> TrianglesOf(const EzdxfReading& reading);

// The triangles of a mesh list, faces naming missing vertices left out.
std::vector<Triangle> TrianglesOf(const ON_ClassArray<ON_Mesh>& meshes);

// A mesh the fixtures' expected files give for a PDF: its vertex count and the triangles of
// each reading those files allow (two where triangles are stored without normals and the
// readings differ).
struct ExpectedMesh {
  int vertices = 0;
  std::vector<std::vector<Triangle>> readings;
};
struct ExpectedExport {
  std::string result;  // what the reading pass ends with: "success" or the failure message
  std::vector<ExpectedMesh> meshes;
};

// What the fixtures' expected files (expected_meshes.py over tests/data/fixtures/expected) say
// the reading pass gathers from the fixture PDF `pdf`.
ExpectedExport ExpectedFor(const std::string& pdf);

// Whether the drawing ezdxf read holds the expected meshes in order, as the Export command
// writes them: each mesh one polyface mesh with its vertex count and the triangles of one
// allowed reading, or no entity where that reading has no triangle, and nothing else. Returns
// what differs, or an empty text.
std::string MismatchWithExpected(const EzdxfReading& drawing,
                                 const std::vector<ExpectedMesh>& expected);

// The whole content of a file; empty when it cannot be read.
std::string FileText(const std::string& path);

}  // namespace dxfcheck
