// The drawing-output library: what it writes (read back by ezdxf and by our own structural
// reading), what it refuses, and that a failed write never harms the file already there.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <zepdd_api.h>
#include <zepdd_host.h>

#include "dxf_check.h"

namespace fs = std::filesystem;
using dxfcheck::CheckR12Structure;
using dxfcheck::ReadWithEzdxf;
using dxfcheck::TrianglesOf;

namespace {

// Builds a mesh from corner points and four-index faces, copying every index as given without
// checking it, so tests can make faces that name missing vertices; a triangle is written with its
// third index repeated, as in {0, 1, 2, 2}. The two counts passed to the constructor only size the
// mesh, and the Append calls fill it.
ON_Mesh MakeMesh(const std::vector<ON_3fPoint>& points, const std::vector<std::array<int, 4>>& faces) {
  ON_Mesh mesh(static_cast<int>(faces.size()), static_cast<int>(points.size()), false, false);
  for (const ON_3fPoint& p : points) mesh.m_V.Append(p);
  for (const auto& f : faces) {
    ON_MeshFace face;
    for (int c = 0; c < 4; ++c) face.vi[c] = f[c];
    mesh.m_F.Append(face);
  }
  return mesh;
}

// Values whose shortest text is long, tiny, huge, negative zero, or past float's integers.
ON_ClassArray<ON_Mesh> AwkwardMeshes() {
  // First mesh: two triangles over four awkward points. 16777217.0f rounds to 16777216 in float,
  // denorm_min is the smallest positive float, and the -0.0f z of the first point lets a reader
  // check that the sign survives.
  ON_ClassArray<ON_Mesh> meshes;
  meshes.Append(MakeMesh({{0.1f, 0.0f, -0.0f},
                          {1.0f / 3.0f, 1e-7f, 16777217.0f},
                          {-3.4e38f, 2.5f, std::numeric_limits<float>::denorm_min()},
                          {123456.789f, -0.000123f, 7.0f}},
                         {{0, 1, 2, 2}, {0, 2, 3, 3}}));
  // One quad: four different corners.
  meshes.Append(MakeMesh({{0, 0, 5}, {2, 0, 5}, {2, 1, 5}, {0, 1, 5}}, {{0, 1, 2, 3}}));
  return meshes;
}

// Joins the structural problems, each on its own indented line, for a failure message; with no
// problems the result is empty.
std::string Describe(const std::vector<std::string>& problems) {
  std::string all;
  for (const std::string& p : problems) all += "\n  " + p;
  return all;
}

// What the library reports for its last write (ZEPDDTakeLastWritten), against what ezdxf read
// from the file: polyface meshes, 3DFACEs, and faces by their corners.
void ExpectReportOf(const dxfcheck::EzdxfReading& r) {
  // Consumes the report of the last write, so call this after exactly one successful MeshToFile
  // and before the next; an assert failure here ends only this helper, not the calling test.
  ZEPDDWritten w;
  ASSERT_EQ(ZEPDDTakeLastWritten(&w), 1) << "the write was not reported";
  long long polyfaces = 0, faceEntities = 0, triangles = 0, quads = 0;
  for (const dxfcheck::Entity& e : r.entities) {
    if (e.type == "polyface") {
      ++polyfaces;
      // A polyface face with three indices counts as a triangle and any other size as a quad,
      // because the reader drops the repeated corner.
      for (const std::vector<int>& face : e.faces) ++(face.size() == 3 ? triangles : quads);
    } else if (e.type == "3dface") {
      ++faceEntities;
      // A 3DFACE counts as a quad only when its fourth corner differs from its third: corners a,
      // b, c, c count as one triangle.
      ++(e.points.size() == 4 && e.points[3] != e.points[2] ? quads : triangles);
    }
  }
  // 8 is the only version value this library writes (R12, AC1009; see the version test at the
  // end).
  EXPECT_EQ(w.version, 8);
  EXPECT_EQ(w.polyfaceMeshes, polyfaces);
  EXPECT_EQ(w.faceEntities, faceEntities);
  EXPECT_EQ(w.triangles, triangles);
  EXPECT_EQ(w.quads, quads);
  // A second take must find nothing: the report belongs to one taker.
  EXPECT_EQ(ZEPDDTakeLastWritten(&w), 0) << "a report is taken once";
}

// Sorts a copy, so comparisons ignore the order in which the writer split or emitted faces while
// still counting duplicates.
std::vector<dxfcheck::Triangle> Sorted(std::vector<dxfcheck::Triangle> t) {
  std::sort(t.begin(), t.end());
  return t;
}

// Each test gets its own fresh folder, so FolderContent can prove that no temporary file was left
// beside the target.
class DrawingLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zepdd-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, which is why the pattern is passed
    // as a writable char pointer and then kept.
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(m_dir, ignored);
  }
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  std::vector<std::string> FolderContent() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Writes `meshes` with the command's own arguments (polyface, one layer, grey).
  int Write(const ON_ClassArray<ON_Mesh>& meshes, const std::string& path) {
    ZEPDDServices services;
    // Arguments after the path, in the order the other tests use them: mesh mode 1 (polyface),
    // version 8, layer mode 0, colour index 8, no layer name, no true colour. Returns 1 on success
    // and 0 on failure.
    return services.MeshToFile(meshes, CString(path.c_str()), 1, 8, 0, 8, nullptr, nullptr);
  }
  fs::path m_dir;
};

TEST_F(DrawingLibrary, PolyfaceMeshesReadBackWithExactCoordinates) {
  ON_ClassArray<ON_Mesh> meshes = AwkwardMeshes();
  const std::string path = Path("out.dxf");
  // On failure the library's last error text is printed, here and in every test below.
  ASSERT_EQ(Write(meshes, path), 1) << ZEPDDServices::GetError().GetString();

  EXPECT_EQ(CheckR12Structure(path), std::vector<std::string>()) << Describe(CheckR12Structure(path));
  dxfcheck::EzdxfReading r = ReadWithEzdxf(path);
  ASSERT_TRUE(r.readable) << r.output;
  EXPECT_EQ(r.version, "AC1009");
  EXPECT_EQ(r.auditErrors, 0) << r.output;
  EXPECT_EQ(r.auditFixes, 0) << r.output;
  ASSERT_EQ(r.entities.size(), 2u) << "one polyface mesh per mesh expected\n" << r.output;
  for (int m = 0; m < 2; ++m) {
    const dxfcheck::Entity& e = r.entities[m];
    EXPECT_EQ(e.type, "polyface");
    EXPECT_EQ(e.layer, "0");
    EXPECT_EQ(e.colour, 8);
    EXPECT_EQ(e.vertexCount, meshes[m].VertexCount());
    EXPECT_EQ(e.faceCount, meshes[m].FaceCount());
    ASSERT_EQ(e.points.size(), static_cast<size_t>(meshes[m].VertexCount()));
    for (int v = 0; v < meshes[m].VertexCount(); ++v) {
      const ON_3fPoint& p = meshes[m].m_V[v];
      // Coordinates must come back bit-exact once narrowed to float, so the written text must keep
      // every significant digit of each value.
      EXPECT_EQ(static_cast<float>(e.points[v][0]), p.x) << "mesh " << m << " vertex " << v;
      EXPECT_EQ(static_cast<float>(e.points[v][1]), p.y) << "mesh " << m << " vertex " << v;
      EXPECT_EQ(static_cast<float>(e.points[v][2]), p.z) << "mesh " << m << " vertex " << v;
      // The equality above treats -0.0 and 0.0 as equal, so the sign is checked on its own.
      EXPECT_EQ(std::signbit(static_cast<float>(e.points[v][2])), std::signbit(p.z));
    }
  }
  // Faces read back with 1-based indices and the repeated corner dropped: {0, 1, 2, 2} becomes {1,
  // 2, 3}.
  EXPECT_EQ(r.entities[0].faces, (std::vector<std::vector<int>>{{1, 2, 3}, {1, 3, 4}}));
  EXPECT_EQ(r.entities[1].faces, (std::vector<std::vector<int>>{{1, 2, 3, 4}}));
  ExpectReportOf(r);
  // Only layer "0" is used, so the drawing has no table section.
  EXPECT_EQ(dxfcheck::FileText(path).find("TABLES"), std::string::npos);
}

// The exact text written, against kept drawings: catches formatting slips that a lenient
// reader would still accept. The kept files were read by ezdxf and by CheckR12Structure when
// they were made; TESSIVA_UPDATE_GOLDEN=1 rewrites them after an intended change.
TEST_F(DrawingLibrary, OutputMatchesTheKeptDrawingsByteForByte) {
  ON_ClassArray<ON_Mesh> withBadFace = AwkwardMeshes();
  // A third mesh adds one good triangle and one face naming vertex 9 of 3, so the kept drawings
  // also fix how a bad face is left out.
  withBadFace.Append(MakeMesh({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{0, 1, 2, 2}, {0, 1, 9, 9}}));
  const CString layer("Parts");
  const struct {
    const char* golden;
    int mode, layerMode, colour;
    const CString* layerName;
  } cases[] = {
      {"polyface-one-layer.dxf", 1, 0, 8, nullptr},
      {"3dface-layer-per-mesh.dxf", 0, 1, 3, &layer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string path = Path(c.golden);
    ZEPDDServices services;
    ASSERT_EQ(services.MeshToFile(withBadFace, CString(path.c_str()), c.mode, 8, c.layerMode,
                                  c.colour, c.layerName, nullptr), 1)
        << ZEPDDServices::GetError().GetString();
    const fs::path golden = fs::path(TESSIVA_DXF_GOLDEN_DIR) / c.golden;
    const std::string written = dxfcheck::FileText(path);
    // With the variable set, the written text is checked structurally and by ezdxf before it
    // replaces the kept file; the comparison below then runs against the file just rewritten.
    if (std::getenv("TESSIVA_UPDATE_GOLDEN") != nullptr) {
      ASSERT_TRUE(CheckR12Structure(path).empty());
      ASSERT_EQ(ReadWithEzdxf(path).auditErrors, 0);
      std::ofstream(golden, std::ios::binary) << written;
    }
    const std::string kept = dxfcheck::FileText(golden.string());
    ASSERT_FALSE(kept.empty()) << "no kept drawing at " << golden;
    // Compared with == rather than EXPECT_EQ so that a failure prints the two sizes instead of two
    // whole drawings.
    EXPECT_TRUE(written == kept) << "the written text differs from the kept drawing " << golden
                                 << " (" << written.size() << " against " << kept.size()
                                 << " bytes)";
  }
}

TEST_F(DrawingLibrary, FaceModeWritesOneThreeDFacePerFace) {
  ON_ClassArray<ON_Mesh> meshes = AwkwardMeshes();
  const std::string path = Path("faces.dxf");
  ZEPDDServices services;
  // Mode 0 writes one 3DFACE per face; colour index 3 is checked on every entity.
  ASSERT_EQ(services.MeshToFile(meshes, CString(path.c_str()), 0, 8, 0, 3, nullptr, nullptr), 1)
      << ZEPDDServices::GetError().GetString();
  EXPECT_EQ(CheckR12Structure(path), std::vector<std::string>()) << Describe(CheckR12Structure(path));
  dxfcheck::EzdxfReading r = ReadWithEzdxf(path);
  ASSERT_TRUE(r.readable) << r.output;
  EXPECT_EQ(r.auditErrors, 0) << r.output;
  // Three entities: the first mesh's two triangles and the second mesh's quad.
  ASSERT_EQ(r.entities.size(), 3u) << r.output;
  for (const dxfcheck::Entity& e : r.entities) {
    EXPECT_EQ(e.type, "3dface");
    EXPECT_EQ(e.colour, 3);
  }
  EXPECT_EQ(r.entities[0].points[3], r.entities[0].points[2]) << "a triangle repeats its third corner";
  EXPECT_NE(r.entities[2].points[3], r.entities[2].points[2]) << "a quad keeps its fourth corner";
  EXPECT_EQ(TrianglesOf(r), TrianglesOf(meshes));
  ExpectReportOf(r);
}

TEST_F(DrawingLibrary, LayersFollowLayerModeAndName) {
  struct Case {
    const char* what;
    int layerMode;
    const char* name;  // null: no layer name
    std::vector<std::string> entityLayers;
    std::vector<std::string> tableLayers;  // beside "0"; empty: no table section
  };
  // A layer per mesh appends "_" and the mesh's number from 1 to the base, which is "0" when no
  // name is given; a table section appears only when some layer besides "0" is used.
  const Case cases[] = {
      {"one layer, no name", 0, nullptr, {"0", "0"}, {}},
      {"one named layer", 0, "PARTS", {"PARTS", "PARTS"}, {"PARTS"}},
      {"a layer per mesh, no name", 1, nullptr, {"0_1", "0_2"}, {"0_1", "0_2"}},
      {"a layer per mesh, named", 1, "Body$-x", {"Body$-x_1", "Body$-x_2"}, {"Body$-x_1", "Body$-x_2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ON_ClassArray<ON_Mesh> meshes = AwkwardMeshes();
    const std::string path = Path("layers.dxf");
    CString name(c.name);
    ZEPDDServices services;
    ASSERT_EQ(services.MeshToFile(meshes, CString(path.c_str()), 1, 8, c.layerMode, 8,
                                  c.name ? &name : nullptr, nullptr),
              1)
        << ZEPDDServices::GetError().GetString();
    EXPECT_EQ(CheckR12Structure(path), std::vector<std::string>()) << Describe(CheckR12Structure(path));
    dxfcheck::EzdxfReading r = ReadWithEzdxf(path);
    EXPECT_EQ(r.auditErrors, 0) << r.output;
    std::vector<std::string> layers;
    for (const dxfcheck::Entity& e : r.entities) layers.push_back(e.layer);
    EXPECT_EQ(layers, c.entityLayers);
    for (const std::string& l : c.tableLayers) {
      EXPECT_NE(std::find(r.layers.begin(), r.layers.end(), l), r.layers.end())
          << "layer " << l << " missing from the layer table\n" << r.output;
    }
    // The layer table must exist exactly when a layer beside "0" appears.
    EXPECT_EQ(dxfcheck::FileText(path).find("TABLES") != std::string::npos, !c.tableLayers.empty());
  }
}

TEST_F(DrawingLibrary, RefusedArgumentsLeaveTheTargetAlone) {
  // A true colour is refused because R12 can only carry colour indexes.
  const OdCmColor red(255, 0, 0);
  struct Case {
    int mode, version, layerMode, colour;
    const char* layer;
    const OdCmColor* trueColour;
    const char* reason;
  };
  // Each case writes nothing: the reason follows a fixed prefix that names the path, the target
  // keeps its old text, and no other file appears. Colour indexes 0 to 256 are accepted; spaces,
  // slashes, colons, an empty name and 32 characters are refused.
  const Case cases[] = {
      {1, 5, 0, 8, nullptr, nullptr, "unknown DXF version value 5 (this library writes 8: R12, AC1009)"},
      {1, 0, 0, 8, nullptr, nullptr, "unknown DXF version value 0"},
      {2, 8, 0, 8, nullptr, nullptr, "unknown mesh mode 2"},
      {1, 8, 2, 8, nullptr, nullptr, "unknown layer mode 2"},
      {1, 8, 0, 257, nullptr, nullptr, "colour index 257 is outside 0 to 256"},
      {1, 8, 0, -1, nullptr, nullptr, "colour index -1 is outside 0 to 256"},
      {1, 8, 0, 8, "A B", nullptr, "the layer name 'A B' is not allowed"},
      {1, 8, 0, 8, "a/b", nullptr, "the layer name 'a/b' is not allowed"},
      {1, 8, 0, 8, "x:y", nullptr, "the layer name 'x:y' is not allowed"},
      {1, 8, 0, 8, "", nullptr, "the layer name '' is not allowed"},
      {1, 8, 0, 8, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", nullptr, "is not allowed"},
      // 29 characters are fine alone, but "_2" makes 31 and "_10" would make 32.
      {1, 8, 1, 8, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012", nullptr, "is not allowed"},
      {1, 8, 0, 8, nullptr, &red, "a true colour cannot be written in a DXF R12 file"},
  };
  const std::string path = Path("kept.dxf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    { std::ofstream(path) << "previous drawing\n"; }
    ON_ClassArray<ON_Mesh> meshes;
    // Layer-per-mesh cases get ten meshes so the last suffix is "_10": 29 + 3 = 32 characters, one
    // past what the library accepts.
    const int count = c.layerMode == 1 ? 10 : 1;
    for (int i = 0; i < count; ++i) meshes.Append(AwkwardMeshes()[0]);
    CString layer(c.layer);
    ZEPDDServices services;
    EXPECT_EQ(services.MeshToFile(meshes, CString(path.c_str()), c.mode, c.version, c.layerMode,
                                  c.colour, c.layer ? &layer : nullptr, c.trueColour),
              0);
    const std::string message = ZEPDDServices::GetError().GetString();
    EXPECT_EQ(message.rfind("Unable to write the DXF file '" + path + "': ", 0), 0u) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(dxfcheck::FileText(path), "previous drawing\n");
    EXPECT_EQ(FolderContent(), std::vector<std::string>{"kept.dxf"});
  }
}

// The test asserts at most 32767 vertices and 32767 faces in each polyface; a bigger mesh must
// come out as pieces whose indices are renumbered within each piece.
TEST_F(DrawingLibrary, MeshesOverThePolyfaceLimitsAreSplitAndReindexed) {
  // Over the vertex limit: 11,000 triangles with their own three vertices each (33,000).
  ON_Mesh manyVertices;
  for (int t = 0; t < 11000; ++t) {
    for (int c = 0; c < 3; ++c) {
      manyVertices.m_V.Append(ON_3fPoint(static_cast<float>(t) * 0.5f, static_cast<float>(c), 0.25f));
    }
    // Triangle t uses its own three vertices: t = 2 uses 6, 7 and 8, giving 33,000 vertices in
    // all.
    manyVertices.SetTriangle(t, 3 * t, 3 * t + 1, 3 * t + 2);
  }
  // Over the face limit: 33,000 triangles over a 10 x 10 grid of vertices.
  ON_Mesh manyFaces;
  for (int v = 0; v < 100; ++v) {
    manyFaces.m_V.Append(ON_3fPoint(static_cast<float>(v % 10), static_cast<float>(v / 10), 1.5f));
  }
  for (int t = 0; t < 33000; ++t) {
    // a stays in 0 to 88, so a + 10 is at most 98, inside the 100 vertices; the triangles repeat
    // every 89, so duplicates must survive the split too.
    int a = t % 89;
    manyFaces.SetTriangle(t, a, a + 1, a + 10);
  }
  struct Case {
    const char* what;
    ON_Mesh* mesh;
  };
  const Case cases[] = {{"over the vertex limit", &manyVertices}, {"over the face limit", &manyFaces}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A face naming a missing vertex in the middle is left out of the pieces too.
    ON_Mesh mesh = *c.mesh;
    // Appends one more face whose third corner is VertexCount, one past the last vertex.
    mesh.SetTriangle(mesh.FaceCount(), 0, 1, mesh.VertexCount());
    ON_ClassArray<ON_Mesh> meshes;
    meshes.Append(mesh);
    const std::string path = Path("big.dxf");
    ASSERT_EQ(Write(meshes, path), 1) << ZEPDDServices::GetError().GetString();
    EXPECT_EQ(CheckR12Structure(path), std::vector<std::string>()) << Describe(CheckR12Structure(path));
    dxfcheck::EzdxfReading r = ReadWithEzdxf(path);
    ASSERT_TRUE(r.readable) << r.output.substr(0, 2000);
    EXPECT_EQ(r.auditErrors, 0);
    // Each mesh crosses only one limit, by less than double, so two pieces suffice.
    EXPECT_EQ(r.entities.size(), 2u) << "two pieces expected";
    for (const dxfcheck::Entity& e : r.entities) {
      EXPECT_LE(e.vertexCount, 32767);
      EXPECT_LE(e.faceCount, 32767);
      EXPECT_EQ(e.points.size(), static_cast<size_t>(e.vertexCount));
    }
    // The bad face is absent from the file, and TrianglesOf(meshes) skips it too for the equality
    // to hold.
    EXPECT_EQ(Sorted(TrianglesOf(r)), Sorted(TrianglesOf(meshes)))
        << "the pieces together must hold exactly the mesh's triangles";
    ExpectReportOf(r);
  }
}

TEST_F(DrawingLibrary, FacesNamingMissingVerticesAreLeftOut) {
  ON_ClassArray<ON_Mesh> meshes;
  // Only {0, 1, 2, 2} and {1, 3, 2, 2} are good: the others name -1, 4 (past vertices 0 to 3),
  // INT_MAX, or INT_MIN as a fourth corner that differs from the third, which makes them quads
  // with a missing vertex.
  meshes.Append(MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                         {{0, 1, 2, 2},
                          {0, 1, -1, -1},
                          {0, 1, 4, 4},
                          {INT_MAX, 1, 2, 2},
                          {0, 1, 2, INT_MIN},
                          {1, 3, 2, 2}}));
  // A mesh whose every face is bad gives no entity; a mesh with no faces neither.
  meshes.Append(MakeMesh({{5, 5, 5}}, {{0, 1, 2, 2}}));
  // A mesh with no faces must not produce an empty entity either.
  meshes.Append(MakeMesh({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, {}));
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode == 1 ? "polyface" : "3DFACE");
    const std::string path = Path("bad.dxf");
    ZEPDDServices services;
    ASSERT_EQ(services.MeshToFile(meshes, CString(path.c_str()), mode, 8, 0, 8, nullptr, nullptr), 1)
        << ZEPDDServices::GetError().GetString();
    EXPECT_EQ(CheckR12Structure(path), std::vector<std::string>()) << Describe(CheckR12Structure(path));
    dxfcheck::EzdxfReading r = ReadWithEzdxf(path);
    EXPECT_EQ(r.auditErrors, 0) << r.output;
    // Polyface mode merges both good faces into one entity; 3DFACE mode writes one entity per good
    // face.
    EXPECT_EQ(r.entities.size(), mode == 1 ? 1u : 2u) << r.output;
    std::vector<dxfcheck::Triangle> expected = {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                                                {{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}};
    EXPECT_EQ(TrianglesOf(r), expected);
    ExpectReportOf(r);
  }
}

TEST_F(DrawingLibrary, EmptyMeshListWritesAValidEmptyDrawing) {
  const std::string path = Path("empty.dxf");
  // An empty list still succeeds, writes a readable R12 file and leaves a report of zeros.
  ASSERT_EQ(Write(ON_ClassArray<ON_Mesh>(), path), 1) << ZEPDDServices::GetError().GetString();
  EXPECT_EQ(CheckR12Structure(path), std::vector<std::string>()) << Describe(CheckR12Structure(path));
  dxfcheck::EzdxfReading r = ReadWithEzdxf(path);
  ASSERT_TRUE(r.readable) << r.output;
  EXPECT_EQ(r.version, "AC1009");
  EXPECT_EQ(r.auditErrors, 0) << r.output;
  EXPECT_TRUE(r.entities.empty()) << r.output;
  ExpectReportOf(r);
}

// The report belongs to the last call: a call that writes nothing leaves none, even right after
// a write that was not taken.
TEST_F(DrawingLibrary, AWriteThatFailsLeavesNoReport) {
  const struct {
    const char* what;
    std::string path;
    int version;
  } cases[] = {
      {"version refused", Path("out.dxf"), 5},
      {"folder missing", Path("missing/out.dxf"), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A successful write whose report is never taken, so the failing call after it must clear that
    // report.
    ASSERT_EQ(Write(AwkwardMeshes(), Path("first.dxf")), 1) << ZEPDDServices::GetError().GetString();
    ZEPDDServices services;
    ASSERT_EQ(services.MeshToFile(AwkwardMeshes(), CString(c.path.c_str()), 1, c.version, 0, 8, nullptr, nullptr), 0);
    ZEPDDWritten w;
    // A sentinel: the take must leave the structure untouched when it returns 0.
    w.triangles = -1;
    EXPECT_EQ(ZEPDDTakeLastWritten(&w), 0);
    EXPECT_EQ(w.triangles, -1) << "nothing is copied when there is no report";
  }
}

TEST_F(DrawingLibrary, ReplacingAFileKeepsItsPermissionsAndLeavesNoTemporary) {
  const std::string path = Path("replace.dxf");
  { std::ofstream(path) << "previous drawing\n"; }
  // The replacement must end with the old file's mode, not the default of a newly created file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(Write(AwkwardMeshes(), path), 1) << ZEPDDServices::GetError().GetString();
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The new text starts with a section header, so the old "previous drawing" text is gone.
  EXPECT_EQ(dxfcheck::FileText(path).rfind("  0\nSECTION\n", 0), 0u) << "the file was not replaced";
  EXPECT_EQ(FolderContent(), std::vector<std::string>{"replace.dxf"});

  // A name near the file system's limit still leaves room for the temporary name.
  const std::string longName = std::string(250, 'n') + ".dxf";
  // 250 + 4 = 254 characters; the writer's temporary name in the same folder must still fit the
  // file system's name limit.
  ASSERT_EQ(Write(AwkwardMeshes(), Path(longName)), 1) << ZEPDDServices::GetError().GetString();
  EXPECT_EQ(FolderContent(), (std::vector<std::string>{longName, "replace.dxf"}));
}

// Writing fails at different moments; the drawing already at the path survives each.
TEST_F(DrawingLibrary, FailedWriteKeepsTheExistingFileAndSaysWhereAndWhy) {
  const std::string kept = Path("kept.dxf");
  ON_ClassArray<ON_Mesh> large;
  {
    ON_Mesh mesh;
    // 30,000 vertices and 29,998 triangles, a drawing well past the 64 KiB cap of the full-disk
    // case.
    for (int v = 0; v < 30000; ++v) mesh.m_V.Append(ON_3fPoint(0.1f * static_cast<float>(v), 0.3f, 0.7f));
    for (int t = 0; t + 2 < 30000; ++t) mesh.SetTriangle(t, t, t + 1, t + 2);
    large.Append(mesh);
  }
  ON_ClassArray<ON_Mesh> notFinite = AwkwardMeshes();
  // A NaN in the second mesh: this failure is found in the data, after the target's folder was
  // reached.
  notFinite[1].m_V[2].y = std::numeric_limits<float>::quiet_NaN();

  struct Case {
    const char* what;
    std::string path;
    const ON_ClassArray<ON_Mesh>* meshes;
    bool fullDisk;
    const char* reason;
  };
  { std::ofstream(Path("plain-file")) << "x"; }
  const Case cases[] = {
      {"folder missing", Path("missing/out.dxf"), &large, false, "No such file or directory"},
      {"folder is a file", Path("plain-file/out.dxf"), &large, false, "Not a directory"},
      {"disk full during the write", kept, &large, true, "File too large"},
      {"coordinate not a number", kept, &notFinite, false, "a vertex coordinate is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(kept) << "previous drawing\n"; }
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*savedSignal)(int) = SIG_DFL;
    if (c.fullDisk) {
      // The file system accepts 64 KiB, then refuses every byte more.
      savedSignal = std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit small = saved;
      small.rlim_cur = 64 * 1024;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ZEPDDServices services;
    const int result =
        services.MeshToFile(*c.meshes, CString(c.path.c_str()), 1, 8, 0, 8, nullptr, nullptr);
    if (c.fullDisk) {
      ::setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, savedSignal);
    }
    EXPECT_EQ(result, 0) << "the failed write was reported as success";
    const std::string message = ZEPDDServices::GetError().GetString();
    EXPECT_EQ(message.rfind("Unable to write the DXF file '" + c.path + "': ", 0), 0u) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(dxfcheck::FileText(kept), "previous drawing\n") << "the existing drawing was harmed";
    // The folder must hold only the old drawing and the plain file made for the "Not a directory"
    // case.
    EXPECT_EQ(FolderContent(), (std::vector<std::string>{"kept.dxf", "plain-file"}))
        << "a temporary file was left behind";
  }
}

// A folder the user may not write in. Root may write anywhere, so the write runs in a child
// process that gives up root first.
TEST_F(DrawingLibrary, FolderWithoutWritePermissionFailsAndKeepsTheFile) {
  const fs::path folder = m_dir / "locked";
  fs::create_directory(folder);
  const std::string target = (folder / "kept.dxf").string();
  { std::ofstream(target) << "previous drawing\n"; }
  // mkdtemp made the test folder 0700; 0755 lets the unprivileged child reach the locked folder
  // inside it.
  ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    // Uid 65534 is used only as a non-root identity; exit 3 marks that root could not be dropped,
    // and the parent checks for it.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
    ZEPDDServices services;
    int result = services.MeshToFile(AwkwardMeshes(), CString(target.c_str()), 1, 8, 0, 8,
                                     nullptr, nullptr);
    std::string message = ZEPDDServices::GetError().GetString();
    // The error text lives in the child, so it is passed to the parent through the pipe; exit 4
    // marks a failed pipe write.
    if (::write(fds[1], message.data(), message.size()) < 0) ::_exit(4);
    ::_exit(result == 0 ? 0 : 1);
  }
  ::close(fds[1]);
  std::string message;
  char chunk[512];
  ssize_t n;
  while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) message.append(chunk, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(folder.c_str(), 0755);

  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 3) << "the child could not give up root";
  // The child exits 0 when MeshToFile returned 0, so status 0 means the failure was reported.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
  EXPECT_EQ(message, "Unable to write the DXF file '" + target +
                         "': cannot create a file in its folder: Permission denied");
  EXPECT_EQ(dxfcheck::FileText(target), "previous drawing\n");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"kept.dxf"});
}

TEST(DrawingLibraryVersion, VersionQueryFollowsTheInstalledAnswer) {
  struct Case {
    const char* what;
    ZEPDDVersionAnswer answer;
    int result;
    int version;
  };
  // The installed answer decides the result; the version changes only when the answer accepts: the
  // cancel case writes 99 yet the caller's 8 remains. With no answer installed, the preset is kept
  // and the query succeeds.
  const Case cases[] = {
      {"no answer installed keeps the preset", nullptr, 1, 8},
      {"keep the preset", [](int*) { return 1; }, 1, 8},
      {"a chosen version", [](int* v) { *v = 12; return 1; }, 1, 12},
      {"cancel", [](int* v) { *v = 99; return 0; }, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZEPDDSetVersionAnswer(c.answer);
    int version = 8;
    EXPECT_EQ(ZEPDDUtils::GetAutoCADVersion(version, nullptr), c.result);
    EXPECT_EQ(version, c.version);
  }
  // Uninstalls the answer so later queries see none.
  ZEPDDSetVersionAnswer(nullptr);
  EXPECT_STREQ(ZEPDDVersionAcadVer(8), "AC1009");
  EXPECT_STREQ(ZEPDDVersionRelease(8), "R12");
  // Only version value 8 has a name here; 12 has none, though the query above accepted it.
  EXPECT_EQ(ZEPDDVersionAcadVer(12), nullptr);
}

}  // namespace
