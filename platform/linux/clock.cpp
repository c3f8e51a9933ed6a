// Time source of the Linux clock.
#include "platform/clock.h"

#include <cerrno>
#include <time.h>

// A monotonic time base: a change of the wall clock neither stalls nor skips
// the show.
void clock_read_source(int64_t* seconds, int32_t* microseconds) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  *seconds = static_cast<int64_t>(ts.tv_sec);
  *microseconds = static_cast<int32_t>(ts.tv_nsec / 1000);
}

void clock_sleep_us(int64_t microseconds) {
  if (microseconds <= 0) return;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(microseconds / 1000000);
  ts.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
