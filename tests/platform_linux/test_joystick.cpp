// The joystick: 8-byte device events fed through a pipe, the poll and the
// shared accessors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/clock.h"
#include "platform/joystick.h"

namespace {

// Points the device at the read end of a pipe, so joystick_read takes events the test writes
// instead of a real device; the state is reset before and after so no other test sees a pipe
// descriptor.
class Joystick : public ::testing::Test {
 protected:
  void SetUp() override {
    g_joystick = JoystickState{};
    // Non-blocking, so a read with nothing pending returns at once and counts as nothing read
    // instead of hanging the test.
    ASSERT_EQ(pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0);
    g_joystick.device = fds_[0];
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
    g_joystick = JoystickState{};
  }
  // Writes one device event: time stamp, value, type, number.
  void feed(int16_t value, uint8_t type, uint8_t number) {
    // The time stamp is arbitrary, since no test checks it; fields are copied in host byte order.
    uint8_t e[8];
    const uint32_t time = 1234;
    std::memcpy(e, &time, 4);
    std::memcpy(e + 4, &value, 2);
    e[6] = type;
    e[7] = number;
    // An 8-byte pipe write is atomic, so each joystick_read sees one whole event.
    ASSERT_EQ(write(fds_[1], e, 8), 8);
  }
  int fds_[2] = {-1, -1};
};

// 3 marks a big change, 4 an event that changed nothing big or was ignored, 0 nothing read. Axis 0
// goes 0 to 10000 (change 10000, big), then 12000 to 4000 (exactly 8000, not big), then to -4001
// (8001, big). Types 1 and 2 are button and axis; the 0x80 bit marks the driver's initial-state
// events.
TEST_F(Joystick, EventsUpdateTheTableAndReportBigChanges) {
  struct Step {
    int16_t value;
    uint8_t type, number;
    int result;
  } steps[] = {
      {10000, 2, 0, 3},   // axis x moved by more than 8000
      {12000, 2, 0, 4},   // by 2000
      {4000, 2, 0, 4},    // by exactly 8000: not big
      {-4001, 2, 0, 3},   // by 8001
      {1, 1, 3, 3},       // button 3 went down
      {1, 1, 3, 4},       // unchanged
      {0, 1, 3, 3},       // released
      {1, 1, 63, 3},      // last button
      {1, 1, 64, 4},      // beyond the table: ignored
      {1, 0x81, 5, 4},    // initial-state event: ignored
      {30000, 0x82, 1, 4},
      {30000, 2, 6, 4},   // axis beyond v: ignored
      {30000, 2, 5, 3},   // axis v
      {5, 7, 0, 4},       // unknown type
  };
  for (const Step& s : steps) {
    feed(s.value, s.type, s.number);
    EXPECT_EQ(joystick_read(), s.result) << s.value << " type " << int(s.type) << " #" << int(s.number);
  }
  // Axis 1 and button 5 stay 0 because their 0x82 and 0x81 events were dropped.
  EXPECT_EQ(g_joystick.axes[0], -4001);
  EXPECT_EQ(g_joystick.axes[1], 0);
  EXPECT_EQ(g_joystick.axes[5], 30000);
  EXPECT_EQ(g_joystick.buttons[3], 0);
  EXPECT_EQ(g_joystick.buttons[5], 0);
  EXPECT_EQ(joystick_button(63), 1);
  // Nothing pending, and a short read, count as nothing read.
  EXPECT_EQ(joystick_read(), 0);
  // Three bytes are less than one event.
  ASSERT_EQ(write(fds_[1], "abc", 3), 3);
  EXPECT_EQ(joystick_read(), 0);
}

TEST_F(Joystick, PollDrainsUntilTheFirstBigChange) {
  feed(100, 2, 0);
  feed(200, 2, 1);
  feed(20000, 2, 2);  // big: the poll stops after it
  feed(300, 2, 3);
  // Setting the last poll a second back lets the poll past its 0.03 s throttle.
  g_joystick.last_poll_time = clock_now() - 1.0L;
  joystick_poll();
  EXPECT_EQ(g_joystick.axes[0], 100);
  EXPECT_EQ(g_joystick.axes[2], 20000);
  // Axis 2 jumped 0 to 20000, so the poll stopped before axis 3's event.
  EXPECT_EQ(g_joystick.axes[3], 0);
  // A second poll within 0.03 s reads nothing.
  joystick_poll();
  EXPECT_EQ(g_joystick.axes[3], 0);
  g_joystick.last_poll_time = clock_now() - 1.0L;
  joystick_poll();
  EXPECT_EQ(g_joystick.axes[3], 300);
}

TEST_F(Joystick, PollStopsAfterSixtyFourEvents) {
  // Each step changes axis 4 by 1, never big, so only the 64-event cap ends the drain: 64 events
  // leave the value 63.
  for (int i = 0; i < 70; ++i) feed(static_cast<int16_t>(i), 2, 4);
  g_joystick.last_poll_time = clock_now() - 1.0L;
  joystick_poll();
  EXPECT_EQ(g_joystick.axes[4], 63);
}

TEST(JoystickAccessors, NormalisedAxesAndDirections) {
  g_joystick = JoystickState{};
  struct Case {
    int value;
    float xy, zruv;
  } cases[] = {{32767, 1.0f, 1.0f}, {-32767, -1.0f, -1.0f}, {-32768, -1.0f, -1.0f},
               {0, 0.0f, 0.0f},     {16383, 16383 * 2 / 65534.0f, 16383 * 2 / 65530.0f}};
  for (const Case& c : cases) {
    for (int& a : g_joystick.axes) a = c.value;
    EXPECT_FLOAT_EQ(joystick_axis_x(), c.xy) << c.value;
    EXPECT_FLOAT_EQ(joystick_axis_y(), c.xy) << c.value;
    EXPECT_FLOAT_EQ(joystick_axis_z(), c.zruv) << c.value;
    EXPECT_FLOAT_EQ(joystick_axis_r(), c.zruv) << c.value;
    EXPECT_FLOAT_EQ(joystick_axis_u(), c.zruv) << c.value;
    EXPECT_FLOAT_EQ(joystick_axis_v(), c.zruv) << c.value;
  }
  // Each direction test reads its own axis and needs more than 6000.
  struct Dir {
    int axis;
    int (*negative)();
    int (*positive)();
  } dirs[] = {{0, joystick_left, joystick_right},         {1, joystick_up, joystick_down},
              {2, joystick_stick2_left, joystick_stick2_right},
              {3, joystick_stick2_up, joystick_stick2_down},
              {4, joystick_stick3_left, joystick_stick3_right},
              {5, joystick_stick3_up, joystick_stick3_down}};
  // The limit is strict: 6000 is not a direction, 6001 is, and other axes left at 0 report
  // nothing.
  for (const Dir& d : dirs) {
    g_joystick = JoystickState{};
    g_joystick.axes[d.axis] = 6000;
    EXPECT_FALSE(d.positive()) << d.axis;
    g_joystick.axes[d.axis] = 6001;
    EXPECT_TRUE(d.positive()) << d.axis;
    EXPECT_FALSE(d.negative()) << d.axis;
    g_joystick.axes[d.axis] = -6001;
    EXPECT_TRUE(d.negative()) << d.axis;
    for (const Dir& other : dirs) {
      if (other.axis != d.axis) {
        EXPECT_FALSE(other.negative() || other.positive()) << d.axis;
      }
    }
  }
  g_joystick = JoystickState{};
}

TEST(JoystickAccessors, Buttons) {
  g_joystick = JoystickState{};
  g_joystick.buttons[0] = 1;
  // joystick_button returns the stored value as it is, while joystick_button_down reduces any
  // nonzero value, even -5, to 1.
  g_joystick.buttons[63] = -5;
  EXPECT_EQ(joystick_button(63), -5);
  EXPECT_EQ(joystick_button_down(63), 1);
  EXPECT_EQ(joystick_button_down(1), 0);
  for (int bad : {64, -1, 1000})
    EXPECT_EQ(joystick_button(bad), 0) << bad;
  EXPECT_EQ(joystick_button_down(-1), 0);
  joystick_clear_button(64);  // ignored
  joystick_clear_button(0);
  EXPECT_EQ(joystick_button_down(0), 0);
  g_joystick = JoystickState{};
}

// The skip covers js0 and js1 so the test runs only where neither exists.
TEST(JoystickDevice, AbsentDeviceIsTriedOnce) {
  if (access("/dev/input/js0", F_OK) == 0 || access("/dev/input/js1", F_OK) == 0)
    GTEST_SKIP() << "this machine has a joystick";
  g_joystick = JoystickState{};
  EXPECT_EQ(joystick_read(), -2);
  // The failed open is stored as -2, so the second read returns -2 without a fresh attempt and the
  // accessors give zeros.
  EXPECT_EQ(g_joystick.device, -2);
  EXPECT_EQ(joystick_read(), -2);
  EXPECT_FLOAT_EQ(joystick_axis_x(), 0.0f);
  EXPECT_EQ(joystick_button_down(0), 0);
  g_joystick = JoystickState{};
}

}  // namespace
