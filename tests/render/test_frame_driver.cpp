// The frame driver: thread counts of every stage, the empty-scene path, the
// frame clear, the commit, flag resets and the periodic scratch release.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "light_fixture.h"
#include "platform/clock.h"
#include "render_fixture.h"
#include "tests/platform/test_platform.h"
#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/render/raster.h"
#include "vartok_engine/sim/paths.h"
#include "vartok_engine/sim/sim_stages.h"

namespace {

using render_test::set_triangles;

// ---- Thread counts ---------------------------------------------------------

constexpr int kCores[6] = {1, 2, 3, 4, 8, 16};

// One row of the thread-count table. The label appears in failure messages, the rule takes a core
// count and returns a band count, and the six expected counts follow the order of kCores.
struct RuleRow {
  const char* what;
  int (*rule)(int cores);
  int expect[6];  // for 1, 2, 3, 4, 8 and 16 cores
};

// Each lambda fixes every input but the core count, so a row reads as one stage's curve over 1 to
// 16 cores. Rows with a cap argument never go past it: "animation, cap 3" reads 1, 2, 3, then 3
// from 4 cores on. The particle-squares rows pass the animation count for the same inputs as their
// third argument, and with 0 there they return 0.
const RuleRow kRules[] = {
    {"active lists, 5000 slots", [](int c) { return render_threads_active_lists(c, 5000); }, {1, 1, 1, 1, 1, 1}},
    {"active lists, 12000 slots", [](int c) { return render_threads_active_lists(c, 12000); }, {1, 2, 2, 2, 2, 2}},
    {"animation, no object", [](int c) { return render_threads_animation(c, 0, 0, 0); }, {0, 0, 0, 0, 0, 0}},
    {"animation, 1 object many particles", [](int c) { return render_threads_animation(c, 0, 1, 90000); }, {1, 1, 1, 1, 1, 1}},
    {"animation, 1499 objects", [](int c) { return render_threads_animation(c, 0, 1499, 1499); }, {1, 1, 1, 1, 1, 1}},
    {"animation, 3000 objects", [](int c) { return render_threads_animation(c, 0, 3000, 0); }, {1, 2, 2, 2, 2, 2}},
    {"animation, 7000 objects", [](int c) { return render_threads_animation(c, 0, 7000, 0); }, {1, 2, 3, 4, 4, 4}},
    {"animation, 4000 particles", [](int c) { return render_threads_animation(c, 0, 2, 4000); }, {1, 2, 3, 4, 4, 4}},
    {"animation, cap 3", [](int c) { return render_threads_animation(c, 3, 7000, 0); }, {1, 2, 3, 3, 3, 3}},
    {"particle squares, 4000 particles", [](int c) { return render_threads_particle_squares(c, 0, render_threads_animation(c, 0, 2, 4000), 4000); }, {1, 2, 3, 4, 8, 16}},
    {"particle squares, 2 moving bands", [](int c) { return render_threads_particle_squares(c, 0, render_threads_animation(c, 0, 2, 3000), 3000); }, {1, 2, 3, 4, 8, 16}},
    {"particle squares, 1499 particles", [](int c) { return render_threads_particle_squares(c, 0, render_threads_animation(c, 0, 3000, 1499), 1499); }, {1, 2, 2, 2, 2, 2}},
    {"particle squares, cap 3", [](int c) { return render_threads_particle_squares(c, 3, render_threads_animation(c, 3, 2, 4000), 4000); }, {1, 2, 3, 3, 3, 3}},
    {"particle squares, no object", [](int c) { return render_threads_particle_squares(c, 0, 0, 5000); }, {0, 0, 0, 0, 0, 0}},
    {"physics, no object", [](int c) { return render_threads_physics(c, 0, 0); }, {0, 0, 0, 0, 0, 0}},
    {"physics, 64 objects", [](int c) { return render_threads_physics(c, 0, 64); }, {1, 1, 1, 1, 1, 1}},
    {"physics, 65 objects", [](int c) { return render_threads_physics(c, 0, 65); }, {1, 1, 1, 1, 1, 1}},
    {"physics, 5000 objects, cap 2", [](int c) { return render_threads_physics(c, 2, 5000); }, {1, 1, 1, 1, 1, 1}},
    {"transform, nothing changed", [](int c) { return render_threads_transform(c, 0, 0, 50000, 0); }, {0, 0, 0, 0, 0, 0}},
    {"transform, u 6999", [](int c) { return render_threads_transform(c, 0, 3, 6999, 100); }, {1, 1, 1, 1, 1, 1}},
    {"transform, u 7000", [](int c) { return render_threads_transform(c, 0, 0, 7000, 100); }, {1, 2, 2, 2, 2, 2}},
    {"transform, u 15000", [](int c) { return render_threads_transform(c, 0, 0, 15000, 100); }, {1, 2, 3, 4, 4, 4}},
    {"transform, mode 0", [](int c) { return render_threads_transform(c, 0, 0, 45000, 100); }, {1, 2, 3, 4, 4, 4}},
    {"transform, mode 2", [](int c) { return render_threads_transform(c, 0, 2, 45000, 100); }, {1, 2, 6, 8, 16, 16}},
    {"transform, mode 3", [](int c) { return render_threads_transform(c, 0, 3, 45000, 100); }, {1, 2, 9, 12, 16, 16}},
    {"transform, mode 1", [](int c) { return render_threads_transform(c, 0, 1, 45000, 100); }, {1, 2, 5, 6, 10, 16}},
    {"transform, mode 3, u 25000", [](int c) { return render_threads_transform(c, 0, 3, 25000, 100); }, {1, 2, 6, 6, 6, 6}},
    {"transform, mode 3, 5 parts", [](int c) { return render_threads_transform(c, 0, 3, 45000, 5); }, {1, 2, 5, 5, 5, 5}},
    {"lighting", [](int c) { return render_threads_lighting(c, 0); }, {1, 2, 3, 4, 4, 4}},
    {"lighting, cap 1", [](int c) { return render_threads_lighting(c, 1); }, {1, 1, 1, 1, 1, 1}},
    {"raster, no boost", [](int c) { return render_threads_raster(c, 0, 0, 0, 2000, 0); }, {1, 2, 3, 4, 8, 16}},
    {"raster, 400 rows", [](int c) { return render_threads_raster(c, 0, 1, 0, 400, 0); }, {1, 2, 4, 4, 8, 16}},
    {"raster, 1024 rows halved", [](int c) { return render_threads_raster(c, 0, 1, 0, 1000, 1); }, {1, 2, 4, 4, 8, 16}},
    {"raster, 512 rows", [](int c) { return render_threads_raster(c, 0, 1, 0, 512, 0); }, {1, 2, 4, 5, 9, 16}},
    {"raster, 2000 rows", [](int c) { return render_threads_raster(c, 0, 1, 0, 2000, 0); }, {1, 2, 4, 5, 9, 16}},
    {"raster, split 1", [](int c) { return render_threads_raster(c, 0, 1, 1, 512, 0); }, {1, 2, 4, 16, 16, 16}},
    {"raster, split 2", [](int c) { return render_threads_raster(c, 0, 1, 2, 512, 0); }, {1, 2, 4, 8, 16, 16}},
    {"raster, cap 2", [](int c) { return render_threads_raster(c, 2, 1, 0, 512, 0); }, {1, 2, 2, 2, 2, 2}},
    {"compose, glow 1024 x 768", [](int c) { return render_threads_compose(c, 1024, 768, 1, 0); }, {1, 2, 3, 4, 8, 12}},
    {"compose, glow 640 x 480", [](int c) { return render_threads_compose(c, 640, 480, 1, 0); }, {1, 2, 3, 4, 4, 4}},
    {"compose, glow 1920 x 1080", [](int c) { return render_threads_compose(c, 1920, 1080, 1, 1); }, {1, 2, 3, 4, 8, 12}},
    {"compose, blur 1920 x 1080", [](int c) { return render_threads_compose(c, 1920, 1080, 0, 0); }, {1, 2, 3, 4, 4, 4}},
    {"compose, blur 1024 x 512", [](int c) { return render_threads_compose(c, 1024, 512, 0, 0); }, {1, 2, 2, 2, 2, 2}},
};

// Every row is checked at all six core counts. The message names the row and the core count, so
// one failure points straight at its rule.
TEST(FrameThreadCounts, EveryStageFollowsItsRule) {
  for (const RuleRow& row : kRules)
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(row.rule(kCores[i]), row.expect[i]) << row.what << " on " << kCores[i] << " cores";
}

// Single calls beside the table, showing how one argument moves the count while the others stay
// fixed.
TEST(FrameThreadCounts, WorkedExamples) {
  EXPECT_EQ(render_threads_transform(4, 0, 0, 7000, 50), 2);
  EXPECT_EQ(render_threads_transform(8, 0, 3, 45000, 50), 16);
  // With 11 as the last argument the count falls to 11, below the 16 given for 50, as the table's
  // "5 parts" row gives 5.
  EXPECT_EQ(render_threads_transform(8, 0, 3, 45000, 11), 11);
  // The raster stage may use more bands than cores: 3 cores give 4. A cap of 2 on the next line
  // brings that to 2.
  EXPECT_EQ(render_threads_raster(3, 0, 1, 0, 512, 0), 4);
  EXPECT_EQ(render_threads_raster(3, 2, 1, 0, 512, 0), 2);
  // With 1 as the last argument, 12 cores give 6, half of the 12 given with 0.
  EXPECT_EQ(render_threads_compose(12, 1024, 768, 1, 1), 6);
  EXPECT_EQ(render_threads_compose(12, 1024, 768, 1, 0), 12);
  // No stage goes past 16 bands, whatever the core count.
  for (int c : {16, 17, 24, 64})
    for (int split : {0, 1, 2})
      for (int h : {400, 1200, 3000}) EXPECT_LE(render_threads_raster(c, 0, 1, split, h, 0), RENDER_MAX_BANDS);
  // The transform stage is held to RENDER_MAX_BANDS in all four modes even at 64 cores and 90000
  // units.
  for (int m : {0, 1, 2, 3}) EXPECT_LE(render_threads_transform(64, 0, m, 90000, 1000), RENDER_MAX_BANDS);
}

// ---- Frames ----------------------------------------------------------------

const float kTri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// Each frame test starts on one core, with lights freed, the light grid due for rebuild, the
// scene-changed flag clear, the collision grid marked rebuilt, the frame counter at 0 and a 32 x
// 16 image. TearDown puts the core count back to 4, as the other fixtures of this program do.
class FrameDriverTest : public render_test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    testplat_set_cpu_count(1);
    render_test::free_lights();
    g_light_grid.rebuild = 1;
    g_scene_changed = 0;
    g_collision_grid.rebuilt = 1;
    g_render_frame_number = 0;
    framebuffer_set_size(32, 16);
  }
  void TearDown() override {
    render_test::free_lights();
    testplat_set_cpu_count(4);
    RenderTest::TearDown();
  }
  // Bytes in the colour image at 3 per pixel: 32 x 16 gives 1536.
  size_t image_bytes() const { return static_cast<size_t>(g_framebuffers.width) * g_framebuffers.height * 3; }
};

// A scene with nothing enabled or dirty takes the empty path. It still counts the frame, clears
// once and resets the counters, and it repeats the same way on 1 and 8 cores.
TEST_F(FrameDriverTest, EmptySceneRunsNoStageAndClearsOnce) {
  for (int cores : {1, 8}) {
    testplat_set_cpu_count(cores);
    g_framebuffers.needs_clear = 1;
    const uint64_t frame = g_render_frame_number;
    // Nonzero counters, so the checks below show the frame reset them.
    g_poly_counters = PolyCounters{5, 6};
    // A visible object with geometry but no enabled or dirty part.
    set_triangles(3, 0, kTri, 1);
    // With both flags off, the part's geometry alone does not make the scene non-empty.
    g_objects.dirty[3][0] = 0;
    g_objects.enabled[3][0] = 0;
    g_objects.world_bounds[3][0] = PartBounds{};  // an earlier test may have left a box
    render_frame_3d();
    EXPECT_EQ(g_scene_nonempty, 0);
    EXPECT_EQ(g_render_frame_number, frame + 1);
    EXPECT_EQ(g_framebuffers.needs_clear, 0);
    EXPECT_EQ(g_poly_counters.rendered, 0);
    EXPECT_EQ(g_poly_counters.culled, 0);
    // The collision rebuilt flag is cleared on the empty path too, not only after a full frame.
    EXPECT_EQ(g_collision_grid.rebuilt, 0);
    // 0x7F7F7F7F is the word that filling every depth byte with 0x7F gives, the same fill the
    // clear test below uses.
    EXPECT_EQ(g_framebuffers.depth[0], 0x7F7F7F7Fu);
    EXPECT_EQ(g_objects.world_bounds[3][0].hi[0], 0.0f) << "no transform ran";
    // Drawn content stays from frame to frame now.
    std::memset(g_framebuffers.colour, 0xAB, image_bytes());
    render_frame_3d();
    EXPECT_EQ(g_framebuffers.colour[0], 0xAB);
    EXPECT_EQ(g_framebuffers.colour[image_bytes() - 1], 0xAB);
    EXPECT_EQ(g_render_frame_number, frame + 2);
  }
}

// A dirty part makes the scene non-empty even when it is disabled. The commit then clears its
// dirty flag, so the next frame is empty again until a background colour is set.
TEST_F(FrameDriverTest, DirtyDisabledPartOrBackgroundTakesFullPath) {
  set_triangles(3, 0, kTri, 1);
  g_objects.enabled[3][0] = 0;
  render_frame_3d();
  EXPECT_EQ(g_scene_nonempty, 1);
  EXPECT_EQ(g_objects.dirty[3][0], 0) << "committed";
  // The full path leaves needs_clear at 1, so a later empty frame clears once more.
  EXPECT_EQ(g_framebuffers.needs_clear, 1);

  render_frame_3d();
  // Nothing is dirty after the commit and the part is disabled, so this frame is empty.
  EXPECT_EQ(g_scene_nonempty, 0);
  // Setting a background colour alone brings the full path back.
  render_set_background_color(0, 0, 0.5f);
  render_frame_3d();
  EXPECT_EQ(g_scene_nonempty, 1);
}

TEST_F(FrameDriverTest, ClearFillsBackgroundAndDepth) {
  for (int cores : {1, 4}) {
    testplat_set_cpu_count(cores);
    render_set_background_color(1.0f, 0.5f, 2.0f);  // 255, 127, 510 & 255 = 254
    std::memset(g_framebuffers.colour, 0, image_bytes());
    std::memset(g_framebuffers.depth, 0, 32 * 16 * 4);
    render_frame_3d();
    EXPECT_EQ(g_framebuffers.colour[0], 255);
    EXPECT_EQ(g_framebuffers.colour[1], 127);
    EXPECT_EQ(g_framebuffers.colour[2], 254);
    // The last byte is the blue channel of the last pixel, so the clear reached the end of the
    // image on 4 cores too.
    EXPECT_EQ(g_framebuffers.colour[image_bytes() - 1], 254);
    EXPECT_EQ(g_framebuffers.depth[32 * 16 - 1], 0x7F7F7F7Fu);
  }
  // A channel that does not fit an integer clears to 0 instead.
  render_set_background_color(1e30f, 0, 0);
  render_frame_3d();
  EXPECT_EQ(g_framebuffers.colour[0], 0);
}

TEST_F(FrameDriverTest, ClearAndRasterOnManyCoresMatchOneCore) {
  // Enough rows for several clear pieces and a short last one, and for
  // several row chunks of the raster stage, which clears each chunk's rows
  // before it draws them: the frame must equal the image drawn by one band
  // onto the image cleared first, with and without the colour clear.
  std::vector<float> mesh;
  // Sixty triangles on a 10 x 6 grid. Each is 0.9 wide on a 0.5 step, so neighbours overlap.
  // Depths run from 4.0 to 5.8 by i % 7, so the depth test decides many pixels.
  for (int i = 0; i < 60; ++i) {
    const float x = static_cast<float>(i % 10) * 0.5f - 2.5f, y = static_cast<float>(i / 10) * 0.4f - 1.2f;
    const float z = 4.0f + static_cast<float>(i % 7) * 0.3f;
    const float t[9] = {x, y, z, x + 0.9f, y + 0.2f, z, x + 0.1f, y + 0.7f, z + 0.5f};
    mesh.insert(mesh.end(), t, t + 9);
  }
  // half_height and no_clear are passed to the frame settings. r, g, b give the background colour.
  struct Case {
    int half_height;
    float r, g, b;
    int no_clear;
  };
  // The five cases cover a black and a coloured background, half height, and no colour clear,
  // alone and combined.
  for (const Case& c : {Case{0, 0, 0, 0, 0}, Case{0, 0.2f, 0.4f, 0.6f, 0}, Case{1, 0.2f, 0.4f, 0.6f, 0},
                        Case{0, 0.2f, 0.4f, 0.6f, 1}, Case{1, 0, 0, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << "half height " << c.half_height << " background " << c.r << " no clear "
                                    << c.no_clear);
    render_set_half_height(c.half_height);
    render_set_background_color(c.r, c.g, c.b);
    render_set_no_clear(c.no_clear);
    // 101 rows make a short last piece. In half height the rows from 101 / 4 = 25 for 101 / 2 = 50
    // rows are the ones the frame owns.
    framebuffer_set_size(48, 101);
    auto fill = [&] {
      std::memset(g_framebuffers.colour, 9, image_bytes());
      std::memset(g_framebuffers.depth, 0x7F, 48 * 101 * 4);
      for (int row = 0; row < 101; ++row) g_framebuffers.depth[row * 48] = 5;  // cleared only by the clear
    };
    // Colour bytes followed by depth bytes, so one comparison covers both images.
    auto image = [&] {
      std::vector<uint8_t> out(g_framebuffers.colour, g_framebuffers.colour + image_bytes());
      const uint8_t* d = reinterpret_cast<const uint8_t*>(g_framebuffers.depth);
      out.insert(out.end(), d, d + 48 * 101 * 4);
      return out;
    };
    // set_triangles is called on every run so the part is dirty again after the last commit, and
    // the frame takes the full path rather than the empty one.
    auto run = [&](int cores) {
      testplat_set_cpu_count(cores);
      set_triangles(3, 0, mesh.data(), 60);
      obj_set_color(3, 1, 0.5f, 0.25f, 0.6f);
      fill();
      render_frame_3d();
      return image();
    };
    const std::vector<uint8_t> one = run(1);
    // The same parts drawn by a lone band onto the image cleared beforehand
    // (and the half-height rows doubled, as the frame does).
    fill();
    render_clear(0);
    raster_draw_parts(0, 0);
    if (c.half_height) render_double_lines(0);
    ASSERT_EQ(image(), one);
    // Pixels left undrawn show the background, or the filling without the colour clear.
    uint8_t bg[3] = {static_cast<uint8_t>(c.r * 255.01f), static_cast<uint8_t>(c.g * 255.01f),
                     static_cast<uint8_t>(c.b * 255.01f)};
    if (c.no_clear) bg[0] = bg[1] = bg[2] = 9;
    int background = 0, drawn = 0;
    // Only the rows the clear owns are counted: all 101, or rows 25 to 74 in half height.
    const int first = c.half_height ? 101 / 4 : 0, rows = c.half_height ? 101 / 2 : 101;
    for (int y = first; y < first + rows; ++y)
      for (int x = 0; x < 48; ++x) {
        const uint8_t* p = &one[(static_cast<size_t>(y) * 48 + x) * 3];
        if (p[0] == bg[0] && p[1] == bg[1] && p[2] == bg[2]) ++background;
        else ++drawn;
      }
    // Every row the clear owns was cleared: no marked depth word and no
    // colour byte of the filling is left.
    for (int y = first; y < first + rows; ++y) {
      uint32_t d0;
      // The depth bytes start after image_bytes(). Row y's first depth word sits y * 48 * 4 bytes
      // into them, where fill left the mark 5.
      std::memcpy(&d0, &one[image_bytes() + static_cast<size_t>(y) * 48 * 4], 4);
      EXPECT_NE(d0, 5u) << y;
      const uint8_t* p = &one[static_cast<size_t>(y) * 48 * 3];
      if (!c.no_clear) {
        EXPECT_FALSE(p[0] == 9 && p[1] == 9 && p[2] == 9) << y;
      }
    }
    // Both kinds must make up more than a twentieth of the counted pixels: 48 * 101 / 20 = 242 at
    // full height, 120 at half height. So neither a blank nor a fully covered image passes.
    EXPECT_GT(background, 48 * rows / 20);
    EXPECT_GT(drawn, 48 * rows / 20);
    // Five runs on 8 cores, so a result that hangs on the order of the bands has several chances
    // to show.
    for (int round = 0; round < 5; ++round) ASSERT_EQ(run(8), one);
  }
  // These settings persist between frames, so they are put back for the tests that follow.
  render_set_half_height(0);
  render_set_background_color(0, 0, 0);
  render_set_no_clear(0);
}

// In half height the clear covers rows h / 4 to h / 4 + h / 2 - 1, here 4 to 11 of 16, for both
// colour and depth.
TEST_F(FrameDriverTest, HalfHeightAndNoClearLimitTheClear) {
  render_set_background_color(0, 1, 0);
  render_set_half_height(1);
  std::memset(g_framebuffers.colour, 7, image_bytes());
  std::memset(g_framebuffers.depth, 0, 32 * 16 * 4);
  render_clear(0);
  const size_t row = 32 * 3;
  EXPECT_EQ(g_framebuffers.colour[3 * row + 1], 7);  // above h/4
  EXPECT_EQ(g_framebuffers.colour[4 * row + 1], 255);
  EXPECT_EQ(g_framebuffers.colour[11 * row + 1], 255);
  EXPECT_EQ(g_framebuffers.colour[12 * row + 1], 7);  // from h/4 + h/2 on
  EXPECT_EQ(g_framebuffers.depth[3 * 32], 0u);
  EXPECT_EQ(g_framebuffers.depth[4 * 32], 0x7F7F7F7Fu);

  render_set_half_height(0);
  // With no clear the colour stays 7, but depth is still filled. Row 0's depth was 0 after the
  // half-height clear, and 0x7F7F7F7F shows this clear wrote it.
  render_set_no_clear(1);
  std::memset(g_framebuffers.colour, 7, image_bytes());
  render_clear(0);
  EXPECT_EQ(g_framebuffers.colour[0], 7);
  EXPECT_EQ(g_framebuffers.depth[0], 0x7F7F7F7Fu);
}

// After a full frame every per-frame flag is down, the change list is empty, the dirty and collide
// flags are committed, and light radii and positions are copied into their prev_ arrays.
TEST_F(FrameDriverTest, FrameEndsWithFlagsClearedAndCommit) {
  render_test::make_lights(3);
  g_light_table.changed[1] = 1;
  g_light_table.radius[1] = 4;
  g_light_table.position[3] = 1;
  g_light_table.position[5] = 3;
  g_scene_changed = 1;
  g_collision_upkeep = 1;
  set_triangles(5, 0, kTri, 1);
  g_objects.collide_changed[5][0] = 1;
  g_objects.has_geometry[5] = 0;  // no geometry any more: the commit drops its parts
  set_triangles(6, 0, kTri, 1);
  render_frame_3d();
  EXPECT_EQ(g_light_grid.rebuild, 0);
  EXPECT_EQ(g_scene_changed, 0);
  EXPECT_EQ(g_collision_grid.rebuilt, 0);
  EXPECT_EQ(g_collision_upkeep, 0);
  // The main change list is emptied by the commit, so the next frame starts with no changed parts.
  EXPECT_EQ(g_change_lists.main.part_count, 0);
  EXPECT_EQ(g_objects.dirty[6][0], 0);
  EXPECT_EQ(g_objects.collide_changed[5][0], 0);
  // Object 5 loses its parts because has_geometry is 0, while object 6 keeps its one part.
  EXPECT_EQ(g_objects.part_count[5], 0);
  EXPECT_EQ(g_objects.part_count[6], 1);
  EXPECT_EQ(g_light_table.changed[1], 0);
  EXPECT_EQ(g_light_table.prev_radius[1], 4.0f);
  EXPECT_EQ(g_light_table.prev_position[3], 1.0f);
  EXPECT_EQ(g_light_table.prev_position[5], 3.0f);
  // Slot 0 was never set, so its previous radius stays 0.
  EXPECT_EQ(g_light_table.prev_radius[0], 0.0f);
}

// A frame that rebuilds the light grid zeroes each light's shadow volume, side cubed bytes of it.
// A frame that neither relights nor rebuilds leaves it as it is.
TEST_F(FrameDriverTest, ShadowVolumesClearedOnRebuildFrames) {
  render_test::make_lights(2);
  g_light_table.shadow_side[1] = 4;
  // Side 4 gives 4 * 4 * 4 = 64 bytes. The block is 125 so the bytes past 64 show where the clear
  // stops.
  g_light_table.shadow_volume[1] = static_cast<uint8_t*>(std::malloc(125));
  set_triangles(5, 0, kTri, 1);
  render_frame_3d();  // settles the scene box and the light grid
  std::memset(g_light_table.shadow_volume[1], 32, 125);
  g_render_frame_number = 0;
  render_frame_3d();  // frame 1: neither a relight nor a rebuild frame
  EXPECT_EQ(g_light_table.shadow_volume[1][0], 32);
  // A changed part plus a requested rebuild makes this a rebuild frame, run on 8 cores here.
  g_objects.dirty[5][0] = PART_CHANGED;
  g_light_grid.rebuild = 1;
  testplat_set_cpu_count(8);
  render_frame_3d();
  EXPECT_EQ(g_light_table.shadow_volume[1][0], 0);
  EXPECT_EQ(g_light_table.shadow_volume[1][63], 0);
  EXPECT_EQ(g_light_table.shadow_volume[1][64], 32) << "only side^3 bytes belong to the volume";
}

// Scratch lists are released on fixed frames: the physics active list at frame 1000, and the main
// change list's part_objects at frame 1999 but not 1998.
TEST_F(FrameDriverTest, PeriodicReleaseOfScratchLists) {
  set_triangles(5, 0, kTri, 1);
  g_render_frame_number = 998;
  render_frame_3d();  // frame 999
  // The block is allocated here so the release at frame 1000 has something to free and reset.
  g_active_lists.physics = static_cast<int32_t*>(std::malloc(16));
  g_active_lists.physics_capacity = 3;
  // The part is marked changed so each of these frames takes the full path, not the empty one.
  g_objects.dirty[5][0] = PART_CHANGED;
  render_frame_3d();  // frame 1000
  EXPECT_EQ(g_active_lists.physics, nullptr);
  EXPECT_EQ(g_active_lists.physics_capacity, 0);

  g_render_frame_number = 1997;
  g_objects.dirty[5][0] = PART_CHANGED;
  render_frame_3d();  // frame 1998
  EXPECT_NE(g_change_lists.main.part_objects, nullptr);
  g_objects.dirty[5][0] = PART_CHANGED;
  render_frame_3d();  // frame 1999
  EXPECT_EQ(g_change_lists.main.part_objects, nullptr);
  EXPECT_EQ(g_change_lists.main.part_count, 0);
}

// Many parts moved and turned: 1 and 8 cores give the same world triangles.
TEST_F(FrameDriverTest, TransformOnManyBandsMatchesOneCore) {
  // Coordinates run 0 to 4 in steps of 0.25 by i % 17. Since 17 does not divide 9, the 400
  // triangles differ from one another.
  std::vector<float> mesh(9 * 400);
  for (size_t i = 0; i < mesh.size(); ++i) mesh[i] = static_cast<float>(i % 17) * 0.25f;
  auto run = [&](int cores) {
    testplat_set_cpu_count(cores);
    render_test::reset_objects();
    render_test::reset_change_lists();
    for (int o = 1; o <= 40; ++o) {
      set_triangles(o, 0, mesh.data(), 400);
      obj_set_rotation(o, o * 7.0f, o * 3.0f, 0);
      obj_set_position(o, o * 1.0f, 2, 3);
    }
    // Mode 3 is the mode that gives the most bands in the table above.
    g_effects.geometry_thread_mode = 3;
    render_frame_3d();
    std::vector<float> out;
    for (int o = 1; o <= 40; ++o) {
      const float* w = &g_objects.world_tris[o][0][0].p[0].x;
      out.insert(out.end(), w, w + 9 * 400);
      // The box's upper y is included, so bounds are compared as well as triangles.
      out.push_back(g_objects.world_bounds[o][0].hi[1]);
    }
    return out;
  };
  const std::vector<float> one = run(1);
  const std::vector<float> eight = run(8);
  ASSERT_EQ(one.size(), eight.size());
  // memcmp compares bits, so results that are equal as floats but differ in their bits, such as 0
  // and -0, still count as different.
  EXPECT_EQ(std::memcmp(one.data(), eight.data(), one.size() * sizeof(float)), 0);
}

// A picture mesh leaves its duplicate triangles to the animation stage. An
// object placed away from the origin and then given a walk to where it
// stands is cleaned up by that stage and must still be drawn where it
// stands, not at its local coordinates.
TEST_F(FrameDriverTest, PartCleanedUpByTheAnimationStageStaysWhereItsObjectStands) {
  // Two copies of the same triangle, one of them a duplicate for the animation stage to remove.
  float twice[18];
  for (int i = 0; i < 18; ++i) twice[i] = kTri[i % 9];
  set_triangles(4, 0, twice, 2);
  g_objects.compact_pending[4][0] = 1;
  obj_set_position(4, 3, 0, 0);
  render_frame_3d();
  ASSERT_EQ(g_objects.compact_pending[4][0], 1) << "not animated yet: the clean-up waits";
  // Even before the clean-up, the box already follows the object's position at x = 3.
  EXPECT_FLOAT_EQ(g_objects.world_bounds[4][0].lo[0], 3);

  // The walk leads to where the object already stands. This makes it animated, so the animation
  // stage runs its pending clean-up.
  path_move_to(4, 0, 0, 3, 0, 0, 1, 1, 360, -1);
  render_frame_3d();
  ASSERT_EQ(g_objects.tri_count[4][0], 1) << "the duplicate went";
  // kTri's x values lie in 0 to 1, so once the part is placed at x = 3 every vertex must fall in 3
  // to 4.
  for (const Vector3& v : g_objects.world_tris[4][0][0].p) {
    EXPECT_GE(v.x, 3.0f);
    EXPECT_LE(v.x, 4.0f);
  }
  EXPECT_FLOAT_EQ(g_objects.world_bounds[4][0].lo[0], 3);
}

// render_frame hands back the colour image itself and writes its size when the pointers are given.
// Each call moves the frame timing on.
TEST_F(FrameDriverTest, RenderFrameReturnsImageAndTicksClock) {
  for (int cores : {1, 4}) {
    testplat_set_cpu_count(cores);
    const int ticks = frame_timing.window_frames;
    int w = 0, h = 0;
    uint8_t* image = render_frame(&w, &h);
    EXPECT_EQ(image, g_framebuffers.colour);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    // Null size pointers are accepted and the same image comes back.
    EXPECT_EQ(render_frame(nullptr, nullptr), image);
    EXPECT_NE(frame_timing.window_frames, ticks);
  }
}

TEST_F(FrameDriverTest, MotionHistoryFollowsTheRenderSize) {
  // With motion blur on, the first frame allocates the history at the render size.
  compose_set_motion_blur(0.5f);
  render_frame(nullptr, nullptr);
  ASSERT_NE(g_effects.motion_history, nullptr);
  EXPECT_EQ(g_effects.motion_history_width, 32);
  EXPECT_EQ(g_effects.motion_history_height, 16);
  uint8_t* history = g_effects.motion_history;
  g_effects.motion_history_valid = 1;
  framebuffer_set_size(16, 8);
  render_frame(nullptr, nullptr);
  EXPECT_EQ(g_effects.motion_history, history) << "a smaller size keeps the block";
  EXPECT_EQ(g_effects.motion_history_width, 16);
  // The resize dropped the old history, so the blurred frame started it anew
  // from its own image.
  EXPECT_EQ(g_effects.motion_history_valid, 1);
  // The new history holds exactly this frame's colour image: 16 * 8 * 3 = 384 bytes.
  EXPECT_EQ(0, std::memcmp(g_effects.motion_history, g_framebuffers.colour, 16 * 8 * 3));
}

}  // namespace
