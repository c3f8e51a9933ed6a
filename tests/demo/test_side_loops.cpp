// The two loops beside the show on the test platform: the text test's line
// in three styles over 2D-only frames, and the walk-around of "Mizuraki"
// (set-up, the player steering character 1, the followers' chain, the
// shadows); both end with status 0 on Esc or a close request.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo/side_loops.h"
#include "platform/input.h"
#include "tests/demo/show_test_support.h"
#include "tests/platform_linux/x_server.h"
#include "vartok_engine/render/layer_text.h"
#include "vartok_engine/sim/control.h"

namespace {

using show_test::recorder;

std::string text_of(uint32_t layer) {
  const LayerRecord* rec = layer_record(layer);
  if (rec == nullptr || rec->text == nullptr) return "";
  if (rec->text_kind != TEXT_KIND_UTF16) return reinterpret_cast<const char*>(rec->text);
  std::string out;  // the units below 256 as bytes
  for (const uint8_t* u = rec->text; u[0] != 0 || u[1] != 0; u += 2) out += static_cast<char>(u[0]);
  return out;
}

// Share of the last presented frame's pixels for which `test` holds.
template <typename Test>
double share_of_pixels(Test test) {
  const TestFrame& f = testplat_last_frame();
  size_t n = 0;
  for (size_t i = 0; i + 2 < f.pixels.size(); i += 3) n += test(f.pixels[i], f.pixels[i + 1], f.pixels[i + 2]);
  return f.pixels.empty() ? 0 : 3.0 * static_cast<double>(n) / static_cast<double>(f.pixels.size());
}

// --- Text test -----------------------------------------------------------------------

// The line's characters as Latin-1 bytes ("ő" lies beyond and is checked apart).
const char kLineLatin1[] = "Teszt sz\xF6veg a k\xE9perny";
constexpr int kLineCharacters = 24;

TEST(TextTest, EachFrameDrawsTheLineInThreeStylesOverA2dOnlyFrame) {
  run_isolated([] {
    testplat_reset_clock();
    testplat_set_cpu_count(4);
    framebuffer_set_size(256, 128);
    testplat_set_window(1, 256, 128);
    render_set_no_clear(1);
    const uint64_t frames_3d = g_render_frame_number;
    show_test::start_recording(0.05L);

    const TextTestLoop loop = demo_text_test_begin();
    EXPECT_EQ(g_effects.no_clear, 0);
    testplat_advance(0.25L);
    demo_text_test_frame(loop);

    // Per style: first layer, position, size, glyph alpha, outline colour.
    struct Style {
      uint32_t first;
      float x, y, size, alpha, outline_r, outline_g, outline_b;
    };
    const Style styles[] = {
        {2000, 0.3f, 0.4f, 0.1f, 1.0f, 1, 0, 0},
        {1500, 0.305f, 0.405f, 0.15f, 0.1f, 1, 0, 0},
        {1000, 0.31f, 0.41f, 0.25f, 0.05f, 1, 0, 0},
    };
    // The phase a quarter second after the start: -100 degrees.
    const float wave = 0.014f * std::sin(-100.0f * 0.017453292519943295f);
    for (const Style& s : styles) {
      std::string line;
      for (int j = 0; j < static_cast<int>(sizeof kLineLatin1) - 1; ++j) line += text_of(s.first + 10 * j + 9);
      EXPECT_EQ(line, kLineLatin1) << s.first;
      const LayerRecord* o = layer_record(s.first + 10 * (kLineCharacters - 2) + 9);
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->text[0] | o->text[1] << 8, 0x0151) << s.first;  // ő
      EXPECT_EQ(text_of(s.first + 10 * (kLineCharacters - 1) + 9), "n") << s.first;
      EXPECT_EQ(text_of(s.first + 10 * kLineCharacters + 9), "") << s.first;

      const LayerRecord& glyph = *layer_record(s.first + 9);
      EXPECT_NEAR(glyph.text_size, s.size + wave, 1e-4) << s.first;
      EXPECT_NEAR(glyph.state.x, s.x - 0.25f * wave, 1e-4) << s.first;
      EXPECT_NEAR(glyph.state.y, s.y - 0.5f * wave, 1e-4) << s.first;
      EXPECT_FLOAT_EQ(glyph.state.a, s.alpha) << s.first;
      const LayerRecord& outline = *layer_record(s.first + 1);
      EXPECT_EQ(std::vector<float>({outline.state.r, outline.state.g, outline.state.b}),
                std::vector<float>({s.outline_r, s.outline_g, s.outline_b}))
          << s.first;
    }
    // One 2D-only frame, presented, with the text on black.
    EXPECT_EQ(recorder().frames.size(), 1u);
    EXPECT_EQ(g_render_frame_number, frames_3d);
    const double lit = share_of_pixels([](int r, int g, int b) { return r + g + b > 0; });
    EXPECT_GT(lit, 0.02);
    EXPECT_LT(lit, 0.6);
  });
}

// A loop that does not end within a few frames ends the child with status 2.
void give_up_after_a_few_frames() {
  static int frames = 0;
  if (++frames > 5) std::_Exit(2);
}

TEST(TextTestDeathTest, EscOrACloseRequestEndsItWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (void (*queue)() : {+[] { testplat_press_key(KEYCODE_ESCAPE); }, +[] { testplat_request_close(); }}) {
    EXPECT_EXIT(
        {
          framebuffer_set_size(128, 64);
          testplat_set_present_hook(give_up_after_a_few_frames);
          queue();
          demo_text_test();
        },
        testing::ExitedWithCode(0), "");
  }
}

// --- Walk-around -----------------------------------------------------------------------

// The walk-around set up in a private working folder with the stand-in media,
// its frames rendered small and the clock moving 0.05 s per present.
struct Walkabout {
  show_test::WorkDir dir;
  std::vector<std::string> loading_texts;  // layer 1's text at each set-up frame

  Walkabout() {
    testplat_reset_clock();
    testplat_set_cpu_count(4);
    show_test::start_recording(0.05L);
    recorder().on_frame = [] { current()->loading_texts.push_back(text_of(kWalkLoadingLayer)); };
    current() = this;
    demo_walkabout_begin();
    recorder().on_frame = nullptr;
    testplat_set_window(1, 128, 64);
  }
  ~Walkabout() { current() = nullptr; }
  static Walkabout*& current() {
    static Walkabout* w = nullptr;
    return w;
  }
  static void frames(int n) {
    for (int i = 0; i < n; ++i) demo_walkabout_frame();
  }
};

float flat_distance(int a, int b) {
  return std::hypot(obj_get_position_x(a) - obj_get_position_x(b), obj_get_position_z(a) - obj_get_position_z(b));
}

TEST(Walkabout, SetUpOpensMizurakiWithGroundCharactersAndCamera) {
  run_isolated([] {
    Walkabout w;
    ASSERT_TRUE(w.dir.ok());
    EXPECT_STREQ(g_window.title, "Mizuraki");
    EXPECT_EQ(g_effects.raster_split, 1);
    EXPECT_EQ(std::vector<float>({g_projection.scale_x, g_projection.scale_y, g_projection.perspective}),
              std::vector<float>({0.5f, 0.25f, 2.0f}));
    // One full frame with the loading line, which is gone afterwards.
    ASSERT_EQ(recorder().frames.size(), 1u);
    EXPECT_TRUE(recorder().frames[0].full);
    EXPECT_EQ(w.loading_texts, std::vector<std::string>({"Loading, please wait... "}));
    EXPECT_EQ(layer_get_visible(kWalkLoadingLayer), 0);
    EXPECT_EQ(text_of(kWalkLoadingLayer), "");

    // The grass patch: a 10 x 10 grid of the grass picture at its own size.
    EXPECT_EQ(terrain_get_columns(kWalkGround), 10);
    EXPECT_EQ(terrain_get_rows(kWalkGround), 10);
    EXPECT_TRUE(obj_has_geometry(kWalkGround));
    const int grass = tex_find_by_name("fu1.jpg");
    ASSERT_GT(grass, 0);
    EXPECT_EQ(tex_get_width(grass), 64);
    EXPECT_EQ(g_objects.texture[kWalkGround][0], grass);
    EXPECT_EQ(tex_get_upscale_count(), 1);

    // The four characters in a row along x, object 1 at the origin.
    for (int k = 0; k < kWalkCharacterCount; ++k) {
      const int id = kWalkCharacterFirst + k;
      EXPECT_TRUE(obj_has_geometry(id)) << id;
      EXPECT_FLOAT_EQ(obj_get_position_x(id), 3.0f * k) << id;
      EXPECT_FLOAT_EQ(obj_get_position_z(id), 0) << id;
    }
    EXPECT_EQ(g_camera.mode, 1);
    EXPECT_EQ(g_camera.mode_value, 5.0);
    EXPECT_EQ(std::vector<float>({g_camera.x, g_camera.y, g_camera.z}), std::vector<float>({0, 0, -3}));

    // The first frames: statistics, the orbit camera on character 1 and,
    // once it has swung behind it, a picture of green grass.
    Walkabout::frames(20);
    EXPECT_EQ(g_camera.mode, 2);
    EXPECT_EQ(g_camera.orbit_object, kWalkCharacterFirst);
    EXPECT_EQ(layer_get_visible(2), 1);
    EXPECT_NE(text_of(3).find("resolution"), std::string::npos);
    EXPECT_EQ(g_control.player, kWalkCharacterFirst);
    EXPECT_GT(share_of_pixels([](int r, int g, int b) { return g > r + 30 && g > b + 30; }), 0.1);
  });
}

TEST(Walkabout, ArrowKeysSteerCharacterOne) {
  run_isolated([] {
    Walkabout w;
    ASSERT_TRUE(w.dir.ok());
    Walkabout::frames(10);
    EXPECT_NEAR(obj_get_position_x(1), 0, 1e-4);  // no key: it stands
    EXPECT_NEAR(obj_get_position_z(1), 0, 1e-4);

    testplat_press_key(KEYCODE_UP);
    Walkabout::frames(40);
    testplat_release_key(KEYCODE_UP);
    const float z = obj_get_position_z(1);
    EXPECT_GT(z, 1.5f);  // about 1.5 per second for two seconds, straight ahead along +z
    EXPECT_LT(z, 3.5f);
    EXPECT_NEAR(obj_get_position_x(1), 0, 1e-3);

    const float yaw = g_objects.rot_y[1];
    testplat_press_key(KEYCODE_LEFT);
    Walkabout::frames(10);
    testplat_release_key(KEYCODE_LEFT);
    EXPECT_GT(std::fabs(g_objects.rot_y[1] - yaw), 30.0f);
  });
}

TEST(Walkabout, FollowersJumpAfterFallingBehindAndStopWithinTheirDistance) {
  run_isolated([] {
    Walkabout w;
    ASSERT_TRUE(w.dir.ok());
    // Followers that walked over: each ends closer than its distance to the
    // one before it and stands still there.
    Walkabout::frames(120);
    for (int k = 2; k <= 4; ++k) {
      EXPECT_LT(flat_distance(k - 1, k), 1.0f) << k;
      EXPECT_GT(flat_distance(k - 1, k), 0.3f) << k;
      EXPECT_EQ(g_objects.waypoint_count[k], 0) << k;
    }
    const float x2 = obj_get_position_x(2), z2 = obj_get_position_z(2);
    Walkabout::frames(10);
    EXPECT_FLOAT_EQ(obj_get_position_x(2), x2);
    EXPECT_FLOAT_EQ(obj_get_position_z(2), z2);

    // Farther than 4: each lands one step behind the one before it, facing
    // the same way, in the same frame.
    obj_set_position(2, 0, 0, 5);
    obj_set_position(3, 6, 0, 0);
    obj_set_position(4, -6, 0, 0);
    Walkabout::frames(1);
    for (int k = 2; k <= 4; ++k) {
      EXPECT_NEAR(flat_distance(k - 1, k), 1.0f, 1e-3) << k;
      EXPECT_FLOAT_EQ(g_objects.rot_y[k], g_objects.rot_y[1]) << k;
    }
  });
}

TEST(Walkabout, ShadowsAreDarkFlatCopiesOfTheCharacters) {
  run_isolated([] {
    Walkabout w;
    ASSERT_TRUE(w.dir.ok());
    Walkabout::frames(2);
    for (int k = 0; k < kWalkCharacterCount; ++k) {
      const int shadow = kWalkShadowFirst + k, character = kWalkCharacterFirst + k;
      ASSERT_TRUE(obj_has_geometry(shadow)) << shadow;
      const Rgba& c = *g_objects.color[shadow];
      EXPECT_EQ(std::vector<float>({c.r, c.g, c.b, c.a}), std::vector<float>({0.1f, 0.1f, 0.1f, 1.0f}));
      EXPECT_EQ(g_objects.part_count[shadow], g_objects.part_count[character]) << shadow;
      int64_t flat = 0, total = 0;
      for (int64_t p = 0; p < g_objects.part_count[shadow]; ++p)
        for (int64_t t = 0; t < g_objects.tri_count[shadow][p]; ++t)
          for (const auto& v : g_objects.world_tris[shadow][p][t].p) {
            flat += v.y == 0.0f;
            ++total;
          }
      EXPECT_GT(total, 0) << shadow;
      EXPECT_EQ(flat, total) << shadow;
    }
  });
}

TEST(WalkaboutDeathTest, EscOrACloseRequestEndsItWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (void (*queue)() : {+[] { testplat_press_key(KEYCODE_ESCAPE); }, +[] { testplat_request_close(); }}) {
    EXPECT_EXIT(
        {
          show_test::WorkDir dir;
          testplat_set_present_hook(give_up_after_a_few_frames);
          queue();
          demo_walkabout();
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
