// Measures of triangle meshes for the compressed-body tests: points welded within a distance,
// closedness (every edge used twice, in opposite directions), area, enclosed volume, and the
// distance from points to a mesh through a grid of its triangles.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace meshmeasure {

using Point = std::array<double, 3>;

struct Soup {
  std::vector<Point> points;
  std::vector<std::array<uint32_t, 3>> triangles;  // counter-clockwise seen from outside
};

inline Point Sub(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Point Cross(const Point& a, const Point& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double Norm(const Point& a) { return std::sqrt(Dot(a, a)); }

// Points closer than `distance` become one (the first of them), so that meshes made face by face
// or body by body share their boundary points.
inline Soup Weld(const Soup& in, double distance) {
  Soup out;
  std::map<std::array<int64_t, 3>, std::vector<uint32_t>> cells;
  std::vector<uint32_t> map(in.points.size());
  auto cellOf = [&](const Point& p) {
    return std::array<int64_t, 3>{static_cast<int64_t>(std::floor(p[0] / distance)),
                                  static_cast<int64_t>(std::floor(p[1] / distance)),
                                  static_cast<int64_t>(std::floor(p[2] / distance))};
  };
  for (size_t i = 0; i < in.points.size(); ++i) {
    const Point& p = in.points[i];
    const auto c = cellOf(p);
    int64_t found = -1;
    for (int64_t dx = -1; dx <= 1 && found < 0; ++dx) {
      for (int64_t dy = -1; dy <= 1 && found < 0; ++dy) {
        for (int64_t dz = -1; dz <= 1 && found < 0; ++dz) {
          const auto it = cells.find({c[0] + dx, c[1] + dy, c[2] + dz});
          if (it == cells.end()) continue;
          for (uint32_t k : it->second) {
            if (Norm(Sub(out.points[k], p)) <= distance) {
              found = k;
              break;
            }
          }
        }
      }
    }
    if (found < 0) {
      found = static_cast<int64_t>(out.points.size());
      out.points.push_back(p);
      cells[c].push_back(static_cast<uint32_t>(found));
    }
    map[i] = static_cast<uint32_t>(found);
  }
  for (const auto& t : in.triangles) {
    const std::array<uint32_t, 3> w = {map[t[0]], map[t[1]], map[t[2]]};
    if (w[0] != w[1] && w[1] != w[2] && w[2] != w[0]) out.triangles.push_back(w);
  }
  return out;
}

// Edges not used exactly once in each direction: 0 for a closed, consistently oriented mesh.
inline size_t OpenEdges(const Soup& s) {
  std::map<std::pair<uint32_t, uint32_t>, int> uses;
  for (const auto& t : s.triangles) {
    for (int k = 0; k < 3; ++k) ++uses[{t[k], t[(k + 1) % 3]}];
  }
  size_t open = 0;
  for (const auto& [edge, n] : uses) {
    const auto back = uses.find({edge.second, edge.first});
    if (n != 1 || back == uses.end() || back->second != 1) ++open;
  }
  return open;
}

// Edges that two or more triangles run the same way: where a face is wound against its
// neighbour (a crack between faces leaves edges used once, not these).
inline size_t SameWayEdges(const Soup& s) {
  std::map<std::pair<uint32_t, uint32_t>, int> uses;
  for (const auto& t : s.triangles) {
    for (int k = 0; k < 3; ++k) ++uses[{t[k], t[(k + 1) % 3]}];
  }
  size_t sameWay = 0;
  for (const auto& entry : uses) sameWay += entry.second > 1 ? 1 : 0;
  return sameWay;
}

// The diagonal of the points' bounding box (0 without points).
inline double Diagonal(const Soup& s) {
  if (s.points.empty()) return 0;
  Point lo = s.points.front(), hi = lo;
  for (const auto& p : s.points) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
  return Norm(Sub(hi, lo));
}

inline double Area(const Soup& s) {
  double area = 0;
  for (const auto& t : s.triangles) {
    area += Norm(Cross(Sub(s.points[t[1]], s.points[t[0]]), Sub(s.points[t[2]], s.points[t[0]]))) / 2;
  }
  return area;
}

// Signed volume enclosed by the triangles (positive when they face outwards).
inline double Volume(const Soup& s) {
  double volume = 0;
  for (const auto& t : s.triangles) volume += Dot(s.points[t[0]], Cross(s.points[t[1]], s.points[t[2]])) / 6;
  return volume;
}

inline double PointTriangle(const Point& p, const Point& a, const Point& b, const Point& c) {
  const Point ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return Norm(ap);
  const Point bp = Sub(p, b);
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return Norm(bp);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    const double v = d1 / (d1 - d3);
    return Norm(Sub(ap, {v * ab[0], v * ab[1], v * ab[2]}));
  }
  const Point cp = Sub(p, c);
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return Norm(cp);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    const double w = d2 / (d2 - d6);
    return Norm(Sub(ap, {w * ac[0], w * ac[1], w * ac[2]}));
  }
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    const Point bc = Sub(c, b);
    return Norm(Sub(bp, {w * bc[0], w * bc[1], w * bc[2]}));
  }
  const double denom = 1 / (va + vb + vc);
  const double v = vb * denom, w = vc * denom;
  return Norm(Sub(ap, {v * ab[0] + w * ac[0], v * ab[1] + w * ac[1], v * ab[2] + w * ac[2]}));
}

// Distances from points to a mesh, searched in a grid of cells as wide as `reach`: a point
// farther than reach from every triangle gets reach.
class Distances {
 public:
  Distances(const Soup& mesh, double reach) : mesh_(mesh), cell_(reach) {
    for (uint32_t t = 0; t < mesh.triangles.size(); ++t) {
      Point lo = mesh.points[mesh.triangles[t][0]], hi = lo;
      for (int k = 1; k < 3; ++k) {
        for (int a = 0; a < 3; ++a) {
          lo[a] = std::min(lo[a], mesh.points[mesh.triangles[t][k]][a]);
          hi[a] = std::max(hi[a], mesh.points[mesh.triangles[t][k]][a]);
        }
      }
      const auto l = Cell(lo), h = Cell(hi);
      for (int64_t x = l[0]; x <= h[0]; ++x) {
        for (int64_t y = l[1]; y <= h[1]; ++y) {
          for (int64_t z = l[2]; z <= h[2]; ++z) grid_[{x, y, z}].push_back(t);
        }
      }
    }
  }
  double To(const Point& p) const {
    double best = cell_;
    const auto c = Cell(p);
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const auto it = grid_.find({c[0] + dx, c[1] + dy, c[2] + dz});
          if (it == grid_.end()) continue;
          for (uint32_t t : it->second) {
            const auto& tri = mesh_.triangles[t];
            best = std::min(best, PointTriangle(p, mesh_.points[tri[0]], mesh_.points[tri[1]], mesh_.points[tri[2]]));
          }
        }
      }
    }
    return best;
  }

 private:
  std::array<int64_t, 3> Cell(const Point& p) const {
    return {static_cast<int64_t>(std::floor(p[0] / cell_)), static_cast<int64_t>(std::floor(p[1] / cell_)),
            static_cast<int64_t>(std::floor(p[2] / cell_))};
  }
  const Soup& mesh_;
  double cell_;
  std::map<std::array<int64_t, 3>, std::vector<uint32_t>> grid_;
};

}  // namespace meshmeasure
