// What the smoke programs share: each expectation is printed as it is checked, and the
// program's exit code says whether all of them held.
#pragma once

#include <string>

#include "platform/trace.h"

namespace kestrel::smoke {

inline int& Failures() {
  static int failures = 0;
  return failures;
}

inline void Expect(bool holds, const std::string& what) {
  StdoutTrace("%s %s\n", holds ? "ok  " : "FAIL", what);
  if (!holds) ++Failures();
}

// Prints the verdict and gives the exit code.
inline int Verdict(const char* program) {
  StdoutTrace("\n%s: %s\n", program, Failures() == 0 ? "all expectations held" : "FAILED");
  return Failures() == 0 ? 0 : 1;
}

}  // namespace kestrel::smoke
