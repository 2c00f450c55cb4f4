// What the fuzz targets share: a check that reports the broken invariant and stops the
// run, so that libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestrel::fuzz {

[[noreturn]] inline void Broken(const char* file, int line, const char* what,
                                const std::string& detail) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n%s\n", file, line, what, detail.c_str());
  std::abort();
}

}  // namespace kestrel::fuzz

// FUZZ_CHECK(condition, detail): `detail` is a std::string evaluated only on failure.
#define FUZZ_CHECK(condition, detail) \
  ((condition) ? void() : ::kestrel::fuzz::Broken(__FILE__, __LINE__, #condition, (detail)))
