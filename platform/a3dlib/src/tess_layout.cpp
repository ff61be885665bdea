#include "tess_layout.h"

#include <algorithm>
#include <cmath>

#include "bit_reader.h"
#include "large_arrays.h"

namespace prc {

namespace {

constexpr uint32_t kNoEntry = UINT32_MAX;
constexpr uint64_t kMaxFaceEntries = uint64_t{1} << 40;  // far above any 32-bit index array

enum Kind { kPolyface, kTriangle, kFan, kStrip, kPolyface1N, kTriangle1N, kFan1N, kStrip1N };

struct Corner {
  uint32_t normal;  // kNoEntry: to be computed
  uint32_t point;
};

// Reads one face's entries in the order its layout bits give, calling emit(kind, corners) for
// each triangle group, fan or strip. Works in two modes: counting only (entries null) or
// reading (entries within [begin, end)).
class FaceWalker {
 public:
  FaceWalker(const FaceLayout& face, bool normalSlot) : face_(face), slot_(normalSlot) {}

  // Entries the face needs; throws when the sizes do not fit the layout bits.
  uint64_t CountEntries() {
    uint64_t entries = 0;
    Walk([&](Kind kind, uint64_t groupVertices, bool singleNormal, unsigned tex) {
      entries += EntriesFor(kind, groupVertices, singleNormal, tex);
      if (entries > kMaxFaceEntries) throw ParseError("face larger than any index array");
    });
    return entries;
  }

  uint64_t CountVertices() {
    uint64_t vertices = 0;
    Walk([&](Kind, uint64_t groupVertices, bool, unsigned) {
      vertices += groupVertices;
      if (vertices > kMaxFaceEntries) throw ParseError("face larger than any index array");
    });
    return vertices;
  }

  // Walks the sizes: f(kind, vertex count of the group, single normal, texture entries).
  // Triangle kinds report one group per face kind (3 vertices per triangle).
  template <class F>
  void Walk(F&& f) {
    size_t s = 0;
    auto nextSize = [&]() -> uint32_t {
      if (s >= face_.sizesTriangulated.size()) throw ParseError("face sizes too short for its layout");
      return face_.sizesTriangulated[s++];
    };
    for (unsigned bit = 0; bit < 16; ++bit) {
      if (!(face_.usedEntities & (1u << bit))) continue;
      const Kind kind = static_cast<Kind>(bit % 8);
      // Textured kinds carry the face's count of texture entries per vertex, which may be 0
      // (a writer that sets the textured bit without texture coordinates).
      const unsigned tex = bit >= 8 ? face_.textureIndexCount : 0u;
      switch (kind) {
        case kPolyface:
        case kPolyface1N:
          throw ParseError("polyface tessellation layouts are not supported");
        case kTriangle:
        case kTriangle1N:
          f(kind, 3 * static_cast<uint64_t>(nextSize()), false, tex);
          break;
        case kFan:
        case kStrip:
        case kFan1N:
        case kStrip1N: {
          const uint32_t groups = nextSize();
          for (uint32_t g = 0; g < groups; ++g) {
            const uint32_t raw = nextSize();
            const bool single = (kind == kFan1N || kind == kStrip1N) && (raw & kSingleNormalFlag);
            f(kind, raw & kSizeMask, single, tex);
          }
          break;
        }
      }
    }
    if (s != face_.sizesTriangulated.size()) throw ParseError("face sizes longer than its layout");
  }

  uint64_t EntriesFor(Kind kind, uint64_t vertices, bool singleNormal, unsigned tex) const {
    const uint64_t perVertex = 1 + tex;
    if (!slot_) return vertices * perVertex;
    if (kind == kTriangle1N) return vertices * perVertex + vertices / 3;
    if (singleNormal) return vertices * perVertex + 1;
    return vertices * (perVertex + 1);
  }

 private:
  const FaceLayout& face_;
  bool slot_;
};

void CheckOffset(uint32_t entry, size_t arraySize, const char* what) {
  if (entry % 3 != 0 || static_cast<uint64_t>(entry) + 2 >= arraySize) {
    throw ParseError(std::string(what) + " index outside its array");
  }
}

void AppendNormal(Tessellation& tess, const Corner* c, uint32_t& out) {
  const double* p0 = &tess.coords[c[0].point];
  const double* p1 = &tess.coords[c[1].point];
  const double* p2 = &tess.coords[c[2].point];
  const double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const double v[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (len > 0 && std::isfinite(len)) {
    for (double& x : n) x /= len;
  } else {
    n[0] = n[1] = n[2] = 0.0;  // degenerate triangle: no direction to give
  }
  if (tess.normals.size() > UINT32_MAX - 3) throw ParseError("too many normals");
  out = static_cast<uint32_t>(tess.normals.size());
  tess.normals.insert(tess.normals.end(), n, n + 3);
}

// Appends a triangle in the callers' layout, computing its normal when a corner has none.
void EmitTriangle(Tessellation& tess, Corner a, Corner b, Corner c) {
  Corner t[3] = {a, b, c};
  if (a.normal == kNoEntry || b.normal == kNoEntry || c.normal == kNoEntry) {
    uint32_t computed = 0;
    AppendNormal(tess, t, computed);
    for (Corner& corner : t) {
      if (corner.normal == kNoEntry) corner.normal = computed;
    }
  }
  for (const Corner& corner : t) {
    tess.triangulated.push_back(corner.normal);
    tess.triangulated.push_back(corner.point);
  }
}

void EmitGroup(Tessellation& tess, Kind kind, const std::vector<Corner>& v) {
  switch (kind) {
    case kTriangle:
    case kTriangle1N:
      for (size_t i = 0; i + 2 < v.size(); i += 3) EmitTriangle(tess, v[i], v[i + 1], v[i + 2]);
      break;
    case kFan:
    case kFan1N:
      for (size_t i = 1; i + 1 < v.size(); ++i) EmitTriangle(tess, v[0], v[i], v[i + 1]);
      break;
    case kStrip:
    case kStrip1N:
      // Every other strip triangle swaps its first two corners to keep one orientation.
      for (size_t i = 0; i + 2 < v.size(); ++i) {
        if (i % 2 == 0) {
          EmitTriangle(tess, v[i], v[i + 1], v[i + 2]);
        } else {
          EmitTriangle(tess, v[i + 1], v[i], v[i + 2]);
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace

uint64_t FaceVertexCount(const FaceLayout& face) { return FaceWalker(face, true).CountVertices(); }

void BuildTriangles(Tessellation& tess, std::vector<uint32_t>&& fileIndices,
                    const std::vector<FaceLayout>& faces) {
  tess.triangulated.clear();
  const size_t fileNormalValues = tess.normals.size();
  std::vector<uint32_t> starts;
  starts.reserve(faces.size());
  for (const FaceLayout& face : faces) starts.push_back(face.startTriangulated);
  std::sort(starts.begin(), starts.end());

  std::vector<Corner> group;
  tess.faceTriangles.clear();
  tess.faceTriangles.reserve(faces.size());
  for (const FaceLayout& face : faces) {
    // Each face's entry holds its first triangle while it is walked, then its count.
    const uint32_t first = static_cast<uint32_t>(tess.triangulated.size() / 6);
    if (!tess.faceTriangles.empty()) tess.faceTriangles.back() = first - tess.faceTriangles.back();
    tess.faceTriangles.push_back(first);
    if (face.startTriangulated > fileIndices.size()) throw ParseError("face starts after the index array");
    // The face's entries run to the next face's start, or to the end of the array.
    const auto next = std::upper_bound(starts.begin(), starts.end(), face.startTriangulated);
    const uint64_t extent =
        (next == starts.end() ? fileIndices.size() : *next) - face.startTriangulated;

    // With normals in the file every corner has a normal entry. Without, writers either keep
    // the entry or leave it out; the face's extent tells which.
    bool slot = true;
    const uint64_t withNormals = FaceWalker(face, true).CountEntries();
    if (fileNormalValues == 0) {
      const uint64_t withoutNormals = FaceWalker(face, false).CountEntries();
      if (withNormals == extent) {
        slot = true;
      } else if (withoutNormals == extent) {
        slot = false;
      } else {
        slot = withNormals <= extent;
        if (!slot && withoutNormals > extent) throw ParseError("face needs more indices than it has");
      }
    } else if (withNormals > extent) {
      throw ParseError("face needs more indices than it has");
    }

    const bool useFileNormals = slot && fileNormalValues > 0;
    if (face.usedEntities == kFaceTriangle && useFileNormals) {
      // Plain triangles with a normal entry per corner: the file's entries are already the
      // callers' layout. Checked in the order they would be read, then taken as they are (the
      // whole array when it is exactly this one face).
      const uint32_t* entries = fileIndices.data() + face.startTriangulated;
      for (uint64_t i = 0; i < withNormals; i += 2) {
        CheckOffset(entries[i], fileNormalValues, "normal");
        CheckOffset(entries[i + 1], tess.coords.size(), "point");
      }
      if (faces.size() == 1 && face.startTriangulated == 0 && withNormals == fileIndices.size()) {
        tess.triangulated = std::move(fileIndices);
      } else {
        tess.triangulated.insert(tess.triangulated.end(), entries, entries + withNormals);
      }
      continue;
    }
    size_t at = face.startTriangulated;
    auto take = [&]() { return fileIndices[at++]; };  // bounds guaranteed by the counts above
    auto readNormal = [&]() -> uint32_t {
      if (!slot) return kNoEntry;
      const uint32_t n = take();
      if (!useFileNormals) return kNoEntry;
      CheckOffset(n, fileNormalValues, "normal");
      return n;
    };
    auto readPoint = [&](unsigned tex) -> uint32_t {
      at += tex;  // texture entries are not used
      const uint32_t p = take();
      CheckOffset(p, tess.coords.size(), "point");
      return p;
    };

    // Room for the face's triangles at once (the counts are within the index array now), so
    // that a large face does not grow the array step by step.
    uint64_t triangles = 0;
    FaceWalker(face, slot).Walk([&](Kind kind, uint64_t vertices, bool, unsigned) {
      triangles += kind == kTriangle || kind == kTriangle1N ? vertices / 3 : vertices >= 2 ? vertices - 2 : 0;
    });
    const size_t needed = static_cast<size_t>(std::min<uint64_t>(6 * triangles, SIZE_MAX / 8));
    if (needed > tess.triangulated.capacity() - tess.triangulated.size()) {
      tess.triangulated.reserve(std::max(tess.triangulated.size() + needed, 2 * tess.triangulated.capacity()));
      AdviseHugePages(tess.triangulated);
    }

    FaceWalker(face, slot).Walk([&](Kind kind, uint64_t vertices, bool singleNormal, unsigned tex) {
      group.clear();
      group.reserve(static_cast<size_t>(vertices));
      uint32_t shared = kNoEntry;
      if (singleNormal) shared = readNormal();
      for (uint64_t i = 0; i < vertices; ++i) {
        Corner c{};
        if (kind == kTriangle1N) {
          if (i % 3 == 0) shared = readNormal();
          c.normal = shared;
        } else {
          c.normal = singleNormal ? shared : readNormal();
        }
        c.point = readPoint(tex);
        group.push_back(c);
      }
      EmitGroup(tess, kind, group);
    });
  }
  if (!tess.faceTriangles.empty()) {
    tess.faceTriangles.back() = static_cast<uint32_t>(tess.triangulated.size() / 6) - tess.faceTriangles.back();
  }
  if (tess.triangulated.size() > UINT32_MAX) throw ParseError("too many triangles");
}

void BuildFromTriangles(Tessellation& tess, const std::vector<uint32_t>& pointTriangles,
                        const std::vector<double>& cornerNormals) {
  if (pointTriangles.size() % 3 != 0) throw ParseError("triangle list not a multiple of three");
  const bool haveNormals = !cornerNormals.empty();
  if (haveNormals && cornerNormals.size() != 3 * pointTriangles.size()) {
    throw ParseError("corner normals do not match the triangles");
  }
  if (cornerNormals.size() > UINT32_MAX || pointTriangles.size() * 2 > UINT32_MAX) {
    throw ParseError("too many triangles");
  }
  tess.normals = cornerNormals;
  tess.triangulated.clear();
  tess.triangulated.reserve(pointTriangles.size() * 2);
  const size_t points = tess.coords.size() / 3;
  for (size_t t = 0; t < pointTriangles.size(); t += 3) {
    Corner c[3];
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t p = pointTriangles[t + k];
      if (p >= points) throw ParseError("triangle corner outside the points");
      c[k].point = 3 * p;
      c[k].normal = haveNormals ? static_cast<uint32_t>(3 * (t + k)) : kNoEntry;
    }
    EmitTriangle(tess, c[0], c[1], c[2]);
  }
}

}  // namespace prc
