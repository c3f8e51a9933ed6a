// The whole frame on one core and on eight: a lit, textured scene with
// several parts and a particle system, built through the object API, renders
// to the same image byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "light_fixture.h"
#include "platform/clock.h"
#include "render_fixture.h"
#include "tests/platform/test_platform.h"
#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/render/lights.h"
#include "vartok_engine/scene/primitives.h"
#include "vartok_engine/scene/scene_params.h"
#include "vartok_engine/scene/texture_table.h"
#include "vartok_engine/sim/camera.h"
#include "vartok_engine/sim/collision.h"
#include "vartok_engine/sim/particles.h"
#include "vartok_engine/sim/physics.h"
#include "vartok_engine/sim/sim_stages.h"

namespace {

constexpr int kTexture = 3;
constexpr int kWidth = 96, kHeight = 64;
constexpr int kObjects = 4;  // slots 1..4 hold the scene

class FrameCores : public render_test::RenderTest {
 protected:
  void TearDown() override {
    // The transform stage's boxes outlive obj_reset; later tests of this
    // program expect them untouched.
    for (int o = 1; o <= kObjects; ++o)
      for (int64_t p = 0; p < g_objects.part_capacity[o]; ++p)
        g_objects.world_bounds[o][p] = g_objects.previous_bounds[o][p] = PartBounds{};
    render_test::free_lights();
    tex_free_pixels(kTexture);
    testplat_set_cpu_count(4);
    RenderTest::TearDown();
  }

  // A checker texture, a textured box, a ground plane, a sphere, two point
  // lights and a small particle system, seen from a fixed camera.
  static void build_scene() {
    std::vector<uint8_t> px(16 * 16 * 3);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        uint8_t* p = &px[size_t(y * 16 + x) * 3];
        const bool on = ((x / 4) + (y / 4)) % 2 == 0;
        p[0] = on ? 230 : 40;
        p[1] = uint8_t(x * 15);
        p[2] = uint8_t(y * 15);
      }
    tex_ensure_capacity(kTexture);
    tex_set_pixels(kTexture, 0, px.data(), 16, 16, 3, 0, TEX_OWN_COPY);

    mesh_build_box(1, kTexture, 2, 2, 2);
    obj_set_position(1, -1.5f, 1, 0);
    obj_set_rotation(1, 20, 35, 0);
    mesh_build_plane_grid(2, 0, 8, 8, 12, 12);
    obj_set_part_texture_checked(2, 0, kTexture);
    obj_set_rotation(2, 90, 0, 0);
    mesh_build_sphere(3, 12, kTexture, 1.2f, 1.2f, 1.2f);
    obj_set_position(3, 1.8f, 1.2f, 0.5f);
    for (int o = 1; o <= 3; ++o) obj_set_part_lighting(o, -1, 1, 0, 0);

    light_set(1, 1, 1.0f, 0.6f, 0.3f, 6, -2, 3, -2);
    light_set(2, 1, 0.2f, 0.5f, 1.0f, 5, 3, 2, -1);

    particles_create(4, kTexture, 40, 0, 2, -1, 1.5f, 1.0f, 0.5f, 1, 0.8f, 0.4f, 2.0f, 0.15f);
    camera_jump_to(0, 2.5f, -7, 0, 1, 0);
  }

  // Renders three frames from a fresh start on the given core count and
  // returns the last image.
  static std::vector<uint8_t> render_on(int cores) {
    testplat_set_cpu_count(cores);
    testplat_reset_clock();
    frame_timing = FrameTiming{};
    std::srand(7);
    render_test::reset_objects();
    render_test::reset_change_lists();
    render_test::free_lights();
    g_light_grid.rebuild = 1;
    g_scene_changed = 0;
    g_collision_grid.rebuilt = 1;
    g_render_frame_number = 0;
    framebuffer_set_size(kWidth, kHeight);
    build_scene();
    int w = 0, h = 0;
    uint8_t* image = nullptr;
    for (int i = 0; i < 3; ++i) {
      testplat_advance(1.0L / 60);
      image = render_frame(&w, &h);
    }
    if (!image || w != kWidth || h != kHeight) return {};
    return std::vector<uint8_t>(image, image + size_t(w) * size_t(h) * 3);
  }
};

TEST_F(FrameCores, SameImageForOneAndEightCores) {
  const std::vector<uint8_t> one = render_on(1);
  const std::vector<uint8_t> eight = render_on(8);
  ASSERT_EQ(one.size(), size_t(kWidth) * kHeight * 3);
  ASSERT_EQ(one.size(), eight.size());

  // The scene is really drawn: the image holds many different colours.
  std::vector<bool> seen(1 << 15, false);
  int colours = 0;
  for (size_t i = 0; i < one.size(); i += 3) {
    const int key = (one[i] >> 3) << 10 | (one[i + 1] >> 3) << 5 | (one[i + 2] >> 3);
    if (!seen[size_t(key)]) ++colours, seen[size_t(key)] = true;
  }
  EXPECT_GT(colours, 20);

  size_t first_diff = one.size(), diffs = 0;
  for (size_t i = 0; i < one.size(); ++i)
    if (one[i] != eight[i]) {
      if (first_diff == one.size()) first_diff = i;
      ++diffs;
    }
  EXPECT_EQ(diffs, 0u) << "first difference at pixel " << first_diff / 3 << " (x "
                       << (first_diff / 3) % kWidth << ", y " << (first_diff / 3) / kWidth << ")";
}

// A pile of 120 falling boxes that push each other apart and land on a
// ground slab, more than 64 physics objects (the size at which the passes
// could be worth cutting into bands; the frame driver runs them in one
// band, as pushes across bands would land in the threads' order): after 12
// frames every box stands at the same place, to the bit, on 1, 3 and 8
// cores, while the other stages run on their own band counts. Each run
// starts from an empty collision grid, the same gate count and boxes never
// transformed, as a fresh program would.
TEST_F(FrameCores, PhysicsPileEndsTheSameOnOneThreeAndEightCores) {
  constexpr int kGround = 5, kFirstBox = 6, kBoxes = 120;
  const auto run = [&](int cores) {
    testplat_set_cpu_count(cores);
    testplat_reset_clock();
    frame_timing = FrameTiming{};
    render_test::reset_objects();
    render_test::reset_change_lists();
    g_light_grid.rebuild = 1;
    g_scene_changed = 0;
    collide_grid_free_cells();
    g_collision_grid.rebuilt = 1;
    g_phys_gate_counter = 0;
    g_render_frame_number = 0;
    framebuffer_set_size(kWidth, kHeight);
    mesh_build_box(kGround, 0, 20, 1, 20);
    obj_set_position(kGround, 0, -1, 0);
    obj_set_part_collision(kGround, -1, 1, 0, 0, 0);
    for (int k = 0; k < kBoxes; ++k) {
      const int o = kFirstBox + k;
      mesh_build_box(o, 0, 1, 1, 1);
      // Rows of boxes that overlap their neighbours by a tenth.
      obj_set_position(o, 0.9f * static_cast<float>(k % 10) - 4, 0.9f * static_cast<float>(k / 40) + 1,
                       0.9f * static_cast<float>((k / 10) % 4) - 2);
      obj_set_part_collision(o, -1, 1, 1, 0, 0);
      obj_set_dynamic(o, 1);
      // Already falling, so that they move between the gate frames too.
      phys_set_velocity(o, 0, -0.5, 0);
    }
    camera_jump_to(0, 4, -12, 0, 1, 0);
    for (int i = 0; i < 12; ++i) {
      testplat_advance(1.0L / 30);
      render_frame(nullptr, nullptr);
    }
    std::vector<float> places;
    for (int k = 0; k < kBoxes + 1; ++k) {
      const int o = kGround + k;
      places.insert(places.end(), {g_objects.pos_x[o], g_objects.pos_y[o], g_objects.pos_z[o]});
    }
    for (int o = 1; o < kFirstBox + kBoxes; ++o) {
      for (int64_t p = 0; p < g_objects.part_capacity[o]; ++p)
        g_objects.world_bounds[o][p] = g_objects.previous_bounds[o][p] = g_objects.live_bounds[o][p] = PartBounds{};
      obj_reset(o);
    }
    return places;
  };
  const std::vector<float> one = run(1);
  // The boxes fell and were pushed: the first lower than it started, and
  // pushed sideways out of its neighbours.
  EXPECT_LT(one[3 * 1 + 1], 1.0f);
  EXPECT_NE(one[3 * 1], -4.0f);
  EXPECT_EQ(one, run(1)) << "a second run on one core";
  for (int cores : {3, 8}) {
    const std::vector<float> other = run(cores);
    ASSERT_EQ(other.size(), one.size());
    EXPECT_EQ(std::memcmp(other.data(), one.data(), one.size() * sizeof(float)), 0) << cores << " cores";
  }
}

}  // namespace
