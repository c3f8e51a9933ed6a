// Physics step: integration with gravity and the sign-flip cut, the minimum
// movement, the ground gate, passes, step modes, active lists, and
// colliding objects stepped in the banded form.
#include <climits>
#include <cmath>
#include <vector>

#include "tests/sim/sim_fixture.h"

namespace {

constexpr float kWorld[6] = {-20, -20, -20, 20, 20, 20};

// A dynamic box 1 unit wide at height y (bottom) and the grid over the world.
int falling_box(float y) {
  const float b[6] = {0, y, 0, 1, y + 1, 1};
  add_box_object(1, b, 1, 1, true);
  build_grid(-1, -20, -20, -20, 20, 20, 20);
  return 1;
}

double vy(int o) { return phys_get_velocity_y(o); }

TEST_F(SimTest, FreeFallFromRestCutsTheFirstIncrementThenFalls) {
  const int o = falling_box(10);
  const double dt = 1.0f / 60.0f;
  g_phys_gate_counter = 0;  // a gate frame
  phys_step(0, 0, 0, -1, -1, 0);
  EXPECT_NEAR(vy(o), -1.635e-5, 1e-9);
  EXPECT_EQ(g_objects.pos_y[o], 10.0f);

  phys_step(0, 0, 0, -1, -1, 0);
  const double v2 = vy(o);
  EXPECT_NEAR(v2, -0.016366, 1e-6);
  EXPECT_FLOAT_EQ(g_objects.pos_y[o], static_cast<float>(10.0 + v2 * dt));
  EXPECT_FLOAT_EQ(g_objects.live_bounds[o][0].lo[1], static_cast<float>(10.0 + v2 * dt));
  EXPECT_EQ(g_objects.dirty[o][0], PART_MOVED);

  phys_step(0, 0, 0, -1, -1, 0);
  EXPECT_NEAR(vy(o), -0.17987, 1e-5);
}

TEST_F(SimTest, SignFlipCutsARisingObjectsVelocity) {
  const int o = falling_box(10);
  phys_set_velocity(o, 0, 0.05, 0);
  phys_step(0, 0, 0, -1, -1, 0);
  EXPECT_NEAR(vy(o), -1.135e-5, 1e-9);
}

TEST_F(SimTest, NonDynamicObjectMovesByVelocityAboveTheMinimumOnly) {
  const float b[6] = {0, 0, 0, 1, 1, 1};
  add_box_object(1, b, 1, 1);
  build_grid(-1, -20, -20, -20, 20, 20, 20);
  struct Case {
    double vx, vy;
    float moved_x;
  };
  const float dt = 1.0f / 60.0f;
  for (const Case& c : {Case{0.0001, 0.0001, 0}, Case{1, 0, static_cast<float>(1.0 * dt)}}) {
    g_objects.pos_x[1] = 0;
    g_objects.pos_y[1] = 0;
    phys_set_velocity(1, c.vx, c.vy, 0);
    for (int frame = 0; frame < 3; frame++) {
      const float before = g_objects.pos_x[1];
      phys_step(0, 0, 0, -1, -1, 0);
      EXPECT_NEAR(g_objects.pos_x[1] - before, c.moved_x, 1e-6) << c.vx;
    }
    EXPECT_EQ(phys_get_velocity_y(1), c.vy);  // never falls
  }
}

TEST_F(SimTest, RestingObjectWithCleanPartIsExaminedOnGateFramesOnly) {
  struct Case {
    float fps;
    int period;
  };
  for (const Case& c : {Case{60, 25}, Case{30, 15}, Case{0, 5}, Case{NAN, 5}, Case{-30, 5}}) {
    SetUp();
    const int o = falling_box(10);
    set_fps(c.fps);
    frame_timing.capped_step = 1.0f / 60.0f;
    std::vector<int> gates;
    for (int frame = 1; frame <= 2 * c.period; frame++) {
      ++g_phys_gate_counter;
      phys_step(0, 0, 0, -1, -1, 0);
      if (vy(o) != 0) {
        gates.push_back(frame);
        phys_set_velocity(o, 0, 0, 0);
      }
      EXPECT_EQ(g_objects.pos_y[o], 10.0f);
    }
    EXPECT_EQ(gates, (std::vector<int>{c.period, 2 * c.period})) << c.fps;
  }
  // Absurd rates give a bounded period instead of an undefined conversion.
  set_fps(INFINITY);
  ++g_phys_gate_counter;
  phys_step(0, 0, 0, -1, -1, 0);
}

TEST_F(SimTest, PassModeSetsTheSettingAndLaterPassesOnlyCollide) {
  for (const auto& [value, passes] : std::vector<std::pair<int, int>>{{-1, 2}, {INT_MIN, 2}, {0, 3}, {7, 3}}) {
    phys_set_pass_mode(value);
    EXPECT_EQ(g_phys_passes, passes) << value;
  }
  const int o = falling_box(10);
  phys_set_velocity(o, 0, -1, 0);
  for (int pass : {1, 2}) {
    g_phys_pass_index = pass;
    phys_step(0, 0, 0, -1, -1, 0);
    EXPECT_EQ(vy(o), -1.0);
    EXPECT_EQ(g_objects.pos_y[o], 10.0f);
  }
  g_phys_pass_index = 0;
}

// Object 1 moving into object 2 in mode 1, mode 2 and mode 0.
class StepModes : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    const float a[6] = {0, 0, 0, 1, 1, 1}, b[6] = {0.9f, 0, 0, 2, 1, 1};
    add_box_object(1, a, 1, 1);
    add_box_object(2, b, 1, 1);
    build_grid(-1, -20, -20, -20, 20, 20, 20);
  }
};

TEST_F(StepModes, Mode1ReturnsTheFirstCandidateOfAMovedPartOnly) {
  EXPECT_EQ(phys_step_object_mode1(1), 0);  // clean and unmoved
  phys_set_velocity(1, 1, 0, 0);
  EXPECT_EQ(phys_step_object_mode1(1), 2);
  EXPECT_EQ(g_objects.pos_x[2], 0.9f);  // no push
  EXPECT_EQ(phys_step_object_mode1(0), 0);
  EXPECT_EQ(phys_step_object_mode1(999), 0);
}

TEST_F(StepModes, Mode2PushesItselfOnly) {
  phys_set_velocity(1, 1, 0, 0);
  EXPECT_EQ(phys_step_object_mode2(1), 2);
  EXPECT_EQ(g_objects.pos_x[2], 0.9f);
  EXPECT_LE(g_objects.live_bounds[1][0].hi[0], 0.9f);
  EXPECT_EQ(phys_get_velocity_x(1), 0.0);  // response 1 stops it
}

TEST_F(StepModes, Mode0PushesBothHalfway) {
  phys_set_velocity(1, 1, 0, 0);
  EXPECT_EQ(phys_step(0, 0, 0, 1, -1, 0), 2);
  const float gap = g_objects.live_bounds[2][0].lo[0] - g_objects.live_bounds[1][0].hi[0];
  EXPECT_GE(gap, 0.0f);
  EXPECT_LT(g_objects.pos_x[1], 1.0f / 60.0f);
  EXPECT_GT(g_objects.pos_x[2], 0.9f);
}

TEST_F(SimTest, NoGridNoMovement) {
  const float b[6] = {0, 0, 0, 1, 1, 1};
  add_box_object(1, b, 1, 1, true);
  phys_build_active_lists(1);
  phys_set_velocity(1, 5, 5, 5);
  EXPECT_EQ(phys_step(0, 0, 0, -1, -1, 0), 0);
  EXPECT_EQ(g_objects.pos_x[1], 0.0f);
}

TEST_F(SimTest, ActiveListsHoldTheirObjectsInSlotOrderOnOneAndTwoThreads) {
  // Slots spread over both halves of a table above 4000 slots.
  const float b[6] = {0, 0, 0, 1, 1, 1};
  std::vector<int> physics, animated;
  int64_t particles = 0;
  for (int s = 1; s < 6000; s += 7) {
    switch (s % 5) {
      case 0: add_box_object(s, b, 1, 1); physics.push_back(s); break;
      case 1: add_box_object(s, b, 0, 0); g_objects.compact_pending[s][0] = 1; physics.push_back(s); break;
      case 2: obj_ensure_capacity(s, 0); g_objects.particle_count[s] = s; particles += s; animated.push_back(s); break;
      case 3: obj_ensure_capacity(s, 0); g_objects.rig_kind[s] = 1; animated.push_back(s); break;
      default: obj_ensure_capacity(s, 0); g_objects.motion_speed[s] = 0.5f; animated.push_back(s); break;
    }
  }
  ASSERT_GT(g_objects.capacity, 4000);
  for (int threads : {1, 2, 1}) {
    phys_build_active_lists(threads);
    const ActiveLists& a = g_active_lists;
    EXPECT_EQ(std::vector<int>(a.physics, a.physics + a.physics_count), physics) << threads;
    EXPECT_EQ(std::vector<int>(a.animated, a.animated + a.animated_count), animated) << threads;
    EXPECT_EQ(a.particle_total, particles);
    EXPECT_EQ(a.worker_physics_count, 0);
    EXPECT_GE(a.physics_capacity, 2048);
  }
  g_render_frame_number = 999;
  phys_reset_active_lists();
  EXPECT_EQ(g_active_lists.physics_count, 0);
  EXPECT_EQ(g_active_lists.animated_count, 0);
  // Only the counts go: the arrays stay for the next build.
  EXPECT_NE(g_active_lists.physics, nullptr);
  EXPECT_GE(g_active_lists.physics_capacity, 2048);
  g_render_frame_number = 3000;
  phys_reset_active_lists();
  // On frame 1000 mod 2000 the renderer frees them.
  EXPECT_EQ(g_active_lists.physics, nullptr);
  EXPECT_EQ(g_active_lists.animated, nullptr);
  EXPECT_EQ(g_active_lists.physics_capacity, 0);
}

TEST_F(SimTest, VelocityAccessorsAndSmallHelpers) {
  phys_set_velocity(0, 1, 2, 3);  // ignored
  EXPECT_EQ(g_objects.capacity, 0);
  phys_set_velocity(5, 1, 2, 3);
  EXPECT_GT(g_objects.capacity, 5);
  EXPECT_EQ(phys_get_velocity_x(5), 1.0);
  EXPECT_EQ(phys_get_velocity_y(5), 2.0);
  EXPECT_EQ(phys_get_velocity_z(5), 3.0);
  for (int bad : {0, -1, 100000}) EXPECT_EQ(phys_get_velocity_x(bad), 0.0) << bad;
  for (const auto& [x, r] : std::vector<std::pair<double, int>>{{-1, 0}, {-1e-300, 0}, {0, 1}, {-0.0, 1}, {2, 1}, {NAN, 1}})
    EXPECT_EQ(phys_not_negative(x), r) << x;
  EXPECT_EQ(phys_step_job[0], nullptr);
  for (int k = 1; k < 16; k++) EXPECT_NE(phys_step_job[k], nullptr);
}

// A static floor (object 1, top at 0, response 0) and a dynamic unit box
// (object 2) with its bottom at y.
void floor_and_box(float y) {
  const float floor_box[6] = {-10, -1, -10, 10, 0, 10};
  add_box_object(1, floor_box, 1, 0);
  const float b[6] = {0, y, 0, 1, y + 1, 1};
  add_box_object(2, b, 1, 1, true);
  build_grid(-1, -20, -20, -20, 20, 20, 20);
}

// Box dropped on a floor: it lands and stops sinking.
TEST_F(SimTest, DroppedBoxComesToRestOnTheFloor) {
  floor_and_box(2);
  for (int frame = 0; frame < 400; frame++) sim_frame(1);
  EXPECT_GE(g_objects.live_bounds[2][0].lo[1], -1e-3f);
  EXPECT_LE(g_objects.live_bounds[2][0].lo[1], 0.01f);
  EXPECT_EQ(g_objects.pos_y[1], -1.0f);  // the floor's response 0 keeps it in place
}

// A box that lands on a gate frame records the floor; on later gate frames
// the contact path keeps it in place with a velocity too small to move it.
TEST_F(SimTest, LandingOnAGateFrameRecordsTheGroundAndContactHoldsIt) {
  floor_and_box(0);
  phys_set_velocity(2, 0, -1, 0);
  g_phys_gate_counter = 0;
  EXPECT_EQ(phys_step(0, 0, 0, 2, -1, 0), 1);
  EXPECT_EQ(g_objects.ground_object[2], 1);
  EXPECT_EQ(g_objects.ground_part[2], 0);
  EXPECT_EQ(g_objects.dirty[2][0], PART_CLEAN);
  EXPECT_EQ(vy(2), 0.0);
  EXPECT_NEAR(g_objects.live_bounds[2][0].lo[1], 0.0f, 1e-6f);

  g_phys_gate_counter = 0;
  g_objects.ground_object[2] = 1;
  phys_step(0, 0, 0, 2, -1, 0);
  EXPECT_GT(std::fabs(vy(2)), 0.0);
  EXPECT_LE(std::fabs(vy(2)), 1e-5);
  EXPECT_NEAR(g_objects.live_bounds[2][0].lo[1], 0.0f, 1e-6f);
  EXPECT_EQ(g_objects.ground_object[2], 1);
}

// Penetration depth of two boxes (0 when apart or touching).
float penetration(const PartBounds& a, const PartBounds& b) {
  float depth = INFINITY;
  for (int i = 0; i < 3; i++) {
    const float d = std::fmin(a.hi[i], b.hi[i]) - std::fmax(a.lo[i], b.lo[i]);
    depth = std::fmin(depth, d);
  }
  return depth > 0 ? depth : 0;
}

// Stacks of falling boxes with phys_step in its banded form, on four bands
// (the frame driver runs one; an engine caller may run several): the boxes
// of a stack have consecutive slots, so each pair test pushes an object of
// another band, under that object's lock.
// Run under ThreadSanitizer as well. Landing leaves overlaps of a few
// thousandths that resting boxes keep (they are not re-examined while
// clean); a lost or torn push lets a box sink far deeper.
constexpr float kSettleTolerance = 0.01f;

TEST_F(SimTest, MultiBandStacksLandAndStayApart) {
  const float floor_box[6] = {-20, -1, -20, 20, 0, 20};
  add_box_object(1, floor_box, 1, 0);
  int slot = 2;
  std::vector<float> start;
  for (int i = 0; i < 10; i++)
    for (int k = 0; k < 10; k++)
      for (int layer = 0; layer < 3; layer++) {
        const float x = -15 + 3.0f * i, z = -15 + 3.0f * k, y = 0.5f + 1.5f * layer;
        const float b[6] = {x, y, z, x + 1, y + 1, z + 1};
        add_box_object(slot++, b, 1, 1, true);
        start.push_back(y);
      }
  build_grid(-1, -20, -20, -20, 20, 20, 20);
  ASSERT_GT(g_active_lists.physics_count, 64);
  for (int frame = 0; frame < 90; frame++) sim_frame(4);
  float worst = 0;
  for (int a = 2; a < slot; a++)
    for (int b = a + 1; b < slot; b++)
      worst = std::fmax(worst, penetration(g_objects.live_bounds[a][0], g_objects.live_bounds[b][0]));
  EXPECT_LT(worst, kSettleTolerance);
  for (int s = 2; s < slot; s++) {
    const float bottom = g_objects.live_bounds[s][0].lo[1];
    EXPECT_GT(bottom, -kSettleTolerance) << s;
    EXPECT_LT(bottom, start[s - 2] - 0.4f) << s;  // it has landed
  }
}

}  // namespace
