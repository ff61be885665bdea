// A small checking kit for the Windows test programs: each check prints what went wrong, and
// the program's exit code is the number of failed checks (0: all passed).
#pragma once

#include <cstdio>
#include <string>

namespace wintest {

inline int& Failures() {
  static int failures = 0;
  return failures;
}

inline bool Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++Failures();
  return ok;
}

inline bool CheckEqual(const std::string& actual, const std::string& expected,
                       const std::string& what) {
  bool ok = actual == expected;
  return Check(ok, ok ? what : what + " (got \"" + actual + "\", expected \"" + expected + "\")");
}

inline int Result() {
  std::printf("%d check(s) failed\n", Failures());
  return Failures() == 0 ? 0 : 1;
}

// The folder of the running program, with a trailing backslash.
std::string ProgramFolder();

}  // namespace wintest
