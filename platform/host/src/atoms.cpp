// Atoms: one 16-bit value per distinct text, handed out from 1 up and never taken back.
#include <string>
#include <unordered_map>
#include <vector>

#include "host_operations.h"

namespace host {
namespace {

struct AtomTable {
  std::vector<std::string> texts{std::string()};  // index 0: ASAtomNull
  std::unordered_map<std::string, ASAtom> atoms;
};

AtomTable& Atoms() {
  static AtomTable table;
  return table;
}

}  // namespace

ASAtom AtomFromString(const char* text) {
  if (text == nullptr) return ASAtomNull;
  AtomTable& table = Atoms();
  auto found = table.atoms.find(text);
  if (found != table.atoms.end()) return found->second;
  if (table.texts.size() > 0xFFFF) return ASAtomNull;  // all 16-bit values taken
  ASAtom atom = static_cast<ASAtom>(table.texts.size());
  table.texts.emplace_back(text);
  table.atoms.emplace(text, atom);
  return atom;
}

std::string AtomText(ASAtom atom) {
  AtomTable& table = Atoms();
  return atom < table.texts.size() ? table.texts[atom] : std::string();
}

ASAtom HostASAtomFromString(const char* name) { return AtomFromString(name); }

}  // namespace host
