// The shared scene steps: clock and end test, fade-in, text ramps, the
// corridor pulse fold and the clean-up helpers. Tests that change the
// object, layer or effect tables run in a child process so that the other
// tests of the program start from untouched tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "demo/scene_skeleton.h"
#include "tests/demo/show_test_support.h"
#include "tests/platform_linux/x_server.h"

namespace {

TEST(SceneSkeleton, EndTestIsStrict) {
  testplat_set_time(100);
  const SceneClock clock = scene_clock_start();
  testplat_advance(4.0L);
  EXPECT_DOUBLE_EQ(scene_time(clock), 4.0);
  EXPECT_EQ(scene_over(clock, 4.0), 0);
  testplat_advance(0.001L);
  EXPECT_EQ(scene_over(clock, 4.0), 1);
}

struct FadeCase {
  double t;
  bool shown;   // the veil is still visible after the step
  float alpha;
};

TEST(SceneSkeleton, FadeInRampsFromBlackAndHidesTheVeilFrom199) {
  run_isolated([] {
    const FadeCase kCases[] = {
        {0.0, true, 1.0f},   {0.5, true, 0.75f}, {1.0, true, 0.5f},    {1.98, true, 0.01f},
        {1.995, false, 0.0025f}, {2.0, false, 0.0f}, {2.5, false, 0.0f},
    };
    for (const FadeCase& c : kCases) {
      layer_set_fade(1);
      scene_fade_in_step(c.t);
      EXPECT_EQ(layer_get_visible(kLayerFade) > 0, c.shown) << "t " << c.t;
      if (c.shown) {
        EXPECT_NEAR(layer_get_alpha(kLayerFade), c.alpha, 1e-6) << "t " << c.t;
      }
    }
  });
}

struct RampCase {
  double t, t_in, t_out;
  float alpha;
};

TEST(SceneSkeleton, TextAlphaFadesInAndOutAroundItsWindow) {
  const RampCase kCases[] = {
      {3.5, 3, 7, 0.5f}, {4.0, 3, 7, 1.0f},  {6.0, 3, 7, 1.0f},   {6.5, 3, 7, 0.5f},
      {7.0, 3, 7, 0.0f}, {9.0, 3, 7, 0.0f},  {5.25, 5, 10, 0.25f}, {9.75, 5, 10, 0.25f},
      {10.0, 5, 10, 0.0f}, {1.5, 1, 5, 0.5f},
  };
  for (const RampCase& c : kCases)
    EXPECT_NEAR(scene_text_alpha(c.t, c.t_in, c.t_out), c.alpha, 1e-6)
        << "t " << c.t << " in " << c.t_in << " out " << c.t_out;
}

TEST(SceneSkeleton, CorridorPulseFoldsIntoZeroToOne) {
  EXPECT_FLOAT_EQ(scene_fold_pulse(0.25f), 0.25f);
  EXPECT_FLOAT_EQ(scene_fold_pulse(1.5f), 0.5f);
  EXPECT_FLOAT_EQ(scene_fold_pulse(2.25f), 0.25f);
  EXPECT_FLOAT_EQ(scene_fold_pulse(3.75f), 0.25f);
  for (float c = 0; c < 12; c += 0.01f) {
    const float v = scene_fold_pulse(c);
    EXPECT_GE(v, 0.0f) << c;
    EXPECT_LE(v, 1.0f) << c;
  }
}

TEST(SceneSkeleton, ShadowStepMakesBlackCopiesAndCleanUpEmptiesRanges) {
  run_isolated([] {
    float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (int k = 0; k < kObjFigureCount; ++k)
      obj_set_part_geometry(kObjFigureFirst + k, 0, tri, nullptr, nullptr, 0, 1);
    scene_figure_shadows(0);
    for (int k = 0; k < kObjFigureCount; ++k) {
      const Rgba& c = *g_objects.color[kObjShadowFirst + k];
      EXPECT_EQ(c.r + c.g + c.b, 0.0f);
      EXPECT_EQ(c.a, 1.0f);
    }
    for (int id = 300; id < 305; ++id) obj_set_part_geometry(id, 0, tri, nullptr, nullptr, 0, 1);
    scene_reset_objects(kObjShadowFirst, kObjOpeningLast);
    for (int id = 300; id < 305; ++id) EXPECT_FALSE(obj_has_geometry(id));
    EXPECT_TRUE(obj_has_geometry(kObjFigureFirst));

    scene_hide_figures();
    for (int id = kObjFigureFirst; id <= kObjFigureHideLast; ++id) EXPECT_EQ(g_objects.visible[id], 0);

    text_wavy_1000("ab", 0.1f, 0.1f, 1, 1, 1, 0.1f, 0.3f, 0);
    layer_set_fade(1);
    scene_clear_layers();
    for (uint64_t l = 0; l < layer_capacity(); ++l) EXPECT_LE(layer_get_visible(l), 0) << l;
  });
}

TEST(SceneSkeleton, StandardSettings) {
  run_isolated([] {
    scene_focus_blur_standard();
    EXPECT_EQ(g_effects.focus_enabled, 1);
    EXPECT_FLOAT_EQ(g_effects.focus_near, 5);
    EXPECT_FLOAT_EQ(g_effects.focus_far, 15);
    scene_focus_blur_off();
    EXPECT_EQ(g_effects.focus_enabled, 0);
    compose_set_motion_blur(0.1f);
    scene_motion_blur_off();
    EXPECT_LE(g_effects.motion_blur, 0.0f);
    render_set_projection(1, 1, 1);
    scene_projection_default();
    EXPECT_FLOAT_EQ(g_projection.scale_x, 0.5f);
    EXPECT_FLOAT_EQ(g_projection.scale_y, 0.25f);
    EXPECT_FLOAT_EQ(g_projection.perspective, 2.0f);
  });
}

}  // namespace

namespace {

TEST(SceneSkeleton, RingPlacesAndHeadings) {
  struct Case {
    int k;
    float x, z, heading;
  };
  const Case kCases[] = {
      {0, 1.7f, 0.0f, 270}, {1, 0.85f, 1.4722f, 210}, {2, -0.85f, 1.4722f, 150},
      {3, -1.7f, 0.0f, 90}, {4, -0.85f, -1.4722f, 30}, {5, 0.85f, -1.4722f, 330},
  };
  for (const Case& c : kCases) {
    const RingPoint p = scene_ring_place(c.k);
    EXPECT_NEAR(p.x, c.x, 1e-4) << c.k;
    EXPECT_NEAR(p.z, c.z, 1e-4) << c.k;
    EXPECT_FLOAT_EQ(scene_ring_heading(c.k), c.heading) << c.k;
  }
}

TEST(SceneSkeleton, FoldDegreesIntoOneTurn) {
  const float kCases[][2] = {{0, 0}, {-5, 355}, {370, 10}, {-725, 355}, {359.5f, 359.5f}, {720, 0}};
  for (const auto& c : kCases) EXPECT_FLOAT_EQ(scene_fold_degrees(c[0]), c[1]) << c[0];
  EXPECT_TRUE(std::isnan(scene_fold_degrees(INFINITY)));
}

// The ring walk starts one figure per second and repeats the walks whose
// time has come; the table walks go out in the order given.
TEST(SceneSkeleton, RingWalkStartsOneFigurePerSecond) {
  run_isolated([] {
    for (int id = 200; id <= 206; ++id) obj_ensure_capacity(id, 0);
    testplat_set_time(50);
    const SceneClock clock = scene_clock_start();
    testplat_advance(2.5L);
    scene_ring_walk(clock, 360, scene_ring_heading);
    for (int k = 0; k < 6; ++k) {
      const bool started = k < 3;
      EXPECT_EQ(g_objects.motion_speed[201 + k] > 0, started) << k;
      if (started) {
        const RingPoint p = scene_ring_place(k);
        EXPECT_FLOAT_EQ(g_objects.motion_target_x[201 + k], p.x);
        EXPECT_FLOAT_EQ(g_objects.motion_target_z[201 + k], p.z);
      }
    }
    const FigureWalk walks[7] = {{1, 0, 1, 1, 2}, {2, 0, 2, 1, 2}, {3, 0, 3, 1, 2}, {4, 0, 4, 1, 2},
                                 {5, 0, 5, 1, 2}, {6, 0, 6, 1, 2}, {7, 0, 7, 0.5f, 2}};
    const int order[7] = {6, 0, 1, 2, 3, 4, 5};
    scene_figures_walk_table(walks, order, 7, 100, -1);
    for (int k = 0; k < 7; ++k) EXPECT_FLOAT_EQ(g_objects.motion_target_x[200 + k], k + 1.0f) << k;
    EXPECT_FLOAT_EQ(g_objects.motion_speed[206], 0.5f);
  });
}

}  // namespace

namespace {

// The web joins every ring place to every other with two bars, each lying
// along the line between its two places, in the colour of the moment.
TEST(SceneSkeleton, RingWebJoinsEveryPairOfPlaces) {
  run_isolated([] {
    testplat_reset_clock();
    const SceneClock clock = scene_clock_start();
    scene_ring_web(kObjWebBarFirst, clock, scene_web_shift_look);
    int id = kObjWebBarFirst;
    for (int m = 0; m < kRingPlaces; ++m)
      for (int o = 0; o < kRingPlaces; ++o) {
        if (o == m) continue;
        SCOPED_TRACE(testing::Message() << "bar " << id << " from " << m << " to " << o);
        const RingPoint p = scene_ring_place(m), q = scene_ring_place(o);
        ASSERT_TRUE(obj_has_geometry(id));
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (int64_t i = 0; i < g_objects.tri_count[id][0]; ++i)
          for (const Vector3& v : g_objects.local_tris[id][0][i].p)
            for (int a = 0; a < 3; ++a) {
              const float c = (&v.x)[a];
              lo[a] = std::min(lo[a], c);
              hi[a] = std::max(hi[a], c);
            }
        const float length = std::hypot(q.x - p.x, q.z - p.z);
        EXPECT_NEAR(hi[2] - lo[2], length, 1e-4);
        EXPECT_NEAR(hi[0] - lo[0], 0.04f, 1e-5);
        EXPECT_NEAR(hi[1] - lo[1], 0.04f, 1e-5);
        EXPECT_NEAR(g_objects.pos_x[id], (p.x + q.x) / 2, 1e-5);
        EXPECT_NEAR(g_objects.pos_z[id], (p.z + q.z) / 2, 1e-5);
        EXPECT_FLOAT_EQ(g_objects.pos_y[id], 0.08f);
        // Yaw 0 looks along +z and 90 along +x: the bar's long axis points
        // from m to o.
        const double yaw = g_objects.rot_y[id] * MATH_DEG_TO_RAD;
        EXPECT_NEAR(std::sin(yaw), (q.x - p.x) / length, 2e-3);
        EXPECT_NEAR(std::cos(yaw), (q.z - p.z) / length, 2e-3);
        EXPECT_FLOAT_EQ(g_objects.color[id]->r, 1.0f);
        ++id;
      }
    EXPECT_EQ(id, kObjWebBarFirst + kWebBarCount);
    EXPECT_FALSE(obj_has_geometry(id));
  });
}

// The web's colour shifts from pink over pale green to blue and never
// leaves 0..1 over the length of the scenes that show it.
TEST(SceneSkeleton, RingWebColourShiftsFromPinkToBlue) {
  struct Case {
    double t;
    float r, g, b;
  };
  const Case kCases[] = {
      {0, 1, 0.5f, 0.5f}, {3, 0.76f, 0.98f, 0.71f}, {5, 0.6f, 0.7f, 0.85f}, {8, 0.36f, 0.5f, 1},
  };
  testplat_reset_clock();
  const SceneClock clock = scene_clock_start();
  double now = 0;
  auto at = [&](double t) {
    testplat_advance(static_cast<long double>(t - now));
    now = t;
    return scene_web_shift_look(clock, 0);
  };
  for (const Case& c : kCases) {
    const WebBarLook look = at(c.t);
    EXPECT_NEAR(look.r, c.r, 1e-5) << "t " << c.t;
    EXPECT_NEAR(look.g, c.g, 1e-5) << "t " << c.t;
    EXPECT_NEAR(look.b, c.b, 1e-5) << "t " << c.t;
    EXPECT_EQ(look.a, 1.0f);
  }
  for (int i = 0; i <= 850; ++i) {
    const WebBarLook look = at(i * 0.01);
    for (float v : {look.r, look.g, look.b}) {
      EXPECT_GE(v, 0.0f) << "t " << now;
      EXPECT_LE(v, 1.0f) << "t " << now;
    }
  }
}

}  // namespace

namespace {

// The wand's spark point is the second vertex of the 32nd triangle from the
// end of its part 0; a smaller model falls back to its first triangle, and
// without triangles there is no point (and so no sparks).
TEST(SceneSkeleton, WandSparkPointCountsBackFromTheEndOrFallsBack) {
  run_isolated([] {
    float x = 0, y = 0, z = 0;
    EXPECT_EQ(scene_wand_spark_point(&x, &y, &z), 0) << "no wand";
    struct Case {
      int triangles;
      int expected;  // the triangle whose second vertex is the point
    };
    for (const Case c : {Case{40, 8}, Case{32, 0}, Case{31, 0}, Case{1, 0}}) {
      // Triangle i has its second vertex at (i, 2i, 3i).
      std::vector<float> v(static_cast<size_t>(c.triangles) * 9, 0.5f);
      for (int i = 0; i < c.triangles; ++i) {
        v[9 * i + 3] = static_cast<float>(i);
        v[9 * i + 4] = static_cast<float>(2 * i);
        v[9 * i + 5] = static_cast<float>(3 * i);
      }
      obj_reset(kObjWand);
      obj_set_part_geometry(kObjWand, 0, v.data(), nullptr, nullptr, 0, c.triangles);
      ASSERT_EQ(scene_wand_spark_point(&x, &y, &z), 1) << c.triangles;
      EXPECT_EQ(x, static_cast<float>(c.expected)) << c.triangles;
      EXPECT_EQ(y, static_cast<float>(2 * c.expected)) << c.triangles;
      EXPECT_EQ(z, static_cast<float>(3 * c.expected)) << c.triangles;
    }
    obj_reset(kObjWand);
    EXPECT_EQ(scene_wand_spark_point(&x, &y, &z), 0) << "wand reset";
  });
}

}  // namespace
