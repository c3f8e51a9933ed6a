// The test platform's injected core count and processor name, and its real
// job threads.
#include "platform/job_threads.h"
#include "platform/sysinfo.h"

#include "tests/platform/test_platform.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>

TEST(TestPlatform, InjectedCoreCountIsReportedAndCached) {
  for (int set : {1, 2, 16, 0, -3}) {
    SCOPED_TRACE(set);
    testplat_set_cpu_count(set);
    int want = set < 1 ? 1 : set;
    EXPECT_EQ(sysinfo_cpu_count(), want);
    EXPECT_EQ(cpu_info.core_count, want);
  }
  testplat_set_cpu_count(4);
}

TEST(TestPlatform, ProbeWritesTheInjectedNameAndFlag) {
  struct Case {
    const char* name;
    int flag;
  } const cases[] = {
      {"Six-Core AMD Opteron(tm) Processor 2435", 1},
      {"AMD Opteron(tm) Processor 246", 0},
      {"Test CPU", 0},
  };
  for (const Case& c : cases) {
    testplat_set_cpu_name(c.name);
    sysinfo_probe();
    EXPECT_EQ(std::string(cpu_info.name), c.name);
    EXPECT_EQ(cpu_info.six_core_opteron, c.flag);
  }
}

namespace {

std::atomic<int> off_caller{0};
std::atomic<int> begun{0};
pthread_t caller_thread;

// Counts itself once all bands have begun, so that each band holds a thread
// of its own until then (gives up after ten seconds).
void note_thread(int, int count) {
  begun.fetch_add(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (begun.load() < count && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  if (!pthread_equal(pthread_self(), caller_thread)) off_caller.fetch_add(1);
}

}  // namespace

TEST(TestPlatform, JobThreadsAreRealThreads) {
  caller_thread = pthread_self();
  off_caller = 0;
  begun = 0;
  job_run_bands(0, 4, note_thread);
  EXPECT_EQ(off_caller.load(), 3);
}
