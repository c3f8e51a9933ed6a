// Time source of the Windows clock: the performance counter, which moves
// forward at a fixed rate from start-up (not the runtime's clock(), which
// wraps within a month on 32 bits and counts processor time elsewhere).
#include "platform/clock.h"

#include "platform/windows/win32_include.h"

namespace {

int64_t counter_frequency() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? static_cast<int64_t>(f.QuadPart) : 0;
  }();
  return frequency;
}

}  // namespace

void clock_read_source(int64_t* seconds, int32_t* microseconds) {
  const int64_t frequency = counter_frequency();
  LARGE_INTEGER now;
  if (frequency > 0 && QueryPerformanceCounter(&now)) {
    const int64_t ticks = now.QuadPart;
    *seconds = ticks / frequency;
    *microseconds = static_cast<int32_t>((ticks % frequency) * 1000000 / frequency);
    return;
  }
  const uint64_t ms = GetTickCount64();
  *seconds = static_cast<int64_t>(ms / 1000);
  *microseconds = static_cast<int32_t>(ms % 1000) * 1000;
}

void clock_sleep_us(int64_t microseconds) {
  if (microseconds <= 0) return;
  const int64_t ms = microseconds / 1000;
  Sleep(ms > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<DWORD>(ms));
}
