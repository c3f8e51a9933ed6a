// Clip stepping, pose blending and the banded animation stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/job_threads.h"
#include "tests/sim/anim_fixture.h"
#include "vartok_engine/sim/anim_keyframes.h"
#include "vartok_engine/sim/anim_stage.h"
#include "vartok_engine/sim/particles.h"
#include "vartok_engine/sim/paths.h"

namespace {

class AnimTest : public AnimSimTest {
 protected:
  // A figure of rig kind 1 in the given clip, playing.
  void make_figure(int o, int rig = 1, int clip = 0) {
    sim_make_object(o);
    g_objects.rig_kind[o] = rig;
    g_objects.clip[o] = clip;
    g_objects.playing[o] = 1;
    commit_object(o);
  }
};

struct StepCase {
  const char* what;
  int clip;
  float speed_factor;
  double t0;
  float dt;
  double expected;
};

TEST_F(AnimTest, ClipTimeWrapsAndClampsAtTheEnds) {
  const StepCase cases[] = {
      {"looping clip drops the overshoot", 0, 1, 3.9, 0.3f, 0.0},
      {"time exactly at the end stays", 0, 1, 3.5, 0.5f, 4.0},
      {"non-looping clip stops before its end", 9, 1, 3.9, 0.3f, 3.9999001026153564},
      {"negative speed wraps a looping clip", 0, -1, 0.1, 0.3f, 3.9999001026153564},
      {"negative speed stops a non-looping clip at 0", 9, -1, 0.1, 0.1f, 0.0},
      {"ordinary step", 1, 1, 1.0, 0.5f, 1.0 + 0.5 * static_cast<double>(0.8f)},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    make_figure(1, 1, c.clip);
    g_objects.speed_factor[1] = c.speed_factor;
    g_objects.clip_time[1] = c.t0;
    anim_step_keyframes(1, 0, 0, c.dt);
    EXPECT_NEAR(g_objects.clip_time[1], c.expected, 1e-12);
  }
}

TEST_F(AnimTest, OutOfRangeTimeIsPulledBackWhenNotPlaying) {
  make_figure(1, 1, 9);
  g_objects.playing[1] = 0;
  g_objects.clip_time[1] = 7;
  anim_step_keyframes(1, 0, 0, 0.1f);
  EXPECT_EQ(g_objects.clip_time[1], static_cast<double>(4.0f - 0.0001f));
  EXPECT_EQ(g_objects.dirty[1][0], PART_CHANGED);
}

TEST_F(AnimTest, StepDoesNothingWithoutFramesRigOrGeometry) {
  make_figure(1, 1, 5);
  make_figure(2, 0, 0);
  make_figure(3, 1, 0);
  g_objects.has_geometry[3] = 0;
  for (int o = 1; o <= 3; o++) {
    g_objects.clip_time[o] = 0.5;
    anim_step_keyframes(o, 0, 0, 0.5f);
    EXPECT_EQ(g_objects.clip_time[o], 0.5) << o;
    EXPECT_EQ(g_objects.dirty[o][0], PART_CLEAN) << o;
  }
}

TEST_F(AnimTest, TinyStepsMarkNothingAndBandsFilterObjects) {
  make_figure(1);
  anim_step_keyframes(1, 0, 0, 1e-7f);
  EXPECT_EQ(g_objects.dirty[1][0], PART_CLEAN);
  anim_step_keyframes(1, 0, 2, 0.5f);  // object 1 belongs to band 1 of 2
  EXPECT_EQ(g_objects.dirty[1][0], PART_CLEAN);
  anim_step_keyframes(1, 1, 2, 0.5f);
  EXPECT_EQ(g_objects.dirty[1][0], PART_CHANGED);
}

TEST_F(AnimTest, HalfRateFiguresMarkOnAlternateFrames) {
  make_figure(1, 1, 1);
  make_figure(16, 1, 1);  // 16 + 1 is odd where 1 + 0 is odd too; 2 + 0 is even
  make_figure(2, 1, 1);
  for (int o : {1, 2, 16}) g_objects.half_rate[o] = 1;
  int marked1 = 0, marked2 = 0;
  for (uint64_t frame = 0x100000000ull; frame < 0x100000000ull + 10; frame++) {
    g_render_frame_number = frame;
    for (int o : {1, 2}) commit_object(o);
    anim_step_keyframes(1, 0, 0, 0.01f);
    anim_step_keyframes(2, 0, 0, 0.01f);
    marked1 += g_objects.dirty[1][0] != 0;
    marked2 += g_objects.dirty[2][0] != 0;
    EXPECT_NE(g_objects.dirty[1][0] != 0, g_objects.dirty[2][0] != 0) << frame;
  }
  EXPECT_EQ(marked1, 5);
  EXPECT_EQ(marked2, 5);
  // The time advances every frame all the same.
  EXPECT_NEAR(g_objects.clip_time[1], 10 * 0.01 * 0.8, 1e-6);
}

TEST_F(AnimTest, PoseTablesAreBuiltMappedAndBlended) {
  make_figure(1);
  obj_set_pose_offset_scale(1, 1, 2, 3, 2, 2, 2);
  g_objects.clip_time[1] = 0.5;
  g_objects.dirty[1][0] = PART_CHANGED;
  anim_update_pose(1);
  ASSERT_NE(g_objects.rest_pose[1], nullptr);
  ASSERT_NE(g_objects.current_pose[1], nullptr);
  const PoseTable& rest = *g_objects.rest_pose[1];
  EXPECT_FLOAT_EQ(rest.p[0].x, 0.101f * 2 + 1);
  EXPECT_FLOAT_EQ(rest.p[0].y, 0.4f * 2 + 2);
  EXPECT_FLOAT_EQ(rest.p[0].radius, 0.1f);
  // Point 0.2 halfway between keyframes 0 and 1 of the walk.
  const PosePoint& c = g_objects.current_pose[1]->p[2];
  EXPECT_FLOAT_EQ(c.y, (0.0f * 0.5f + 0.15f * 0.5f) * 2 + 2);
  EXPECT_FLOAT_EQ(c.z, (0.0f * 0.5f + 0.2f * 0.5f) * 2 + 3);
}

TEST_F(AnimTest, PoseIsRecomputedOnlyWhenAPartIsMarked) {
  make_figure(1);
  g_objects.clip_time[1] = 1;
  anim_update_pose(1);  // builds the tables, parts clean: no blend
  EXPECT_FLOAT_EQ(g_objects.current_pose[1]->p[2].z, 0.0f);
  g_objects.dirty[1][0] = PART_MOVED;
  anim_update_pose(1);
  EXPECT_FLOAT_EQ(g_objects.current_pose[1]->p[2].z, 0.2f);
}

TEST_F(AnimTest, BlendEdgeCases) {
  struct Case {
    const char* what;
    int rig, clip;
    double time;
    int point;
    float expected_z;  // z of that point of the current pose
  } cases[] = {
      {"end of a non-looping clip shows keyframe 4", 1, 9, 3.9999001026153564, 2 * 8 + 2, 0.1f},
      {"time at the frame count clamps to the last interval", 1, 0, 4.0, 0 * 8 + 2, -0.25f},
      {"negative time shows keyframe 0", 1, 0, -2.5, 0 * 8 + 2, 0.0f},
      {"rig 2 in another clip blends to the origin", 2, 1, 1.0, 0 * 8 + 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    anim_reset_world();
    make_figure(1, c.rig, c.clip);
    g_objects.clip_time[1] = c.time;
    g_objects.dirty[1][0] = PART_CHANGED;
    anim_update_pose(1);
    EXPECT_NEAR(g_objects.current_pose[1]->p[c.point].z, c.expected_z, 2e-5f);
  }
}

TEST_F(AnimTest, RestPoseKeepsTheClipItWasBuiltIn) {
  make_figure(1);
  anim_update_pose(1);
  g_objects.clip[1] = 4;
  g_objects.clip_time[1] = 1;
  g_objects.dirty[1][0] = PART_CHANGED;
  anim_update_pose(1);
  // The trunk of the rest pose has two points: the third is never written.
  EXPECT_EQ(g_objects.rest_pose[1]->p[4 * 8 + 2].radius, 0.0f);
  EXPECT_FLOAT_EQ(g_objects.current_pose[1]->p[4 * 8 + 1].y, 0.45f);
  EXPECT_EQ(g_objects.current_pose[1]->p[4 * 8 + 2].y, 0.0f);
}

// --- the stage ---

TEST_F(AnimTest, StageSkipsObjectsWithoutGeometryAndCompactsParts) {
  make_figure(1);
  make_figure(2);
  // Both figures hold two copies of one triangle; only the one with
  // geometry is cleaned up, down to a single triangle.
  std::vector<float> twice(18);
  for (size_t i = 0; i < twice.size(); i++) twice[i] = static_cast<float>(i % 9);
  for (int o : {1, 2}) obj_set_part_geometry(o, 0, twice.data(), nullptr, nullptr, 0, 2);
  particles_create(3, 0, 4, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0.1f);
  g_objects.has_geometry[2] = 0;
  g_objects.has_geometry[3] = 0;
  g_objects.compact_pending[1][0] = 1;
  g_objects.compact_pending[2][0] = 1;
  const int32_t list[] = {1, 2, 3};
  set_animated_list(list, 3);
  frame_timing.capped_step = 0.25f;
  anim_run_stage(0, 0);
  EXPECT_EQ(g_objects.tri_count[1][0], 1);
  EXPECT_EQ(g_objects.compact_pending[1][0], 0);
  EXPECT_EQ(g_objects.tri_count[2][0], 2);
  EXPECT_EQ(g_objects.compact_pending[2][0], 1);
  EXPECT_DOUBLE_EQ(g_objects.clip_time[1], 0.25);
  EXPECT_EQ(g_objects.clip_time[2], 0.0);
  EXPECT_EQ(g_objects.dirty[3][0], PART_CHANGED);  // from creation only: not stepped
  EXPECT_EQ(g_objects.rest_pose[2], nullptr);
}

TEST_F(AnimTest, BandsShareParticleObjectsAndSplitTheRest) {
  for (int o = 1; o <= 6; o++) make_figure(o);
  particles_create(7, 0, 200, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0.1f);
  const int32_t list[] = {1, 7, 2, 3, 4, 5, 6};
  set_animated_list(list, 7);
  frame_timing.capped_step = 0.25f;
  std::vector<float> age0;
  for (int n = 0; n < 200; n++) age0.push_back(g_objects.particles[7][n].age);

  anim_run_stage(0, 3);  // list positions 0, 3, 6: objects 1, 3, 6
  for (int o = 1; o <= 6; o++) {
    const bool mine = o == 1 || o == 3 || o == 6;
    EXPECT_EQ(g_objects.clip_time[o] != 0, mine) << o;
  }
  for (int n = 0; n < 200; n++) {
    const bool mine = ((n >> 5) + 7) % 3 == 0;
    EXPECT_EQ(g_objects.particles[7][n].age != age0[n], mine) << n;
  }
  anim_run_stage(1, 3);
  anim_run_stage(2, 3);
  for (int n = 0; n < 200; n++) EXPECT_NE(g_objects.particles[7][n].age, age0[n]) << n;
}

TEST_F(AnimTest, ThreadedStageMatchesTheWholeListWork) {
  const int objects = 40;
  std::vector<int32_t> list;
  for (int o = 1; o <= objects; o++) {
    make_figure(o);
    list.push_back(o);
  }
  particles_create(objects + 1, 0, 3000, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0.1f);
  list.push_back(objects + 1);
  set_animated_list(list.data(), static_cast<int>(list.size()));
  frame_timing.capped_step = 0.1f;
  for (int frame = 0; frame < 3; frame++) job_run_bands(0, 4, anim_run_stage);
  for (int o = 1; o <= objects; o++) EXPECT_NEAR(g_objects.clip_time[o], 0.3, 1e-6) << o;
  for (int n = 0; n < 3000; n++) {
    const Particle& q = g_objects.particles[objects + 1][n];
    EXPECT_TRUE(std::isfinite(q.age));
  }
}

// Every particle draws its own numbers, so how the stage is cut must not
// show: the stage run band by band on 2 to 4 bands, and the split stage that
// moves in bands and builds the squares on more threads, must leave to the
// bit what one band leaves, with figures, several systems (stopped, upright
// and fading, growing) and rebirths in every frame.
TEST_F(AnimTest, StageLeavesWhatOneBandLeavesHoweverItIsCut) {
  struct Case {
    int bands, threads;
    bool own_threads;  // job threads, else the parts in order on this thread
  } cases[] = {{4, 8, false}, {4, 8, true}, {2, 8, true}, {3, 7, false}, {1, 3, false}, {2, 2, false}, {3, 3, true}};
  constexpr int kSystems[3][3] = {{6, 1000, 0}, {7, 45, PARTICLE_UPRIGHT | PARTICLE_FADE_IN}, {8, 200, 2}};
  struct Snapshot {
    std::vector<Particle> particles;
    std::vector<Triangle> world, local;
    std::vector<TriangleColors> colors;
    std::vector<double> clip_times;
  };
  const auto run = [&](const Case& c, bool split) {
    anim_reset_world();
    std::srand(7);
    g_camera.x = 2;
    g_camera.y = 3;
    g_camera.z = -9;
    std::vector<int32_t> list;
    for (int o = 1; o <= 5; o++) {
      make_figure(o);
      list.push_back(o);
    }
    for (const auto& sys : kSystems) {
      EXPECT_EQ(particles_create_ex(sys[0], sys[2], 0, sys[1], 0, 0.5f, 1, -2, 0.4f, 2, 0.3f, 1, 0.5f, 0.2f, 0.35f, 0.1f), 1);
      list.push_back(sys[0]);
    }
    particles_stop_emission(7);
    set_animated_list(list.data(), static_cast<int>(list.size()));
    frame_timing.capped_step = 0.1f;
    for (int frame = 0; frame < 6; frame++) {
      anim_move_emitters(c.bands);
      if (!split) {
        for (int b = 0; b < c.bands; b++) anim_run_stage(b, c.bands);
        continue;
      }
      anim_split_stage_prepare(c.bands);
      if (c.own_threads)
        job_run_bands(0, c.threads, anim_run_split_stage);
      else
        for (int k = 0; k < c.threads; k++) anim_run_split_stage(k, c.threads);
    }
    Snapshot r;
    const ObjectTable& t = g_objects;
    for (const auto& sys : kSystems) {
      const int o = sys[0], n = sys[1];
      r.particles.insert(r.particles.end(), t.particles[o], t.particles[o] + n);
      r.world.insert(r.world.end(), t.world_tris[o][0], t.world_tris[o][0] + 2 * n);
      r.local.insert(r.local.end(), t.local_tris[o][0], t.local_tris[o][0] + 2 * n);
      r.colors.insert(r.colors.end(), t.vertex_colors[o][0], t.vertex_colors[o][0] + 2 * n);
    }
    for (int o = 1; o <= 5; o++) r.clip_times.push_back(g_objects.clip_time[o]);
    return r;
  };
  const auto same = [](const auto& x, const auto& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0;
  };
  const Snapshot one = run(Case{1, 1, false}, false);
  // Rebirths happened: some particle has been born more than once.
  uint32_t births = 0;
  for (const Particle& q : one.particles) births = std::max(births, q.births);
  EXPECT_GE(births, 2u);
  for (const Case& c : cases) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.bands << " bands, " << c.threads << " threads"
                                      << (split ? ", split" : ""));
      const Snapshot r = run(c, split);
      EXPECT_TRUE(same(one.particles, r.particles));
      EXPECT_TRUE(same(one.world, r.world));
      EXPECT_TRUE(same(one.local, r.local));
      EXPECT_TRUE(same(one.colors, r.colors));
      EXPECT_EQ(one.clip_times, r.clip_times);
    }
  }
}

TEST_F(AnimTest, StageJobsReadTheirBandEntries) {
  make_figure(1);
  make_figure(2);
  const int32_t list[] = {1, 2};
  set_animated_list(list, 2);
  frame_timing.capped_step = 0.5f;
  ASSERT_EQ(anim_stage_job[0], nullptr);
  job_band[1] = JobBand{1, 2};
  anim_stage_job[1](nullptr);
  EXPECT_EQ(g_objects.clip_time[1], 0.0);
  EXPECT_DOUBLE_EQ(g_objects.clip_time[2], 0.5);
}

TEST_F(AnimTest, SingleObjectFormTakesAWholeSecond) {
  make_figure(1);
  path_move_to(1, 0, 0, 0, 0, 10, 2, 1, 100, -1);
  frame_timing.capped_step = 0.01f;
  anim_run_stage_ex(1, 1, 0, 0);
  EXPECT_FLOAT_EQ(g_objects.pos_z[1], 2.0f);
  EXPECT_EQ(g_objects.clip[1], 0);
  EXPECT_FLOAT_EQ(static_cast<float>(g_objects.clip_time[1]), 1.0f);
  // Without the unit step the frame's step is used; object 0 runs the list.
  anim_run_stage_ex(0, 1, 0, 0);
  EXPECT_FLOAT_EQ(g_objects.pos_z[1], 2.02f);
  const int32_t list[] = {1};
  set_animated_list(list, 1);
  anim_run_stage_ex(1, 0, 0, 0);
  EXPECT_FLOAT_EQ(g_objects.pos_z[1], 2.04f);
}

// A particle system moving along a path: every band reborns its particles
// where the system stands after this frame's step, whichever band comes
// first (run here in band order on one thread, the system's own band last).
TEST_F(AnimTest, ParticlesOfAMovingSystemAreBornWhereItMovedInEveryBand) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split stage" : "banded stage");
    anim_reset_world();
    make_figure(1);
    make_figure(2);
    // No spread and a lifetime shorter than a step: from the second step on
    // all 256 particles are reborn in every step and stand still where they
    // were born (new particles wait for their first lifetime to pass).
    ASSERT_EQ(particles_create(3, 0, 256, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0.001f, 0.1f), 1);
    path_move_to(3, 0, 0, 0, 0, 50, 2.0f, 1, 0, -1);
    const int32_t list[] = {1, 2, 3};  // list position 2: the last of 3 bands
    set_animated_list(list, 3);
    frame_timing.capped_step = 0.5f;
    const ObjectTable& t = g_objects;
    for (int frame = 0; frame < 4; frame++) {
      const float z_before = t.pos_z[3];
      anim_move_emitters(3);
      if (split) {
        anim_split_stage_prepare(3);
        for (int k = 0; k < 6; k++) anim_run_split_stage(k, 6);
      } else {
        for (int b = 0; b < 3; b++) anim_run_stage(b, 3);
      }
      ASSERT_GT(t.pos_z[3], z_before + 0.5f) << frame;  // the system moved on
      if (frame == 0) continue;
      for (int n = 0; n < 256; n++) {
        const Particle& q = t.particles[3][n];
        ASSERT_EQ(q.z, t.pos_z[3]) << "frame " << frame << ", particle " << n;
        ASSERT_EQ(q.x, t.pos_x[3]) << "frame " << frame << ", particle " << n;
      }
    }
  }
}

}  // namespace
