// A tiny JSON reader for the fixtures' expected-structure files.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace prctest {

// Every JSON kind shares this one struct. Only the field that matches kind carries a parsed value,
// and the rest keep their defaults.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // Throws unless this is an object that holds the key, so a missing member fails loudly instead
  // of yielding a null.
  const Json& operator[](const std::string& key) const {
    const auto it = members.find(key);
    if (kind != kObject || it == members.end()) throw std::runtime_error("JSON: no member " + key);
    return it->second;
  }
  const Json& operator[](size_t i) const {
    if (kind != kArray || i >= items.size()) throw std::runtime_error("JSON: no item");
    return items[i];
  }
  // Returns false instead of throwing when this value is not an object.
  bool Has(const std::string& key) const { return kind == kObject && members.count(key) != 0; }
  // Counts array items only, so it gives 0 for objects and scalars.
  size_t size() const { return items.size(); }
  // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  int Int() const { return static_cast<int>(number); }
};

Json ParseJson(const std::string& text);
Json ReadJsonFile(const std::string& path);

}  // namespace prctest
