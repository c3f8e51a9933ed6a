// The eight-pixel (AVX2) loops of the rasteriser and the 2D blends exist in
// the x86-64 GCC builds for Linux and run where the processor has AVX2. A
// test of those loops skips where they cannot run; on a processor that has
// AVX2 and is not emulated, a build without them is a fault, and with CI set
// the test fails instead of skipping (ctest counts a skip as a pass).
#pragma once

#include <gtest/gtest.h>

#include "platform/sysinfo.h"
#include "tests/fixtures/build_program.h"
#include "tests/fixtures/ci_skip.h"

namespace wide_loops {

// Whether this build on this processor should have the eight-pixel loops.
inline bool expected() {
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
  return !build_program::kEmulated && sysinfo_cpu_has_avx2() != 0;
#else
  return false;
#endif
}

}  // namespace wide_loops

// `switched_on` is what the switch of the loops returned when asked to turn
// them on: the test goes on when it is true, else it skips, or fails where
// the loops should be there and CI is set.
#define WIDE_LOOPS_OR_SKIP(switched_on, what)                                                       \
  do {                                                                                             \
    if (!(switched_on)) {                                                                          \
      if (wide_loops::expected() && running_under_ci())                                            \
        FAIL() << "no eight-pixel " << (what) << " on a processor with AVX2"                         \
               << " (a failure because CI is set)";                                                \
      GTEST_SKIP() << "no eight-pixel " << (what) << " in this build or on this processor";         \
    }                                                                                              \
  } while (0)
