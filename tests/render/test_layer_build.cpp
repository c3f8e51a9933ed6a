/*
 * Tests layer_build and its helpers on the 2D layer table. They cover the per-frame glide of
 * position, colour, zoom and angle toward their targets, and the alpha curve that turns a stored
 * alpha into a draw byte. They also cover the choice between axis-aligned and rotated draw
 * entries, item placement inside a parent layer, redraw requests and the stage job. A first
 * argument of 1 to layer_build skips drawing and is used where only state updates are checked, 0
 * where draw entries are read. layer_reset_draw_list between builds keeps the entries read to one
 * build.
 */
#include <cmath>
#include <cstring>

#include "tests/render/layer_fixture.h"
#include "vartok_engine/render/layer_build.h"

namespace {

using LayerBuildTest = layer_test::Layer2dTest;

// Makes a layer visible, placed, sized and opaque white, so it yields a draw entry.
void show_rect(uint32_t layer, float x, float y, float w, float h) {
  layer_set_visible(layer, 1);
  layer_set_position(layer, x, y);
  layer_set_size(layer, w, h);
  layer_set_color(layer, 1, 1, 1, 1);
}

TEST_F(LayerBuildTest, GlideMovesBySpeedTimesStepAndLandsOnTarget) {
  // With a step of 0.1 and speed 0.5, x moves 0.05 a frame. From 0.1 the third frame lands exactly
  // on 0.2 instead of stopping at 0.15, and later frames stay there.
  frame_timing.step = 0.1f;
  struct Case {
    float speed;
    int frames;
    float x;
  };
  // Target 0.2 from 0: speed 0.002 never moves; speed 0.5 moves 0.05 a frame.
  const Case cases[] = {{0.002f, 5, 0.0f}, {0.5f, 1, 0.05f}, {0.5f, 2, 0.1f}, {0.5f, 3, 0.2f},
                        {0.5f, 9, 0.2f}};
  for (const Case& c : cases) {
    layer_set_position(3, 0, 0.5f);
    layer_set_target(3, 0.2f, 0.5f, c.speed, -1, -1, -1, -1);
    for (int i = 0; i < c.frames; ++i) layer_build(1, 3);
    EXPECT_NEAR(layer_get_x(3), c.x, 1e-6f) << c.speed << " x" << c.frames;
    // Once landed, x must equal the target exactly, not just lie within the tolerance.
    if (c.x == 0.2f) {
      EXPECT_EQ(layer_get_x(3), 0.2f);
    }
    EXPECT_EQ(layer_get_y(3), 0.5f);
  }
}

// Speed 1 at step 0.1 moves each channel 0.1 toward its target: red 0.5 to 0.6, blue 0.5 to 0.4,
// alpha 0.5 to 0.6. Green has target -1 and stays at 0.5.
TEST_F(LayerBuildTest, ColourTargetOfMinusOneLeavesTheChannel) {
  frame_timing.step = 0.1f;
  layer_set_color(2, 0.5f, 0.5f, 0.5f, 0.5f);
  layer_record(2)->state.target_g = -1;
  layer_set_target(2, 0, 0, 1, 1, -1, 0, 1);
  layer_build(1, 2);
  EXPECT_FLOAT_EQ(layer_get_red(2), 0.6f);
  EXPECT_FLOAT_EQ(layer_get_green(2), 0.5f);
  EXPECT_FLOAT_EQ(layer_get_blue(2), 0.4f);
  EXPECT_FLOAT_EQ(layer_get_alpha(2), 0.6f);
}

TEST_F(LayerBuildTest, AlphaCurveFadesInHoldsAndFadesOut) {
  struct Case {
    float alpha;
    uint8_t byte;
  };
  // Stored alpha runs past 1: 0.5 gives 127, 1.0 and 1.5 give 255, 2.5 falls back to 127 and 3.0
  // to 0.
  const Case cases[] = {{0.5f, 127}, {1.5f, 255}, {2.5f, 127}, {3.0f, 0}, {1.0f, 255}};
  for (const Case& c : cases) {
    layer_reset_draw_list();
    show_rect(4, 0.1f, 0.1f, 0.2f, 0.2f);
    layer_set_color(4, 1, 1, 1, c.alpha);
    layer_build(0, 4);
    ASSERT_EQ(g_draw_list.count, 1);
    EXPECT_EQ(g_draw_list.entries[0].alpha, c.byte) << c.alpha;
  }
}

TEST_F(LayerBuildTest, AngleAndZoomChooseTheShape) {
  show_rect(5, 0.2f, 0.2f, 0.4f, 0.2f);
  layer_build(0, 5);
  const DrawEntry plain = g_draw_list.entries[0];
  EXPECT_EQ(plain.rotated, 0);
  // Unrotated and unzoomed, the right edge is x + width exactly.
  EXPECT_EQ(plain.x1, 0.2f + 0.4f);
  // A tiny angle goes the rotated path without turning: the corners stay put.
  layer_reset_draw_list();
  layer_set_rotation(5, 0.0005f, 0);
  layer_build(0, 5);
  const DrawEntry tiny = g_draw_list.entries[0];
  EXPECT_EQ(tiny.rotated, 1);
  EXPECT_FLOAT_EQ(tiny.x0, 0.2f);  // top-left
  EXPECT_FLOAT_EQ(tiny.y1, 0.4f);  // bottom-left
  EXPECT_FLOAT_EQ(tiny.x2, 0.6f);  // bottom-right
  EXPECT_FLOAT_EQ(tiny.y3, 0.2f);  // top-right
  // Zoom 2 without angle: axis-aligned, doubled about the centre (0.4, 0.3).
  layer_reset_draw_list();
  layer_set_rotation(5, 0, 0);
  layer_set_zoom(5, 2, 0);
  layer_build(0, 5);
  const DrawEntry zoomed = g_draw_list.entries[0];
  EXPECT_EQ(zoomed.rotated, 0);
  // Zoom 2 about the centre (0.4, 0.3) doubles the 0.4 x 0.2 rectangle to 0.8 x 0.4: x 0..0.8, y
  // 0.1..0.5.
  EXPECT_FLOAT_EQ(zoomed.x0, 0.0f);
  EXPECT_FLOAT_EQ(zoomed.y0, 0.2f - 0.1f);
  EXPECT_FLOAT_EQ(zoomed.x1, 0.8f);
  EXPECT_FLOAT_EQ(zoomed.y1, 0.5f);
}

TEST_F(LayerBuildTest, AnglesEqualModulo360GiveTheSameCorners) {
  auto corners = [](float angle) {
    float x[4] = {0.2f, 0.2f, 0.6f, 0.6f}, y[4] = {0.2f, 0.4f, 0.4f, 0.2f};
    layer_rotate_quad(&x[0], &y[0], &x[1], &y[1], &x[2], &y[2], angle, 2, 1, 0.4f, 0.3f, &x[3],
                      &y[3]);
    return std::vector<float>{x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3]};
  };
  // 370 and -350 must give bit-identical corners to 10, not just nearly equal ones.
  const std::vector<float> ten = corners(10);
  EXPECT_EQ(corners(370), ten);
  EXPECT_EQ(corners(-350), ten);
  // 90 degrees clockwise with aspect 2: the right-hand corner goes below the
  // centre, half as far in y as it lay in x.
  float x[4] = {0.6f, 0.4f, 0.4f, 0.4f}, y[4] = {0.3f, 0.3f, 0.3f, 0.3f};
  layer_rotate_quad(&x[0], &y[0], &x[1], &y[1], &x[2], &y[2], 90, 2, 1, 0.4f, 0.3f, &x[3], &y[3]);
  EXPECT_NEAR(x[0], 0.4f, 1e-6f);
  EXPECT_NEAR(y[0], 0.3f + 0.2f * 2, 1e-6f);
  // Infinite angles leave the corners unturned; huge ones reduce quickly.
  const std::vector<float> zero = corners(0);
  EXPECT_EQ(corners(INFINITY), zero);
  // Only checks that a very large angle returns with all eight values.
  EXPECT_EQ(corners(3.6e10f).size(), 8u);
}

TEST_F(LayerBuildTest, ItemsArePlacedInTheirLayersRectangle) {
  show_rect(6, 0.2f, 0.2f, 0.4f, 0.4f);
  layer_item_set_position(6, 0, 0.5f, 0.5f);
  layer_item_set_color(6, 0, 1, 0, 0, 1);
  LayerFields* item = layer_item_record(6, 0);
  // Item position and size are fractions of the parent. Position 0.5 in a layer at 0.2 of width
  // 0.4 gives 0.2 + 0.5 * 0.4 = 0.4, and size 0.5 gives 0.2, so the item spans 0.4..0.6.
  item->state.width = item->state.height = 0.5f;
  item->visible = 1;
  ASSERT_EQ(layer_build_all(0), 1);
  ASSERT_EQ(g_draw_list.count, 2);
  // Entry 0 is the parent layer and entry 1 its item, and the item is drawn through the rotated
  // path.
  const DrawEntry& e = g_draw_list.entries[1];
  EXPECT_EQ(e.rotated, 1);
  const float xs[4] = {e.x0, e.x1, e.x2, e.x3}, ys[4] = {e.y0, e.y1, e.y2, e.y3};
  const float ex[4] = {0.4f, 0.4f, 0.6f, 0.6f}, ey[4] = {0.4f, 0.6f, 0.6f, 0.4f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(xs[i], ex[i]) << i;
    EXPECT_FLOAT_EQ(ys[i], ey[i]) << i;
  }
  // Turning the layer by 180 degrees turns the item about the layer's centre
  // (0.4, 0.4): its top-left corner lands at (0.4, 0.4) - (0, 0) mirrored.
  layer_reset_draw_list();
  layer_set_rotation(6, 180, 0);
  layer_build_all(0);
  const DrawEntry& turned = g_draw_list.entries[1];
  EXPECT_NEAR(turned.x0, 0.4f, 1e-6f);
  EXPECT_NEAR(turned.y0, 0.4f, 1e-6f);
  EXPECT_NEAR(turned.x2, 0.2f, 1e-6f);
  EXPECT_NEAR(turned.y2, 0.2f, 1e-6f);
}

TEST_F(LayerBuildTest, RedrawRequestForcesOneRedrawOfAPictureLayer) {
  show_rect(7, 0.1f, 0.1f, 0.1f, 0.1f);
  layer_build(0, 7);
  layer_reset_draw_list();
  layer_clear_dirty_tiles();
  layer_request_redraw(7);
  // A redraw request marks tiles dirty on the next build and resets the layer's redraw flag. The
  // build after that, with no request, marks nothing.
  layer_build(0, 7);
  EXPECT_EQ(layer_any_dirty_tile(), 1);
  EXPECT_EQ(layer_record(7)->redraw, 0);
  layer_reset_draw_list();
  layer_clear_dirty_tiles();
  layer_build(0, 7);
  EXPECT_EQ(layer_any_dirty_tile(), 0);
}

TEST_F(LayerBuildTest, TextIsLaidOutEvenWithSkipDraw) {
  show_rect(8, 0.3f, 0.3f, 0.2f, 0.2f);
  // The layer record takes this buffer as its text: 'A' followed by NUL bytes.
  auto* text = static_cast<unsigned char*>(std::malloc(6));
  std::memcpy(text, "A\0\0\0\0", 6);
  layer_record(8)->text = text;
  layer_build(1, 8);
  // Text gives draw entries even when layer_build skips drawing.
  EXPECT_GT(g_draw_list.count, 0);
  // Without a text, skip draw emits nothing.
  layer_reset_draw_list();
  show_rect(9, 0.3f, 0.3f, 0.2f, 0.2f);
  layer_build(1, 9);
  EXPECT_EQ(g_draw_list.count, 0);
}

TEST_F(LayerBuildTest, ZoomAndAngleMoveByRateOverFrameRate) {
  struct Case {
    float fps;
    float zoom_after;  // stored zoom (minus 1) after one frame toward 1
    float angle_after;
  };
  // Rate 3 per second toward zoom target 1 (stored) and angle 90 at rate 30.
  const Case cases[] = {{60, 0.05f, 0.5f}, {2, 1, 15}, {0, 0, 0}, {NAN, 0, 0}, {-5, 0, 0}};
  for (const Case& c : cases) {
    frame_timing.fps = c.fps;
    layer_reset_transform(1);
    layer_set_zoom(1, 2, 3);
    layer_set_rotation(1, 90, 30);
    layer_build(1, 1);
    EXPECT_FLOAT_EQ(layer_record(1)->zoom, c.zoom_after) << c.fps;
    EXPECT_FLOAT_EQ(layer_get_rotation(1), c.angle_after) << c.fps;
  }
  // A zoom rate of 0 leaves the zoom in place.
  frame_timing.fps = 60;
  layer_reset_transform(1);
  layer_set_zoom(1, 2, 0);
  layer_set_zoom(1, 1.5f, -1);
  layer_build(1, 1);
  EXPECT_FLOAT_EQ(layer_record(1)->zoom, 0.5f);
}

TEST_F(LayerBuildTest, NoVisibleLayerMeansNoStage) {
  layer_set_visible(3, 0);
  // The stage draws into the sprite buffer and reads the dirty tiles, so both are prepared before
  // the job runs.
  layer_alloc_sprite_buffer();
  layer_clear_dirty_tiles();
  g_layer_table.drawn_this_frame = 5;
  // With no visible layer, the job resets the drawn count to 0.
  layer_build_job(nullptr);
  EXPECT_EQ(g_layer_table.drawn_this_frame, 0);
  show_rect(3, 0, 0, 1, 1);
  layer_build_job(nullptr);
  EXPECT_EQ(g_layer_table.drawn_this_frame, 1);
  // The full-screen white layer reaches the sprite buffer, and the draw list is empty again after
  // the job.
  EXPECT_EQ(g_sprite_buffer.pixels[3], 255);  // the stage ran and drew the layer
  EXPECT_EQ(g_draw_list.count, 0);
}

TEST_F(LayerBuildTest, LayerZeroIsNeverDrawn) {
  show_rect(0, 0, 0, 1, 1);
  // A visible layer 0 still gives no draw entry, even though layer_build_all returns 1.
  EXPECT_EQ(layer_build_all(0), 1);
  EXPECT_EQ(g_draw_list.count, 0);
}

}  // namespace
