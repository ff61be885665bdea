/*
 * Checks DXF files that the drawing library wrote in two independent ways and compares them with
 * fixture expectations. ReadWithEzdxf runs an external Python checker through popen and parses its
 * line output into an EzdxfReading: version, audit counts, layers, then entity lines, each
 * followed by its v/p point lines and f face lines. CheckR12Structure instead splits the raw file
 * into code/value line pairs and walks HEADER, an optional TABLES, ENTITIES and EOF in order with
 * one cursor. TrianglesOf turns either an EzdxfReading or an openNURBS mesh list into float
 * triangles. MismatchWithExpected uses those triangles to match ezdxf's entities, in order,
 * against the meshes ExpectedFor parses from a second script.
 */
#include "dxf_check.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace dxfcheck {
namespace {

// Succeeds only when strtod consumes the whole text, so "1.5x" or a trailing space fails.
bool ReadDouble(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// Leading spaces are skipped, so a right-aligned code such as "  0" reads as 0. Any trailing
// character fails, including a '\r' that getline leaves on CRLF line ends. Values beyond
// ±2147483647 fail instead of being narrowed.
bool ReadInt(const std::string& text, int* value) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str() + first, &end, 10);
  if (end != text.c_str() + text.size() || v < -2147483647L || v > 2147483647L) return false;
  *value = static_cast<int>(v);
  return true;
}

// One group: the numeric code line and the value line under it, with the value kept verbatim.
struct Pair {
  int code;
  std::string value;
};

}  // namespace

// Binary mode keeps line ends exactly as written; a file that cannot be opened gives "", which
// callers treat as missing.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

EzdxfReading ReadWithEzdxf(const std::string& path) {
  EzdxfReading r;
  // The path is wrapped in single quotes for the shell; stderr is merged in so that output also
  // carries the checker's error text for failure messages.
  std::string command =
      std::string(TESSIVA_DEBIAN_PYTHON) + " '" + DXF_CHECKER + "' '" + path + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) r.output.append(chunk, n);
  int status = ::pclose(pipe);
  // The file counts as readable only on a zero exit status, but the output is parsed either way.
  r.readable = status == 0;

  std::istringstream lines(r.output);
  std::string line;
  // v/p/f lines attach to the entity read last; any that come before the first entity line are
  // dropped. The pointer is reset after each emplace_back, which may reallocate.
  Entity* current = nullptr;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "version") {
      words >> r.version;
    } else if (kind == "audit") {
      words >> r.auditErrors >> r.auditFixes;
    } else if (kind == "message") {
      // substr(8) drops "message " (seven letters and a space) and keeps the rest of the line as
      // printed.
      r.auditMessages.push_back(line.substr(8));
    } else if (kind == "layer") {
      std::string name;
      words >> name;
      r.layers.push_back(name);
    } else if (kind == "polyface" || kind == "3dface" || kind == "other") {
      r.entities.emplace_back();
      current = &r.entities.back();
      if (kind == "other") {
        // An "other" line carries only the type; layer, colour and counts keep their defaults.
        words >> current->type;
      } else {
        current->type = kind;
        words >> current->layer >> current->colour;
        if (kind == "polyface") words >> current->vertexCount >> current->faceCount;
      }
    } else if ((kind == "v" || kind == "p") && current != nullptr) {
      std::array<double, 3> p{};
      std::string text;
      for (double& c : p) {
        words >> text;
        // There is no end check, so a word that is not a number reads as 0.
        c = std::strtod(text.c_str(), nullptr);
      }
      current->points.push_back(p);
    } else if (kind == "f" && current != nullptr) {
      std::vector<int> face;
      int number;
      while (words >> number) face.push_back(number);
      current->faces.push_back(face);
    }
  }
  return r;
}

std::vector<std::string> CheckR12Structure(const std::string& path) {
  std::vector<std::string> problems;
  std::string text = FileText(path);
  // Nothing else can be checked without content, so this is the only problem reported.
  if (text.empty()) return {"the file is missing or empty"};
  if (text.back() != '\n') problems.push_back("the last line has no line end");

  std::vector<Pair> pairs;
  {
    std::istringstream lines(text);
    std::string code, value;
    int lineNumber = 0;
    while (std::getline(lines, code)) {
      ++lineNumber;
      if (!std::getline(lines, value)) {
        problems.push_back("group code without value at line " + std::to_string(lineNumber));
        return problems;
      }
      Pair p;
      // Codes outside 0..1071 are refused. The scan stops at the first bad group, since the
      // pairing of later lines cannot be relied on.
      if (!ReadInt(code, &p.code) || p.code < 0 || p.code > 1071) {
        problems.push_back("bad group code '" + code + "' at line " + std::to_string(lineNumber));
        return problems;
      }
      p.value = value;
      pairs.push_back(p);
      ++lineNumber;
    }
  }

  // i is the one cursor shared by every step below. at only tests the pair under the cursor;
  // expect also records a problem naming the pair index, and it advances only on a match.
  size_t i = 0;
  auto at = [&](int code, const char* value) {
    return i < pairs.size() && pairs[i].code == code && pairs[i].value == value;
  };
  auto expect = [&](int code, const char* value) {
    if (!at(code, value)) {
      problems.push_back(std::string("expected ") + std::to_string(code) + " '" + value +
                         "' at pair " + std::to_string(i));
      return false;
    }
    ++i;
    return true;
  };

  // HEADER
  if (!expect(0, "SECTION") || !expect(2, "HEADER") || !expect(9, "$ACADVER") ||
      !expect(1, "AC1009") || !expect(0, "ENDSEC")) {
    return problems;
  }

  // Optional TABLES: collect the layer names.
  std::set<std::string> layers = {"0"};
  // TABLES is recognised from the value of the pair after SECTION; layer "0" counts as defined
  // even without a table.
  if (at(0, "SECTION") && i + 1 < pairs.size() && pairs[i + 1].value == "TABLES") {
    i += 2;
    while (i < pairs.size() && !at(0, "ENDSEC")) {
      // A LAYER entry's name must be the very next pair and have code 2; the ++i below then steps
      // past it.
      if (pairs[i].code == 0 && pairs[i].value == "LAYER") {
        ++i;
        if (i < pairs.size() && pairs[i].code == 2) layers.insert(pairs[i].value);
        else problems.push_back("layer entry without name");
      }
      ++i;
    }
    if (!expect(0, "ENDSEC")) return problems;
  }

  if (!expect(0, "SECTION") || !expect(2, "ENTITIES")) return problems;

  // One entity: its pairs up to the next code 0.
  auto readEntity = [&](std::map<int, std::string>* fields) {
    // Gathers code→value up to the next code 0, leaving i on that pair. A code that repeats keeps
    // only its last value.
    fields->clear();
    ++i;  // the 0 pair
    while (i < pairs.size() && pairs[i].code != 0) {
      (*fields)[pairs[i].code] = pairs[i].value;
      ++i;
    }
  };
  // A missing code and an unreadable value both give false.
  auto number = [&](const std::map<int, std::string>& fields, int code, double* v) {
    auto it = fields.find(code);
    return it != fields.end() && ReadDouble(it->second, v);
  };
  // Group code 8 holds the entity's layer.
  auto checkLayer = [&](const std::map<int, std::string>& fields, const std::string& what) {
    auto it = fields.find(8);
    if (it == fields.end()) problems.push_back(what + " without layer");
    else if (!layers.count(it->second)) problems.push_back(what + " on undefined layer " + it->second);
  };

  std::map<int, std::string> f;
  // Each pass consumes one top-level entity. For a POLYLINE it also consumes its VERTEX records
  // and SEQEND, so that any of those left unread show up as unexpected entities.
  while (i < pairs.size() && !at(0, "ENDSEC")) {
    const std::string type = pairs[i].value;
    const std::string where = type + " at pair " + std::to_string(i);
    readEntity(&f);
    checkLayer(f, where);
    double v;
    if (type == "3DFACE") {
      // X, Y and Z of the four corners: codes 10–13, 20–23 and 30–33.
      for (int code : {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33}) {
        if (!number(f, code, &v)) problems.push_back(where + ": missing or bad " + std::to_string(code));
      }
    } else if (type == "POLYLINE") {
      double flags = 0, m = 0, n = 0;
      // The flags must include bit 64 (64 or 72 passes, 8 fails). After this problem the mesh's
      // VERTEX records are not consumed here.
      if (!number(f, 70, &flags) || (static_cast<int>(flags) & 64) == 0) {
        problems.push_back(where + ": not a polyface mesh");
        continue;
      }
      if (!f.count(66) || f[66] != "1") problems.push_back(where + ": no vertices-follow flag");
      // Code 71 is the vertex count m and code 72 the face count n, each required to be between 1
      // and 32767.
      if (!number(f, 71, &m) || !number(f, 72, &n) || m < 1 || n < 1 || m > 32767 || n > 32767) {
        problems.push_back(where + ": vertex or face count missing or outside 1 to 32767");
        continue;
      }
      // The first m VERTEX records must have flag 192 and readable coordinates; the next n must
      // have flag 128.
      for (int k = 0; k < static_cast<int>(m); ++k) {
        if (!at(0, "VERTEX")) { problems.push_back(where + ": fewer vertices than declared"); break; }
        readEntity(&f);
        checkLayer(f, where + " vertex");
        if (!number(f, 70, &v) || v != 192 || !number(f, 10, &v) || !number(f, 20, &v) ||
            !number(f, 30, &v)) {
          problems.push_back(where + ": vertex " + std::to_string(k + 1) + " is not a located vertex");
        }
      }
      for (int k = 0; k < static_cast<int>(n); ++k) {
        if (!at(0, "VERTEX")) { problems.push_back(where + ": fewer faces than declared"); break; }
        readEntity(&f);
        checkLayer(f, where + " face");
        if (!number(f, 70, &v) || v != 128) problems.push_back(where + ": face record flag");
        int corners = 0;
        for (int code : {71, 72, 73, 74}) {
          if (!f.count(code)) continue;
          double c;
          // Corner codes 71–74 are optional. Each one present must be non-zero and within ±m: with
          // m = 4, 4 and -4 pass while 0 and 5 fail. A bad corner still counts toward the three
          // needed.
          if (!number(f, code, &c) || c == 0 || c > m || c < -m) {
            problems.push_back(where + ": face " + std::to_string(k + 1) + " names vertex " + f[code]);
          }
          ++corners;
        }
        if (corners < 3) problems.push_back(where + ": face with fewer than 3 corners");
      }
      // SEQEND must come right after the declared records; otherwise the main loop goes on from
      // whatever record is there.
      if (!at(0, "SEQEND")) {
        problems.push_back(where + ": no SEQEND after the declared records");
        continue;
      }
      readEntity(&f);
      checkLayer(f, where + " SEQEND");
    } else {
      problems.push_back("unexpected entity " + where);
    }
  }
  // ENTITIES must close with ENDSEC followed by EOF, and any pairs after that are reported.
  if (!expect(0, "ENDSEC") || !expect(0, "EOF")) return problems;
  if (i != pairs.size()) problems.push_back("content after EOF");
  return problems;
}

std::vector<Triangle> TrianglesOf(const EzdxfReading& reading) {
  std::vector<Triangle> out;
  auto narrow = [](const std::array<double, 3>& p) {
    return std::array<float, 3>{static_cast<float>(p[0]), static_cast<float>(p[1]),
                                static_cast<float>(p[2])};
  };
  for (const Entity& e : reading.entities) {
    if (e.type == "3dface" && e.points.size() == 4) {
      out.push_back({narrow(e.points[0]), narrow(e.points[1]), narrow(e.points[2])});
      // A 3DFACE with corners A,B,C,C gives only (A,B,C), while A,B,C,D also gives (A,C,D). The
      // comparison is on doubles, before narrowing.
      if (e.points[3] != e.points[2]) {
        out.push_back({narrow(e.points[0]), narrow(e.points[2]), narrow(e.points[3])});
      }
    } else if (e.type == "polyface") {
      for (const std::vector<int>& face : e.faces) {
        std::vector<std::array<float, 3>> corners;
        for (int number : face) {
          // Face numbers are 1-based with their sign dropped, so -2 names index 1. 0 becomes the
          // largest size_t and is skipped like any other number out of range.
          size_t index = static_cast<size_t>(std::abs(number) - 1);
          if (index < e.points.size()) corners.push_back(narrow(e.points[index]));
        }
        // Three usable corners give one triangle and four give two; beyond four only the first
        // three are used.
        if (corners.size() >= 3) out.push_back({corners[0], corners[1], corners[2]});
        if (corners.size() == 4) out.push_back({corners[0], corners[2], corners[3]});
      }
    }
  }
  return out;
}

std::vector<Triangle> TrianglesOf(const ON_ClassArray<ON_Mesh>& meshes) {
  std::vector<Triangle> out;
  for (int m = 0; m < meshes.Count(); ++m) {
    const ON_Mesh& mesh = meshes[m];
    auto corner = [&](int v) {
      const ON_3fPoint& p = mesh.m_V[v];
      return std::array<float, 3>{p.x, p.y, p.z};
    };
    for (int f = 0; f < mesh.FaceCount(); ++f) {
      const ON_MeshFace& face = mesh.m_F[f];
      bool valid = true;
      // All four indices are checked (a triangle repeats one in its fourth slot), and a face
      // naming any missing vertex is dropped whole.
      for (int v : face.vi) valid = valid && v >= 0 && v < mesh.VertexCount();
      if (!valid) continue;
      out.push_back({corner(face.vi[0]), corner(face.vi[1]), corner(face.vi[2])});
      if (face.IsQuad()) out.push_back({corner(face.vi[0]), corner(face.vi[2]), corner(face.vi[3])});
    }
  }
  return out;
}

// The script's exit status is ignored; if the pipe cannot be started, the result is empty.
ExpectedExport ExpectedFor(const std::string& pdf) {
  ExpectedExport e;
  std::string command = std::string(TESSIVA_DEBIAN_PYTHON) + " '" + EXPECTED_MESHES + "' '" +
                        FIXTURES_EXPECTED + "' '" + pdf + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return e;
  std::string output;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  ::pclose(pipe);
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "result") {
      words >> e.result;
    } else if (kind == "mesh") {
      e.meshes.emplace_back();
      words >> e.meshes.back().vertices;
    } else if (kind == "reading" && !e.meshes.empty()) {
      e.meshes.back().readings.emplace_back();
    } else if (kind == "t" && !e.meshes.empty() && !e.meshes.back().readings.empty()) {
      Triangle t;
      for (auto& corner : t) {
        for (float& c : corner) {
          std::string text;
          words >> text;
          c = static_cast<float>(std::strtod(text.c_str(), nullptr));
        }
      }
      e.meshes.back().readings.back().push_back(t);
    }
  }
  return e;
}

std::string MismatchWithExpected(const EzdxfReading& drawing,
                                 const std::vector<ExpectedMesh>& expected) {
  size_t next = 0;
  for (size_t m = 0; m < expected.size(); ++m) {
    bool matched = false;
    for (const std::vector<Triangle>& reading : expected[m].readings) {
      // An empty reading matches without consuming an entity, but later readings are still tried,
      // so a polyface that fits one of them is still consumed. With readings {[], T}, an entity
      // equal to T is taken; otherwise nothing is taken and the mesh still matches.
      if (reading.empty()) {
        matched = true;
        continue;
      }
      if (next >= drawing.entities.size()) continue;
      const Entity& entity = drawing.entities[next];
      EzdxfReading one;
      // The entity is wrapped as a one-entity reading so TrianglesOf can be reused. Its triangles
      // must equal the reading exactly, in the same order and with float equality.
      one.entities = {entity};
      if (entity.type == "polyface" && entity.vertexCount == expected[m].vertices &&
          TrianglesOf(one) == reading) {
        matched = true;
        ++next;
        break;
      }
    }
    if (!matched) {
      return "mesh " + std::to_string(m) + " (entity " + std::to_string(next) +
             ") differs from the fixture's triangles";
    }
  }
  // Entities left after the last expected mesh count as a difference.
  if (next != drawing.entities.size()) return "the drawing has more entities than the fixture's meshes";
  return std::string();
}

}  // namespace dxfcheck
