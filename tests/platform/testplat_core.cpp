// Test platform: clock and system information under the test's control. The
// job threads, the launcher and the directory listing are the Linux ones.
#include "tests/platform/test_platform.h"

#include "platform/clock.h"
#include "platform/sysinfo.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Microseconds of the test time source. Atomic: job threads may read the
// clock while the test thread is between frames.
std::atomic<int64_t> now_us{0};
std::atomic<int64_t> slept_us{0};
std::atomic<int> cpu_count{4};
char cpu_name[256] = "Test CPU";

int64_t to_us(long double seconds) {
  if (!std::isfinite(seconds)) return 0;
  long double us = std::round(seconds * 1e6L);
  if (us > 9e18L) return INT64_MAX;
  if (us < -9e18L) return INT64_MIN;
  return static_cast<int64_t>(us);
}

// Floor division, so that negative times split into seconds and a
// non-negative microsecond part as a real clock would.
void split_us(int64_t us, int64_t* sec, int32_t* usec) {
  int64_t s = us / 1000000;
  int64_t r = us % 1000000;
  if (r < 0) {
    r += 1000000;
    s -= 1;
  }
  *sec = s;
  *usec = static_cast<int32_t>(r);
}

void copy_text(char* dst, size_t cap, const char* src) {
  size_t n = strnlen(src, cap - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

void clock_read_source(int64_t* seconds, int32_t* microseconds) {
  split_us(now_us.load(std::memory_order_relaxed), seconds, microseconds);
}

void clock_sleep_us(int64_t microseconds) {
  if (microseconds > 0) slept_us.fetch_add(microseconds, std::memory_order_relaxed);
}

void testplat_set_time(long double seconds) { now_us.store(to_us(seconds), std::memory_order_relaxed); }

void testplat_advance(long double seconds) { now_us.fetch_add(to_us(seconds), std::memory_order_relaxed); }

long double testplat_time() { return static_cast<long double>(now_us.load(std::memory_order_relaxed)) / 1e6L; }

int64_t testplat_slept_us() { return slept_us.load(std::memory_order_relaxed); }

void testplat_reset_clock() {
  now_us.store(0, std::memory_order_relaxed);
  slept_us.store(0, std::memory_order_relaxed);
  clock_state = ClockState{};
  frame_timing = FrameTiming{};
}

void sysinfo_probe() {
  copy_text(cpu_info.name, 255, cpu_name);
  cpu_info.vendor[0] = '\0';
  copy_text(cpu_info.model, sizeof cpu_info.model, cpu_name);
  cpu_info.six_core_opteron = sysinfo_six_core_opteron(cpu_info.name);
}

int sysinfo_cpu_count() {
  int n = cpu_count.load(std::memory_order_relaxed);
  std::atomic_ref<int> cached(cpu_info.core_count);
  if (cached.load(std::memory_order_relaxed) != n) cached.store(n, std::memory_order_relaxed);
  return n;
}

void testplat_set_cpu_count(int count) {
  int n = count < 1 ? 1 : count;
  cpu_count.store(n, std::memory_order_relaxed);
  std::atomic_ref<int>(cpu_info.core_count).store(n, std::memory_order_relaxed);
}

void testplat_set_cpu_name(const char* name) { copy_text(cpu_name, sizeof cpu_name, name ? name : ""); }
