// Reading joystick 1 through the multimedia joystick service, polled by the
// message pump at most every 0.015 s.
#include "platform/joystick.h"

#include "platform/clock.h"
#include "platform/windows/win32_include.h"
#include "platform/windows/win_rules.h"

#include <mmsystem.h>

namespace {

// The device states kept in g_joystick.device: kNotTried until the first read, kPresent after it
// succeeds, and kNoDevice after any failed read. Once a read fails, every later call returns at
// once, so the device is never read again.
constexpr int kNoDevice = -2;
constexpr int kNotTried = -1;
constexpr int kPresent = 1;
constexpr long double kPollInterval = 0.015L;

// Kept for the whole run and passed to joystick_apply_reading, which records the first data read
// and any axis pairs that count as absent.
WinJoystickFlags joystick_flags;

// Any answer other than success means there is no data to use.
bool read_device(WinJoystickReading* reading) {
  JOYINFOEX info{};
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  if (joyGetPosEx(JOYSTICKID1, &info) != JOYERR_NOERROR) return false;
  const DWORD axes[JOYSTICK_AXES] = {info.dwXpos, info.dwYpos, info.dwZpos,
                                     info.dwRpos, info.dwUpos, info.dwVpos};
  for (int i = 0; i < JOYSTICK_AXES; ++i) reading->axes[i] = static_cast<unsigned>(axes[i]);
  reading->buttons = static_cast<unsigned>(info.dwButtons);
  return true;
}

void clear_state() {
  for (int& a : g_joystick.axes) a = 0;
  for (int& b : g_joystick.buttons) b = 0;
}

}  // namespace

int joystick_read() {
  if (g_joystick.device == kNoDevice) return kNoDevice;
  WinJoystickReading reading;
  // The first read only probes the device and clears the state; its data is never applied, and the
  // call returns 0.
  if (g_joystick.device == kNotTried) {
    g_joystick.device = kPresent;
    const bool ok = read_device(&reading);
    clear_state();
    if (!ok) {
      g_joystick.device = kNoDevice;
      return kNoDevice;
    }
    return 0;
  }
  // A later failed read clears the axes and buttons, so no stale input stays held.
  if (!read_device(&reading)) {
    clear_state();
    g_joystick.device = kNoDevice;
    return kNoDevice;
  }
  return joystick_apply_reading(reading, &joystick_flags, &g_joystick);
}

void joystick_poll() {
  // The time is stored after the read, so the 0.015 s interval counts from the end of the previous
  // poll.
  if (clock_now() - g_joystick.last_poll_time < kPollInterval) return;
  joystick_read();
  g_joystick.last_poll_time = clock_now();
}
