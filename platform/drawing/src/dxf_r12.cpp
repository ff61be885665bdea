#include "dxf_r12.h"

#include <vector>

namespace zepdd {
namespace {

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
        colour(" 62\n" + std::to_string(colourIndex) + "\n"),
        vertexStart("  0\nVERTEX\n  8\n" + layer + " 10\n"),
        faceStart("  0\nVERTEX\n  8\n" + layer + " 10\n0\n 20\n0\n 30\n0\n 70\n128\n 71\n") {
    fixedStarts = vertexTemplate.Set(vertexStart) && faceTemplate.Set(faceStart);
  }
  std::string layer;        // "<layer>\n"
  std::string colour;       // " 62\n<colour>\n"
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

// The start of an entity: type line, layer, colour.
void EntityStart(DxfSink& sink, const char* header, size_t headerLength, const MeshLines& lines) {
  sink.Text(header, headerLength);
  sink.Str(lines.layer);
  sink.Str(lines.colour);
}

void WriteFace3D(DxfSink& sink, const ON_Mesh& mesh, const ON_MeshFace& face,
                 const MeshLines& lines) {
  static const char kHeader[] = "  0\n3DFACE\n  8\n";
  static const char* const kCodes[4][3] = {{" 10\n", " 20\n", " 30\n"},
                                           {" 11\n", " 21\n", " 31\n"},
                                           {" 12\n", " 22\n", " 32\n"},
                                           {" 13\n", " 23\n", " 33\n"}};
  EntityStart(sink, kHeader, sizeof kHeader - 1, lines);
  for (int c = 0; c < 4; ++c) {
    const ON_3fPoint& p = mesh.m_V[face.vi[c]];
    sink.Text(kCodes[c][0], 4);
    sink.Float(p.x);
    sink.Text(kCodes[c][1], 4);
    sink.Float(p.y);
    sink.Text(kCodes[c][2], 4);
    sink.Float(p.z);
  }
}

void WritePolyfaceHeader(DxfSink& sink, int vertexCount, int faceCount, const MeshLines& lines) {
  static const char kHeader[] = "  0\nPOLYLINE\n  8\n";
  EntityStart(sink, kHeader, sizeof kHeader - 1, lines);
  sink.Lit(" 66\n1\n 10\n0\n 20\n0\n 30\n0\n 70\n64\n 71\n");
  sink.Int(vertexCount);
  sink.Lit(" 72\n");
  sink.Int(faceCount);
}

void WritePolyfaceVertex(DxfSink& sink, const ON_3fPoint& p, const MeshLines& lines) {
  DxfSink::Cursor out(sink);
  lines.VertexStart(out);
  out.Float(p.x);
  out.Lit(" 20\n");
  out.Float(p.y);
  out.Lit(" 30\n");
  out.Float(p.z);
  out.Lit(" 70\n192\n");
}

// A face record; `numbers` are the 1-based vertex numbers within the polyface mesh. Its colour
// is the polyface mesh's.
void WritePolyfaceFace(DxfSink& sink, const int* numbers, int count, const MeshLines& lines) {
  DxfSink::Cursor out(sink);
  lines.FaceStart(out);
  out.VertexNumber(numbers[0]);
  out.Lit(" 72\n");
  out.VertexNumber(numbers[1]);
  out.Lit(" 73\n");
  out.VertexNumber(numbers[2]);
  if (count == 4) {
    out.Lit(" 74\n");
    out.VertexNumber(numbers[3]);
  }
}

void WriteSeqend(DxfSink& sink, const MeshLines& lines) {
  sink.Lit("  0\nSEQEND\n  8\n");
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
  sink.Lit("  0\nSECTION\n  2\nTABLES\n");
  sink.Lit("  0\nTABLE\n  2\nLTYPE\n 70\n1\n");
  sink.Lit("  0\nLTYPE\n  2\nCONTINUOUS\n 70\n0\n  3\nSolid line\n 72\n65\n 73\n0\n 40\n0\n");
  sink.Lit("  0\nENDTAB\n");
  sink.Lit("  0\nTABLE\n  2\nLAYER\n 70\n");
  sink.Int(layerCount);
  for (int i = 0; i < layerCount; ++i) {
    if (!sink.Reserve()) return;
    sink.Lit("  0\nLAYER\n  2\n");
    sink.Str(settings.layerPerMesh ? MeshLayerName(settings, i) : settings.layer);
    sink.Lit("\n 70\n0\n 62\n");
    sink.Int(layerColour);
    sink.Lit("  6\nCONTINUOUS\n");
  }
  sink.Lit("  0\nENDTAB\n  0\nENDSEC\n");
}

}  // namespace

std::string MeshLayerName(const R12Settings& settings, int index) {
  if (!settings.layerPerMesh) return settings.layer;
  return settings.layer + "_" + std::to_string(index + 1);
}

void WriteR12(const ON_ClassArray<ON_Mesh>& meshes, const R12Settings& settings, DxfSink& sink,
              DrawingCounts& counts) {
  if (!sink.Reserve()) return;
  sink.Lit("  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n");
  const bool onlyLayerZero = !settings.layerPerMesh && settings.layer == "0";
  if (!onlyLayerZero) {
    if (!sink.Reserve()) return;
    WriteLayerTable(sink, meshes, settings);
  }
  if (!sink.Reserve()) return;
  sink.Lit("  0\nSECTION\n  2\nENTITIES\n");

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
  sink.Lit("  0\nENDSEC\n  0\nEOF\n");
}

}  // namespace zepdd
