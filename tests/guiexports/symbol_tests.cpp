// The export list against the real objects: the archive that holds the module's definitions of
// the exported members, and a module that links it with the list as its version script.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The names the list gives one target: those followed by that target and those followed by
// none.
std::set<std::string> ReadExportList(const std::string& target = EXPORTS_TARGET) {
  std::ifstream in(EXPORTS_LIST);
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    std::string only;
    std::string extra;
    fields >> name >> only >> extra;
    EXPECT_TRUE(extra.empty()) << "exports.list: more than a name and a target in: " << line;
    EXPECT_TRUE(only.empty() || only == "linux-64" || only == "windows-32" || only == "windows-64")
        << "exports.list: unknown target in: " << line;
    if (!only.empty() && only != target) continue;
    EXPECT_TRUE(names.insert(name).second)
        << "exports.list names " << name << " twice for " << target;
  }
  return names;
}

// Symbol name -> type letter, as nm prints them ("nm -P": name type value size).
std::multimap<std::string, char> RunNm(const std::string& arguments) {
  std::string command = std::string("'") + NM_PROGRAM + "' -P " + arguments + " 2>/dev/null";
  std::multimap<std::string, char> symbols;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return symbols;
  }
  char buffer[4096];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
    std::istringstream fields(buffer);
    std::string name;
    std::string type;
    if (fields >> name >> type && type.size() == 1 && name.back() != ':') {
      symbols.emplace(name, type[0]);
    }
  }
  EXPECT_EQ(pclose(pipe), 0) << command << " failed";
  return symbols;
}

// A global definition (nm's upper-case types, 'u' unique, 'i' indirect), as opposed to a
// reference ('U', 'w', 'v'), a local symbol or a section-group name ('n').
bool IsDefinition(char type) { return type != '\0' && std::strchr("TWVDBRGSiu", type) != nullptr; }

bool IsReference(char type) { return type == 'U' || type == 'w' || type == 'v'; }

// Where the class name of a mangled class symbol ends ("_ZN6ZEPXML..." or "_ZTV6ZEPXML"), or
// std::string::npos when the symbol does not belong to a class whose name begins with ZEP.
size_t ClassNameEnd(const std::string& name) {
  size_t pos;
  if (name.rfind("_ZNK", 0) == 0) {
    pos = 4;
  } else if (name.rfind("_ZN", 0) == 0) {
    pos = 3;
  } else if (name.rfind("_ZTV", 0) == 0 || name.rfind("_ZTI", 0) == 0 ||
             name.rfind("_ZTS", 0) == 0) {
    pos = 4;
  } else {
    return std::string::npos;
  }
  size_t length = 0;
  size_t digits = 0;
  while (pos < name.size() && std::isdigit(static_cast<unsigned char>(name[pos]))) {
    length = length * 10 + static_cast<size_t>(name[pos] - '0');
    ++pos;
    ++digits;
  }
  if (digits == 0 || name.compare(pos, 3, "ZEP") != 0 || pos + length > name.size()) {
    return std::string::npos;
  }
  return pos + length;
}

// Symbols of the in-house library classes (members, tables, type information).
bool IsClassSymbol(const std::string& name) { return ClassNameEnd(name) != std::string::npos; }

// The other forms the ABI gives a listed member, defined beside it but not exported: the
// base-object constructor and destructor, the deleting destructor, the type information.
bool IsUnlistedForm(const std::string& name, const std::set<std::string>& listed) {
  if (name.rfind("_ZTI", 0) == 0 || name.rfind("_ZTS", 0) == 0) return true;
  size_t end = ClassNameEnd(name);
  if (end == std::string::npos || end + 2 > name.size()) return false;
  std::string form = name.substr(end, 2);
  std::string complete;
  if (form == "C2") {
    complete = "C1";
  } else if (form == "D2" || form == "D0") {
    complete = "D1";
  } else {
    return false;
  }
  return listed.count(name.substr(0, end) + complete + name.substr(end + 2)) != 0;
}

TEST(GuiExportList, NamesExactlyTheMembersTheModuleDefines) {
  std::set<std::string> listed = ReadExportList();
  ASSERT_FALSE(listed.empty()) << "exports.list could not be read";

  std::set<std::string> defined;
  for (const auto& [name, type] : RunNm(std::string("'") + GUIEXPORTS_ARCHIVE + "'")) {
    if (IsDefinition(type) && IsClassSymbol(name)) defined.insert(name);
  }
  for (const std::string& name : listed) {
    EXPECT_TRUE(defined.count(name)) << name << " is listed but the archive does not define it";
  }
  for (const std::string& name : defined) {
    EXPECT_TRUE(listed.count(name) || IsUnlistedForm(name, listed))
        << name << " is defined by the archive but missing from exports.list";
  }
}

// A name spelt per target is given for every target: each reads as many names from the list,
// and the names only some targets read are those of the same members.
TEST(GuiExportList, EveryTargetReadsTheSameMembers) {
  std::set<std::string> linux64 = ReadExportList("linux-64");
  ASSERT_FALSE(linux64.empty()) << "exports.list could not be read";
  for (const char* target : {"windows-32", "windows-64"}) {
    std::set<std::string> other = ReadExportList(target);
    EXPECT_EQ(other.size(), linux64.size()) << target;
    // Names that differ differ in their parameter types only: the same class and member.
    for (const std::string& name : other) {
      if (linux64.count(name)) continue;
      size_t end = ClassNameEnd(name);
      ASSERT_NE(end, std::string::npos) << name;
      size_t length = 0;
      size_t pos = end;
      while (pos < name.size() && std::isdigit(static_cast<unsigned char>(name[pos]))) {
        length = length * 10 + static_cast<size_t>(name[pos] - '0');
        ++pos;
      }
      std::string member = name.substr(0, pos + length);
      bool matched = false;
      for (const std::string& linuxName : linux64) {
        if (!other.count(linuxName) && linuxName.compare(0, member.size(), member) == 0) {
          matched = true;
        }
      }
      EXPECT_TRUE(matched) << target << " names " << name
                           << ", a member the Linux build's names lack";
    }
  }
}

TEST(GuiExportList, ModuleLinkedWithTheListExportsPlugInMainAndTheListOnly) {
  std::set<std::string> expected = ReadExportList();
  expected.insert("PlugInMain");

  std::set<std::string> exported;
  std::set<std::string> imported;
  for (const auto& [name, type] : RunNm(std::string("-D '") + PROBE_MODULE + "'")) {
    if (IsReference(type)) {
      imported.insert(name);
    } else if (IsDefinition(type)) {
      exported.insert(name);
    }
  }
  for (const std::string& name : expected) {
    EXPECT_TRUE(exported.count(name)) << "the module does not export " << name;
  }
  for (const std::string& name : exported) {
    EXPECT_TRUE(expected.count(name)) << "the module exports " << name << ", which is not listed";
  }
  // The tables of the classes whose virtual destructor lives in the GUI library come from it.
  EXPECT_TRUE(imported.count("_ZTV10ZEPBalloon")) << "ZEPBalloon's table is not imported";
  EXPECT_TRUE(imported.count("_ZTV15ZEPSplashScreen")) << "ZEPSplashScreen's table is not imported";
}

}  // namespace
