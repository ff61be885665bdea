// A closed shape's measures (volume, area, distance of a point from its surface, outward
// direction) and what a body's mesh makes of them, for the tessellation tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "brep_builder.h"

namespace brep_test {

inline V3 Point(const BodyMesh& m, uint32_t i) { return {m.points[3 * i], m.points[3 * i + 1], m.points[3 * i + 2]}; }
inline V3 Normal(const BodyMesh& m, uint32_t i) { return {m.normals[3 * i], m.normals[3 * i + 1], m.normals[3 * i + 2]}; }

// What a closed shape is: its volume and area, the distance of a point from its surface, and
// its outward direction at a point of the surface.
struct Shape {
  double volume = 0;
  double area = 0;
  std::function<double(const V3&)> distance;
  std::function<V3(const V3&)> outward;
};

struct Measures {
  double volume = 0;
  double area = 0;
  size_t openEdges = 0;     // edges of the merged mesh not used exactly twice, once each way
  double worstNode = 0;     // largest distance of a mesh point from the surface
  double worstCentre = 0;   // largest distance of a triangle's centre from the surface
  size_t inwardNormals = 0;  // normals that point in (away from the shape's outward direction
                             // at the point, or from the triangle's winding)
};

inline Measures Measure(const BodyMesh& m, const Shape& shape, double mergeTolerance) {
  Measures r;
  const uint32_t count = static_cast<uint32_t>(m.points.size() / 3);
  // Faces are meshed separately: points of different faces at one place are one point.
  std::map<std::tuple<long long, long long, long long>, uint32_t> cells;
  std::vector<uint32_t> merged(count);
  std::vector<V3> kept;
  for (uint32_t i = 0; i < count; ++i) {
    const V3 p = Point(m, i);
    const long long k[3] = {std::llround(p[0] / mergeTolerance), std::llround(p[1] / mergeTolerance),
                            std::llround(p[2] / mergeTolerance)};
    uint32_t found = std::numeric_limits<uint32_t>::max();
    for (long long dx = -1; dx <= 1 && found == std::numeric_limits<uint32_t>::max(); ++dx) {
      for (long long dy = -1; dy <= 1 && found == std::numeric_limits<uint32_t>::max(); ++dy) {
        for (long long dz = -1; dz <= 1; ++dz) {
          auto it = cells.find({k[0] + dx, k[1] + dy, k[2] + dz});
          if (it != cells.end() && Norm(Sub(kept[it->second], p)) <= mergeTolerance) {
            found = it->second;
            break;
          }
        }
      }
    }
    if (found == std::numeric_limits<uint32_t>::max()) {
      found = static_cast<uint32_t>(kept.size());
      kept.push_back(p);
      cells[{k[0], k[1], k[2]}] = found;
    }
    merged[i] = found;
    r.worstNode = std::max(r.worstNode, shape.distance(p));
    if (Dot(Normal(m, i), shape.outward(p)) <= 0.2) ++r.inwardNormals;
  }
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
    const uint32_t a = m.triangles[t], b = m.triangles[t + 1], c = m.triangles[t + 2];
    const V3 pa = Point(m, a), pb = Point(m, b), pc = Point(m, c);
    const V3 n = Cross(Sub(pb, pa), Sub(pc, pa));
    r.volume += Dot(pa, Cross(pb, pc)) / 6;
    r.area += Norm(n) / 2;
    const V3 centre = Scaled({pa[0] + pb[0] + pc[0], pa[1] + pb[1] + pc[1], pa[2] + pb[2] + pc[2]}, 1.0 / 3);
    r.worstCentre = std::max(r.worstCentre, shape.distance(centre));
    const uint32_t ma = merged[a], mb = merged[b], mc = merged[c];
    // Collapsed by the merge (at a pole, or a sliver along an edge): no winding to check.
    if (ma == mb || mb == mc || mc == ma) continue;
    if (Norm(n) > 0 && Dot(n, Normal(m, a)) + Dot(n, Normal(m, b)) + Dot(n, Normal(m, c)) <= 0) ++r.inwardNormals;
    ++directed[{ma, mb}];
    ++directed[{mb, mc}];
    ++directed[{mc, ma}];
  }
  for (const auto& e : directed) {
    const auto back = directed.find({e.first.second, e.first.first});
    if (e.second != 1 || back == directed.end() || back->second != 1) ++r.openEdges;
  }
  return r;
}

inline Shape Sphere(const V3& c, double r) {
  Shape s;
  s.volume = 4.0 / 3 * kPi * r * r * r;
  s.area = 4 * kPi * r * r;
  s.distance = [c, r](const V3& p) { return std::fabs(Norm(Sub(p, c)) - r); };
  s.outward = [c](const V3& p) { return Unit(Sub(p, c)); };
  return s;
}

}  // namespace brep_test
