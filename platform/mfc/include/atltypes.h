// CPoint and CSize: a position and an extent in window coordinates, two 32-bit integers each,
// laid out as the Windows POINT and SIZE they extend.
#pragma once

#include <windows.h>

class CSize : public tagSIZE {
 public:
  CSize() { cx = 0; cy = 0; }
  CSize(int initCX, int initCY) { cx = initCX; cy = initCY; }
  CSize(SIZE initSize) : tagSIZE(initSize) {}  // NOLINT: implicit as in MFC

  bool operator==(SIZE other) const { return cx == other.cx && cy == other.cy; }
  bool operator!=(SIZE other) const { return !(*this == other); }
};

class CPoint : public tagPOINT {
 public:
  CPoint() { x = 0; y = 0; }
  CPoint(int initX, int initY) { x = initX; y = initY; }
  CPoint(POINT initPt) : tagPOINT(initPt) {}  // NOLINT: implicit as in MFC

  void SetPoint(int newX, int newY) { x = newX; y = newY; }
  bool operator==(POINT other) const { return x == other.x && y == other.y; }
  bool operator!=(POINT other) const { return !(*this == other); }
};
