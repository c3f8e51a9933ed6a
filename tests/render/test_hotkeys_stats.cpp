// Hotkeys, statistics overlay and loading bar.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/sysinfo.h"
#include "platform/window.h"
#include "tests/platform/test_platform.h"
#include "tests/platform/test_window.h"
#include "tests/platform/testplat_audio.h"
#include "tests/render/layer_fixture.h"
#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/render/hotkeys_stats.h"
#include "vartok_engine/render/layer_text.h"

namespace {

// Falls back to a static default record when the layer is absent, so a failed EXPECT_NE does not
// lead to a null dereference in the field checks that follow.
const LayerRecord& layer(uint32_t n) {
  const LayerRecord* rec = layer_record(n);
  EXPECT_NE(rec, nullptr) << "layer " << n;
  static const LayerRecord none;
  return rec ? *rec : none;
}

std::string text_of(uint32_t n) {
  const LayerRecord* rec = layer_record(n);
  // Gives "" both for an absent layer and for a layer without text. Layer 2's text is the sign
  // that the statistics are on.
  return rec && rec->text ? reinterpret_cast<const char*>(rec->text) : "";
}

class HotkeysTest : public ::testing::Test {
 protected:
  // Statistics state carries over between tests, so SetUp switches it off after resetting input,
  // timing, half height and fullscreen at a 1024 x 512 render size.
  void SetUp() override {
    layer_test::wipe_2d();
    layer_test::set_render_size(1024, 512);
    testplat_reset_input();
    frame_timing = FrameTiming{};
    g_effects.half_height = 0;
    g_window.fullscreen = 0;
    stats_off();
  }
  void TearDown() override {
    stats_off();
    testplat_reset_input();
    g_effects.half_height = 0;
    g_window.fullscreen = 0;
    layer_test::wipe_2d();
  }
  // Press and release land in the same pump, so the next poll sees one press of a key that is
  // already up.
  static void press(int key) {
    testplat_press_key(key);
    testplat_release_key(key);
  }
  // Switches the statistics off when a poll shows them on.
  static void stats_off() {
    // Statistics off clear layer 2 on every poll, so after this poll a text on layer 2 means they
    // are on.
    hotkeys_poll();
    if (!text_of(2).empty()) {
      press('i');
      hotkeys_poll();
    }
    hotkeys_poll();  // applies the release
  }
};

TEST_F(HotkeysTest, OnePressActsOnce) {
  // One press of 'f' turns fullscreen on, and the polls after it must not toggle it back.
  press('f');
  hotkeys_poll();
  EXPECT_EQ(g_window.fullscreen, 1);
  hotkeys_poll();
  hotkeys_poll();
  EXPECT_EQ(g_window.fullscreen, 1);

  // 'h' and 'H' both toggle half height, and each single press acts once.
  press('h');
  hotkeys_poll();
  EXPECT_EQ(g_effects.half_height, 1);
  hotkeys_poll();
  EXPECT_EQ(g_effects.half_height, 1);
  press('H');
  hotkeys_poll();
  hotkeys_poll();
  EXPECT_EQ(g_effects.half_height, 0);

  // 'h' and 'H' in the same pump: one toggle.
  testplat_press_key('h');
  testplat_press_key('H');
  hotkeys_poll();
  EXPECT_EQ(g_effects.half_height, 1);
  testplat_release_key('h');
  testplat_release_key('H');
  hotkeys_poll();
  EXPECT_EQ(g_effects.half_height, 1);

  // 'i' and 'I' toggle the statistics overlay, seen through layer 2's text.
  press('i');
  hotkeys_poll();
  EXPECT_FALSE(text_of(2).empty());
  hotkeys_poll();
  EXPECT_FALSE(text_of(2).empty()) << "a second poll must not switch the statistics off";
  press('I');
  hotkeys_poll();
  EXPECT_TRUE(text_of(2).empty());
}

TEST_F(HotkeysTest, HeldKeyIsNotAPress) {
  // A key held across polls toggles on its first poll only, and its release toggles nothing.
  testplat_press_key('h');
  hotkeys_poll();
  for (int i = 0; i < 3; ++i) hotkeys_poll();  // still held
  EXPECT_EQ(g_effects.half_height, 1);
  testplat_release_key('h');
  hotkeys_poll();
  EXPECT_EQ(g_effects.half_height, 1);
}

TEST_F(HotkeysTest, StatisticsOffClearsLayersTwoToSevenOnEveryPoll) {
  // All eight layers get text. After one poll with statistics off, layers 2..7 are hidden and lose
  // their text, while 1 and 8 keep theirs. Layer 5 set again is cleared by the very next poll.
  for (uint32_t n = 1; n <= 8; ++n)
    layer_set_text(n, "x", 0, 0, 0.1f, 0.1f, 1, 1, 1, 1, 0.05f, 1);
  hotkeys_poll();
  for (uint32_t n = 2; n <= 7; ++n) {
    EXPECT_EQ(layer(n).visible, 0) << n;
    EXPECT_EQ(layer(n).text, nullptr) << n;
  }
  EXPECT_EQ(layer(1).visible, 1);
  EXPECT_EQ(text_of(8), "x");
  layer_set_text(5, "again", 0, 0, 0, 0, 1, 1, 1, 1, 0.05f, 1);
  hotkeys_poll();
  EXPECT_EQ(layer(5).visible, 0);
}

// --- Statistics overlay -----------------------------------------------------------

TEST_F(HotkeysTest, RateTextAndColourFollowTheRate) {
  struct Case {
    float rate;
    const char* text;
    float r, g, b;
  };
  // 30.5 and up print whole numbers, 29.5 to 20.0 one decimal, 7.25 two and 4.5 six. The colour is
  // (0.5, 1, 0.2) from 29.5 up, (1, 1, 0.2) at 25.5 and 20, and (1, 0.5, 0.2) at 7.25 and 4.5.
  const Case cases[] = {
      {60.0f, "60 fps", 0.5f, 1, 0.2f},     {30.5f, "30 fps", 0.5f, 1, 0.2f},
      {29.5f, "29.5 fps", 0.5f, 1, 0.2f},   {25.5f, "25.5 fps", 1, 1, 0.2f},
      {20.0f, "20.0 fps", 1, 1, 0.2f},      {7.25f, "7.25 fps", 1, 0.5f, 0.2f},
      {4.5f, "4.500000 fps", 1, 0.5f, 0.2f}, {1234567.0f, "1234567 fps", 0.5f, 1, 0.2f},
  };
  for (const Case& c : cases) {
    // long_state 1 makes the overlay show fps rather than long_fps.
    frame_timing.long_state = 1;
    frame_timing.fps = c.rate;
    stats_draw_overlay();
    const LayerRecord& l = layer(2);
    EXPECT_EQ(text_of(2), c.text) << c.rate;
    EXPECT_FLOAT_EQ(l.state.r, c.r) << c.rate;
    EXPECT_FLOAT_EQ(l.state.g, c.g) << c.rate;
    EXPECT_FLOAT_EQ(l.state.b, c.b) << c.rate;
    EXPECT_FLOAT_EQ(l.state.a, 1.0f);
    EXPECT_EQ(l.text_kind, TEXT_KIND_BOLD);
    EXPECT_EQ(l.text_option, 1);
  }
}

TEST_F(HotkeysTest, RateTextIsCutToItsBuffer) {
  // Fifteen bytes hold 14 characters and the terminator. The huge rate prints as INT_MAX, and the
  // huge negative one is cut at 14 characters.
  char text[15];
  stats_rate_text(1e30f, text, sizeof text);
  EXPECT_EQ(std::string(text), "2147483647 fps");
  stats_rate_text(-1e30f, text, sizeof text);
  EXPECT_EQ(std::strlen(text), 14u);
}

TEST_F(HotkeysTest, LongWindowRateWinsOnceMeasured) {
  frame_timing.fps = 7.25f;
  frame_timing.long_fps = 60.0f;
  frame_timing.long_state = 1;
  stats_draw_overlay();
  EXPECT_EQ(text_of(2), "7.25 fps");
  // At long_state 2 the long-window rate takes over.
  frame_timing.long_state = 2;
  stats_draw_overlay();
  EXPECT_EQ(text_of(2), "60 fps");
}

TEST_F(HotkeysTest, LinesAndLayoutAtTwoSizes) {
  struct Case {
    int w, h;
    float scale, x0, y0, size;
  };
  const Case cases[] = {
      {1024, 512, 0.3f, 0.015f, 0.03f, 0.024f},
      {512, 256, 0.3f, 0.02f, 0.04f, 0.04f},
      {150, 150, 0.6f, 0.03f, 0.06f, 0.06f},
      {100, 300, 1.2f, 0.03f, 0.06f, 0.06f},
      {200, 300, 0.7f, 0.02f, 0.04f, 0.04f},
      {520, 400, 0.4f, 0.015f, 0.03f, 0.03f},
      {1300, 500, 0.2f, 0.015f, 0.03f, 0.03f},
  };
  testplat_set_cpu_count(4);
  g_poly_counters = PolyCounters{1234, 56};
  std::snprintf(cpu_info.name, sizeof cpu_info.name, "Test CPU 3000");
  for (const Case& c : cases) {
    layer_test::set_render_size(c.w, c.h);
    stats_draw_overlay();
    // The core line names the word size of the program: 32 in the i386 build.
    const char* texts[] = {nullptr, nullptr, "Test CPU 3000",
                           sizeof(void*) == 4 ? "4 execution core (32 bit)" : "4 execution core (64 bit)",
                           "1234 poly rendered, 56 pre-culled"};
    const float ys[] = {1, 3, 4.5f, 6, 7.5f};
    for (int i = 0; i < 5; ++i) {
      const LayerRecord& l = layer(2 + i);
      EXPECT_FLOAT_EQ(l.state.x, c.x0) << c.w << " line " << i;
      EXPECT_FLOAT_EQ(l.state.y, ys[i] * c.y0) << c.w << " line " << i;
      EXPECT_FLOAT_EQ(l.text_scale, c.scale) << c.w << " line " << i;
      EXPECT_FLOAT_EQ(l.text_size, i == 0 ? c.y0 : c.size) << c.w << " line " << i;
      EXPECT_EQ(l.visible, 1);
      if (i > 0) {
        EXPECT_EQ(l.text_option, 0);
        EXPECT_FLOAT_EQ(l.state.r, 0.8f);
        EXPECT_FLOAT_EQ(l.state.b, 0.8f);
      }
      if (texts[i]) {
        EXPECT_EQ(text_of(2 + i), texts[i]);
      }
    }
    // The resolution line is built from the render size set for each case.
    EXPECT_EQ(text_of(3), std::to_string(c.w) + "x" + std::to_string(c.h) + " resolution");
  }
  g_poly_counters = PolyCounters{0, 0};
}

TEST_F(HotkeysTest, HalfHeightMarksTheResolutionLine) {
  layer_test::set_render_size(512, 256);
  g_effects.half_height = 1;
  stats_draw_overlay();
  EXPECT_EQ(text_of(3), "512x256 resolution (halfscan)");
}

TEST_F(HotkeysTest, LongProcessorNamesAreCut) {
  // A 200-character name, drawn at base layer 20, must come out cut to 99 characters on layer 22.
  std::memset(cpu_info.name, 'n', 200);
  cpu_info.name[200] = 0;
  stats_draw_overlay_at(20);
  EXPECT_EQ(text_of(22), std::string(99, 'n'));
  EXPECT_EQ(text_of(2), "");  // the overlay went to layers 20..24 only
}

// --- Esc and close requests --------------------------------------------------------

// Reported by the child from its exit handlers: what channel 1 recorded.
int report_fd = -1;
// Runs in the child's exit handlers and writes channel 1's stop count, playing flag and name to
// the pipe. If the write fails it leaves with status 98, so the parent sees a distinct status.
void report_channel_one() {
  const TestAudioChannel& c = testplat_audio_channel(1);
  char line[128];
  const int n = std::snprintf(line, sizeof line, "stops=%d playing=%d name=%s", c.stops,
                              c.playing ? 1 : 0, c.name.c_str());
  if (write(report_fd, line, static_cast<size_t>(n)) < 0) _exit(98);
}

// Runs hotkeys_poll in a child after `queue` queued its events; returns the
// child's exit status (or -1) and what it reported at exit.
int poll_in_child(void (*queue)(), std::string* report) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // Flushing before fork keeps buffered output from being written once by each process.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    report_fd = fds[1];
    static const short tone[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    audio_play_buffer(tone, 1, 0, sizeof tone);  // the theme plays
    // std::exit runs this handler but _exit would not. The report therefore shows the channel as
    // the poll left it when the process ends through exit.
    std::atexit(report_channel_one);
    queue();
    hotkeys_poll();
    std::exit(97);  // the poll came back
  }
  close(fds[1]);
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) report->append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // A child ended by a signal gives -1, never a status.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(HotkeysTest, EscStopsTheThemeAndExitsWithZero) {
  std::string report;
  // Esc makes the poll end the process with status 0 after stopping the theme once, so channel 1
  // reports no name.
  EXPECT_EQ(poll_in_child([] { testplat_press_key(KEYCODE_ESCAPE); }, &report), 0);
  EXPECT_EQ(report, "stops=1 playing=0 name=NULL");
}

TEST_F(HotkeysTest, CloseRequestEndsTheShowTheSameWay) {
  std::string report;
  EXPECT_EQ(poll_in_child([] { testplat_request_close(); }, &report), 0);
  EXPECT_EQ(report, "stops=1 playing=0 name=NULL");
}

TEST_F(HotkeysTest, OtherKeysDoNotEndTheShow) {
  std::string report;
  // Any other key lets the poll return, so the child reaches exit 97 with the theme still playing.
  EXPECT_EQ(poll_in_child([] { testplat_press_key('q'); }, &report), 97);
  EXPECT_EQ(report, "stops=0 playing=1 name=");
}

// --- Loading bar ---------------------------------------------------------------------

TEST_F(HotkeysTest, LoadingBarIsFourPlainRectangles) {
  // Layer 2 first holds text, so the test can show that the bar replaces it with a plain
  // rectangle.
  layer_set_text(2, "old", 0, 0, 0.5f, 0.5f, 1, 0, 0, 1, 0.05f, 1);
  layer_show_loading_bar(50);
  struct Want {
    float x, y, w, h, c;
  };
  const Want want[] = {
      {0, 0, 1, 1, 0}, {0, 0.42f, 1, 0.16f, 1}, {0, 0.44f, 1, 0.12f, 0}, {0, 0.46f, 0.5f, 0.08f, 1}};
  for (uint32_t n = 1; n <= 4; ++n) {
    const LayerRecord& l = layer(n);
    const Want& w = want[n - 1];
    EXPECT_EQ(l.visible, 1) << n;
    EXPECT_EQ(l.texture, 0) << n;
    EXPECT_EQ(l.text, nullptr) << n;
    EXPECT_FLOAT_EQ(l.state.x, w.x) << n;
    EXPECT_FLOAT_EQ(l.state.y, w.y) << n;
    EXPECT_FLOAT_EQ(l.state.target_y, w.y) << n;
    EXPECT_FLOAT_EQ(l.state.width, w.w) << n;
    EXPECT_FLOAT_EQ(l.state.height, w.h) << n;
    EXPECT_FLOAT_EQ(l.state.r, w.c) << n;
    EXPECT_FLOAT_EQ(l.state.target_g, w.c) << n;
    EXPECT_FLOAT_EQ(l.state.a, 1) << n;
    EXPECT_FLOAT_EQ(l.state.speed, 0) << n;
  }
  // The fill width is the percent over 100 of the full width: 50 gives 0.5, and 7 below gives
  // 0.07.
  EXPECT_FLOAT_EQ(layer(4).state.width * 2, layer(2).state.width);
  layer_show_loading_bar(7);
  EXPECT_FLOAT_EQ(layer(4).state.width, 0.07f);
  // 100 percent hides all four rectangles.
  layer_show_loading_bar(100);
  for (uint32_t n = 1; n <= 4; ++n) EXPECT_EQ(layer(n).visible, 0) << n;
}

}  // namespace
