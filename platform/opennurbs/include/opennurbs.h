// The openNURBS types Tessiva uses: points, the triangle mesh and the class array.
// Same names, constructors and member semantics as the toolkit for what the plug-in and the
// drawing-output library rely on.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#if defined(_WIN32)
#if defined(TESSIVA_OPENNURBS_BUILDING)
#define ON_CLASS __declspec(dllexport)
#else
#define ON_CLASS __declspec(dllimport)
#endif
#else
#define ON_CLASS __attribute__((visibility("default")))
#endif

class ON_CLASS ON_3dPoint {
 public:
  double x = 0.0, y = 0.0, z = 0.0;
  ON_3dPoint() = default;
  ON_3dPoint(double px, double py, double pz) : x(px), y(py), z(pz) {}
};

// Single-precision point: how a mesh keeps its vertex locations.
class ON_CLASS ON_3fPoint {
 public:
  float x = 0.0f, y = 0.0f, z = 0.0f;
  ON_3fPoint() = default;
  ON_3fPoint(float px, float py, float pz) : x(px), y(py), z(pz) {}
  explicit ON_3fPoint(const ON_3dPoint& p)
      : x(static_cast<float>(p.x)), y(static_cast<float>(p.y)), z(static_cast<float>(p.z)) {}
};

// A mesh face has four corners; a triangle repeats its third corner as the fourth.
struct ON_CLASS ON_MeshFace {
  int vi[4] = {0, 0, 0, 0};
  bool IsTriangle() const { return vi[2] == vi[3]; }
  bool IsQuad() const { return vi[2] != vi[3]; }
};

// Array of plain values.
template <class T>
class ON_SimpleArray {
 public:
  ON_SimpleArray() = default;
  explicit ON_SimpleArray(int capacity) { Reserve(capacity); }
  int Count() const { return static_cast<int>(m_a.size()); }
  int Capacity() const { return static_cast<int>(m_a.capacity()); }
  void Reserve(int capacity) {
    if (capacity > 0) m_a.reserve(static_cast<size_t>(capacity));
  }
  void Append(const T& x) { m_a.push_back(x); }
  // Appends `count` values from `p`.
  void Append(int count, const T* p) {
    if (count > 0) m_a.insert(m_a.end(), p, p + count);
  }
  T& AppendNew() { m_a.emplace_back(); return m_a.back(); }
  T& operator[](int i) { return m_a[static_cast<size_t>(i)]; }
  const T& operator[](int i) const { return m_a[static_cast<size_t>(i)]; }
  T* Array() { return m_a.data(); }
  const T* Array() const { return m_a.data(); }
  void Empty() { m_a.clear(); }
  void Destroy() { std::vector<T>().swap(m_a); }

 private:
  std::vector<T> m_a;
};

// Array of class objects: Append copies the object; Destroy destroys every element and
// releases the storage.
template <class T>
class ON_ClassArray {
 public:
  ON_ClassArray() = default;
  explicit ON_ClassArray(int capacity) { Reserve(capacity); }
  int Count() const { return static_cast<int>(m_a.size()); }
  int Capacity() const { return static_cast<int>(m_a.capacity()); }
  void Reserve(int capacity) {
    if (capacity > 0) m_a.reserve(static_cast<size_t>(capacity));
  }
  void Append(const T& x) { m_a.push_back(x); }
  T& AppendNew() { m_a.emplace_back(); return m_a.back(); }
  T& operator[](int i) { return m_a[static_cast<size_t>(i)]; }
  const T& operator[](int i) const { return m_a[static_cast<size_t>(i)]; }
  void Empty() { m_a.clear(); }
  void Destroy() { std::vector<T>().swap(m_a); }

 private:
  std::vector<T> m_a;
};

class ON_CLASS ON_Mesh {
 public:
  ON_Mesh();
  // Initial face and vertex capacities, and whether the mesh keeps vertex normals and
  // texture coordinates.
  ON_Mesh(int initial_face_array_capacity, int initial_vertex_array_capacity,
          bool has_vertex_normals, bool has_texture_coordinates);
  ON_Mesh(const ON_Mesh&);
  ON_Mesh& operator=(const ON_Mesh&);
  // Moving takes the arrays over: a class array relocates its meshes so when it grows, as the
  // toolkit's does, instead of copying every vertex and face.
  ON_Mesh(ON_Mesh&&) noexcept;
  ON_Mesh& operator=(ON_Mesh&&) noexcept;
  virtual ~ON_Mesh();

  // Sets vertex i; i equal to the vertex count appends. Returns false past the end.
  bool SetVertex(int vertex_index, const ON_3dPoint& point);
  // Sets face i to the triangle (a, b, c), stored as the face (a, b, c, c); i equal to the
  // face count appends. Any corner numbers are stored; returns true when they name vertices.
  bool SetTriangle(int face_index, int a, int b, int c);

  int VertexCount() const { return m_V.Count(); }
  int FaceCount() const { return m_F.Count(); }
  int TriangleCount() const;
  bool HasVertexNormals() const { return m_has_vertex_normals; }
  bool HasTextureCoordinates() const { return m_has_texture_coordinates; }
  void Destroy();

  ON_SimpleArray<ON_3fPoint> m_V;
  ON_SimpleArray<ON_MeshFace> m_F;

 private:
  bool m_has_vertex_normals = false;
  bool m_has_texture_coordinates = false;
};
