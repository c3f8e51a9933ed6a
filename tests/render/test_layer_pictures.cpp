// Layer pictures, the frame echo and the input widgets: pictures replace
// texts and are loaded at their own size, the echo's run of captures with
// its pacing, growth and alphas, the capture equal to the presented frame,
// and the hit test, slider and two text inputs over the key table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/input.h"
#include "tests/platform/test_platform.h"
#include "tests/platform/test_window.h"
#include "tests/platform_linux/x_server.h"
#include "tests/render/layer_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/scene/asset_test_util.h"
#include "vartok_engine/render/frame_present.h"
#include "vartok_engine/render/layer_pictures.h"
#include "vartok_engine/render/layer_text.h"
#include "vartok_engine/scene/texture_registry.h"

namespace {

using layer_test::Layer2dTest;

const LayerRecord& layer(uint32_t n) { return *layer_record(n); }

// The lookup name of the texture a layer shows, or "" for none.
std::string texture_name(const LayerFields& f) {
  // Texture numbers of 0 or below mean no texture and are never looked up.
  const TextureSlot* t = f.texture > 0 ? tex_slot(f.texture) : nullptr;
  return t != nullptr && t->name != nullptr ? t->name : "";
}

// --- Pictures ----------------------------------------------------------------------

using LayerPictureTest = Layer2dTest;

TEST_F(LayerPictureTest, PictureReplacesTheTextAndSettlesWhite) {
  layer_set_text(7, "hello", 0, 0, 0.5f, 0.5f, 1, 0, 0, 1, 0.05f, 1);
  // The target 0.9 with speed 3 is set first, to show that the picture resets the target to its
  // own position and speed to 0, so it does not glide away.
  layer_set_target(7, 0.9f, 0.9f, 3, 0, 0, 0, 0);
  const int pic = layer_test::make_texture(4, 4, 3, 1);
  layer_set_picture(7, tex_slot(pic)->name, 0.1f, 0.2f, 0.3f, 0.4f);
  const LayerRecord& l = layer(7);
  EXPECT_EQ(l.text, nullptr);
  EXPECT_EQ(l.texture, pic);
  EXPECT_EQ(l.visible, 1);
  const LayerState& s = l.state;
  EXPECT_EQ(std::vector<float>({s.x, s.y, s.target_x, s.target_y, s.width, s.height, s.speed}),
            std::vector<float>({0.1f, 0.2f, 0.1f, 0.2f, 0.3f, 0.4f, 0}));
  EXPECT_EQ(std::vector<float>({s.r, s.g, s.b, s.a, s.target_r, s.target_g, s.target_b, s.target_a}),
            std::vector<float>(8, 1.0f));
}

TEST_F(LayerPictureTest, NullNameGivesAPlainTintedRectangle) {
  // A null name gives texture 0: a visible rectangle tinted by the given colour.
  layer_set_picture_tinted(3, nullptr, 0, 0, 0.5f, 0.25f, 0.2f, 0.4f, 0.6f, 0.8f);
  EXPECT_EQ(layer(3).texture, 0);
  EXPECT_EQ(layer(3).visible, 1);
  EXPECT_FLOAT_EQ(layer(3).state.target_b, 0.6f);
  EXPECT_FLOAT_EQ(layer(3).state.a, 0.8f);
}

TEST_F(LayerPictureTest, ItemPictureSetsTheItemAndIgnoresNegativeNumbers) {
  const int pic = layer_test::make_texture(2, 2, 4, 2);
  layer_item_set_text(5, 2, "item", 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.05f, 1);
  layer_item_set_picture(5, 2, tex_slot(pic)->name, 0.1f, 0.1f, 0.2f, 0.2f, 1, 0, 0, 0.5f);
  const LayerFields* item = layer_item_record(5, 2);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->texture, pic);
  EXPECT_EQ(item->text, nullptr);
  EXPECT_EQ(item->visible, 1);
  EXPECT_FLOAT_EQ(item->state.target_a, 0.5f);

  // Negative layer or item numbers must leave the table size unchanged.
  const uint64_t capacity = layer_capacity();
  layer_item_set_picture(-1, 0, nullptr, 0, 0, 1, 1, 1, 1, 1, 1);
  layer_item_set_picture(9, -1, nullptr, 0, 0, 1, 1, 1, 1, 1, 1);
  EXPECT_EQ(layer_capacity(), capacity);
}

// Layer pictures load at their own size whatever the upscale count; item
// pictures follow the count. The count is left as it was.
TEST_F(LayerPictureTest, LayerPicturesAreNeverEnlargedOnLoad) {
  asset_test::ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(asset_test::write_png("layer_pic.png", 4, 3, 3));
  ASSERT_TRUE(asset_test::write_png("item_pic.png", 4, 3, 3));
  // The global upscale count is saved and restored, so other tests load textures as before.
  const int saved = tex_get_upscale_count();
  tex_set_upscale_count(1);
  layer_set_picture(2, "layer_pic.png", 0, 0, 1, 1);
  layer_item_set_picture(2, 0, "item_pic.png", 0, 0, 1, 1, 1, 1, 1, 1);
  EXPECT_EQ(tex_get_upscale_count(), 1);
  EXPECT_EQ(tex_get_width(layer(2).texture), 4);
  EXPECT_EQ(tex_get_height(layer(2).texture), 3);
  // The item picture, loaded with count 1, comes out 7 wide from a 4-wide file, while the layer
  // picture stays 4 x 3.
  EXPECT_EQ(tex_get_width(layer_item_record(2, 0)->texture), 7);
  tex_set_upscale_count(saved);
}

// --- Frame echo ----------------------------------------------------------------------

// A fresh process state for the echo (its clock and capture counter start
// values), a 64 x 32 frame of a known picture and a test clock at 0.
class EchoTest : public Layer2dTest {
 protected:
  void SetUp() override {
    Layer2dTest::SetUp();
    render_test::reset_framebuffers();
    render_test::reset_settings();
    testplat_reset_clock();
    testplat_reset_frames();
    clock_now();  // the clock's base: time 0
  }
  void TearDown() override {
    render_test::reset_framebuffers();
    Layer2dTest::TearDown();
  }
  // Presents a 64 x 32 frame whose background red channel is the argument, so successive captures
  // differ.
  static void frame(float red) {
    framebuffer_set_size(64, 32);
    render_set_background_color(red, 0.5f, 0.25f);
    render_and_present();
  }
};

TEST_F(EchoTest, FadeModeRunOfFourGrowsAndFadesOlderCaptures) {
  run_isolated([] {
    // Frames come 0.1 s apart against an interval of 0.05, so each call captures. The newest
    // capture lands on layer 20 and older ones move out to 21..23.
    for (int k = 0; k < 4; ++k) {
      frame(0.1f * static_cast<float>(k));
      layer_echo_frame(20, 4, 1, 0.05f, 1.5f);
      testplat_advance(0.1L);
    }
    struct Want {
      uint32_t layer;
      float alpha, size;
      const char* texture;
    };
    // Each older copy is 1.5 times larger: 1, 1.5, 2.25, 3.375. Each is centred by x = (1 - size)
    // / 2, so size 1.5 sits at -0.25.
    const Want want[] = {
        {20, 0.4f, 1.0f, "f_b4#1"},
        {21, 0.25f, 1.5f, "f_b3#1"},
        {22, 1.0f / 6, 2.25f, "f_b2#1"},
        {23, 1.0f / 12, 3.375f, "f_b1#1"},
    };
    for (const Want& w : want) {
      const LayerRecord& l = layer(w.layer);
      EXPECT_EQ(l.visible, 1) << w.layer;
      EXPECT_EQ(texture_name(l), w.texture) << w.layer;
      EXPECT_NEAR(l.state.a, w.alpha, 1e-6) << w.layer;
      EXPECT_NEAR(l.state.target_a, w.alpha, 1e-6) << w.layer;
      EXPECT_NEAR(l.state.width, w.size, 1e-5) << w.layer;
      EXPECT_NEAR(l.state.height, w.size, 1e-5) << w.layer;
      // Centred on the screen.
      EXPECT_NEAR(l.state.x, (1 - w.size) / 2, 1e-5) << w.layer;
      EXPECT_NEAR(l.state.target_y, (1 - w.size) / 2, 1e-5) << w.layer;
      EXPECT_EQ(l.state.speed, 0) << w.layer;
      EXPECT_EQ(l.redraw, 1) << w.layer;
    }
    // Layer 24 must stay hidden or absent, so a run of four uses exactly four layers.
    EXPECT_EQ(layer_capacity() > 24 ? layer(24).visible : 0, 0);
  }, true);
}

// Once the run is filled: without fade mode each copy loses its share of
// alpha from the one before it (half for two layers, 1 / (2 count) for
// more); in fade mode (from three layers on) each copy's alpha follows its
// age alone, the first layer at 0.5 for three layers and 0.4 for more.
// `dimmed`: the first layer is set to alpha 0.8 before the last call, which
// the next copy starts from unless fade mode sets its alpha.
TEST_F(EchoTest, RunAlphasFollowTheCountAndTheFadeMode) {
  struct Case {
    int count, fade_mode;
    std::vector<float> alphas;  // first, first + 1, ...
    bool dimmed = false;
  };
  // Without fade mode, count 4 steps alpha down by 1 / (2 * 4) = 0.125 from 0.5, and count 5 by
  // 0.1. With dimming at count 2, the copy starts from 0.8 and loses 0.5, giving 0.3. Fade mode
  // only applies from three layers on, so its count-2 result is also 0.3. At count 3 the dimmed
  // first layer is overwritten back to 0.5, yet the copy starts from 0.8 without fade mode, giving
  // 0.8 - 1 / 6.
  const Case cases[] = {
      {1, 0, {1.0f}},
      {2, 0, {1.0f, 0.5f}},
      {3, 0, {0.5f, 0.5f - 1.0f / 6, 0.5f - 2.0f / 6}},
      {4, 0, {0.5f, 0.375f, 0.25f, 0.125f}},
      {5, 0, {0.5f, 0.4f, 0.3f, 0.2f, 0.1f}},
      {2, 1, {1.0f, 0.5f}},
      {3, 1, {0.5f, 2.0f / 9, 1.0f / 9}},
      {4, 1, {0.4f, 0.25f, 1.0f / 6, 1.0f / 12}},
      {5, 1, {0.4f, 0.2f, 0.15f, 0.1f, 0.05f}},
      {2, 0, {1.0f, 0.3f}, true},
      {2, 1, {1.0f, 0.3f}, true},
      {3, 0, {0.5f, 0.8f - 1.0f / 6, 0.5f - 2.0f / 6}, true},
      {3, 1, {0.5f, 2.0f / 9, 1.0f / 9}, true},
  };
  for (const Case& c : cases) {
    run_isolated([&] {
      for (int k = 0; k < c.count; ++k) {
        frame(0.5f);
        // The first layer is dimmed just before the last call, so that call's copy starts from it.
        if (c.dimmed && k == c.count - 1) layer_set_color(40, 1, 1, 1, 0.8f);
        layer_echo_frame(40, c.count, c.fade_mode, 0.05f, 1.0f);
        testplat_advance(0.1L);
      }
      for (size_t i = 0; i < c.alphas.size(); ++i) {
        const LayerRecord& l = layer(40 + static_cast<uint32_t>(i));
        SCOPED_TRACE("count " + std::to_string(c.count) + ", fade mode " + std::to_string(c.fade_mode) +
                     (c.dimmed ? ", dimmed" : "") + ", layer " + std::to_string(40 + i));
        EXPECT_EQ(l.visible, 1);
        EXPECT_NEAR(l.state.a, c.alphas[i], 1e-6);
        EXPECT_NEAR(l.state.target_a, c.alphas[i], 1e-6);
      }
    }, true);
  }
}

TEST_F(EchoTest, PacesItselfAndCyclesThroughCountPlusTwoCaptureNames) {
  // Runs one frame, then eight capture rounds against an interval of 0.5.
  run_isolated([] {
    frame(0.5f);
    std::vector<std::string> shown;
    for (int k = 0; k < 8; ++k) {
      layer_echo_frame(30, 3, 0, 0.5f, 1.0f);
      shown.push_back(texture_name(layer(30)));
      // Within the interval a second call changes nothing.
      const int copy_texture = layer_get_texture(31);
      const float copy_alpha = layer_get_alpha(31);
      // 0.25 s after a capture is inside the interval. The extra 0.26 s below brings the next call
      // to 0.51 s, past it.
      testplat_advance(0.25L);
      layer_echo_frame(30, 3, 0, 0.5f, 1.0f);
      EXPECT_EQ(texture_name(layer(30)), shown.back());
      EXPECT_EQ(layer_get_texture(31), copy_texture);
      EXPECT_EQ(layer_get_alpha(31), copy_alpha);
      testplat_advance(0.26L);
    }
    // In a fresh process state the names start at f_b1#1 and cycle through count + 2 = 5 names.
    const std::vector<std::string> want = {"f_b1#1", "f_b2#1", "f_b3#1", "f_b4#1",
                                           "f_b0#1", "f_b1#1", "f_b2#1", "f_b3#1"};
    EXPECT_EQ(shown, want);
  }, true);
}

TEST_F(EchoTest, CaptureHoldsTheLastPresentedFramePixelForPixel) {
  run_isolated([] {
    framebuffer_set_size(64, 32);
    render_set_background_color(0.2f, 0.4f, 0.6f);
    // A tinted 2D layer in the frame shows that the capture includes layers, not just the
    // background.
    layer_set_picture_tinted(5, nullptr, 0.25f, 0.25f, 0.5f, 0.5f, 1, 0.5f, 0, 1);
    render_and_present();
    layer_echo_frame(50, 1, 0, 0.1f, 1.0f);
    const TextureSlot* t = tex_slot(tex_find_by_name("f_b1#1"));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->pixels, nullptr);
    const TestFrame& shown = testplat_last_frame();
    EXPECT_EQ(t->width, shown.width);
    EXPECT_EQ(t->height, shown.height);
    EXPECT_EQ(t->bpp, 3);
    // The texture owns a copy of the pixels.
    EXPECT_EQ(t->ownership, TEX_OWN_COPY);
    ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(64 * 32 * 3));
    EXPECT_EQ(std::vector<uint8_t>(t->pixels, t->pixels + shown.pixels.size()), shown.pixels);
    // The capture is a copy: the next frame leaves it alone.
    const std::vector<uint8_t> first = shown.pixels;
    render_set_background_color(1, 1, 1);
    render_and_present();
    EXPECT_NE(testplat_last_frame().pixels, first);
    EXPECT_EQ(std::vector<uint8_t>(t->pixels, t->pixels + first.size()), first);
  }, true);
}

// Before any frame exists there is nothing to show: the first layer stays
// hidden instead of covering the screen with a white rectangle.
TEST_F(EchoTest, NothingIsShownBeforeTheFirstFrame) {
  run_isolated([] {
    // With no frame yet, the first layer stays hidden while the capture name is still registered
    // without pixels.
    layer_echo_frame(60, 2, 0, 0.1f, 1.0f);
    EXPECT_EQ(layer_get_visible(60), 0);
    const int slot = tex_find_by_name("f_b1#1");
    EXPECT_GT(slot, 0);  // the name is kept for the next capture
    EXPECT_EQ(tex_has_pixels_checked(slot), 0);
    testplat_advance(0.2L);
    frame(1.0f);
    layer_echo_frame(60, 2, 0, 0.1f, 1.0f);
    EXPECT_EQ(layer_get_visible(60), 1);
    // The first name stays used, so the first real capture takes the second name.
    EXPECT_EQ(texture_name(layer(60)), "f_b2#1");
  }, true);
}

TEST_F(EchoTest, RunIsCutAtTheLayerLimit) {
  run_isolated([] {
    frame(0.5f);
    // Starting three layers below the limit with a count of a million, the run must stop at the
    // last layer. The table must not grow past kLayerLimit.
    const int first = static_cast<int>(kLayerLimit) - 3;
    for (int k = 0; k < 5; ++k) {
      layer_echo_frame(first, 1000000, 0, 0.05f, 1.0f);
      testplat_advance(0.1L);
    }
    EXPECT_LE(layer_capacity(), kLayerLimit);
    EXPECT_EQ(layer(kLayerLimit - 1).visible, 1);  // the run reaches the last layer
    EXPECT_EQ(texture_name(layer(kLayerLimit - 1)), "f_b3#1");
    EXPECT_EQ(texture_name(layer(first)), "f_b0#1");  // count + 2 = 5 names
    // Out-of-range first layers do nothing.
    testplat_advance(0.1L);
    layer_echo_frame(-1, 3, 0, 0.05f, 1.0f);
    layer_echo_frame(static_cast<int>(kLayerLimit), 3, 0, 0.05f, 1.0f);
    EXPECT_LE(layer_capacity(), kLayerLimit);
    EXPECT_EQ(texture_name(layer(first)), "f_b0#1");
  }, true);
}

// --- Hit test and slider -------------------------------------------------------------

TEST_F(Layer2dTest, HitTestIsStrictlyInsideTheLayer) {
  // The layer spans x 0.2..0.7 and y 0.3..0.55. The cases on each edge give 0 and the cases 0.01
  // inside give 1.
  layer_set_picture(4, nullptr, 0.2f, 0.3f, 0.5f, 0.25f);
  struct Case {
    float x, y;
    int want;
  };
  const Case cases[] = {
      {0.4f, 0.4f, 1},   {0.2f, 0.4f, 0},  {0.21f, 0.4f, 1}, {0.7f, 0.4f, 0},  {0.69f, 0.4f, 1},
      {0.4f, 0.3f, 0},   {0.4f, 0.31f, 1}, {0.4f, 0.55f, 0}, {0.4f, 0.54f, 1}, {-1.0f, -1.0f, 0},
  };
  for (const Case& c : cases) {
    g_mouse.pointer_x_norm = c.x;
    g_mouse.pointer_y_norm = c.y;
    EXPECT_EQ(layer_hit_test(4), c.want) << c.x << ", " << c.y;
  }
  g_mouse.pointer_x_norm = 0.4f;
  g_mouse.pointer_y_norm = 0.4f;
  EXPECT_EQ(layer_hit_test(5000), 0);  // beyond the table
  // The pointer is put back at -1, so later hit tests start with no pointer over a layer.
  g_mouse.pointer_x_norm = g_mouse.pointer_y_norm = -1.0f;
}

TEST(LayerSlider, ValueAndKnobFromThePointer) {
  // Horizontal 0.1..0.5 x 0.2..0.3; vertical 0.6..0.7 x 0.1..0.9.
  struct Case {
    const char* what;
    uint8_t vertical;
    int steps, value;
    float px, py;
    int want_value, want_inside;
    float want_knob;
  };
  // Horizontally, px 0.3 is halfway along 0.1..0.5, giving value 5 of 10 with the knob at the
  // pointer. Outside the slider, the caller's value is clamped to 0..steps, and the knob goes to
  // 0.1 + value / steps * 0.4: value 7 gives 0.38. Vertically, the top gives the largest value.
  // With zero or negative steps the value is 0 and the knob sits at 0.1 or 0.9.
  const Case cases[] = {
      {"halfway", 0, 10, 0, 0.3f, 0.25f, 5, 1, 0.3f},
      {"near the right end", 0, 10, 0, 0.4999f, 0.25f, 10, 1, 0.5f},
      {"on the left edge", 0, 10, 7, 0.1f, 0.25f, 7, 0, 0.38f},
      {"above", 0, 10, 3, 0.3f, 0.1f, 3, 0, 0.22f},
      {"outside, caller's value too large", 0, 10, 15, 0.9f, 0.9f, 10, 0, 0.5f},
      {"outside, caller's value negative", 0, 10, -4, 0.9f, 0.9f, 0, 0, 0.1f},
      {"no steps", 0, 0, 3, 0.3f, 0.25f, 0, 1, 0.1f},
      {"negative steps", 0, -2, 3, 0.9f, 0.9f, 0, 0, 0.1f},
      {"vertical near the top", 1, 4, 0, 0.65f, 0.11f, 4, 1, 0.1f},
      {"vertical near the bottom", 1, 4, 3, 0.65f, 0.89f, 0, 1, 0.9f},
      {"vertical halfway", 1, 4, 0, 0.65f, 0.5f, 2, 1, 0.5f},
      {"vertical without steps", 1, 0, 2, 0.65f, 0.5f, 0, 1, 0.9f},
  };
  for (const Case& c : cases) {
    int value = c.value;
    float knob = -7;
    const int inside = c.vertical ? layer_slider_value(1, c.steps, &value, &knob, c.px, c.py, 0.6f, 0.1f, 0.7f, 0.9f)
                                  : layer_slider_value(0, c.steps, &value, &knob, c.px, c.py, 0.1f, 0.2f, 0.5f, 0.3f);
    EXPECT_EQ(inside, c.want_inside) << c.what;
    EXPECT_EQ(value, c.want_value) << c.what;
    EXPECT_NEAR(knob, c.want_knob, 1e-5) << c.what;
  }
}

// --- Text inputs -----------------------------------------------------------------------

// The pressed-this-frame table for one case: entries set, the rest 0.
class KeyFrame {
 public:
  // The table is cleared and only the listed entries are set, and the destructor clears it again
  // so cases do not leak keys. The edit functions zero the entries they consume, so still_pressed
  // lists the keys that were refused or left over.
  explicit KeyFrame(const std::vector<std::pair<int, unsigned char>>& keys) {
    input_clear_pressed();
    for (const auto& [code, entry] : keys) input_pressed_keys()[code] = entry;
  }
  ~KeyFrame() { input_clear_pressed(); }
  static std::vector<int> still_pressed() {
    std::vector<int> out;
    for (int k = 0; k < KEYCODE_COUNT; ++k)
      if (input_pressed_keys()[k] != 0) out.push_back(k);
    return out;
  }
};

// Gives each listed code the entry value 1.
std::vector<std::pair<int, unsigned char>> keys(std::initializer_list<int> codes) {
  std::vector<std::pair<int, unsigned char>> out;
  for (int c : codes) out.emplace_back(c, 1);
  return out;
}

TEST(TextInputAppend, AppendsAcceptedKeysWithinTheMaximum) {
  constexpr int BS = KEYCODE_BACKSPACE;
  struct Case {
    const char* what;
    std::string text;
    int maximum, restricted;
    std::vector<std::pair<int, unsigned char>> keys;
    std::string want;
    std::vector<int> left;  // keys still pressed afterwards
  };
  const std::string long255(255, 'q');
  // Restricted input folds capitals and takes digits, '_', 'z' and '{', but refuses '-', ' ' and
  // '~'. Keys are taken in code order, and only entries of exactly 1 count. BackSpace acts after
  // the appends, so 'c' then BackSpace leaves "ab". A maximum of 0 lets 255 characters take one
  // more, making 256, which the 300-byte buffer holds with its terminator.
  const Case cases[] = {
      {"capital folded", "", 0, 1, keys({'A'}), "a", {}},
      {"minus refused", "", 0, 1, keys({'-'}), "", {'-'}},
      {"restricted set", "", 0, 1, keys({'0', '9', '_', 'z', '{', '~', ' '}), "09_z{", {' ', '~'}},
      {"code order", "", 0, 0, keys({'c', 'a', 'b', 0xE9}), "abc\xE9", {}},
      {"below 32 refused", "", 0, 0, keys({13, 31}), "", {13, 31}},
      {"only entries of exactly 1", "", 0, 0, {{'x', 2}, {'y', 1}}, "y", {'x'}},
      {"room for one", "ab", 3, 0, keys({'x', 'y'}), "abx", {'y'}},
      {"full", "abc", 3, 0, keys({'x'}), "abc", {'x'}},
      {"BackSpace when full", "abc", 3, 0, keys({BS}), "ab", {}},
      {"BackSpace after the appends", "ab", 0, 0, keys({'c', BS}), "ab", {}},
      {"BackSpace on empty", "", 0, 0, keys({BS}), "", {BS}},
      {"maximum 0 means 256", long255, 0, 0, keys({'x', 'y'}), long255 + "x", {'y'}},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(300, 0);
    std::memcpy(buffer.data(), c.text.c_str(), c.text.size() + 1);
    KeyFrame frame(c.keys);
    text_input_append(buffer.data(), c.maximum, c.restricted);
    EXPECT_EQ(std::string(buffer.data()), c.want) << c.what;
    EXPECT_EQ(KeyFrame::still_pressed(), c.left) << c.what;
  }
}

TEST(TextFieldEdit, EditsAtTheCursorAndKeepsItWithinTheText) {
  constexpr int BS = KEYCODE_BACKSPACE, DEL = KEYCODE_DELETE, L = KEYCODE_LEFT, R = KEYCODE_RIGHT;
  struct Case {
    const char* what;
    std::string text;
    int cursor, size, restricted;
    std::vector<std::pair<int, unsigned char>> keys;
    std::string want;
    int want_cursor;
    std::vector<int> left;
  };
  // size counts the terminator, so size 4 holds three characters. The cursor is clamped into
  // 0..length. Left then 'x' moves the cursor from 1 to 0, inserts at 0 and leaves it at 1. Unlike
  // text_input_append, any non-zero entry is taken here, while 127 is refused.
  const Case cases[] = {
      {"insert at the cursor", "abc", 1, 16, 0, keys({'x'}), "axbc", 2, {}},
      {"BackSpace before the cursor", "axbc", 2, 16, 0, keys({BS}), "abc", 1, {}},
      {"Delete at the cursor", "abc", 1, 16, 0, keys({DEL}), "ac", 1, {}},
      {"Delete at the end", "abc", 3, 16, 0, keys({DEL}), "abc", 3, {}},
      {"BackSpace at the start", "abc", 0, 16, 0, keys({BS}), "abc", 0, {BS}},
      {"insert then BackSpace", "abc", 1, 16, 0, keys({'x', BS}), "abc", 1, {}},
      {"Left then insert", "abc", 1, 16, 0, keys({L, 'x'}), "xabc", 1, {}},
      {"Right at the end", "abc", 3, 16, 0, keys({R}), "abc", 3, {}},
      {"cursor beyond the text", "abc", 9, 16, 0, {}, "abc", 3, {}},
      {"negative cursor", "abc", -2, 16, 0, {}, "abc", 0, {}},
      {"restricted refuses minus", "ab", 1, 16, 1, keys({'-'}), "ab", 1, {'-'}},
      {"restricted folds capitals", "ab", 2, 16, 1, keys({'A'}), "aba", 3, {}},
      {"127 never", "ab", 2, 16, 0, keys({127}), "ab", 2, {127}},
      {"any non-zero entry", "", 0, 16, 0, {{'q', 2}}, "q", 1, {}},
      {"several keys in code order", "", 0, 16, 0, keys({'b', 'a'}), "ab", 2, {}},
      {"full text takes nothing", "abc", 1, 4, 0, keys({'x'}), "abc", 1, {'x'}},
      {"room for one", "ab", 2, 4, 0, keys({'x', 'y'}), "abx", 3, {'y'}},
      {"Delete on a full text", "abc", 0, 4, 0, keys({DEL}), "bc", 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(64, 0);
    std::memcpy(buffer.data(), c.text.c_str(), c.text.size() + 1);
    int cursor = c.cursor;
    KeyFrame frame(c.keys);
    text_field_edit(buffer.data(), &cursor, c.size, c.restricted, nullptr);
    EXPECT_EQ(std::string(buffer.data()), c.want) << c.what;
    EXPECT_EQ(cursor, c.want_cursor) << c.what;
    EXPECT_EQ(KeyFrame::still_pressed(), c.left) << c.what;
  }
}

TEST(TextFieldEdit, DisplayShowsABlinkingCursorMarkWithinTheSize) {
  testplat_reset_clock();
  clock_now();
  struct Case {
    long double time;
    std::string text;
    int cursor, size;
    std::string want;
  };
  // The cursor mark is '|' at 0, 0.3 and 1.0 s and byte 0xFF at 0.5 and 0.8 s. The display holds
  // at most size - 1 characters, so "abc" at size 3 shows "ab" with no mark and size 1 shows
  // nothing.
  const Case cases[] = {
      {0.0L, "abc", 1, 16, "a|bc"},
      {0.3L, "abc", 3, 16, "abc|"},
      {0.5L, "abc", 1, 16, "a\xFF" "bc"},
      {0.8L, "abc", 0, 16, "\xFF" "abc"},
      {1.0L, "abc", 1, 16, "a|bc"},
      {1.0L, "abc", 2, 3, "ab"},
      {1.0L, "", 0, 2, "|"},
      {1.0L, "", 0, 1, ""},
  };
  long double now = 0;
  for (const Case& c : cases) {
    // Times in the table are absolute from the clock base set above, so each case advances by the
    // difference from the one before it.
    testplat_advance(c.time - now);
    now = c.time;
    // The display is prefilled with '#', so any byte the edit does not write, terminator included,
    // would show in the result.
    std::vector<char> buffer(32, 0), display(32, '#');
    std::memcpy(buffer.data(), c.text.c_str(), c.text.size() + 1);
    int cursor = c.cursor;
    KeyFrame frame({});
    text_field_edit(buffer.data(), &cursor, c.size, 0, display.data());
    EXPECT_EQ(std::string(display.data()), c.want) << c.text << " at " << static_cast<double>(c.time);
  }
}

}  // namespace
