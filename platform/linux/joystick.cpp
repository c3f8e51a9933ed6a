// Reading the joystick through the Linux joystick device: 8-byte events of
// buttons and axes, opened without blocking on first use.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/clock.h"
#include "platform/joystick.h"

namespace {

// Both values live in g_joystick.device, where any value of 0 or more is an open descriptor.
// kNoDevice is also what joystick_read returns, which makes joystick_poll stop.
constexpr int kNoDevice = -2;
constexpr int kNotTried = -1;
// This is compared with the difference of two clock_now() readings, so it is in the same unit as
// clock_now.
constexpr long double kPollInterval = 0.03L;
constexpr int kMaxEventsPerPoll = 64;
constexpr int kBigAxisChange = 8000;

// Reads one whole 8-byte event; a short or failed read counts as nothing.
bool read_event(int fd, unsigned char event[8]) {
  ssize_t n = read(fd, event, 8);
  return n == 8;
}

}  // namespace

// Returns kNoDevice when no device could be opened. Returns 0 on the opening call or when no whole
// event was read. Returns 3 when a button changed or an axis moved by more than kBigAxisChange.
// Returns 4 for any other event, including one whose number is out of range. The opening call
// tries js0, then js1, and consumes one event.
int joystick_read() {
  if (g_joystick.device == kNoDevice) return kNoDevice;
  unsigned char event[8];
  if (g_joystick.device == kNotTried) {
    int fd = open("/dev/input/js0", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fd = open("/dev/input/js1", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      g_joystick.device = kNoDevice;
      return kNoDevice;
    }
    g_joystick.device = fd;
    read_event(fd, event);
    return 0;
  }
  if (!read_event(g_joystick.device, event)) return 0;
  int16_t value;
  // This follows the Linux joystick event layout: a 4-byte time, a 16-bit value, then the type (1
  // button, 2 axis) and the number.
  std::memcpy(&value, event + 4, sizeof value);
  const int type = event[6], number = event[7];
  if (type == 2) {
    if (number >= JOYSTICK_AXES) return 4;
    const int previous = g_joystick.axes[number];
    g_joystick.axes[number] = value;
    // For example, an axis at -1000 that moves to 7500 gives a change of 8500, which exceeds 8000,
    // so the result is 3.
    const int change = value - previous;
    return (change > kBigAxisChange || change < -kBigAxisChange) ? 3 : 4;
  }
  if (type == 1) {
    if (number >= JOYSTICK_BUTTONS) return 4;
    const int previous = g_joystick.buttons[number];
    g_joystick.buttons[number] = value;
    return value != previous ? 3 : 4;
  }
  return 4;
}

// A notable change (3) ends the batch, so later events stay queued for the next poll. Otherwise at
// most 64 events are drained per interval.
void joystick_poll() {
  if (clock_now() - g_joystick.last_poll_time < kPollInterval) return;
  for (int n = 0; n < kMaxEventsPerPoll; ++n) {
    const int r = joystick_read();
    if (r == kNoDevice || r == 0 || r == 3) break;
  }
  g_joystick.last_poll_time = clock_now();
}
