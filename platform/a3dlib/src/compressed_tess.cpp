// Decoder of highly compressed tessellations (type 173).
//
// The entity stores a triangle mesh as a walk over its triangles: quantised point coordinates in
// local frames of the edge the next triangle grows from, one edge status per triangle, a flag per
// new corner saying whether it is a known point, and the numbers of those known points. Normals
// are stored as quantised angle pairs with a small bit protocol, or recalculated by the reader
// with one orientation bit per triangle. Decoding replays the walk; every array must be consumed
// exactly at its end, which is the check that the replay stayed in step with the writer.

#include "compressed_tess.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "compressed_arrays.h"
#include "prc_types.h"

namespace prc {

namespace {

using compressed::CompressedFlag;
using compressed::Fail;

constexpr double kPi = 3.14159265358979323846;

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Mid(Vec3 a, Vec3 b) { return 0.5 * (a + b); }

// Unit vector along v; false when v is shorter than the single-precision epsilon, the
// threshold the format's writers use for "cannot normalise".
bool Normalise(Vec3 v, Vec3& out) {
  const double length = std::sqrt(Dot(v, v));
  if (!(length >= 1.1920928955078125e-7)) return false;
  out = (1.0 / length) * v;
  return true;
}

// Unit vector along an axis of a gate frame, computed the way the writers compute it: the
// squared length is rounded to single precision, its square root is refined by Newton's
// iteration y = (y + s/y)/2 from a single-precision start (two steps, after which it has
// settled; the settled value is not always the correctly rounded root), and each component is
// divided by that length. Writers rebuild every frame from the decoded points, and a short gate
// whose new point lies far away turns a one-ulp difference in an axis into whole tolerances, so
// these exact steps matter: a double-precision length, a correctly rounded root or a multiply
// by the reciprocal each leave planar faces of real files hundreds of tolerances out of flat.
// False below the single-precision epsilon, like Normalise.
bool NormaliseFrameAxis(Vec3 v, Vec3& out) {
  const float squared = static_cast<float>(Dot(v, v));
  const double s = squared;
  double length = std::sqrt(squared);
  length = 0.5 * (length + s / length);
  length = 0.5 * (length + s / length);
  if (!(length >= 1.1920928955078125e-7)) return false;  // also a zero or overflowing square
  out = Vec3{v.x / length, v.y / length, v.z / length};
  return true;
}

// Everything read from one type-173 entity, before the walk.
struct StoredEntity {
  double tolerance = 0;
  Vec3 origin;
  std::vector<int32_t> points;           // three quantised coordinates per point
  std::vector<uint32_t> edgeStatus;      // one per triangle (tail of the 3T form dropped)
  std::vector<uint32_t> faces;           // face number per triangle
  std::vector<uint8_t> isReference;      // one flag per new corner
  std::vector<uint32_t> references;      // point numbers of known corners
  bool recalculateNormals = false;
  std::vector<uint8_t> normalReversed;   // one per triangle, recalculated normals only
  unsigned angleBits = 0;
  std::vector<uint8_t> normalBits;       // stored normals only
  std::vector<uint32_t> angles;          // stored normals only
  std::vector<uint8_t> facePlanar;       // one per face, stored normals only
};

std::vector<uint8_t> ReadFlags(BitReader& in, uint64_t count, const char* what) {
  if (count > in.BitsLeft()) Fail(std::string(what) + " longer than the data left");
  std::vector<uint8_t> flags(static_cast<size_t>(count));
  for (auto& flag : flags) flag = in.ReadBoolean() ? 1 : 0;
  return flags;
}

void SkipFlags(BitReader& in, uint64_t count, const char* what) {
  if (count > in.BitsLeft()) Fail(std::string(what) + " longer than the data left");
  in.SkipBits(static_cast<size_t>(count));
}

void SkipTextureBlock(BitReader& in, uint64_t faceCount) {
  const uint64_t words = in.ReadUnsignedInteger();
  if (words > in.BitsLeft() / 32) Fail("texture data longer than the data left");
  in.SkipBits(static_cast<size_t>(words * 32));
  in.ReadUnsignedInteger();  // bits used in the last word
  const uint64_t refCount = in.ReadUnsignedInteger();
  if (refCount > in.BitsLeft() / 5) Fail("texture references longer than the data left");
  for (uint64_t i = 0; i < refCount; ++i) in.ReadBits(in.ReadBits(5));
  in.ReadDouble();  // texture tolerance
  const uint64_t paramCount = in.ReadUnsignedInteger();
  if (paramCount > in.BitsLeft() / 32) Fail("texture parameters longer than the data left");
  in.SkipBits(static_cast<size_t>(paramCount * 32));
  if (!in.ReadBoolean()) SkipFlags(in, faceCount, "face texture flags");
}

StoredEntity ReadEntity(BitReader& in, uint32_t authoringVersion) {
  StoredEntity e;
  in.ReadBoolean();  // is_calculated
  in.ReadBoolean();  // has_faces: informative only
  e.tolerance = in.ReadDouble();
  if (!(e.tolerance > 0) || !std::isfinite(e.tolerance)) Fail("tolerance not a positive number");
  if (authoringVersion >= kVersionCompressedOrigin) {
    e.origin.x = compressed::ReadFloatAsBytes(in);
    e.origin.y = compressed::ReadFloatAsBytes(in);
    e.origin.z = compressed::ReadFloatAsBytes(in);
    if (!std::isfinite(e.origin.x) || !std::isfinite(e.origin.y) || !std::isfinite(e.origin.z)) {
      Fail("origin not finite");
    }
  }
  e.points = compressed::ReadCompressedIntegerArray(in);
  if (e.points.size() % 3 != 0) Fail("point array length not a multiple of 3");
  e.edgeStatus = compressed::ReadPackedArray(in, 2, false);
  e.faces = compressed::ReadCompressedIndiceArray(in);
  const size_t triangleCount = e.faces.size();
  if (e.edgeStatus.size() != triangleCount && e.edgeStatus.size() != 3 * triangleCount) {
    Fail("edge status array has " + std::to_string(e.edgeStatus.size()) +
               " entries for " + std::to_string(triangleCount) + " triangles");
  }
  e.edgeStatus.resize(triangleCount);
  for (uint32_t s : e.edgeStatus) {
    if (s > 3) Fail("edge status above 3");
  }
  uint64_t faceCount = 0;
  for (uint32_t f : e.faces) faceCount = std::max<uint64_t>(faceCount, uint64_t{f} + 1);

  e.isReference = ReadFlags(in, in.ReadUnsignedInteger(), "reference flags");
  const size_t referenceCount = static_cast<size_t>(
      std::count(e.isReference.begin(), e.isReference.end(), uint8_t{1}));
  e.references = compressed::ReadCompressedIndiceArray(
      in, referenceCount > 3 ? CompressedFlag::kCompressed : CompressedFlag::kUncompressed);

  e.recalculateNormals = in.ReadBoolean();
  if (e.recalculateNormals) {
    e.normalReversed = ReadFlags(in, triangleCount, "normal reversal flags");
    in.ReadDouble();     // crease angle
    in.ReadCharacter();  // recalculation flags
  } else {
    e.angleBits = in.ReadCharacter() & 0xFFu;
    if (e.angleBits < 1 || e.angleBits > 16) Fail("normal angle bit count out of 1..16");
    e.normalBits = ReadFlags(in, in.ReadUnsignedInteger(), "normal bits");
    e.angles = compressed::ReadPackedArray(in, e.angleBits, true);
    e.facePlanar = ReadFlags(in, faceCount, "planar face flags");
  }
  if (in.ReadBoolean()) {  // point colours
    SkipFlags(in, faceCount, "face colour flags");
    compressed::ReadPackedArray(in, 8, false);
  }
  if (in.ReadBoolean()) SkipFlags(in, faceCount, "face line attribute flags");
  compressed::ReadPackedArray(in, 16, true);  // line attributes
  if (!in.ReadBoolean()) SkipTextureBlock(in, faceCount);
  if (in.ReadBoolean()) compressed::ReadPackedArray(in, 8, false);  // behaviours
  return e;
}

// A walk that lost step with the writer: the triangle where it showed and why.
struct WalkFailure {
  size_t triangle;
  std::string reason;
};

// Grown triangles at most this high over their longest side (in tolerances) take the
// orientation of their edge split from the geometric test (see Walk::Finish). On the sample
// files the test is needed up to 1.09 tolerances (a point one quantisation step off a line is
// exactly 1 high) and never disagrees with inheritance above that in a correct decode; any
// value from 1.5 to 5 gives the same decodes.
constexpr double kGeometricSplitHeight = 3;

// The geometric test reads only rounding noise when its value is below this share of the
// largest value the triangle's sides could give (the sine of the angle between the triangle's
// plane and the normal, times the sine of its angle at the split): quantised positions make
// a triangle that truly has a side give shares of 1e-4 and more, and noise gives 1e-12 and less.
constexpr double kUndeterminedSide = 1e-8;

// How far the geometric test decides a grown triangle's edge split. Some writers' meshes hold
// tall triangles, even patches of them, wound against their neighbours and split by that
// winding, which the stored normals show; but on a fold whose corner normals lie nearly in its
// plane the test misleads on a correct decode too. So the walk splits only low triangles by it,
// and every triangle only when that walk and its sliver retries lose step.
enum class SplitRule {
  kLowTriangles,  // only triangles at most kGeometricSplitHeight high
  kAllTriangles,  // every triangle whose corner normals agree on the side
  kFirstCorner,   // every triangle by the normal of treated slot 0 alone
};

class Walk {
 public:
  Walk(const StoredEntity& e, const std::vector<uint8_t>& selfFlipped, SplitRule rule)
      : e_(e), selfFlipped_(selfFlipped), rule_(rule) {}

  // Replays the walk; on failure returns false and fills failure().
  bool Run() {
    try {
      RunWalk();
      return true;
    } catch (const WalkFailure& f) {
      failure_ = f;
      return false;
    }
  }

  const WalkFailure& failure() const { return failure_; }
  // x, y, z of every point placed so far (after a failure: before the walk lost step).
  std::vector<double> PointsPlaced() const {
    std::vector<double> out;
    out.reserve(3 * P_.size());
    for (const Vec3& v : P_) out.insert(out.end(), {v.x, v.y, v.z});
    return out;
  }
  CompressedTessMesh& mesh() { return mesh_; }
  // Per face: 1 when its normal is one its first corner already had (none was stored for it).
  const std::vector<uint8_t>& faceNormalShared() const { return faceNormalShared_; }

  // Grown triangles before `last` (inclusive, at most `window` back) thinner than the tolerance,
  // or of any height when `anyHeight` is set.
  std::vector<size_t> SliverCandidates(size_t last, size_t window, bool anyHeight = false) const {
    std::vector<size_t> out;
    const size_t end = std::min(last + 1, heights_.size());
    const size_t begin = end > window ? end - window : 0;
    for (size_t k = end; k-- > begin;) {
      if (heights_[k] >= 0 && (anyHeight || heights_[k] < e_.tolerance) && !selfFlipped_[k]) out.push_back(k);
    }
    return out;
  }

 private:
  struct Triangle {
    uint32_t t[3];          // point numbers in treated order (a grown one: gate ends, new corner)
    Vec3 p[3];              // their positions
    Vec3 n[3];              // their normals (stored normals only)
    bool rev = false;       // emitted in treated order
    bool splitRev = false;  // orientation used for the left/right split
    uint32_t emitted[3];    // point numbers as emitted
  };
  struct Gate {
    uint32_t a, b;          // the edge's ends, lower point number first
    Vec3 origin, x, y, z;   // the frame new points grown from it are stored in
    bool parentRunsAB;      // the triangle it came from was emitted running a to b
  };
  struct PointNormals {
    uint32_t newest = 0;    // 1 + index into pool_, 0 = none
    uint32_t count = 0;     // normals the point has
    bool multiple = false;  // the point may have more than one (its first normal bit)
  };

  [[noreturn]] void Lost(const std::string& reason) const { throw WalkFailure{k_, reason}; }

  Vec3 NextTriple() {
    if (np_ >= e_.points.size() / 3) Lost("points exhausted");
    const double t = e_.tolerance;
    const Vec3 v{t * e_.points[3 * np_], t * e_.points[3 * np_ + 1], t * e_.points[3 * np_ + 2]};
    ++np_;
    return v;
  }
  bool NextFlag() {
    if (nf_ >= e_.isReference.size()) Lost("reference flags exhausted");
    return e_.isReference[nf_++] != 0;
  }
  uint32_t NextReference() {
    if (nr_ >= e_.references.size()) Lost("point references exhausted");
    const uint32_t p = e_.references[nr_++];
    if (p >= P_.size()) Lost("point reference beyond the points created so far");
    return p;
  }
  uint32_t NewPoint(Vec3 v) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) Lost("non-finite point");
    P_.push_back(v);
    normalState_.emplace_back();
    return static_cast<uint32_t>(P_.size() - 1);
  }
  unsigned NormalBit() {
    if (nb_ >= e_.normalBits.size()) Lost("normal bits exhausted");
    return e_.normalBits[nb_++];
  }

  Vec3 NewNormal(const Triangle& tri, bool revN, bool xRev, bool yRev) {
    if (na_ + 2 > e_.angles.size()) Lost("normal angles exhausted");
    const double scale = (kPi / 2) / static_cast<double>((1u << e_.angleBits) - 1);
    const double theta = e_.angles[na_] * scale;
    const double phi = e_.angles[na_ + 1] * scale;
    na_ += 2;
    Vec3 a, b, c;
    // No frame on a zero-length side (and below, on a degenerate one): {0, 0, 1}, with the
    // bits and angles consumed.
    if (!Normalise(tri.p[1] - tri.p[0], a) || !Normalise(tri.p[2] - tri.p[0], b) ||
        !Normalise(tri.p[2] - tri.p[1], c)) {
      return {0, 0, 1};
    }
    auto dev = [](Vec3 u, Vec3 v) {
      const double d = Dot(u, v);
      return std::fabs(d) > 1 - 1e-12 ? kPi / 2 : std::fabs(std::acos(d) - kPi / 2);
    };
    const double d1 = dev(a, b), d2 = dev(c, -a), d3 = dev(-b, -c);
    Vec3 x, z;
    if (d1 < d2 && d1 < d3) {
      x = a;
      z = Cross(a, b);
    } else if (d2 < d3) {
      x = c;
      z = Cross(-c, a);
    } else {
      x = -b;
      z = Cross(b, c);
    }
    if (!Normalise(z, z) && !Normalise(Cross(x, Vec3{0, 1, 0}), z) &&
        !Normalise(Cross(x, Vec3{0, 0, 1}), z)) {
      return {0, 0, 1};
    }
    if (revN) z = -z;
    Vec3 y;
    if (!Normalise(Cross(z, x), y)) {
      return {0, 0, 1};
    }
    if (xRev) x = -x;
    if (yRev) y = -y;
    Vec3 n;
    const Vec3 raw = (std::cos(theta) * std::cos(phi)) * x + (std::sin(theta) * std::cos(phi)) * y +
                     std::sin(phi) * z;
    if (!Normalise(raw, n)) {
      return {0, 0, 1};
    }
    return n;
  }

  void AddNormal(uint32_t point, Vec3 n) {
    pool_.push_back(n);
    poolPrev_.push_back(normalState_[point].newest);
    normalState_[point].newest = static_cast<uint32_t>(pool_.size());
    ++normalState_[point].count;
  }

  // The normal of one treated corner, following the per-point sharing protocol.
  Vec3 CornerNormal(const Triangle& tri, unsigned slot) {
    const uint32_t point = tri.t[slot];
    PointNormals& state = normalState_[point];
    if (state.count == 0) {
      const bool multiple = NormalBit() != 0;
      const bool revN = NormalBit() != 0, xRev = NormalBit() != 0, yRev = NormalBit() != 0;
      const Vec3 n = NewNormal(tri, revN, xRev, yRev);
      AddNormal(point, n);
      normalState_[point].multiple = multiple;
      return n;
    }
    if (!state.multiple) return pool_[state.newest - 1];
    if (NormalBit()) {
      unsigned q = 1;
      for (uint64_t t = 1, v = state.count - 1; v > t && q < 32; t *= 2) ++q;
      uint32_t r = 0;
      for (unsigned i = 0; i < q; ++i) r |= static_cast<uint32_t>(NormalBit()) << i;
      if (r >= state.count) r = state.count - 1;  // falls back to the oldest normal
      uint32_t at = state.newest;
      for (uint32_t i = 0; i < r; ++i) at = poolPrev_[at - 1];
      return pool_[at - 1];
    }
    const bool revN = NormalBit() != 0, xRev = NormalBit() != 0, yRev = NormalBit() != 0;
    const Vec3 n = NewNormal(tri, revN, xRev, yRev);
    AddNormal(point, n);
    return n;
  }

  void DecodeNormals(Triangle& tri) {
    const uint32_t face = e_.faces[k_];
    if (e_.facePlanar[face]) {
      if (!faceNormalKnown_[face]) {
        const size_t anglesBefore = na_;
        faceNormal_[face] = CornerNormal(tri, 0);
        faceNormalKnown_[face] = 1;
        faceNormalShared_[face] = na_ == anglesBefore ? 1 : 0;
      }
      tri.n[0] = tri.n[1] = tri.n[2] = faceNormal_[face];
      return;
    }
    for (unsigned slot = 0; slot < 3; ++slot) tri.n[slot] = CornerNormal(tri, slot);
  }

  // Orientation, normals and output of the current triangle.
  void Finish(Triangle& tri, bool grown, bool parentRunsAB) {
    for (unsigned i = 0; i < 3; ++i) tri.p[i] = P_[tri.t[i]];
    if (tri.t[0] == tri.t[1] || tri.t[1] == tri.t[2] || tri.t[0] == tri.t[2]) {
      Lost("triangle with a repeated corner");
    }
    if (!e_.recalculateNormals) DecodeNormals(tri);
    if (e_.recalculateNormals) {
      tri.rev = e_.normalReversed[k_] != 0;
    } else if (grown) {
      tri.rev = !parentRunsAB;
    } else {
      tri.rev = WindingAgainstNormal(tri) < 0;
      // A restart triangle whose plane holds its normal (its corners on one line, or a sliver
      // standing across a planar face) has no side: the test reads rounding noise, and the
      // writer's noise need not be ours. Such a triangle fills in along triangles already
      // emitted, so it takes the orientation that runs against them.
      if (SideUndetermined(tri) && ClashesWithEmitted(tri, tri.rev) && !ClashesWithEmitted(tri, !tri.rev)) {
        tri.rev = !tri.rev;
      }
    }
    tri.splitRev = tri.rev;
    // The writer splits a grown triangle's edges by the geometric test, like a restart
    // triangle's, while the emitted mesh stays consistently wound (orientation inherited above).
    // The two only differ on slivers, so the test is applied to low triangles; elsewhere the
    // inherited orientation is used, which does not depend on a normal that may lie almost in
    // the triangle's plane. When a corner normal disagrees with the others about the side (a
    // crease, or a sliver standing across the surface), the test means nothing and inheritance
    // stays.
    const double height = grown ? HeightOverLongestSide(tri) : -1;
    if (grown && !e_.recalculateNormals && rule_ == SplitRule::kFirstCorner) {
      const double side = WindingAgainstNormal(tri);
      if (side != 0) tri.splitRev = side < 0;
    } else if (grown && !e_.recalculateNormals &&
               (rule_ == SplitRule::kAllTriangles || height <= kGeometricSplitHeight * e_.tolerance)) {
      const double side = WindingAgainstNormal(tri);
      if (side != 0 && WindingAgreesWithAllNormals(tri)) tri.splitRev = side < 0;
    }
    if (grown && selfFlipped_[k_]) tri.splitRev = !tri.splitRev;
    const unsigned order[3] = {0, tri.rev ? 1u : 2u, tri.rev ? 2u : 1u};
    for (unsigned i = 0; i < 3; ++i) {
      tri.emitted[i] = tri.t[order[i]];
      mesh_.triangles.push_back(tri.emitted[i]);
      if (!e_.recalculateNormals) {
        const Vec3 n = tri.n[order[i]];
        mesh_.normals.insert(mesh_.normals.end(), {n.x, n.y, n.z});
      }
    }
    mesh_.faces.push_back(e_.faces[k_]);
    // Directed edges: a second use in the same direction means the walk lost step, unless the
    // orientation bits are explicit (recalculated normals), where the file may say so.
    for (unsigned i = 0; i < 3; ++i) {
      const uint64_t key = uint64_t{tri.emitted[i]} << 32 | tri.emitted[(i + 1) % 3];
      const bool firstUse = directedEdges_.insert(key).second;
      if (!firstUse && !e_.recalculateNormals) Lost("directed edge used twice");
    }
    heights_.push_back(height);
  }

  // The geometric orientation test: the winding of the treated order against the normal of
  // treated slot 0 (negative: the triangle is emitted reversed), or of another slot.
  static double WindingAgainstNormal(const Triangle& tri, unsigned slot = 0) {
    const Vec3 m = Mid(tri.p[0], tri.p[1]);
    return Dot(Cross(tri.p[2] - m, tri.p[1] - tri.p[0]), tri.n[slot]);
  }

  // Whether the winding of the treated order lies on the same side of all three corner normals.
  static bool WindingAgreesWithAllNormals(const Triangle& tri) {
    const bool positive = WindingAgainstNormal(tri, 0) > 0;
    return (WindingAgainstNormal(tri, 1) > 0) == positive && (WindingAgainstNormal(tri, 2) > 0) == positive;
  }

  bool SideUndetermined(const Triangle& tri) const {
    const Vec3 a = tri.p[2] - Mid(tri.p[0], tri.p[1]), b = tri.p[1] - tri.p[0];
    const double scale = std::sqrt(Dot(a, a) * Dot(b, b));
    return std::fabs(WindingAgainstNormal(tri)) <= kUndeterminedSide * scale ||
           HeightOverLongestSide(tri) < e_.tolerance;
  }

  // Whether emitting the triangle in this orientation would use a directed edge a second time.
  bool ClashesWithEmitted(const Triangle& tri, bool rev) const {
    const uint32_t e[3] = {tri.t[0], tri.t[rev ? 1 : 2], tri.t[rev ? 2 : 1]};  // as Finish emits
    for (unsigned i = 0; i < 3; ++i) {
      if (directedEdges_.count(uint64_t{e[i]} << 32 | e[(i + 1) % 3]) != 0) return true;
    }
    return false;
  }

  static double HeightOverLongestSide(const Triangle& tri) {
    const Vec3 s0 = tri.p[1] - tri.p[0], s1 = tri.p[2] - tri.p[1], s2 = tri.p[0] - tri.p[2];
    const double longest = std::sqrt(std::max({Dot(s0, s0), Dot(s1, s1), Dot(s2, s2)}));
    const Vec3 c = Cross(s0, -s2);
    return longest > 0 ? std::sqrt(Dot(c, c)) / longest : 0;
  }

  static bool RunsForward(const uint32_t emitted[3], uint32_t a, uint32_t b) {
    for (unsigned i = 0; i < 3; ++i) {
      if (emitted[i] == a && emitted[(i + 1) % 3] == b) return true;
    }
    return false;
  }

  Gate MakeGate(uint32_t a, uint32_t b, uint32_t far, const Triangle& parent) {
    Gate g;
    g.a = a;
    g.b = b;
    g.parentRunsAB = RunsForward(parent.emitted, a, b);
    const Vec3 pa = P_[a], pb = P_[b], pf = P_[far];
    g.origin = Mid(pa, pb);
    if (!NormaliseFrameAxis(pa - pb, g.x)) Lost("zero-length gate edge");
    if (!NormaliseFrameAxis(Cross(pf - g.origin, g.x), g.z) ||
        !NormaliseFrameAxis(Cross(g.z, g.x), g.y)) {
      // The far corner lies on the edge line: a fixed frame around the edge. The writers then
      // apply the same side test as below, although it only reads the rounding noise of the
      // far corner's offset from the edge line; skipping it mirrors the points grown from such
      // a gate whenever that noise says "flip".
      if (!NormaliseFrameAxis(Cross(g.x, Vec3{0, 1, 0}), g.z) &&
          !NormaliseFrameAxis(Cross(g.x, Vec3{1, 0, 0}), g.z)) {
        Lost("no frame for a gate");
      }
      if (!NormaliseFrameAxis(Cross(g.z, g.x), g.y)) Lost("no frame for a gate");
    }
    if (Dot(g.y, g.origin - pf) > 0) {
      g.y = -g.y;
      g.z = -g.z;
    }
    return g;
  }

  // A triangle not grown from a gate: the first one, or a new start when no gate is left.
  Triangle Restart(bool first) {
    Triangle tri;
    const bool f0 = first ? false : NextFlag();
    const bool f1 = first ? false : NextFlag();
    const bool f2 = first ? false : NextFlag();
    const Vec3 o = e_.origin;
    const unsigned refs = unsigned{f0} + unsigned{f1} + unsigned{f2};
    if (refs == 0) {
      const Vec3 v0 = NextTriple() + o;
      const Vec3 v1 = NextTriple() + v0;
      const Vec3 v2 = NextTriple() + Mid(v0, v1);
      tri.t[0] = NewPoint(v0);
      tri.t[1] = NewPoint(v1);
      tri.t[2] = NewPoint(v2);
    } else if (refs == 3) {
      tri.t[0] = NextReference();
      tri.t[1] = NextReference();
      tri.t[2] = NextReference();
    } else if (refs == 1) {
      const uint32_t r = NextReference();
      const Vec3 pr = P_[r];
      if (f0) {
        const Vec3 v1 = NextTriple() + pr;
        const Vec3 v2 = NextTriple() + Mid(pr, v1);
        tri.t[0] = r;
        tri.t[1] = NewPoint(v1);
        tri.t[2] = NewPoint(v2);
      } else if (f1) {
        const Vec3 v0 = NextTriple() + o;
        const Vec3 v2 = NextTriple() + Mid(v0, pr);
        tri.t[0] = NewPoint(v0);
        tri.t[1] = r;
        tri.t[2] = NewPoint(v2);
      } else {
        const Vec3 v0 = NextTriple() + o;
        const Vec3 v1 = NextTriple() + v0;
        tri.t[0] = NewPoint(v0);
        tri.t[1] = NewPoint(v1);
        tri.t[2] = r;
      }
    } else {
      const uint32_t ra = NextReference();
      const uint32_t rb = NextReference();
      if (!f0) {
        tri.t[0] = NewPoint(NextTriple() + o);
        tri.t[1] = ra;
        tri.t[2] = rb;
      } else if (!f1) {
        tri.t[0] = ra;
        tri.t[1] = NewPoint(P_[ra] + NextTriple());
        tri.t[2] = rb;
      } else {
        tri.t[0] = ra;
        tri.t[1] = rb;
        tri.t[2] = NewPoint(NextTriple() + Mid(P_[ra], P_[rb]));
      }
    }
    if (!first && tri.t[0] > tri.t[1]) std::swap(tri.t[0], tri.t[1]);
    ++starts_;
    return tri;
  }

  static uint64_t EdgeKey(uint32_t a, uint32_t b) { return uint64_t{a} << 32 | b; }

  // Edge status bits of a triangle: which of its two new edges a later triangle grows from.
  static constexpr uint32_t kRightOpen = 1, kLeftOpen = 2;

  void RunWalk() {
    const size_t triangleCount = e_.faces.size();
    P_.reserve(e_.points.size() / 3);
    mesh_.triangles.reserve(3 * triangleCount);
    mesh_.faces.reserve(triangleCount);
    if (!e_.recalculateNormals) {
      mesh_.normals.reserve(9 * triangleCount);
      faceNormal_.resize(e_.facePlanar.size());
      faceNormalKnown_.assign(e_.facePlanar.size(), 0);
      faceNormalShared_.assign(e_.facePlanar.size(), 0);
    }
    heights_.reserve(triangleCount);
    if (triangleCount > 0) {
      // The first triangle's three flags are not interpreted; every writer stores them as 0.
      k_ = 0;
      if (e_.isReference.size() < 3) Lost("reference flags exhausted");
      if (e_.isReference[0] || e_.isReference[1] || e_.isReference[2]) {
        Lost("first triangle flagged as made of known points");
      }
      nf_ = 3;
      Triangle cur = Restart(true);
      Finish(cur, false, false);
      for (k_ = 1; k_ < triangleCount; ++k_) {
        Gate gate{};
        if (NextGate(cur, gate)) {
          cur = Grow(gate);
          Finish(cur, true, gate.parentRunsAB);
        } else {
          cur = Restart(false);
          Finish(cur, false, false);
        }
      }
    }
    k_ = triangleCount;
    if (np_ != e_.points.size() / 3) Lost("points left over");
    if (nf_ != e_.isReference.size()) Lost("reference flags left over");
    if (nr_ != e_.references.size()) Lost("point references left over");
    if (nb_ != e_.normalBits.size()) Lost("normal bits left over");
    if (na_ != e_.angles.size()) Lost("normal angles left over");
    if (e_.isReference.size() != triangleCount + 2 * starts_ && triangleCount > 0) {
      Lost("reference flag count does not match the walk's starts");
    }
    mesh_.coords.reserve(3 * P_.size());
    for (const Vec3& v : P_) mesh_.coords.insert(mesh_.coords.end(), {v.x, v.y, v.z});
  }

  // Choosing the edge the next triangle grows from. The previous triangle's edge status says
  // which of its two new edges (split left and right by its orientation) are open: open ones
  // become gates, closed ones are remembered. The newest gate is taken; after a triangle with
  // both edges closed, gates on edges closed since they were made are passed over. False when
  // no gate is left: the next triangle is a restart.
  bool NextGate(const Triangle& cur, Gate& gate) {
    uint32_t leftEdge[2] = {cur.t[0], cur.t[2]}, leftFar = cur.t[1];
    uint32_t rightEdge[2] = {cur.t[1], cur.t[2]}, rightFar = cur.t[0];
    if (cur.splitRev) {
      std::swap(leftEdge, rightEdge);
      std::swap(leftFar, rightFar);
    }
    if (leftEdge[0] > leftEdge[1]) std::swap(leftEdge[0], leftEdge[1]);
    if (rightEdge[0] > rightEdge[1]) std::swap(rightEdge[0], rightEdge[1]);
    const uint32_t status = e_.edgeStatus[k_ - 1];
    const bool rightOpen = (status & kRightOpen) != 0, leftOpen = (status & kLeftOpen) != 0;
    const unsigned openCount = unsigned{rightOpen} + unsigned{leftOpen};
    if (openCount < 2) {
      if (!rightOpen) closed_.insert(EdgeKey(rightEdge[0], rightEdge[1]));
      if (!leftOpen) closed_.insert(EdgeKey(leftEdge[0], leftEdge[1]));
    }
    if (rightOpen) gates_.push_back(MakeGate(rightEdge[0], rightEdge[1], rightFar, cur));
    if (leftOpen) gates_.push_back(MakeGate(leftEdge[0], leftEdge[1], leftFar, cur));

    if (gates_.empty()) return false;
    gate = gates_.back();
    gates_.pop_back();
    if (openCount == 0) {
      while (closed_.count(EdgeKey(gate.a, gate.b)) != 0) {
        if (gates_.empty()) return false;
        gate = gates_.back();
        gates_.pop_back();
      }
    }
    return true;
  }

  // Growing a triangle on a gate: its third corner is a known point (a reference flag says so)
  // or a new point, stored in the gate's frame.
  Triangle Grow(const Gate& gate) {
    Triangle next;
    next.t[0] = gate.a;
    next.t[1] = gate.b;
    if (NextFlag()) {
      const uint32_t p = NextReference();
      if (p == gate.a || p == gate.b) Lost("point reference equal to an end of its gate");
      next.t[2] = p;
    } else {
      const Vec3 v = NextTriple();
      next.t[2] = NewPoint(gate.origin + v.x * gate.x + v.y * gate.y + v.z * gate.z);
    }
    return next;
  }

  // Input
  const StoredEntity& e_;
  const std::vector<uint8_t>& selfFlipped_;  // per triangle: its own edge split reversed (retries)
  const SplitRule rule_;
  WalkFailure failure_{0, ""};  // where and why the walk lost step
  CompressedTessMesh mesh_;     // triangles, corner normals and faces as emitted; points at the end

  // Cursors: entries of the entity's arrays consumed so far
  size_t k_ = 0;       // current triangle (index into faces, edgeStatus, normalReversed)
  size_t np_ = 0;      // point triples of points (three quantised coordinates each)
  size_t nf_ = 0;      // isReference flags (three per restart triangle, one per grown one)
  size_t nr_ = 0;      // references (point numbers of known corners)
  size_t nb_ = 0;      // normalBits
  size_t na_ = 0;      // angles (two per new normal)
  size_t starts_ = 0;  // restart triangles so far, the first one included

  // Points and normals
  std::vector<Vec3> P_;                    // points placed, by point number
  std::vector<PointNormals> normalState_;  // per point: its normals in pool_
  std::vector<Vec3> pool_;                 // every new normal, in decoding order
  std::vector<uint32_t> poolPrev_;         // per pool_ entry: 1 + the same point's previous one
  std::vector<Vec3> faceNormal_;           // per planar face: its one normal, once decoded
  std::vector<uint8_t> faceNormalKnown_;   // per face: faceNormal_ is set
  std::vector<uint8_t> faceNormalShared_;  // per face: see faceNormalShared()

  // The walk
  std::vector<Gate> gates_;                     // open edges not yet grown from, newest last
  std::unordered_set<uint64_t> closed_;         // edges an edge status closed (EdgeKey, ends sorted)
  std::unordered_set<uint64_t> directedEdges_;  // edges of the emitted triangles, as emitted
  std::vector<double> heights_;                 // per triangle: height over its longest side when
                                                // grown, -1 for a restart
};

// Zero-area slivers may be wound either way by the writer, which no stored normal can tell.
// When a walk with stored normals loses step, retry with recent slivers marked as wound against
// their parent for their own edge split, keeping a retry only when it gets further. The retries
// share a budget of walked triangles, so that a hostile entity cannot make them quadratic.
constexpr size_t kSliverWindow = 40;
constexpr int kSliverRounds = 20;
// Fuzzing builds set a small budget, so that each input runs quickly; the paths are the same.
#ifndef TESSIVA_RETRY_BUDGET_PER_TRIANGLE
#define TESSIVA_RETRY_BUDGET_PER_TRIANGLE 16
#endif
#ifndef TESSIVA_RETRY_BUDGET_MINIMUM
#define TESSIVA_RETRY_BUDGET_MINIMUM (1u << 20)
#endif
constexpr size_t kRetryBudgetPerTriangle = TESSIVA_RETRY_BUDGET_PER_TRIANGLE;
constexpr size_t kRetryBudgetMinimum = TESSIVA_RETRY_BUDGET_MINIMUM;

// Positions are only predicted from earlier ones, so a walk that consumed every array exactly
// can still have placed points far off; a face the file calls planar shows it. Each point of
// such a face must lie within kFlatnessLimit tolerances of the plane through the face's
// centroid across its stored normal, allowing for the normal's angle quantisation over the
// point's distance from the centroid. A face whose normal is one its first corner already had
// (a normal of a neighbouring face, which writers reuse when it is close) is measured across
// the normal of its largest triangle instead: the reused normal can lie degrees off its plane.
constexpr double kFlatnessLimit = 20;  // tolerances

// Empty when every planar face is flat, else why not.
std::string PlanarFaceOutOfFlat(const StoredEntity& e, Walk& walk) {
  const CompressedTessMesh& mesh = walk.mesh();
  if (e.recalculateNormals) return std::string();
  const double angleError = 2 * (kPi / 2) / static_cast<double>((1u << e.angleBits) - 1);
  std::vector<std::vector<uint32_t>> facePoints(e.facePlanar.size());
  std::vector<size_t> faceTriangle(e.facePlanar.size(), 0);
  std::vector<Vec3> largest(e.facePlanar.size());  // twice the area along the normal, per face
  auto at = [&mesh](uint32_t id) {
    return Vec3{mesh.coords[3 * id], mesh.coords[3 * id + 1], mesh.coords[3 * id + 2]};
  };
  for (size_t k = 0; k < e.faces.size(); ++k) {
    const uint32_t f = e.faces[k];
    if (!e.facePlanar[f]) continue;
    if (facePoints[f].empty()) faceTriangle[f] = k;
    const uint32_t* t = &mesh.triangles[3 * k];
    for (unsigned j = 0; j < 3; ++j) facePoints[f].push_back(t[j]);
    if (walk.faceNormalShared()[f]) {
      const Vec3 c = Cross(at(t[1]) - at(t[0]), at(t[2]) - at(t[0]));
      if (Dot(c, c) > Dot(largest[f], largest[f])) largest[f] = c;
    }
  }
  for (size_t f = 0; f < facePoints.size(); ++f) {
    std::vector<uint32_t>& ids = facePoints[f];
    if (ids.empty()) continue;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const double* nv = &mesh.normals[9 * faceTriangle[f]];
    Vec3 n{nv[0], nv[1], nv[2]};
    // A reused normal gives way to the largest triangle's, unless every triangle is degenerate.
    if (walk.faceNormalShared()[f]) Normalise(largest[f], n);
    Vec3 c;
    for (uint32_t id : ids) c = c + at(id);
    c = (1.0 / static_cast<double>(ids.size())) * c;
    for (uint32_t id : ids) {
      const Vec3 d = at(id) - c;
      const double off = std::fabs(Dot(d, n));
      const double allowed = kFlatnessLimit * e.tolerance + std::sqrt(Dot(d, d)) * angleError;
      if (off > allowed) {
        return "planar face " + std::to_string(f) + " is " +
               std::to_string(static_cast<long long>(off / e.tolerance)) + " tolerances out of flat";
      }
    }
  }
  return std::string();
}

CompressedTessMesh Decoded(const StoredEntity& entity, Walk& walk) {
  const std::string outOfFlat = PlanarFaceOutOfFlat(entity, walk);
  if (!outOfFlat.empty()) {
    throw CompressedTessInconsistent("compressed tessellation: cannot be decoded consistently: " + outOfFlat,
                                     static_cast<uint32_t>(entity.faces.size()), walk.mesh().coords);
  }
  walk.mesh().tolerance = entity.tolerance;
  return std::move(walk.mesh());
}


// How far, in tolerances, decoded points may lie outside their part's bounding box.
constexpr double kBoxSlackTolerances = 20;

// Writers that state no box leave it all zero or inverted (min above max).
bool StatesBox(const PartDefinition& part) {
  bool allZero = true;
  for (int a = 0; a < 3; ++a) {
    if (!(part.boxMin[a] <= part.boxMax[a])) return false;  // inverted or NaN
    if (!std::isfinite(part.boxMin[a]) || !std::isfinite(part.boxMax[a])) return false;
    if (part.boxMin[a] != 0 || part.boxMax[a] != 0) allZero = false;
  }
  return !allZero;
}

bool InsideBox(const PartDefinition& part, const Tessellation& tess) {
  if (tess.coords.empty()) return true;
  double extent = 0;
  for (int a = 0; a < 3; ++a) extent = std::max(extent, part.boxMax[a] - part.boxMin[a]);
  const double slack = kBoxSlackTolerances * tess.decodedTolerance + 1e-9 * extent;
  for (int a = 0; a < 3; ++a) {
    if (tess.decodedMin[a] < part.boxMin[a] - slack || tess.decodedMax[a] > part.boxMax[a] + slack) {
      return false;
    }
  }
  return true;
}

void CheckDecodedInBox(const PartDefinition& part, RepresentationItem& item, bool ownSystem,
                       Undecodable undecodable) {
  ownSystem = ownSystem || item.localSystem != 0;
  Tessellation* tess = item.tess;
  if (!ownSystem && tess != nullptr && tess->undecodedReason.empty() && tess->decodedTolerance > 0 &&
      !InsideBox(part, *tess)) {
    const std::string outside = "points outside the part's bounding box";
    if (undecodable == Undecodable::kFailRead) {
      throw ParseError("highly compressed tessellation cannot be decoded: " + outside);
    }
    // Kept as a failed walk is kept: its points, no triangles.
    tess->undecodedReason = "compressed tessellation: cannot be decoded consistently: " + outside;
    tess->normals.clear();
    tess->triangulated.clear();
  }
  for (auto& member : item.members) CheckDecodedInBox(part, *member, ownSystem, undecodable);
}

}  // namespace

CompressedTessMesh ReadCompressedTess(BitReader& in, uint32_t authoringVersion) {
  const StoredEntity entity = ReadEntity(in, authoringVersion);
  std::vector<uint8_t> flipped(entity.faces.size(), 0);
  Walk walk(entity, flipped, SplitRule::kLowTriangles);
  if (walk.Run()) return Decoded(entity, walk);
  WalkFailure failure = walk.failure();
  if (entity.recalculateNormals) {
    throw CompressedTessInconsistent(
        "compressed tessellation: cannot be decoded consistently: " + failure.reason + " at triangle " +
            std::to_string(failure.triangle) + " of " + std::to_string(entity.faces.size()),
        static_cast<uint32_t>(entity.faces.size()), walk.PointsPlaced());
  }
  size_t budget = std::max(kRetryBudgetMinimum, kRetryBudgetPerTriangle * entity.faces.size());
  // One retry, when the budget still holds `need` triangles. A walk without flips under another
  // split rule is one walk whatever happened before, so it asks for nothing: the budget bounds
  // the rounds, and rounds that used it up must not keep a later rule from its single walk.
  auto attempt = [&](SplitRule rule, size_t need, std::unique_ptr<Walk>& out) {
    if (budget < need) return false;
    out = std::make_unique<Walk>(entity, flipped, rule);
    if (!out->Run()) budget -= std::min(budget, out->failure().triangle);
    return true;
  };
  // Greedy rounds from a walk that lost step at `reached`: flip one of the slivers before the
  // failure (latest first) and keep the first flip that gets further. Returns the walk that
  // decoded, if any. With `anyHeight` the candidates are triangles of every height, and a walk
  // that runs to the end with a planar face out of flat counts as one that did not.
  auto rounds = [&](SplitRule rule, WalkFailure& reached, std::vector<size_t> candidates,
                    bool anyHeight = false) {
    std::unique_ptr<Walk> retry;
    for (int round = 0; round < kSliverRounds && !candidates.empty(); ++round) {
      bool improved = false;
      for (size_t candidate : candidates) {
        flipped[candidate] = 1;
        if (!attempt(rule, reached.triangle, retry)) return std::unique_ptr<Walk>();
        if (retry->failure().reason.empty()) {
          if (!anyHeight || PlanarFaceOutOfFlat(entity, *retry).empty()) return retry;
        } else if (retry->failure().triangle > reached.triangle) {
          reached = retry->failure();
          candidates = retry->SliverCandidates(reached.triangle, kSliverWindow, anyHeight);
          improved = true;
          break;
        }
        flipped[candidate] = 0;
      }
      if (!improved) break;
    }
    return std::unique_ptr<Walk>();
  };
  std::unique_ptr<Walk> done;
  // Sliver flips under the usual split rule.
  WalkFailure reached = failure;
  const std::vector<size_t> first = walk.SliverCandidates(failure.triangle, kSliverWindow);
  if ((done = rounds(SplitRule::kLowTriangles, reached, first))) return Decoded(entity, *done);
  failure = reached;
  // The same under the geometric split of every triangle: some writers' meshes hold patches
  // wound against their neighbours, whose edges are split by their own winding as the stored
  // normals show it (inheritance cannot see them).
  std::fill(flipped.begin(), flipped.end(), uint8_t{0});
  std::unique_ptr<Walk> allTriangles;  // kept: the rounds over every height start from it too
  attempt(SplitRule::kAllTriangles, 0, allTriangles);
  if (allTriangles->failure().reason.empty()) return Decoded(entity, *allTriangles);
  reached = allTriangles->failure();
  if ((done = rounds(SplitRule::kAllTriangles, reached,
                     allTriangles->SliverCandidates(reached.triangle, kSliverWindow)))) {
    return Decoded(entity, *done);
  }
  // The rounds keep a flip only when it gets the walk further, and the first such flip, so they
  // miss two slivers wound the other way of which neither alone gets further, and can keep a
  // wrong flip while the right one lies further back: start them again with each sliver before
  // the first failure kept flipped.
  for (size_t start : first) {
    std::fill(flipped.begin(), flipped.end(), uint8_t{0});
    flipped[start] = 1;
    if (!attempt(SplitRule::kLowTriangles, walk.failure().triangle, done)) break;
    if (done->failure().reason.empty()) return Decoded(entity, *done);
    reached = done->failure();
    const std::vector<size_t> candidates = done->SliverCandidates(reached.triangle, kSliverWindow);
    if ((done = rounds(SplitRule::kLowTriangles, reached, candidates))) return Decoded(entity, *done);
  }
  // Writers' meshes also hold triangles of any height wound against their neighbours (the
  // explicit orientation bits of recalculated normals show them), which inheritance cannot see
  // either: the same rounds over every triangle before the failure, under either split rule.
  // Flipping a tall triangle moves the points grown beyond it, so only a decode whose planar
  // faces stay flat is kept.
  std::fill(flipped.begin(), flipped.end(), uint8_t{0});
  reached = walk.failure();
  const std::vector<size_t> any = walk.SliverCandidates(reached.triangle, kSliverWindow, true);
  if ((done = rounds(SplitRule::kLowTriangles, reached, any, true))) return Decoded(entity, *done);
  std::fill(flipped.begin(), flipped.end(), uint8_t{0});
  reached = allTriangles->failure();
  const std::vector<size_t> anyAll = allTriangles->SliverCandidates(reached.triangle, kSliverWindow, true);
  if ((done = rounds(SplitRule::kAllTriangles, reached, anyAll, true))) return Decoded(entity, *done);
  // A point whose stored normal points against the surface around it (the tip of a cone):
  // writers split the triangles that have it in treated slot 0 by that normal, against
  // inheritance and the other corners. Walk with every triangle split by its slot-0 normal, then
  // the rounds over triangles of any height on that walk. The test misleads on many correct
  // walks, so it comes last.
  std::fill(flipped.begin(), flipped.end(), uint8_t{0});
  if (attempt(SplitRule::kFirstCorner, 0, done)) {
    if (done->failure().reason.empty()) {
      if (PlanarFaceOutOfFlat(entity, *done).empty()) return Decoded(entity, *done);
    } else {
      reached = done->failure();
      const std::vector<size_t> anyFirst = done->SliverCandidates(reached.triangle, kSliverWindow, true);
      if ((done = rounds(SplitRule::kFirstCorner, reached, anyFirst, true))) return Decoded(entity, *done);
    }
  }
  throw CompressedTessInconsistent(
      "compressed tessellation: cannot be decoded consistently: " + failure.reason + " at triangle " +
      std::to_string(failure.triangle) + " of " + std::to_string(entity.faces.size()),
      static_cast<uint32_t>(entity.faces.size()), walk.PointsPlaced());
}

void CheckDecodedInPartBox(PartDefinition& part, Undecodable undecodable) {
  if (!StatesBox(part)) return;
  for (auto& item : part.items) CheckDecodedInBox(part, *item, false, undecodable);
}

}  // namespace prc
