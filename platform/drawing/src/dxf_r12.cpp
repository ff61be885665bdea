#include "dxf_r12.h"

#include <vector>

namespace zepdd {
namespace {

using namespace dxf;

// The fixed pieces of the drawing.
constexpr auto kHeaderSection = Group<kEntityType>("SECTION") + Group<kName>("HEADER") +
                                Group<kVariableName>("$ACADVER") + Group<kText>("AC1009") +
                                Group<kEntityType>("ENDSEC");
constexpr auto kTablesStart = Group<kEntityType>("SECTION") + Group<kName>("TABLES");
constexpr auto kLinetypeTable =
    Group<kEntityType>("TABLE") + Group<kName>("LTYPE") + kGroup<kEntryCount, 1> +
    Group<kEntityType>("LTYPE") + Group<kName>("CONTINUOUS") + kGroup<kFlags, kNoFlags> +
    Group<kDescription>("Solid line") + kGroup<kAlignment, kAlignmentA> +
    kGroup<kDashCount, 0> + kGroup<kPatternLength, 0> + Group<kEntityType>("ENDTAB");
constexpr auto kLayerTableStart = Group<kEntityType>("TABLE") + Group<kName>("LAYER");
constexpr auto kLayerEntryStart = Group<kEntityType>("LAYER") + kCode<kName>;
constexpr auto kLayerEntryFlags = kGroup<kFlags, kNoFlags> + kCode<kColourIndex>;
constexpr auto kLayerEntryEnd = Group<kLinetypeName>("CONTINUOUS");
constexpr auto kTablesEnd = Group<kEntityType>("ENDTAB") + Group<kEntityType>("ENDSEC");
constexpr auto kEntitiesStart = Group<kEntityType>("SECTION") + Group<kName>("ENTITIES");
constexpr auto kDrawingEnd = Group<kEntityType>("ENDSEC") + Group<kEntityType>("EOF");

constexpr auto kFace3DStart = Group<kEntityType>("3DFACE") + kCode<kLayerName>;
// The code lines of a 3DFACE's corners: x, y and z of corner n.
constexpr FixedText<4> kCornerCodes[4][3] = {
    {kCode<kX>, kCode<kY>, kCode<kZ>},
    {kCode<kX + 1>, kCode<kY + 1>, kCode<kZ + 1>},
    {kCode<kX + 2>, kCode<kY + 2>, kCode<kZ + 2>},
    {kCode<kX + 3>, kCode<kY + 3>, kCode<kZ + 3>},
};
constexpr auto kPolylineStart = Group<kEntityType>("POLYLINE") + kCode<kLayerName>;
// After the layer and colour: vertices follow, the polyline's position (always 0,0,0), the
// polyface flag, and the code of the vertex count.
constexpr auto kPolyfaceFields = kGroup<kEntitiesFollow, kVerticesFollow> + kGroup<kX, 0> +
                                 kGroup<kY, 0> + kGroup<kZ, 0> + kGroup<kFlags, kPolyfaceMesh> +
                                 kCode<kMeshVertexCount>;
constexpr auto kVertexStart = Group<kEntityType>("VERTEX") + kCode<kLayerName>;
// A face record after its layer: position 0,0,0, the face flags, the code of corner 0.
constexpr auto kFaceRecordFields = kGroup<kX, 0> + kGroup<kY, 0> + kGroup<kZ, 0> +
                                   kGroup<kFlags, kPolyfaceFaceFlags> + kCode<kFaceCorner>;
constexpr auto kSeqendStart = Group<kEntityType>("SEQEND") + kCode<kLayerName>;

bool FaceIsValid(const ON_MeshFace& face, int vertexCount) {
  for (int corner : face.vi) {
    if (corner < 0 || corner >= vertexCount) return false;
  }
  return true;
}

int FaceCornerCount(const ON_MeshFace& face) { return face.IsTriangle() ? 3 : 4; }

// The fixed text of one mesh's records, made once per mesh so that a vertex or face record is
// one copy of its start and then its numbers.
struct MeshLines {
  MeshLines(const std::string& layerName, int colourIndex)
      : layer(layerName + "\n"),
        colour(kCode<kColourIndex>.Str() + std::to_string(colourIndex) + "\n"),
        vertexStart(kVertexStart.Str() + layer + kCode<kX>.Str()),
        faceStart(kVertexStart.Str() + layer + kFaceRecordFields.Str()) {
    fixedStarts = vertexTemplate.Set(vertexStart) && faceTemplate.Set(faceStart);
  }
  std::string layer;        // the layer's value line
  std::string colour;       // the colour group
  std::string vertexStart;  // a polyface vertex record up to its x value
  std::string faceStart;    // a polyface face record up to its first vertex number
  // The same two starts as fixed-size blocks, when the layer name is short enough (R12 names
  // always are).
  RecordTemplate vertexTemplate;
  RecordTemplate faceTemplate;
  bool fixedStarts = false;

  void VertexStart(DxfSink::Cursor& out) const {
    if (fixedStarts) {
      out.Template(vertexTemplate);
    } else {
      out.Str(vertexStart);
    }
  }
  void FaceStart(DxfSink::Cursor& out) const {
    if (fixedStarts) {
      out.Template(faceTemplate);
    } else {
      out.Str(faceStart);
    }
  }
};

// The start of an entity: its type and the layer code, then the layer and colour.
template <size_t N>
void EntityStart(DxfSink& sink, const FixedText<N>& start, const MeshLines& lines) {
  sink.Lit(start);
  sink.Str(lines.layer);
  sink.Str(lines.colour);
}

void WriteFace3D(DxfSink& sink, const ON_Mesh& mesh, const ON_MeshFace& face,
                 const MeshLines& lines) {
  EntityStart(sink, kFace3DStart, lines);
  for (int c = 0; c < 4; ++c) {
    const ON_3fPoint& p = mesh.m_V[face.vi[c]];
    sink.Lit(kCornerCodes[c][0]);
    sink.Float(p.x);
    sink.Lit(kCornerCodes[c][1]);
    sink.Float(p.y);
    sink.Lit(kCornerCodes[c][2]);
    sink.Float(p.z);
  }
}

void WritePolyfaceHeader(DxfSink& sink, int vertexCount, int faceCount, const MeshLines& lines) {
  EntityStart(sink, kPolylineStart, lines);
  sink.Lit(kPolyfaceFields);
  sink.Int(vertexCount);
  sink.Lit(kCode<kMeshFaceCount>);
  sink.Int(faceCount);
}

void WritePolyfaceVertex(DxfSink& sink, const ON_3fPoint& p, const MeshLines& lines) {
  DxfSink::Cursor out(sink);
  lines.VertexStart(out);
  out.Float(p.x);
  out.Lit(kCode<kY>);
  out.Float(p.y);
  out.Lit(kCode<kZ>);
  out.Float(p.z);
  out.Lit(kGroup<kFlags, kPolyfacePointFlags>);
}

// A face record; `numbers` are the 1-based vertex numbers within the polyface mesh. Its colour
// is the polyface mesh's.
void WritePolyfaceFace(DxfSink& sink, const int* numbers, int count, const MeshLines& lines) {
  DxfSink::Cursor out(sink);
  lines.FaceStart(out);
  out.VertexNumber(numbers[0]);
  out.Lit(kCode<kFaceCorner + 1>);
  out.VertexNumber(numbers[1]);
  out.Lit(kCode<kFaceCorner + 2>);
  out.VertexNumber(numbers[2]);
  if (count == 4) {
    out.Lit(kCode<kFaceCorner + 3>);
    out.VertexNumber(numbers[3]);
  }
}

void WriteSeqend(DxfSink& sink, const MeshLines& lines) {
  sink.Lit(kSeqendStart);
  sink.Str(lines.layer);
}

// A mesh within the limits: all its vertices, in order, then its valid faces.
void WholePolyface(DxfSink& sink, const ON_Mesh& mesh, int validFaces, const MeshLines& lines,
                   DrawingCounts& counts) {
  const int vertexCount = mesh.VertexCount();
  if (!sink.Reserve()) return;
  WritePolyfaceHeader(sink, vertexCount, validFaces, lines);
  ++counts.polyfaceMeshes;
  for (int v = 0; v < vertexCount; ++v) {
    if (!sink.Reserve()) return;
    WritePolyfaceVertex(sink, mesh.m_V[v], lines);
  }
  for (int f = 0; f < mesh.FaceCount(); ++f) {
    const ON_MeshFace& face = mesh.m_F[f];
    if (!FaceIsValid(face, vertexCount)) continue;
    if (!sink.Reserve()) return;
    int numbers[4] = {face.vi[0] + 1, face.vi[1] + 1, face.vi[2] + 1, face.vi[3] + 1};
    const int corners = FaceCornerCount(face);
    WritePolyfaceFace(sink, numbers, corners, lines);
    ++(corners == 3 ? counts.triangles : counts.quads);
  }
  if (!sink.Reserve()) return;
  WriteSeqend(sink, lines);
}

// A mesh over the limits: consecutive runs of faces, each written as a polyface mesh of its
// own with only the vertices its faces use, numbered in order of first use.
void SplitPolyface(DxfSink& sink, const ON_Mesh& mesh, const MeshLines& lines,
                   DrawingCounts& counts) {
  const int vertexCount = mesh.VertexCount();
  const int faceCount = mesh.FaceCount();
  // number[v]: v's number in the current piece, valid when owner[v] is the current piece.
  std::vector<int> owner(static_cast<size_t>(vertexCount), -1);
  std::vector<int> number(static_cast<size_t>(vertexCount), 0);
  std::vector<int> order;
  order.reserve(static_cast<size_t>(kPolyfaceLimit));

  int piece = 0;
  int first = 0;
  while (first < faceCount) {
    // Plan the piece: the faces from `first` up to `end` and the vertices they use.
    order.clear();
    int faces = 0;
    int end = first;
    for (; end < faceCount; ++end) {
      const ON_MeshFace& face = mesh.m_F[end];
      if (!FaceIsValid(face, vertexCount)) continue;
      const int corners = FaceCornerCount(face);
      int added = 0;
      for (int c = 0; c < corners; ++c) {
        const int v = face.vi[c];
        bool seen = owner[v] == piece;
        for (int d = 0; d < c && !seen; ++d) seen = face.vi[d] == v;
        if (!seen) ++added;
      }
      if (faces + 1 > kPolyfaceLimit ||
          static_cast<int>(order.size()) + added > kPolyfaceLimit) {
        break;
      }
      for (int c = 0; c < corners; ++c) {
        const int v = face.vi[c];
        if (owner[v] != piece) {
          owner[v] = piece;
          order.push_back(v);
          number[v] = static_cast<int>(order.size());
        }
      }
      ++faces;
    }
    if (faces > 0) {
      if (!sink.Reserve()) return;
      WritePolyfaceHeader(sink, static_cast<int>(order.size()), faces, lines);
      ++counts.polyfaceMeshes;
      for (int v : order) {
        if (!sink.Reserve()) return;
        WritePolyfaceVertex(sink, mesh.m_V[v], lines);
      }
      for (int f = first; f < end; ++f) {
        const ON_MeshFace& face = mesh.m_F[f];
        if (!FaceIsValid(face, vertexCount)) continue;
        if (!sink.Reserve()) return;
        int numbers[4];
        for (int c = 0; c < 4; ++c) numbers[c] = number[face.vi[c]];
        const int corners = FaceCornerCount(face);
        WritePolyfaceFace(sink, numbers, corners, lines);
        ++(corners == 3 ? counts.triangles : counts.quads);
      }
      if (!sink.Reserve()) return;
      WriteSeqend(sink, lines);
    }
    first = end;
    ++piece;
  }
}

void WriteLayerTable(DxfSink& sink, const ON_ClassArray<ON_Mesh>& meshes,
                     const R12Settings& settings) {
  const int layerCount = settings.layerPerMesh ? meshes.Count() : 1;
  const int layerColour =
      settings.colourIndex >= 1 && settings.colourIndex <= 255 ? settings.colourIndex : 7;
  sink.Lit(kTablesStart);
  sink.Lit(kLinetypeTable);
  sink.Lit(kLayerTableStart);
  sink.Lit(kCode<kEntryCount>);
  sink.Int(layerCount);
  for (int i = 0; i < layerCount; ++i) {
    if (!sink.Reserve()) return;
    sink.Lit(kLayerEntryStart);
    sink.Str(settings.layerPerMesh ? MeshLayerName(settings, i) : settings.layer);
    sink.Lit("\n");
    sink.Lit(kLayerEntryFlags);
    sink.Int(layerColour);
    sink.Lit(kLayerEntryEnd);
  }
  sink.Lit(kTablesEnd);
}

}  // namespace

std::string MeshLayerName(const R12Settings& settings, int index) {
  if (!settings.layerPerMesh) return settings.layer;
  return settings.layer + "_" + std::to_string(index + 1);
}

void WriteR12(const ON_ClassArray<ON_Mesh>& meshes, const R12Settings& settings, DxfSink& sink,
              DrawingCounts& counts) {
  if (!sink.Reserve()) return;
  sink.Lit(kHeaderSection);
  const bool onlyLayerZero = !settings.layerPerMesh && settings.layer == "0";
  if (!onlyLayerZero) {
    if (!sink.Reserve()) return;
    WriteLayerTable(sink, meshes, settings);
  }
  if (!sink.Reserve()) return;
  sink.Lit(kEntitiesStart);

  for (int m = 0; m < meshes.Count(); ++m) {
    const ON_Mesh& mesh = meshes[m];
    const MeshLines lines(MeshLayerName(settings, m), settings.colourIndex);
    const int vertexCount = mesh.VertexCount();
    int validFaces = 0;
    for (int f = 0; f < mesh.FaceCount(); ++f) {
      if (FaceIsValid(mesh.m_F[f], vertexCount)) ++validFaces;
    }
    if (validFaces == 0) continue;
    if (!settings.polyface) {
      for (int f = 0; f < mesh.FaceCount(); ++f) {
        const ON_MeshFace& face = mesh.m_F[f];
        if (!FaceIsValid(face, vertexCount)) continue;
        if (!sink.Reserve()) return;
        WriteFace3D(sink, mesh, face, lines);
        ++counts.faceEntities;
        ++(face.IsTriangle() ? counts.triangles : counts.quads);
      }
    } else if (vertexCount <= kPolyfaceLimit && validFaces <= kPolyfaceLimit) {
      WholePolyface(sink, mesh, validFaces, lines, counts);
    } else {
      SplitPolyface(sink, mesh, lines, counts);
    }
  }
  if (!sink.Reserve()) return;
  sink.Lit(kDrawingEnd);
}

}  // namespace zepdd
