/*
 * Parses JSON text into a Json tree by recursive descent. ParseJson builds a Parser over the text
 * and calls Value once. Value skips whitespace, picks the kind from the next character or keyword,
 * and recurses for object members and array items. Every helper advances the one cursor p_, and
 * any syntax error throws runtime_error with the cursor's byte offset. ReadJsonFile reads a whole
 * file into a string and hands it to ParseJson.
 */
#include "json_reader.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace prctest {

namespace {

class Parser {
 public:
  explicit Parser(const std::string& t) : t_(t) {}

  // Example: for `[1, "a"]`, '[' sets kArray, the nested Value reads 1 through strtod, ',' loops,
  // String reads "a", and ']' returns the array with two items.
  Json Value() {
    Space();
    if (p_ >= t_.size()) Fail();
    const char c = t_[p_];
    Json j;
    if (c == '{') {
      j.kind = Json::kObject;
      ++p_;
      Space();
      if (Peek('}')) return ++p_, j;
      for (;;) {
        Space();
        const std::string key = String();
        Space();
        Expect(':');
        // map assignment means a repeated key keeps only its last value.
        j.members[key] = Value();
        Space();
        if (Peek(',')) { ++p_; continue; }
        Expect('}');
        return j;
      }
    }
    if (c == '[') {
      j.kind = Json::kArray;
      ++p_;
      Space();
      if (Peek(']')) return ++p_, j;
      for (;;) {
        j.items.push_back(Value());
        Space();
        if (Peek(',')) { ++p_; continue; }
        Expect(']');
        return j;
      }
    }
    if (c == '"') {
      j.kind = Json::kString;
      j.text = String();
      return j;
    }
    // string::compare clamps the length to what remains, so a shorter remainder such as "tr" at
    // the end never matches.
    if (t_.compare(p_, 4, "true") == 0) { p_ += 4; j.kind = Json::kBool; j.boolean = true; return j; }
    // boolean keeps its default false.
    if (t_.compare(p_, 5, "false") == 0) { p_ += 5; j.kind = Json::kBool; return j; }
    // null needs no field: the default kind is already kNull.
    if (t_.compare(p_, 4, "null") == 0) { p_ += 4; return j; }
    const char* begin = t_.c_str() + p_;
    char* end = nullptr;
    // whatever strtod accepts at this position is taken as a number, and end marks the first
    // character it did not use.
    j.number = std::strtod(begin, &end);
    // strtod consumed nothing, so no value starts here.
    if (end == begin) Fail();
    p_ += static_cast<size_t>(end - begin);
    j.kind = Json::kNumber;
    return j;
  }

 private:
  void Space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\t')) ++p_;
  }
  bool Peek(char c) const { return p_ < t_.size() && t_[p_] == c; }
  void Expect(char c) {
    if (!Peek(c)) Fail();
    ++p_;
  }
  std::string String() {
    Expect('"');
    std::string s;
    while (p_ < t_.size() && t_[p_] != '"') {
      // Because the backslash is skipped, an escaped quote is copied into s and does not end the
      // loop.
      if (t_[p_] == '\\' && p_ + 1 < t_.size()) ++p_;  // escapes kept literally (enough here)
      s += t_[p_++];
    }
    Expect('"');
    return s;
  }
  [[noreturn]] void Fail() const { throw std::runtime_error("JSON: syntax error at " + std::to_string(p_)); }

  // Only a reference is held, so the text must outlive the Parser; ParseJson uses it within one
  // expression.
  const std::string& t_;
  size_t p_ = 0;
};

}  // namespace

Json ParseJson(const std::string& text) { return Parser(text).Value(); }

// Binary mode keeps the bytes unchanged, and rdbuf copies the whole file before parsing.
Json ReadJsonFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ParseJson(ss.str());
}

}  // namespace prctest
