// Frame buffers, render settings and the half-height line doubling.
#include <climits>
#include <cstdint>
#include <thread>

#include "platform/job_threads.h"
#include "render_fixture.h"

namespace {

using render_test::RenderTest;

// Uses RenderTest's setup and teardown unchanged.
class FramebufferTest : public RenderTest {};

TEST_F(FramebufferTest, FirstAllocationInitialisesColourAndDepth) {
  framebuffer_set_size(1024, 512);
  const FrameBuffers& fb = g_framebuffers;
  ASSERT_NE(fb.colour, nullptr);
  ASSERT_NE(fb.depth, nullptr);
  EXPECT_EQ(fb.width, 1024);
  EXPECT_EQ(fb.height, 512);
  EXPECT_EQ(fb.allocated_width, 1024);
  EXPECT_EQ(fb.allocated_height, 512);
  EXPECT_FLOAT_EQ(fb.inv_width, 1.0f / 1024);
  EXPECT_FLOAT_EQ(fb.inv_height, 1.0f / 512);
  // A fresh allocation asks for a clear.
  EXPECT_EQ(fb.needs_clear, 1);
  size_t bad_depth = 0, bad_colour = 0;
  // The scan runs past the 1024 x 512 frame: two extra rows and columns for depth, one for colour.
  // The initial fill must cover those margins as well.
  for (size_t i = 0; i < 514u * 1026u; ++i) bad_depth += fb.depth[i] != 0xFFFF0000u;
  for (size_t i = 0; i < 513u * 1025u * 3u; ++i) bad_colour += fb.colour[i] != 0;
  EXPECT_EQ(bad_depth, 0u);
  EXPECT_EQ(bad_colour, 0u);
  // Thread attributes are set once, with the job stack size, as part of the first allocation.
  EXPECT_EQ(thread_slots.attrs_set, 1);
  EXPECT_EQ(thread_slots.stack_size, JOB_STACK_SIZE);
}

// Asking for the current size again keeps both buffer pointers and leaves needs_clear as the
// caller set it. A new width updates both the visible and the allocated width and asks for a clear
// again.
TEST_F(FramebufferTest, SameSizeKeepsBuffersAndClearFlag) {
  framebuffer_set_size(64, 32);
  uint8_t* colour = g_framebuffers.colour;
  uint32_t* depth = g_framebuffers.depth;
  g_framebuffers.needs_clear = 0;
  framebuffer_set_size(64, 32);
  EXPECT_EQ(g_framebuffers.colour, colour);
  EXPECT_EQ(g_framebuffers.depth, depth);
  EXPECT_EQ(g_framebuffers.needs_clear, 0);
  framebuffer_set_size(80, 32);
  EXPECT_EQ(g_framebuffers.width, 80);
  EXPECT_EQ(g_framebuffers.allocated_width, 80);
  EXPECT_EQ(g_framebuffers.needs_clear, 1);
}

TEST_F(FramebufferTest, SizesWithoutImageOrBeyondMemoryAreRefused) {
  framebuffer_set_size(64, 32);
  uint8_t* colour = g_framebuffers.colour;
  g_framebuffers.needs_clear = 0;
  // Zero, negative and INT_MAX sizes must all be refused. The needs_clear of 0 set above must
  // survive each of them unchanged.
  const int sizes[][2] = {{0, 32}, {64, 0}, {-1, 32}, {64, -7}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}};
  for (const auto& s : sizes) {
    framebuffer_set_size(s[0], s[1]);
    EXPECT_EQ(g_framebuffers.colour, colour) << s[0] << " x " << s[1];
    EXPECT_EQ(g_framebuffers.width, 64);
    EXPECT_EQ(g_framebuffers.height, 32);
    EXPECT_EQ(g_framebuffers.needs_clear, 0);
  }
  // The API entry point takes the same size path as framebuffer_set_size.
  framebuffer_set_size_api(16, 8);
  EXPECT_EQ(g_framebuffers.width, 16);
  EXPECT_EQ(g_framebuffers.height, 8);
}

TEST_F(FramebufferTest, SettersStoreAndClampAsDocumented) {
  // These defaults come from the settings reset in the RenderTest fixture.
  EXPECT_FLOAT_EQ(g_effects.glow_radius, 0.03f);
  EXPECT_FLOAT_EQ(g_effects.glow_threshold, 0.9f);
  EXPECT_EQ(g_effects.raster_boost, 1);

  compose_set_glow(1, 2, -0.5f, 0.8f);
  EXPECT_EQ(g_effects.glow_enabled, 1);
  EXPECT_EQ(g_effects.glow_passes, 2);
  // Glow radius is held to 0..0.1: -0.5 becomes 0 and 0.3 becomes 0.1.
  EXPECT_FLOAT_EQ(g_effects.glow_radius, 0.0f);
  EXPECT_FLOAT_EQ(g_effects.glow_threshold, 0.8f);
  compose_set_glow(1, 2, 0.3f, 0.8f);
  EXPECT_FLOAT_EQ(g_effects.glow_radius, 0.1f);

  compose_set_effect_scale(0.5f, 1.0f);
  // The on flag follows the second argument: 1.0 and 0.0 leave it off and 0.9 turns it on, while
  // the first argument is stored as given.
  EXPECT_EQ(g_effects.effect_scale_on, 0);
  EXPECT_FLOAT_EQ(g_effects.effect_scale, 0.5f);
  compose_set_effect_scale(0.5f, 0.9f);
  EXPECT_EQ(g_effects.effect_scale_on, 1);
  compose_set_effect_scale(0.0f, 0.0f);
  EXPECT_EQ(g_effects.effect_scale_on, 0);

  g_effects.motion_history_valid = 1;
  compose_set_motion_blur(0.3f);
  // A non-zero blur keeps the motion history, and a blur of 0 marks it invalid.
  EXPECT_EQ(g_effects.motion_history_valid, 1);
  EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.3f);
  compose_set_motion_blur(0.0f);
  EXPECT_EQ(g_effects.motion_history_valid, 0);

  compose_set_focus_blur(1, 2.0f, 99.0f, 3.0f, 4.0f);
  EXPECT_EQ(g_effects.focus_enabled, 1);
  EXPECT_FLOAT_EQ(g_effects.focus_size, 2.0f);
  EXPECT_FLOAT_EQ(g_effects.focus_near, 3.0f);
  EXPECT_FLOAT_EQ(g_effects.focus_far, 4.0f);

  render_set_thread_options(3, 0, 2, 5);
  EXPECT_EQ(g_effects.thread_cap, 3);
  EXPECT_EQ(g_effects.raster_boost, 0);
  EXPECT_EQ(g_effects.geometry_thread_mode, 2);
  EXPECT_EQ(g_effects.layer_thread_mode, 5);

  render_set_projection(0, 0, 2);
  // The projection scales are stored as given, including 0.
  EXPECT_EQ(g_projection.scale_x, 0.0f);
  EXPECT_EQ(g_projection.scale_y, 0.0f);
  EXPECT_EQ(g_projection.perspective, 2.0f);

  render_set_background_color(0.1f, 0.2f, 0.3f);
  render_set_no_clear(1);
  render_set_half_height(1);
  render_set_raster_split(2);
  compose_set_edge_smoothing(1);
  EXPECT_FLOAT_EQ(g_effects.background[2], 0.3f);
  EXPECT_EQ(g_effects.no_clear, 1);
  EXPECT_EQ(g_effects.half_height, 1);
  EXPECT_EQ(g_effects.raster_split, 2);
  EXPECT_EQ(g_effects.edge_smoothing, 1);
}

// Fills every colour row r with the byte r % 251 + 1 and every depth row
// with the word r + 1000, so a copied row shows where it came from.
void mark_rows(int w, int h) {
  // Byte r % 251 + 1 lies in 1..251 and is never 0, so colour_row_source can subtract 1 to get r %
  // 251 back. Row 255 gets byte 5, read back as 4.
  for (int r = 0; r < h; ++r) {
    std::memset(g_framebuffers.colour + static_cast<size_t>(r) * w * 3, r % 251 + 1,
                static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x) g_framebuffers.depth[static_cast<size_t>(r) * w + x] = 1000u + r;
  }
}

// Reads byte 5 of the row, the blue channel of its second pixel, and returns the marked source row
// modulo 251.
int colour_row_source(int w, int row) { return g_framebuffers.colour[static_cast<size_t>(row) * w * 3 + 5] - 1; }
// Reads the row's last depth word and subtracts 1000, giving the source row itself with no modulo.
int depth_row_source(int w, int row) {
  return static_cast<int>(g_framebuffers.depth[static_cast<size_t>(row) * w + w - 1]) - 1000;
}

// With 512 rows, output row r takes row 128 + r / 2 of the drawn middle. Rows 0 and 1 come from
// 128, row 2 from 129, and row 511 from 128 + 255 = 383.
TEST_F(FramebufferTest, DoublingCopiesRowsOfTheDrawnMiddle) {
  framebuffer_set_size(8, 512);
  mark_rows(8, 512);
  render_double_lines(0);
  EXPECT_EQ(colour_row_source(8, 0), 128);
  EXPECT_EQ(colour_row_source(8, 1), 128);
  EXPECT_EQ(colour_row_source(8, 2), 129);
  EXPECT_EQ(colour_row_source(8, 255), 255 % 251);  // row 255 from 128 + 127 = 255
  EXPECT_EQ(colour_row_source(8, 256), 256 % 251);
  EXPECT_EQ(colour_row_source(8, 511), 383 % 251);
  // No depth-reading effect: depth rows stay as they were.
  EXPECT_EQ(depth_row_source(8, 0), 0);
  EXPECT_EQ(depth_row_source(8, 511), 511);
}

TEST_F(FramebufferTest, DoublingOddHeightLeavesMiddleRow) {
  framebuffer_set_size(4, 5);
  mark_rows(4, 5);
  render_double_lines(0);
  // Five rows: rows 0 and 1 take row 1, rows 2 and 3 take row 2, and row 4 takes row 3. The middle
  // row 2 keeps its own content.
  const int expect[5] = {1, 1, 2, 2, 3};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(colour_row_source(4, r), expect[r]) << "row " << r;
}

TEST_F(FramebufferTest, DoublingCopiesDepthWhenAnEffectReadsIt) {
  // Focus blur, effect scale and edge smoothing each make doubling copy depth too. In 64 rows, row
  // 0 comes from 16 and row 63 from 16 + 31 = 47.
  const int flags[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const auto& f : flags) {
    framebuffer_set_size(8, 64);
    g_effects.focus_enabled = f[0];
    g_effects.effect_scale_on = f[1];
    g_effects.edge_smoothing = f[2];
    mark_rows(8, 64);
    render_double_lines(0);
    EXPECT_EQ(depth_row_source(8, 0), 16);
    EXPECT_EQ(depth_row_source(8, 63), 47);
  }
}

// An odd height of 601 and edge smoothing exercise the split with depth copying on. Argument 0
// does the whole frame in one call, while 1 and 2 run on two threads at once. Only the colour
// bytes are compared against the one-call result.
TEST_F(FramebufferTest, HalvesOnTwoThreadsMatchOneCall) {
  framebuffer_set_size(300, 601);
  g_effects.edge_smoothing = 1;
  mark_rows(300, 601);
  render_double_lines(0);
  std::vector<uint8_t> one(g_framebuffers.colour, g_framebuffers.colour + 300 * 601 * 3);
  mark_rows(300, 601);
  std::thread lower([] { render_double_lines(2); });
  render_double_lines(1);
  lower.join();
  EXPECT_EQ(0, std::memcmp(one.data(), g_framebuffers.colour, one.size()));
}

}  // namespace
