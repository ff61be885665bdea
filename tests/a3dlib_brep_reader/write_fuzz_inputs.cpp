// Writes the PRC files in tests/data/prc that lead the fuzzer into the geometry reader:
//   write_fuzz_inputs DIR
// brep-every-entity.prc: one body with a face on every surface type the reader reads and an edge
// with every curve type (base information, multiple vertices, trim intervals, tolerances, 2D
// curves, back-references), a wire body, a body sharing the first one's connex, and an empty
// body in a second context; brep-stops-at-a-compressed-body.prc: the same with a compressed body
// in the second context. A developer's tool, not a test.
//   write_fuzz_inputs --sections DIR FILE.prc...
// writes the inflated geometry sections of the files (FILE-fsN.geometry), the seeds of
// brep_reader_fuzzer; they are made when fuzzing and not kept.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "geometry_writer.h"
#include "inflate.h"
#include "support/prc_writer.h"

namespace {

using breptest::GeometryWriter;
using Write = std::function<void()>;

// Base information: one attribute, a name and an identifier.
void Base(GeometryWriter& g) {
  g.B(true);
  g.U(1);
  g.U(201);
  g.B(false);
  g.bits().String("key");
  g.U(1);
  g.B(true);
  g.U(7);
  g.U(2);
  g.D(1.5);
  g.B(false);
  g.bits().String("entity");
  g.U(42);
}

void Circle(GeometryWriter& g, double r) {
  g.CurveStart(14);
  g.B(true);
  g.C(0x01);
  g.Ds({0, 0, 1});
  g.Interval(0, 2 * M_PI);
  g.D(r);
}

void Line(GeometryWriter& g) {
  g.CurveStart(22);
  g.B(true);
  g.C(0x0B);
  g.Ds({0, 0, 0, 1, 0, 0, 0, 1, 0, 2});
  g.Interval(0, 1);
}

void UvNurbs(GeometryWriter& g) {
  g.CurveStart(13, false);
  g.B(false);
  g.U(1);
  g.U(1);
  g.U(3);
  g.Ds({0, 0, 1, 0});
  g.Ds({0, 0, 1, 1});
  g.U(1);
  g.U(0);
}

// A face on `surface` bounded by one co-edge whose edge has the curve `curve`.
void Face(GeometryWriter& g, const Write& surface, const Write& curve) {
  g.Face(surface, {[&] {
           g.Loop({{[&] {
             g.CoEdge([&] {
               g.New(146);
               Base(g);
               curve();
               g.B(true);
               g.Ds({0, 1});
               g.New(143);
               g.NoBase();
               g.U(2);
               g.Ds({0, 0, 0, 0, 0, 1e-9});
               g.Vertex(2, 0, 0);
               g.B(true);
               g.D(1e-7);
             }, [&] { UvNurbs(g); }, 1, 1);
           }}});
         }},
         0);
}

std::vector<uint8_t> Section(bool compressedLast) {
  GeometryWriter g;
  // Surface 1 is the plane of the first face, curve 1 the line of its edge.
  const std::vector<std::pair<Write, Write>> faces = {
      {[&] { g.Plane(); }, [&] { Line(g); }},
      {[&] {
         g.New(82);
         Base(g);
         g.U(0);
         g.B(true);
         g.C(0x03);
         g.Ds({1, 2, 3, 0, 1, 0, 0, 0, 1});
         g.B(false);
         g.Domain(0, 0, 6.28, 1);
         g.D(2);
       },
       [&] { Circle(g, 2); }},
      {[&] { g.SurfaceStart(81); g.Domain(0, -1, 6.28, 1); g.Ds({-3, 0.5}); },
       [&] { g.CurveStart(17); g.B(false); g.Interval(0, 6.28, -1, 6.28); g.Ds({2, 1}); }},
      {[&] { g.SurfaceStart(88); g.Domain(0, -1.57, 6.28, 1.57); g.D(1); },
       [&] {
         g.CurveStart(13);
         g.B(true);
         g.U(2);
         g.U(2);
         g.U(5);
         g.Ds({0, 0, 0, 1, 1, 1, 0, 0.5, 2, 0, 0, 1});
         g.Ds({0, 0, 0, 1, 1, 1});
         g.U(1);
         g.U(0);
       }},
      {[&] { g.SurfaceStart(92); g.Domain(0, 0, 6.28, 6.28); g.Ds({3, 1}); },
       [&] { g.CurveStart(25); g.B(false); g.Interval(0, 2); g.U(3); g.Ds({0, 0, 0, 1, 0, 0, 1, 1, 0}); }},
      {[&] {
         g.New(80);
         g.NoBase();
         g.U(0);
         g.B(true);
         for (uint32_t v : {1, 1, 1, 1, 3, 3}) g.U(v);
         for (int i = 0; i < 4; ++i) g.Ds({double(i & 1), double(i >> 1), 0, 1});
         g.Ds({0, 0, 1, 1, 0, 0, 1, 1});
         g.U(1);
         g.U(9);
       },
       [&] { g.CurveStart(15); g.B(false); g.Interval(0, 2); g.U(2); Line(g); g.B(true); g.Ref(1); g.B(false); g.B(false); }},
      {[&] { g.SurfaceStart(90); g.Domain(0, 0, 1, 1); g.Ds({0, 0, 1}); Circle(g, 1); },
       [&] {
         g.IntersectionCurve([&] { g.Ref(1); }, [&] { g.Ref(2); }, {true, false, true},
                             {{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}, {1, 0, 0});
       }},
      {[&] { g.SurfaceStart(89, true); g.Domain(0, 0, 1, 6.28); g.Ds({1e-6, 0, 0, 0, 1, 0, 0, 0, 1, 0}); Circle(g, 0.5); },
       [&] {
         g.CurveStart(12);
         g.B(false);
         g.Interval(0, 1);
         g.Ref(1);
         g.I(1);
         g.U(1);
         g.Ds({0, 0, 0, 1e-3, 0.1});
         g.Ref(2);
         g.B(true);
         g.B(false);
         g.B(true);
         g.Ds({0, 1, 0, 0, 0});
         g.U(0);
         g.Ds({1, 0, 0});
         g.U(0);
       }},
      {[&] { g.SurfaceStart(87); g.Ds({0, 0, 1, 6.28, 1, -1, 0, 6.28}); Circle(g, 1); Circle(g, 0); },
       [&] { g.CurveStart(16); g.B(false); g.Interval(0, 1); g.D(1e-6); UvNurbs(g); g.Ref(1); g.Ds({0, 0, 1, 1}); }},
      {[&] { g.SurfaceStart(77); g.Domain(0, 0, 6.28, 1); Circle(g, 3); Circle(g, 4); g.Null(); },
       [&] { g.CurveStart(23); g.B(false); g.Interval(0, 1); Line(g); g.Ds({0, 0, 1, 0.5}); }},
      {[&] {
         g.SurfaceStart(78);
         g.Domain(0, 0, 1, 1);
         g.Ref(1);
         g.Null();
         g.Ref(2);
         g.Null();
         Circle(g, 1);
         g.B(true);
         g.B(true);
         g.B(false);
         g.Ds({1, 1});
         g.Null();
         g.Null();
         g.C(0);
       },
       [&] { g.CurveStart(20); g.B(false); g.Interval(0, 1); g.Ds({1, 2}); g.C(0); }},
      {[&] {
         g.SurfaceStart(79);
         g.Domain(0, 0, 1, 1);
         g.U(1);
         g.D(0);
         g.I(1);
         for (int block = 0; block < 3; ++block) {
           for (int i = 0; i < 9; ++i) g.D(i);
           g.D(0.5);
         }
         g.Ds({0, 0, 1});
         for (int i = 0; i < 6; ++i) g.I(0);
         for (int i = 0; i < 3; ++i) g.C(0);
         g.U(1);
         g.D(9);
       },
       [&] { g.CurveStart(24); g.B(false); g.Interval(0, 1); g.D(1); g.C(0); }},
      {[&] { g.SurfaceStart(83); g.Domain(0, 0, 1, 1); g.Ref(2); g.D(1e-6); }, [&] { Line(g); }},
      {[&] { g.SurfaceStart(84); g.Domain(0, 0, 1, 1); g.Ref(1); g.D(0.25); }, [&] { Line(g); }},
      {[&] { g.SurfaceStart(85); g.Domain(0, 0, 1, 1); Circle(g, 1); Circle(g, 2); g.D(0.5); }, [&] { Line(g); }},
      {[&] { g.SurfaceStart(91); g.Domain(0, 0, 1, 1); g.Ds({0, 0, 0}); Line(g); Line(g); }, [&] { Line(g); }},
  };
  g.Begin(2);
  g.Context(3, 1000);
  g.U(154);
  Base(g);
  g.C(2);  // a bounding box follows the connexes
  g.U(1);
  g.Connex({[&] {
    g.New(150);
    Base(g);
    g.B(true);
    g.U(static_cast<uint32_t>(faces.size()));
    for (const auto& [surface, curve] : faces) {
      Face(g, surface, curve);
      g.C(1);
    }
  }});
  g.Ds({0, 0, 0, 1, 1, 1});
  g.U(153);  // a wire body: a wire edge on a circle
  g.NoBase();
  g.C(0);
  g.New(145);
  g.NoBase();
  Circle(g, 5);
  g.B(false);
  g.BrepData({[&] { g.Ref(1); }});
  g.Context(1);
  if (compressedLast) {
    g.U(156);
    g.NoBase();
    g.C(0);
    g.D(0.01);
  } else {
    g.BrepData({});
  }
  g.End();
  return g.Bytes();
}

void WriteFile(const std::string& path, bool compressedLast) {
  prctest::PrcRecipe recipe = prctest::GridRecipe(2);
  recipe.geometry = Section(compressedLast);
  const struct {
    uint32_t type, context, body;
  } items[] = {{232, 1, 1}, {233, 1, 2}, {235, 1, 3}, {232, 2, 1}};
  for (const auto& i : items) {
    prctest::ItemRecipe item;
    item.type = i.type;
    item.brepContext = i.context;
    item.brepBody = i.body;
    recipe.parts[0].items.push_back(item);
  }
  const std::vector<uint8_t> bytes = prctest::WritePrc(recipe);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The inflated geometry section of each file structure of a PRC file, by the header's offsets.
void WriteSections(const std::string& dir, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 0x2F) return;
  const uint32_t structures = prctest::GetU32(bytes, 0x2B);
  const size_t table = 0x2F;
  const size_t entry = 4 * (4 + 2 + 6);
  for (uint32_t f = 0; f < structures && table + (f + 1) * entry + 4 <= bytes.size(); ++f) {
    const size_t offsets = table + f * entry + 24;
    const size_t begin = prctest::GetU32(bytes, offsets + 16);
    const size_t end = prctest::GetU32(bytes, offsets + 20);
    if (begin >= end || end > bytes.size()) continue;
    try {
      const std::vector<uint8_t> section = prc::InflateSection(bytes.data() + begin, end - begin, size_t{1} << 26);
      const std::string name = std::filesystem::path(file).stem().string() + "-fs" + std::to_string(f) + ".geometry";
      std::ofstream(dir + "/" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(section.data()), static_cast<std::streamsize>(section.size()));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "--sections") {
    for (int i = 3; i < argc; ++i) WriteSections(argv[2], argv[i]);
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR | --sections DIR FILE.prc...\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  WriteFile(dir + "/brep-every-entity.prc", false);
  WriteFile(dir + "/brep-stops-at-a-compressed-body.prc", true);
  return 0;
}
