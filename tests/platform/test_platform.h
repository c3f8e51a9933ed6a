// Controls of the deterministic test platform. Engine tests link the test
// platform in place of the real one: job threads are real threads, while
// the clock, the core count and the processor name are set by the test.
// This header holds the controls of the core services (clock, processor).
// Every further service of the test platform (window, presentation, input,
// sound) lives in its own files here, testplat_<service>.cpp with its
// controls in testplat_<service>.h; the library takes every .cpp of this
// folder.
#pragma once

#include <cstdint>

// --- Clock (testplat_core.cpp) ---

// Sets the time source to `seconds` (from an arbitrary origin). The first
// clock reading takes the base, so clock_now counts from there.
void testplat_set_time(long double seconds);

// Moves the time source forward (or back, for a negative value).
void testplat_advance(long double seconds);

// The current reading of the time source.
long double testplat_time();

// Total microseconds the clock guard asked to sleep (the test platform does
// not sleep; it only adds them up).
int64_t testplat_slept_us();

// Restores the clock: time source 0, no base taken, no guard, no sleeps,
// frame timing at its start values.
void testplat_reset_clock();

// --- System information (testplat_core.cpp) ---

// Sets the core count that sysinfo_cpu_count reports (at least 1); also
// replaces the cached count in cpu_info. The default is 4.
void testplat_set_cpu_count(int count);

// Sets the processor name that sysinfo_probe writes into cpu_info (the
// default is "Test CPU"); the six-core flag follows the name.
void testplat_set_cpu_name(const char *name);
