/*
 * Prints each verdict and counts failures in one counter shared by the whole run, flushing every
 * line so that output appears at once and in order.
 */
#include "tests/wine-e2e/expectations.h"

#include <cstdio>

namespace kestrel::e2e {

namespace {
int failures = 0;
}

bool Expect(bool holds, const std::string& what) {
  std::printf("%s %s\n", holds ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!holds) ++failures;
  return holds;
}

bool ExpectText(const std::string& found, const std::string& expected, const std::string& what) {
  const bool holds = found == expected;
  // Expect does the counting, so a mismatch adds one failure.
  Expect(holds, what + ": \"" + expected + "\"");
  if (!holds) Note("  found \"" + found + "\"");
  return holds;
}

int Failures() { return failures; }

void Note(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace kestrel::e2e
