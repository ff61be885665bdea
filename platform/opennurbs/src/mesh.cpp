#include <opennurbs.h>

ON_Mesh::ON_Mesh() = default;

ON_Mesh::ON_Mesh(int initial_face_array_capacity, int initial_vertex_array_capacity,
                 bool has_vertex_normals, bool has_texture_coordinates)
    : m_has_vertex_normals(has_vertex_normals),
      m_has_texture_coordinates(has_texture_coordinates) {
  m_F.Reserve(initial_face_array_capacity);
  m_V.Reserve(initial_vertex_array_capacity);
}

ON_Mesh::ON_Mesh(const ON_Mesh&) = default;
ON_Mesh& ON_Mesh::operator=(const ON_Mesh&) = default;
ON_Mesh::ON_Mesh(ON_Mesh&&) noexcept = default;
ON_Mesh& ON_Mesh::operator=(ON_Mesh&&) noexcept = default;
ON_Mesh::~ON_Mesh() = default;

bool ON_Mesh::SetVertex(int vertex_index, const ON_3dPoint& point) {
  if (vertex_index < 0 || vertex_index > m_V.Count()) return false;
  ON_3fPoint p(point);
  if (vertex_index == m_V.Count()) {
    m_V.Append(p);
  } else {
    m_V[vertex_index] = p;
  }
  return true;
}

bool ON_Mesh::SetTriangle(int face_index, int a, int b, int c) {
  if (face_index < 0 || face_index > m_F.Count()) return false;
  ON_MeshFace f;
  f.vi[0] = a;
  f.vi[1] = b;
  f.vi[2] = c;
  f.vi[3] = c;
  if (face_index == m_F.Count()) {
    m_F.Append(f);
  } else {
    m_F[face_index] = f;
  }
  const int n = m_V.Count();
  return a >= 0 && b >= 0 && c >= 0 && a < n && b < n && c < n && a != b && b != c && a != c;
}

int ON_Mesh::TriangleCount() const {
  int count = 0;
  for (int i = 0; i < m_F.Count(); ++i) {
    if (m_F[i].IsTriangle()) ++count;
  }
  return count;
}

void ON_Mesh::Destroy() {
  m_V.Destroy();
  m_F.Destroy();
}
