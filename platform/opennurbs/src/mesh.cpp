#include <opennurbs.h>

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// A mesh's arrays are written whole right after their room is reserved (the conversion creates
// a mesh with its final counts, a copy has its source's). For large ones, on Linux, the kernel
// is asked for huge pages there and to make every page present at once: one call instead of a
// page fault per 4 KiB. Only whole pages (whole 2 MiB blocks for huge pages) inside the room are
// advised.
template <class T>
void PrepareToFill(ON_SimpleArray<T>& a) {
#if defined(__linux__)
  const uintptr_t data = reinterpret_cast<uintptr_t>(a.Array());
  const size_t bytes = static_cast<size_t>(a.Capacity()) * sizeof(T);
  auto advise = [&](uintptr_t unit, int advice) {
    if (data == 0 || bytes < unit) return;
    const uintptr_t begin = (data + unit - 1) & ~(unit - 1);
    const uintptr_t end = (data + bytes) & ~(unit - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
  };
#if defined(MADV_HUGEPAGE)
  advise(uintptr_t{2} << 20, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
  if (bytes >= (size_t{64} << 10)) advise(4096, MADV_POPULATE_WRITE);
#endif
#else
  (void)a;
#endif
}

template <class T>
void ReserveToFill(ON_SimpleArray<T>& a, int capacity) {
  a.Reserve(capacity);
  PrepareToFill(a);
}

}  // namespace

ON_Mesh::ON_Mesh() = default;

ON_Mesh::ON_Mesh(int initial_face_array_capacity, int initial_vertex_array_capacity,
                 bool has_vertex_normals, bool has_texture_coordinates)
    : m_has_vertex_normals(has_vertex_normals),
      m_has_texture_coordinates(has_texture_coordinates) {
  ReserveToFill(m_F, initial_face_array_capacity);
  ReserveToFill(m_V, initial_vertex_array_capacity);
}

ON_Mesh::ON_Mesh(const ON_Mesh& other)
    : m_has_vertex_normals(other.m_has_vertex_normals),
      m_has_texture_coordinates(other.m_has_texture_coordinates) {
  ReserveToFill(m_V, other.m_V.Count());
  m_V.Append(other.m_V.Count(), other.m_V.Array());
  ReserveToFill(m_F, other.m_F.Count());
  m_F.Append(other.m_F.Count(), other.m_F.Array());
}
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
