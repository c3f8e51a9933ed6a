// Frame finish and presentation: full frames, overlay-only frames, one core
// and several.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/window.h"
#include "tests/platform/test_platform.h"
#include "tests/platform/test_window.h"
#include "tests/render/layer_fixture.h"
#include "tests/render/render_fixture.h"
#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/render/frame_present.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/hotkeys_stats.h"
#include "vartok_engine/scene/frame_state.h"

namespace {

// SetUp clears the frame buffers, render settings, 2D layers, recorded frames and the clock, then
// sets four cores, an unused sprite buffer and a 640 x 480 window frame. The window size differs
// from every render size used here, so a test can tell whether presenting left it changed.
// TearDown goes back to four cores and no recorded frames, so later tests do not inherit a core
// count from a loop.
class FramePresentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drop_frame_buffers();
    render_test::reset_settings();
    layer_test::wipe_2d();
    testplat_reset_frames();
    testplat_reset_clock();
    testplat_set_cpu_count(4);
    g_sprite_buffer_used = 0;
    g_window.frame_width = 640;
    g_window.frame_height = 480;
  }
  void TearDown() override {
    drop_frame_buffers();
    layer_test::wipe_2d();
    testplat_set_cpu_count(4);
    testplat_reset_frames();
  }
  static void drop_frame_buffers() { render_test::reset_framebuffers(); }
  // Returns the RGB triple of pixel (x, y) in the last presented frame, with rows of width * 3
  // bytes. Example: in a 160-wide frame, (10, 64) is at (64 * 160 + 10) * 3 = 30750. The cast to
  // size_t comes before the multiply, so the product is formed in size_t.
  static const uint8_t* shown(int x, int y) {
    const TestFrame& f = testplat_last_frame();
    return &f.pixels[(static_cast<size_t>(y) * f.width + x) * 3];
  }
};

TEST_F(FramePresentTest, FullFrameIsPresentedAtTheRenderSize) {
  // Each core count starts from zero recorded frames, so the frame count of 1 belongs to this pass
  // alone.
  for (int cores : {1, 4}) {
    testplat_set_cpu_count(cores);
    testplat_reset_frames();
    framebuffer_set_size(64, 32);
    render_set_background_color(1, 1, 1);
    render_and_present();
    const TestFrame& f = testplat_last_frame();
    EXPECT_EQ(testplat_frame_count(), 1) << cores;
    EXPECT_EQ(f.width, 64) << cores;
    EXPECT_EQ(f.height, 32) << cores;
    EXPECT_EQ(f.pixels.size(), 64u * 32 * 3);
    // A background of (1, 1, 1) makes every channel 255, and the last byte is the blue channel of
    // the bottom-right pixel.
    EXPECT_EQ(f.pixels.back(), 255);
    // The synchronous present gives back the platform's frame size.
    EXPECT_EQ(g_window.frame_width, 640) << cores;
    EXPECT_EQ(g_window.frame_height, 480) << cores;
  }
}

// SetUp dropped the buffers and no size has been set, so neither the full nor the overlay path has
// an image to present on either core count.
TEST_F(FramePresentTest, NothingIsPresentedBeforeTheFirstAllocation) {
  for (int cores : {1, 4}) {
    testplat_set_cpu_count(cores);
    render_and_present();
    render_and_present_overlay();
    EXPECT_EQ(testplat_frame_count(), 0) << cores;
  }
}

TEST_F(FramePresentTest, OverlayFrameWithoutLayersShowsThePreviousImage) {
  framebuffer_set_size(64, 32);
  render_and_present_overlay();  // black after the first allocation
  EXPECT_EQ(testplat_frame_count(), 1);
  EXPECT_EQ(testplat_last_frame().pixels, std::vector<uint8_t>(64 * 32 * 3, 0));
  EXPECT_EQ(frame_timing.long_frames, 1);  // the timing still ticks
  // An overlay frame with no layers never takes the sprite buffer.
  EXPECT_EQ(g_sprite_buffer_used, 0);

  render_set_background_color(0, 1, 0);
  render_and_present();  // a full frame clears the image to green
  // Read after the full frame, so the overlay frame can be shown not to advance the 3D frame
  // counter.
  const uint64_t frames = g_render_frame_number;
  render_and_present_overlay();
  // Three frames so far: overlay, full, overlay.
  EXPECT_EQ(testplat_frame_count(), 3);
  const std::vector<uint8_t>& shown_pixels = testplat_last_frame().pixels;
  ASSERT_EQ(shown_pixels.size(), 64u * 32 * 3);
  for (size_t i = 0; i < shown_pixels.size(); ++i)
    ASSERT_EQ(shown_pixels[i], i % 3 == 1 ? 255 : 0) << i;
  EXPECT_EQ(g_render_frame_number, frames) << "the overlay frame runs no 3D frame";
}

// 160 x 128 = 20480 pixels is copied on one band, 161 x 128 on two with
// several cores; every row arrives either way.
TEST_F(FramePresentTest, OverlayFrameShowsTheLoadingBar) {
  for (int cores : {1, 4}) {
    for (int width : {160, 161}) {
      // Dropping the buffers and layers on each pass makes every size a first allocation with the
      // loading bar alone on top.
      drop_frame_buffers();
      layer_test::wipe_2d();
      testplat_set_cpu_count(cores);
      framebuffer_set_size(width, 128);
      layer_show_loading_bar(50);
      render_and_present_overlay();
      const TestFrame& f = testplat_last_frame();
      ASSERT_EQ(f.width, width);
      ASSERT_EQ(f.height, 128);
      EXPECT_EQ(g_sprite_buffer_used, 1);
      EXPECT_EQ(shown(5, 2)[0], 0) << "backdrop";
      // Row 55 is about 0.43 of 128, between the bar frame's top at 0.42 and the inside's top at
      // 0.44, so it hits the frame.
      EXPECT_EQ(shown(width / 2, 55)[1], 255) << "frame of the bar";
      // Row 64 is 0.5 of the height, inside the fill band 0.46..0.54, and x = 10 lies within the
      // half-width fill.
      EXPECT_EQ(shown(10, 64)[2], 255) << "fill";
      EXPECT_EQ(shown(width - 10, 64)[0], 0) << "inside of the bar";
      EXPECT_EQ(shown(width - 1, 127)[0], 0) << "last row of the lower band";
      // Row 72 is about 0.5625 of the height, between the inside's bottom at 0.56 and the frame's
      // bottom at 0.58.
      EXPECT_EQ(shown(10, 127 - 55)[0], 255) << "lower edge of the frame, in the lower band";
    }
  }
}

// render_overlay_frame returns the colour buffer and writes the size only through pointers that
// are not null. Each of the three calls counts one long frame, and none of them presents.
TEST_F(FramePresentTest, OverlayFrameReturnsTheImageAndOptionalSize) {
  framebuffer_set_size(80, 40);
  EXPECT_EQ(render_overlay_frame(7, nullptr, nullptr), g_framebuffers.colour);
  int w = -1, h = -1;
  EXPECT_EQ(render_overlay_frame(0, &w, nullptr), g_framebuffers.colour);
  EXPECT_EQ(w, 80);
  render_overlay_frame(0, nullptr, &h);
  EXPECT_EQ(h, 40);
  EXPECT_EQ(testplat_frame_count(), 0) << "render_overlay_frame presents nothing";
  EXPECT_EQ(frame_timing.long_frames, 3);
}

}  // namespace
