// Processor time for the benchmarks: the work of all threads, which stays
// meaningful when the machine is busy and wall time is not.
#pragma once

#include <cstdint>
#include <ctime>

// Processor time of the whole process (all threads) in milliseconds.
inline double cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Processor time of the calling thread in nanoseconds.
inline int64_t thread_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
