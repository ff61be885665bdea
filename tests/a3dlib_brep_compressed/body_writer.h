// Hand-made compressed bodies: the fixed-width forms and the pieces of a BrepDataCompress
// (156) body, written bit by bit so that tests can state exactly what the decoder must make of
// them. With the tolerance 100, CompressedPoints step by 1, control-net differences by 20 and
// Hermite differences by 50, so that the expected values are plain numbers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/prc_writer.h"

namespace bodytest {

enum CurveCode : uint32_t { kLine = 0, kCircle = 1, kHermite = 2, kComposite = 3 };
enum FaceCode : uint32_t {
  kNewLoop = 0, kEndLoop = 1, kIsoPlane = 2, kIsoCylinder = 3, kIsoTorus = 4, kIsoNurbs = 7,
  kAnaPlane = 8, kAnaCylinder = 9, kAnaTorus = 10, kAnaSphere = 11, kAnaCone = 12, kAnaNurbs = 13,
  kInvalid = 15,
};

class BodyWriter {
 public:
  explicit BodyWriter(unsigned referenceBits = 4, double tolerance = 100)
      : referenceBits_(referenceBits), tolerance_(tolerance) {}

  prctest::BitWriter& Bits() { return w_; }
  void U(uint32_t value, unsigned bits) { w_.Bits(value, bits); }
  // IntegerWithVariableBitNumber: sign, then bits-1 magnitude bits.
  void I(int64_t value, unsigned bits) {
    w_.Boolean(value < 0);
    w_.Bits(static_cast<uint32_t>(std::llabs(value)), bits - 1);
  }
  void NU(uint32_t value) {
    unsigned n = 0;
    while (n < 32 && (value >> n) != 0) ++n;
    U(n, 5);
    U(value, n);
  }
  void Boolean(bool b) { w_.Boolean(b); }
  void Double(double d) { w_.Double(d); }

  // CompressedPoint: the origin (width 0), integers of tolerance/100 (width up to 30), Doubles.
  void PointZero() { U(0, 6); }
  // Width 0: the smallest that holds the three values.
  void PointSteps(int x, int y, int z, unsigned bits = 0) {
    if (bits == 0) {
      const int64_t largest = std::max({std::llabs(x), std::llabs(y), std::llabs(z)});
      bits = 1;
      while ((largest >> (bits - 1)) != 0) ++bits;
    }
    U(bits, 6);
    I(x, bits);
    I(y, bits);
    I(z, bits);
  }
  void PointDoubles(double x, double y, double z) {
    U(31, 6);
    Double(x);
    Double(y);
    Double(z);
  }
  // CompressedVertex
  void NewVertex(int x, int y, int z) {
    Boolean(true);
    PointSteps(x, y, z);
  }
  void VertexRef(uint32_t index) {
    Boolean(false);
    U(index, referenceBits_);
  }
  void CurveRef(uint32_t index) {
    Boolean(false);
    U(index, referenceBits_);
  }

  // Header of a 156 body after its type code.
  void Header(uint32_t isoVertices, uint32_t isoCurves) {
    Boolean(false);  // no base information
    w_.Character(0);
    Double(tolerance_);
    NU(referenceBits_);
    U(isoVertices, referenceBits_);
    U(isoCurves, referenceBits_);
  }
  void SingleShell(uint32_t faces) {
    Boolean(true);  // one connex, one shell
    if (faces == 1) {
      Boolean(true);
    } else {
      Boolean(false);
      NU(faces);
    }
  }
  void FaceOrder(const std::vector<bool>& isIso) {
    for (bool b : isIso) Boolean(b);
  }
  void BaseTopologies(uint32_t faces) {
    for (uint32_t i = 0; i < faces; ++i) Boolean(false);
  }

  void CurveType(uint32_t code) {
    Boolean(true);
    if (code < 3) {
      U(code, 2);
    } else {
      U(3, 2);
      U(1, 2);
    }
  }
  void FaceType(uint32_t kind) {
    Boolean(false);
    U(kind, 4);
  }
  // A new line between two new vertices (steps of tolerance/100).
  void NewLine(int ax, int ay, int az, int bx, int by, int bz) {
    Boolean(true);
    CurveType(kLine);
    NewVertex(ax, ay, az);
    NewVertex(bx, by, bz);
  }
  void PlaneNormal(double nx, double ny, bool zPositive) {
    Double(nx);
    Double(ny);
    Boolean(zPositive);
  }
  // Entries of an analytic loop: a new curve starts with the bit 1 and its type.
  void LoopNewCurve(uint32_t code) {
    Boolean(true);
    CurveType(code);
  }
  void LoopControl(uint32_t code) {
    Boolean(true);
    FaceType(code);
  }

  std::vector<uint8_t> Bytes() const { return w_.Bytes(); }

 private:
  prctest::BitWriter w_;
  unsigned referenceBits_;
  double tolerance_;
};

}  // namespace bodytest
