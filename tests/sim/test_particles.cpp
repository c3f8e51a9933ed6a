// Particle systems: creation, rebirth, fading, growth and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "tests/sim/anim_fixture.h"
#include "vartok_engine/scene/texture_table.h"
#include "vartok_engine/scene/vec_math.h"
#include "vartok_engine/sim/anim_stage.h"
#include "vartok_engine/sim/particles.h"
#include "vartok_engine/sim/paths.h"

namespace {

class ParticleTest : public AnimSimTest {
 protected:
  void SetUp() override {
    AnimSimTest::SetUp();
    std::srand(1234);
    g_camera.z = -10;
  }
  const Particle& q(int o, int n) { return g_objects.particles[o][n]; }
  bool triangles_zero(int o, int n) {
    const float* f = &g_objects.world_tris[o][0][2 * n].p[0].x;
    for (int i = 0; i < 18; i++)
      if (f[i] != 0) return false;
    return true;
  }
  float alpha(int o, int n) { return g_objects.vertex_colors[o][0][2 * n].c[0].a; }
};

TEST_F(ParticleTest, CreationParksEveryParticleWithAgesOverOneLifetime) {
  ASSERT_EQ(particles_create_ex(5, 0, 3, 100, 0, 1, 2, 3, 1, 1, 1, 0.2f, 0.4f, 0.6f, 2.0f, 0.1f), 1);
  EXPECT_EQ(g_objects.particle_count[5], 100);
  EXPECT_EQ(g_objects.tri_count[5][0], 200);
  EXPECT_EQ(g_objects.texture[5][0], 3);
  EXPECT_FLOAT_EQ(g_objects.pos_y[5], 2);
  const TriangleUv& uv1 = g_objects.uvs[5][0][1];
  EXPECT_EQ(uv1.uv[2], 1);
  EXPECT_EQ(uv1.uv[5], 0);
  for (int n = 0; n < 100; n++) {
    EXPECT_EQ(q(5, n).x, -1e13f);
    EXPECT_GE(q(5, n).age, 0);
    EXPECT_LT(q(5, n).age, 2.0f);
    // Inexact colours: 0.5 c + 0.5 (R mod 100) / 100.
    EXPECT_GE(q(5, n).r, 0.1f);
    EXPECT_LT(q(5, n).r, 0.6f);
  }
  // A step with a tiny dt: nothing that has not been reborn is visible.
  particles_step(5, 0, 0, 1e-6f);
  for (int n = 0; n < 100; n++) EXPECT_TRUE(triangles_zero(5, n)) << n;
  EXPECT_EQ(g_objects.dirty[5][0], PART_CHANGED);
}

TEST_F(ParticleTest, CountsAreValidated) {
  EXPECT_EQ(particles_create(1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(particles_create(1, 0, -5, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(particles_create(1, 0, PARTICLE_MAX_COUNT + 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(particles_create(0, 0, 10, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(particles_create(-2, 0, 10, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1), 0);
}

TEST_F(ParticleTest, RebirthDrawsVelocitiesInThousandths) {
  particles_create(1, 0, 500, 0, 0, 0, 0.3f, 0.5f, 0.001f, 1, 1, 1, 1.0f, 0.1f);
  for (int n = 0; n < 500; n++) g_objects.particles[1][n].age = 2;  // all due
  particles_step(1, 0, 0, 0);
  bool negative_x = false, negative_z = false;
  for (int n = 0; n < 500; n++) {
    const Particle& p = q(1, n);
    EXPECT_LE(std::fabs(p.vx), 0.3f);
    EXPECT_GE(p.vy, 0.0f);
    EXPECT_LE(p.vy, 0.499f + 1e-6f);
    EXPECT_EQ(p.vz, 0.0f);  // spread 0.001 keeps the velocity
    EXPECT_NEAR(p.vy * 1000, std::round(p.vy * 1000), 1e-3);
    EXPECT_LE(p.age, 1.0f / 3.0f);
    EXPECT_EQ(p.x, 0.0f);  // born at the emitter
    negative_x = negative_x || p.vx < 0;
    negative_z = negative_z || p.vz < 0;
  }
  EXPECT_TRUE(negative_x);
  EXPECT_FALSE(negative_z);
}

TEST_F(ParticleTest, ParticlesMoveWithTheEmitterVelocityAndFaceTheCamera) {
  particles_create(1, 0, 1, 4, 0, 0, 0.0001f, 0.0001f, 0.0001f, 1, 1, 1, 10, 0.5f);
  particles_set_velocity(1, 0, -1, 0);
  g_objects.particles[1][0] = Particle{4, 0, 0, 1, 1, 1, 0, 2, 0, 0};
  particles_step(1, 0, 0, 0.5f);
  EXPECT_FLOAT_EQ(q(1, 0).x, 5);
  EXPECT_FLOAT_EQ(q(1, 0).y, -0.5f);
  // Corners are relative to the emitter; the square spans 2 s around the particle.
  const Triangle& t0 = g_objects.world_tris[1][0][0];
  float cx = 0, cy = 0;
  for (const Vector3& v : t0.p) {
    cx += v.x;
    cy += v.y;
  }
  EXPECT_NEAR(g_objects.local_tris[1][0][0].p[0].x, t0.p[0].x, 0);
  const Vector3& c1 = t0.p[0];
  const Vector3& c3 = t0.p[2];
  const float diag = std::sqrt((c3.x - c1.x) * (c3.x - c1.x) + (c3.y - c1.y) * (c3.y - c1.y) +
                               (c3.z - c1.z) * (c3.z - c1.z));
  EXPECT_NEAR(diag, 2 * 0.5f * std::sqrt(2.0f), 1e-4);
  EXPECT_NEAR((c1.x + c3.x) / 2, 1.0f, 1e-4);  // particle at 5, emitter at 4
}

// The squares are the corner offsets turned as math_rotate_point turns them
// toward the camera angles math_look_at_angles gives, to the bit: the step
// works the turn out once per particle, and a slip there (a sine for a
// cosine, a turn that should have been skipped) would move the corners.
TEST_F(ParticleTest, SquaresAreTheCornersTurnedTowardTheCamera) {
  struct Case {
    int mode;
    float cam_x, cam_y, cam_z;  // the particle sits at (1, 2, 3)
  } cases[] = {
      {0, -4, 7, -10},    // turned about both axes
      {0, 1, 2, -10},     // level and straight ahead: no turn
      {0, 1, 9, 3},       // straight above: looked at from the top
      {0, 6, 2, 3},       // level, from the side: no pitch
      {0, -5, -6, 12},    // from below and behind
      {0x100, -4, 7, -10}, // upright: no pitch whatever the camera
      {2, 3, 5, -1},      // growing
  };
  for (const Case& c : cases) {
    anim_reset_world();
    g_camera.x = c.cam_x;
    g_camera.y = c.cam_y;
    g_camera.z = c.cam_z;
    ASSERT_EQ(particles_create_ex(3, c.mode, 0, 1, 1, 0.5f, 0.25f, -1, 0, 0, 0, 1, 1, 1, 4.0f, 0.3f), 1);
    g_objects.particles[3][0] = Particle{1, 2, 3, 1, 1, 1, 0.7f, 0, 0, 0};
    particles_step(3, 0, 0, 0);
    const float s = (c.mode & PARTICLE_GROWTH_MASK) ? 0.3f + 2.0f * 0.7f / 4.0f : 0.3f;
    float a = 0, b = 0, roll = 0;
    math_look_at_angles(&a, &b, &roll, c.cam_x, c.cam_y, c.cam_z, 1, 2, 3);
    if (c.mode & PARTICLE_UPRIGHT) a = 0;
    const float off[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
    Vector3 want[4];
    for (int k = 0; k < 4; k++) {
      float x = off[k][0], y = off[k][1], z = 0;
      math_rotate_point(&x, &y, &z, 0, -a, -b, 0);
      want[k] = Vector3{x + 1 - 0.5f, y + 2 - 0.25f, z + 3 - -1};
    }
    const Triangle* w = g_objects.world_tris[3][0];
    const Vector3 got[6] = {w[0].p[0], w[0].p[1], w[0].p[2], w[1].p[0], w[1].p[1], w[1].p[2]};
    const int corner_of[6] = {0, 1, 2, 0, 2, 3};
    for (int v = 0; v < 6; v++) {
      const Vector3& e = want[corner_of[v]];
      EXPECT_EQ(std::memcmp(&got[v], &e, sizeof e), 0)
          << "camera " << c.cam_x << " " << c.cam_y << " " << c.cam_z << " vertex " << v << ": " << got[v].x
          << " " << got[v].y << " " << got[v].z << " want " << e.x << " " << e.y << " " << e.z;
    }
  }
}

TEST_F(ParticleTest, AlphaFadesOutAndFadesIn) {
  struct Case {
    int mode;
    float age_fraction, dt, alpha;
  } cases[] = {
      {0, 0.25f, 0, 0.75f},     {0, 1.0f, 0, 0.0f},          {0x80, 0.05f, 0, 0.45f},
      {0x80, 0.5f, 0, 0.5f},    {0x80, 1.0f, 0.04f, -0.02f},  // a little past the lifetime
  };
  for (const Case& c : cases) {
    anim_reset_world();
    particles_create_ex(1, c.mode, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2.0f, 0.1f);
    g_objects.particles[1][0] = Particle{0, 0, 0, 1, 1, 1, c.age_fraction * 2.0f, 0, 0, 0};
    particles_step(1, 0, 0, c.dt);
    EXPECT_NEAR(alpha(1, 0), c.alpha, 1e-5) << c.mode << " " << c.age_fraction;
  }
}

TEST_F(ParticleTest, SizeGrowsByMode) {
  const int growth[8] = {0, 1, 2, 2, 3, 3, 0, 0};
  for (int mode = 0; mode < 8; mode++) {
    anim_reset_world();
    particles_create_ex(1, mode, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1.0f, 0.5f);
    g_objects.particles[1][0] = Particle{0, 0, 0, 1, 1, 1, 0.5f, 0, 0, 0};
    g_camera = Camera{};
    g_camera.z = -10;
    particles_step(1, 0, 0, 0);
    const Triangle& t0 = g_objects.world_tris[1][0][0];
    const float half = (t0.p[1].x - t0.p[0].x) / 2;
    EXPECT_NEAR(half, 0.5f + growth[mode] * 0.5f, 1e-5) << mode;
  }
}

TEST_F(ParticleTest, StoppedSystemsEmptyWithinOneLifetime) {
  particles_create(1, 0, 64, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1.0f, 0.1f);
  for (int frame = 0; frame < 100; frame++) particles_step(1, 0, 0, 0.02f);
  int visible = 0;
  for (int n = 0; n < 64; n++) visible += !triangles_zero(1, n);
  EXPECT_GT(visible, 0);
  particles_stop_emission(1);
  for (int frame = 0; frame < 52; frame++) particles_step(1, 0, 0, 0.02f);
  for (int n = 0; n < 64; n++) EXPECT_TRUE(triangles_zero(1, n)) << n;
}

TEST_F(ParticleTest, RearmingKeepsParticlesAndTheStoppedFlag) {
  particles_create(1, 0, 10, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1.0f, 0.1f);
  g_objects.particles[1][3].x = 42;
  particles_stop_emission(1);
  particles_create_ex(1, 3, 9, 10, 1, 7, 0, 0, 2, 2, 2, 0, 0, 0, 5.0f, 0.3f);
  EXPECT_EQ(g_objects.particles[1][3].x, 42);
  EXPECT_EQ(g_objects.particle_stopped[1], 1);
  EXPECT_EQ(g_objects.particle_mode[1], 3);
  EXPECT_EQ(g_objects.texture[1][0], 9);
  EXPECT_FLOAT_EQ(g_objects.particle_lifetime[1], 5);
  EXPECT_FLOAT_EQ(g_objects.pos_x[1], 7);
  // Another count builds a new system.
  particles_create(1, 0, 11, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1.0f, 0.1f);
  EXPECT_EQ(g_objects.particle_stopped[1], 0);
  EXPECT_EQ(g_objects.particles[1][3].x, -1e13f);
}

TEST_F(ParticleTest, RecolouringByAge) {
  particles_create(1, 0, 4, 0, 0, 0, 1, 1, 1, 0, 0, 0, 2.0f, 0.1f);
  for (int n = 0; n < 4; n++) g_objects.particles[1][n].age = 0.5f * n;
  particles_set_color(1, 1, 0.5f, 0.25f, 1.0f);
  EXPECT_EQ(q(1, 1).r, 0);
  EXPECT_EQ(q(1, 2).r, 1);
  EXPECT_EQ(q(1, 3).b, 0.25f);
  particles_set_color(1, 0.3f, 0.3f, 0.3f, 0);
  for (int n = 0; n < 4; n++) EXPECT_EQ(q(1, n).g, 0.3f);
  particles_create(2028, 0, 2, 0, 0, 0, 1, 1, 1, 0, 0, 0, 2.0f, 0.1f);
  g_objects.particles[2028][0].age = 1.0f;
  g_objects.particles[2028][1].age = 0.9f;
  particles_set_color_2028(0.2f, 0.4f);
  EXPECT_EQ(q(2028, 0).g, 0.4f);
  EXPECT_EQ(q(2028, 0).b, 1.0f);
  EXPECT_EQ(q(2028, 1).r, 0.0f);
  particles_set_color(-1, 1, 1, 1, 0);  // ignored
  particles_set_velocity(3, 1, 1, 1);   // no particles: ignored
  EXPECT_EQ(g_objects.particle_vel_x[3], 0);
}

TEST_F(ParticleTest, StepChecksThatPartZeroStillHoldsTheParticles) {
  particles_create(1, 0, 8, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1.0f, 0.1f);
  float tri[9] = {};
  obj_set_part_geometry(1, 0, tri, nullptr, nullptr, 0, 1);  // part 0 replaced by something smaller
  g_objects.tri_capacity[1][0] = 1;
  const float age = q(1, 0).age;
  particles_step(1, 0, 0, 0.1f);
  EXPECT_EQ(q(1, 0).age, age);
}

TEST_F(ParticleTest, TexturedCreationLooksTheTextureUp) {
  EXPECT_EQ(particles_create_textured(1, 0x80, "leaf.png", 4, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0.1f), 1);
  // The picture file is missing: the registry still hands out a slot named after it.
  const int slot = tex_find_by_name("leaf.png");
  ASSERT_GT(slot, 0);
  EXPECT_STREQ(tex_slot(slot)->name, "leaf");
  EXPECT_EQ(g_objects.texture[1][0], slot);
  EXPECT_EQ(g_objects.particle_mode[1], 0x80);
  tex_free_slot(slot);
}

// Running a system ahead builds the squares at the last step only; the
// result must be what as many single unit steps leave: the particles, both
// triangle copies, the colours and the random sequence that follows.
TEST_F(ParticleTest, RunningAheadLeavesWhatSingleStepsLeave) {
  struct Case {
    int mode, steps;
    bool stopped, moving;  // emission stopped (parked particles); emitter on a path
    float lifetime;
  } cases[] = {
      {0, 200, false, false, 8},  {0x80 | 2, 37, false, true, 3}, {0x100, 2, true, false, 4},
      {1, 1, false, false, 2},    {0, 0, false, false, 2},
  };
  for (const Case& c : cases) {
    struct Result {
      std::vector<Particle> particles;
      std::vector<Triangle> world, local;
      std::vector<TriangleColors> colors;
      float x, z;
      int next_rand;
    } results[2];
    for (int way = 0; way < 2; way++) {
      anim_reset_world();
      g_camera = Camera{};
      g_camera.z = -10;
      g_camera.y = 3;
      std::srand(99);
      ASSERT_EQ(particles_create_ex(7, c.mode, 0, 64, 0, 1, 2, 3, 0.3f, 0.8f, 0.2f, 1, 0.5f, 0.2f, c.lifetime, 0.1f), 1);
      particles_set_velocity(7, 0.1f, -1.2f, 0);
      if (c.stopped) particles_stop_emission(7);
      if (c.moving) path_move_to(7, 0, 0, 20, 0, 5, 0.5f, 1, 90, -1);
      // A quarter in flight from the start, so that a short or stopped run
      // has squares to build too.
      for (int n = 0; n < 16; n++) {
        Particle& p = g_objects.particles[7][n];
        p.x = 1;
        p.y = 2 + 0.1f * static_cast<float>(n);
        p.z = 3;
      }
      if (way == 0)
        for (int i = 0; i < c.steps; i++) anim_run_stage_ex(1, 7, 0, 0);
      else
        anim_run_ahead(7, c.steps);
      const ObjectTable& t = g_objects;
      Result& r = results[way];
      r.particles.assign(t.particles[7], t.particles[7] + 64);
      r.world.assign(t.world_tris[7][0], t.world_tris[7][0] + 128);
      r.local.assign(t.local_tris[7][0], t.local_tris[7][0] + 128);
      r.colors.assign(t.vertex_colors[7][0], t.vertex_colors[7][0] + 128);
      r.x = t.pos_x[7];
      r.z = t.pos_z[7];
      r.next_rand = std::rand();
    }
    const Result &a = results[0], &b = results[1];
    const auto same = [](const auto& x, const auto& y) {
      return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0;
    };
    EXPECT_TRUE(same(a.particles, b.particles)) << c.steps;
    EXPECT_TRUE(same(a.world, b.world)) << c.steps;
    EXPECT_TRUE(same(a.local, b.local)) << c.steps;
    EXPECT_TRUE(same(a.colors, b.colors)) << c.steps;
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.next_rand, b.next_rand);
    if (c.moving) {
      EXPECT_NE(a.x, 1.0f);
    }
    if (c.steps > 0) {
      int shown = 0;
      for (int n = 0; n < 64; n++) shown += !triangles_zero(7, n);
      EXPECT_GT(shown, 0) << c.steps;  // the squares were built
      if (c.stopped) {
        EXPECT_LT(shown, 64);
      }
    }
  }
}

// A particle's numbers are its own: a function of its system's seed, its
// number and its birth. A rebirth gets age and velocity from the draws of
// the particle's next birth, whichever band steps it and in what order the
// bands come: the bands run backwards here leave what one band leaves.
TEST_F(ParticleTest, RebirthDrawsTheParticlesOwnNumbers) {
  constexpr int kCount = 300;
  const auto run = [&](int bands, bool backwards) {
    anim_reset_world();
    std::srand(5);
    particles_create(9, 0, kCount, 1, 2, 3, 0.75f, 1.5f, 0.375f, 1, 1, 1, 0.5f, 0.1f);
    for (int frame = 0; frame < 20; frame++) {
      if (bands < 2) {
        particles_step(9, 0, 0, 0.05f);
        continue;
      }
      for (int k = 0; k < bands; k++) particles_step(9, backwards ? bands - 1 - k : k, bands, 0.05f);
    }
    return std::vector<Particle>(g_objects.particles[9], g_objects.particles[9] + kCount);
  };
  const std::vector<Particle> one = run(1, false);
  for (const auto& [bands, backwards] : {std::pair{2, true}, std::pair{3, false}, std::pair{4, true}}) {
    const std::vector<Particle> other = run(bands, backwards);
    EXPECT_EQ(std::memcmp(one.data(), other.data(), sizeof(Particle) * kCount), 0) << bands << " bands";
  }

  // The last rebirth of each particle, worked out from its key and birth.
  int reborn = 0;
  for (const Particle& p : one) {
    if (p.births == 0) continue;
    ++reborn;
    const auto draw = [&](int k) { return particles_random(p.key, p.births, k); };
    const float since = p.age - static_cast<float>(draw(0) % 500) / 1500.0f * 0.5f;
    EXPECT_GT(since, 0.0f);
    EXPECT_LT(since, 0.5f + 0.05f);
    EXPECT_EQ(std::fabs(p.vx), static_cast<float>(draw(1) % 750) / 1000.0f);
    EXPECT_EQ(p.vy, static_cast<float>(draw(2) % 1500) / 1000.0f);
    EXPECT_EQ(std::fabs(p.vz), static_cast<float>(draw(3) % 375) / 1000.0f);
    EXPECT_EQ(p.vx < 0, draw(4) % 2 == 1 && draw(1) % 750 != 0);
    EXPECT_EQ(p.vz < 0, draw(5) % 2 == 1 && draw(3) % 375 != 0);
  }
  EXPECT_GT(reborn, kCount / 2);
}

// The numbers keep the spreads the system asks for: creation ages over one
// lifetime, inexact colours over half the range above half the colour,
// rebirth ages over the first third of a lifetime, velocities over the
// spread and both signs on x and z, each spread evenly (every tenth of its
// range holds between 7 % and 13 % of the values).
TEST_F(ParticleTest, DrawnNumbersSpreadEvenly) {
  constexpr int kCount = 4000;
  constexpr float kLife = 2.0f;
  ASSERT_EQ(particles_create_ex(4, 0, 0, kCount, 0, 0, 0, 0, 1.0f, 2.0f, 1.0f, 0.4f, 0.4f, 0.4f, kLife, 0.1f), 1);
  struct Spread {
    const char* what;
    float lo, hi;
    std::vector<float> values;
  };
  Spread created[] = {{"creation age", 0, kLife, {}}, {"red", 0.2f, 0.7f, {}}, {"blue", 0.2f, 0.7f, {}}};
  for (int n = 0; n < kCount; n++) {
    created[0].values.push_back(q(4, n).age);
    created[1].values.push_back(q(4, n).r);
    created[2].values.push_back(q(4, n).b);
  }
  for (int n = 0; n < kCount; n++) g_objects.particles[4][n].age = 3 * kLife;  // all due
  particles_step(4, 0, 0, 0);
  Spread reborn[] = {{"rebirth age", 0, kLife / 3, {}}, {"vx", -1.0f, 1.0f, {}}, {"vy", 0, 2.0f, {}},
                     {"vz", -1.0f, 1.0f, {}}};
  for (int n = 0; n < kCount; n++) {
    reborn[0].values.push_back(q(4, n).age);
    reborn[1].values.push_back(q(4, n).vx);
    reborn[2].values.push_back(q(4, n).vy);
    reborn[3].values.push_back(q(4, n).vz);
  }
  for (Spread* group : {created, reborn}) {
    const int size = group == created ? 3 : 4;
    for (int i = 0; i < size; i++) {
      const Spread& sp = group[i];
      int tenths[10] = {};
      for (float v : sp.values) {
        ASSERT_GE(v, sp.lo) << sp.what;
        ASSERT_LT(v, sp.hi) << sp.what;
        tenths[std::min(9, static_cast<int>((v - sp.lo) / (sp.hi - sp.lo) * 10))]++;
      }
      for (int k = 0; k < 10; k++) {
        EXPECT_GT(tenths[k], kCount * 7 / 100) << sp.what << ", tenth " << k;
        EXPECT_LT(tenths[k], kCount * 13 / 100) << sp.what << ", tenth " << k;
      }
    }
  }
}

// Particles of one system, and systems created one after another, draw
// different numbers; the same seed from std::rand() gives the same system.
TEST_F(ParticleTest, SystemsAndParticlesDrawDifferentNumbers) {
  std::srand(11);
  particles_create_ex(1, 0, 0, 2000, 0, 0, 0, 0, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1.0f, 0.1f);
  particles_create_ex(2, 0, 0, 2000, 0, 0, 0, 0, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1.0f, 0.1f);
  std::srand(11);
  particles_create_ex(3, 0, 0, 2000, 0, 0, 0, 0, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1.0f, 0.1f);
  std::vector<uint32_t> keys;
  int same_age = 0;
  for (int n = 0; n < 2000; n++) {
    keys.push_back(q(1, n).key);
    keys.push_back(q(2, n).key);
    same_age += q(1, n).age == q(2, n).age;
    EXPECT_EQ(q(1, n).key, q(3, n).key);
    EXPECT_EQ(q(1, n).age, q(3, n).age);
    EXPECT_EQ(q(1, n).g, q(3, n).g);
    EXPECT_EQ(q(1, n).births, 0u);
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  EXPECT_LT(same_age, 20);
  // Births of one particle draw different sequences.
  const uint32_t key = q(1, 0).key;
  int repeats = 0;
  for (uint32_t birth = 1; birth < 1000; birth++) repeats += particles_random(key, birth, 0) == particles_random(key, birth - 1, 0);
  EXPECT_EQ(repeats, 0);
  for (int k = 0; k < 6; k++) EXPECT_NE(particles_random(key, 1, k), particles_random(key, 1, k + 1));
}

}  // namespace
