// The real-world samples with compressed bodies (../shared/fixtures/compressed, read in place;
// skipped when absent): every geometry section whose bodies are all compressed reads to its
// end, and the decoded faces hang together: loops close, loop edges lie on their faces'
// analytic surfaces. Per sample the test prints bodies, faces decoded and faces left out with
// their reasons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "geometry_walk.h"
#include "record_geometry.h"

namespace {

using namespace prc::brep;
using recordgeom::Point;

const char* const kSamples[] = {"real-c2.prc",  "real-c3.prc",  "real-c6.prc",  "real-c12.prc",
                                "real-c17.prc", "real-c20.prc", "real-c22.prc"};

std::string SamplePath(const char* name) { return std::string(TESSIVA_BREP_SAMPLES) + "/" + name; }

Point At(const Vertex* v) { return {v->point[0], v->point[1], v->point[2]}; }

// Points along a co-edge in loop order (its ends included).
std::vector<Point> Trace(const CoEdge& c, int samples) {
  std::vector<Point> points;
  const Edge& e = *c.edge;
  if (e.curve == nullptr) return {At(e.start), At(e.end)};
  double t0, t1;
  recordgeom::EdgeRange(e, t0, t1);
  for (int k = 0; k <= samples; ++k) {
    const double f = double(k) / samples;
    points.push_back(recordgeom::CurvePoint(*e.curve, c.sameSenseAsEdge ? t0 + f * (t1 - t0) : t1 - f * (t1 - t0)));
  }
  return points;
}

struct Tally {
  size_t bodies = 0, faces = 0, built = 0;
  size_t loops = 0, loopsOpen = 0;
  size_t edgeChecks = 0, edgesOff = 0;
  size_t planeLoops = 0, planeLoopsAgainst = 0;
  std::map<std::string, size_t> leftOut;
};

// Area of a loop about the unit normal n (from its edges traced in loop order).
double SignedArea(const Loop& loop, const double* n) {
  std::vector<Point> polygon;
  for (const CoEdge* c : loop.coEdges) {
    std::vector<Point> points = Trace(*c, 16);
    polygon.insert(polygon.end(), points.begin(), points.end() - 1);
  }
  double area = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Point& a = polygon[i];
    const Point& b = polygon[(i + 1) % polygon.size()];
    area += ((a[1] * b[2] - a[2] * b[1]) * n[0] + (a[2] * b[0] - a[0] * b[2]) * n[1] + (a[0] * b[1] - a[1] * b[0]) * n[2]) / 2;
  }
  return area;
}

// A loop's orientation bit says that it has the face on its left about the surface's normal:
// on a plane, the outer loop (the largest) runs counter-clockwise, the others clockwise.
void CheckPlaneLoops(const Face& f, Tally& t) {
  if (f.surface->type != kSurfacePlane) return;
  std::vector<double> areas;
  size_t outer = 0;
  for (size_t i = 0; i < f.loops.size(); ++i) {
    areas.push_back(SignedArea(*f.loops[i], f.surface->transform.z));
    if (std::fabs(areas[i]) > std::fabs(areas[outer])) outer = i;
  }
  for (size_t i = 0; i < f.loops.size(); ++i) {
    if (areas[i] == 0) continue;  // the samples hold faces of no area
    ++t.planeLoops;
    const bool counterClockwise = areas[i] > 0;
    if (counterClockwise != (f.loops[i]->sameSenseAsSurface == (i == outer))) ++t.planeLoopsAgainst;
  }
}

void CheckBody(const Body& body, double tolerance, Tally& t) {
  for (const LeftOutFace& l : body.leftOut) ++t.leftOut[l.reason];
  for (const Connex* c : body.connexes) {
    for (const Shell* s : c->shells) {
      for (const Shell::Use& u : s->faces) {
        const Face& f = *u.face;
        CheckPlaneLoops(f, t);
        for (const Loop* loop : f.loops) {
          ++t.loops;
          // Consecutive co-edges meet: each traced edge ends where the next one starts.
          bool open = false;
          for (size_t i = 0; i < loop->coEdges.size(); ++i) {
            const std::vector<Point> a = Trace(*loop->coEdges[i], 1);
            const std::vector<Point> b = Trace(*loop->coEdges[(i + 1) % loop->coEdges.size()], 1);
            if (recordgeom::Distance(a.back(), b.front()) > 2 * tolerance) open = true;
          }
          if (open) ++t.loopsOpen;
          // Edges lie on analytic surfaces.
          for (const CoEdge* ce : loop->coEdges) {
            bool off = false;
            for (const Point& p : Trace(*ce, 8)) {
              const double d = recordgeom::SurfaceDistance(*f.surface, p);
              if (d < 0) break;
              if (d > 2 * tolerance) off = true;
            }
            if (recordgeom::SurfaceDistance(*f.surface, At(ce->edge->start)) >= 0) {
              ++t.edgeChecks;
              if (off) ++t.edgesOff;
            }
          }
        }
      }
    }
  }
}

TEST(CompressedBodySamples, SectionsReadToTheirEndAndFacesHangTogether) {
  if (!std::filesystem::is_directory(TESSIVA_BREP_SAMPLES)) GTEST_SKIP() << "no samples folder";
  Tally all;
  for (const char* name : kSamples) {
    const std::string path = SamplePath(name);
    if (!std::filesystem::exists(path)) continue;
    Tally t;
    const auto sections = brepwalk::WalkGeometry(brepwalk::ReadFileBytes(path));
    for (const auto& section : sections) {
      // A section stops only at an exact body (the exact-body reader's part), never inside a
      // compressed one; one read to its end has at most a byte of padding left.
      if (!section.stopped.empty()) {
        EXPECT_EQ(section.stopped.rfind("exact body", 0), 0u) << name << ": " << section.stopped;
      } else {
        EXPECT_LE(section.bitsLeft, 8u) << name;
      }
      for (const auto& walked : section.contexts) {
        for (size_t b = 0; b < walked.bodies.size(); ++b) {
          const auto& report = walked.bodies[b].report;
          if (walked.bodies[b].type == 0) continue;
          ++t.bodies;
          t.faces += report.faces;
          t.built += report.facesBuilt;
          CheckBody(walked.context->bodies[b], report.tolerance, t);
        }
      }
    }
    std::printf("%s: %zu bodies, %zu faces, %zu decoded; loops %zu (%zu open); edges on analytic surfaces %zu (%zu off); "
                "plane loops %zu (%zu against their bit)\n",
                name, t.bodies, t.faces, t.built, t.loops, t.loopsOpen, t.edgeChecks, t.edgesOff, t.planeLoops,
                t.planeLoopsAgainst);
    for (const auto& [reason, n] : t.leftOut) std::printf("  left out %zu: %s\n", n, reason.c_str());
    all.faces += t.faces;
    all.built += t.built;
    all.loops += t.loops;
    all.loopsOpen += t.loopsOpen;
    all.edgeChecks += t.edgeChecks;
    all.edgesOff += t.edgesOff;
    all.planeLoops += t.planeLoops;
    all.planeLoopsAgainst += t.planeLoopsAgainst;
  }
  if (all.faces == 0) GTEST_SKIP() << "no sample with compressed bodies";
  // What the samples gave when these rules were settled (every face decoded, every loop
  // closed, 26 of 20,255 edges off their surfaces: Hermite edges whose stored points sag up to
  // seven tolerances; none of 2,159 plane loops against its bit), with a margin.
  EXPECT_GE(all.built, all.faces * 995 / 1000);
  EXPECT_LE(all.loopsOpen, all.loops / 200);
  EXPECT_LE(all.edgesOff, all.edgeChecks / 200);
  EXPECT_LE(all.planeLoopsAgainst, all.planeLoops / 200);
}

}  // namespace
