// Particle systems: creation, recolouring, emission control and the step.
#include "vartok_engine/sim/particles.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/scene_params.h"
#include "vartok_engine/scene/texture_registry.h"
#include "vartok_engine/scene/vec_math.h"
#include "vartok_engine/sim/anim_stage.h"

namespace {

constexpr float kParkedAtCreation = -1e13f;
constexpr float kParkedWhenStopped = -1e11f;
constexpr float kVisibleLimit = 200000.0f;

bool has_system(int o) {
  const ObjectTable& t = g_objects;
  return o >= 0 && o < t.capacity && t.particle_count[o] > 0 && t.particles[o];
}

// The velocity drawn for an axis: 0..|spread| in steps of 0.001.
float draw_velocity(float spread, int band, int bands) {
  double m = std::fabs(static_cast<double>(spread) * 1000.0);
  if (m > 2147483647.0) m = 2147483647.0;
  const int steps = static_cast<int>(m);
  if (steps < 1) return 0.0f;
  return static_cast<float>(anim_band_rand(band, bands) % steps) / 1000.0f;
}

void rebirth(Particle& q, int o, int band, int bands) {
  const ObjectTable& t = g_objects;
  const float life = t.particle_lifetime[o];
  q.age = static_cast<float>(anim_band_rand(band, bands) % 500) / 1500.0f * life;
  const float spread[3] = {t.particle_spread_x[o], t.particle_spread_y[o], t.particle_spread_z[o]};
  float* vel[3] = {&q.vx, &q.vy, &q.vz};
  for (int a = 0; a < 3; a++)
    if (std::fabs(spread[a]) > 0.001f) *vel[a] = draw_velocity(spread[a], band, bands);
  if (anim_band_rand(band, bands) % 2 == 1) q.vx = -q.vx;
  if (anim_band_rand(band, bands) % 2 == 1) q.vz = -q.vz;
  if (t.particle_stopped[o]) {
    q.x = q.y = q.z = kParkedWhenStopped;
  } else {
    q.x = t.pos_x[o];
    q.y = t.pos_y[o];
    q.z = t.pos_z[o];
  }
}

// Part 0 holds the arrays of every particle: the step writes nothing otherwise.
bool part0_has_room(int o) {
  const ObjectTable& t = g_objects;
  if (t.part_capacity[o] < 1 || !t.world_tris[o] || !t.local_tris[o]) return false;
  if (!t.world_tris[o][0] || !t.local_tris[o][0]) return false;
  return t.tri_capacity[o][0] >= 2 * static_cast<int64_t>(t.particle_count[o]);
}

}  // namespace

int particles_create_ex(int o, int mode, int texture, int count, int exact_color, float x, float y,
                        float z, float spread_x, float spread_y, float spread_z, float r, float g,
                        float b, float lifetime, float size) {
  if (o < 1 || count < 1 || count > PARTICLE_MAX_COUNT) return 0;
  if (!obj_ensure_capacity(o, 0)) return 0;
  ObjectTable& t = g_objects;
  auto set_parameters = [&] {
    t.particle_mode[o] = mode;
    obj_set_position(o, x, y, z);
    t.particle_spread_x[o] = spread_x;
    t.particle_spread_y[o] = spread_y;
    t.particle_spread_z[o] = spread_z;
    t.particle_lifetime[o] = lifetime;
    t.particle_count[o] = count;
    t.particle_size[o] = size;
    obj_set_part_texture(o, 0, static_cast<uint32_t>(texture));
  };
  if (t.particle_count[o] == count && t.particles[o]) {
    set_parameters();
    return 1;
  }

  obj_reset(o);
  const size_t n = static_cast<size_t>(count);
  const size_t tris = 2 * n;
  std::vector<TriangleUv> uvs(tris);
  std::vector<TriangleColors> colors(tris);
  for (size_t i = 0; i < n; i++) {
    uvs[2 * i] = TriangleUv{{0, 1, 1, 1, 1, 0}};
    uvs[2 * i + 1] = TriangleUv{{0, 1, 1, 0, 0, 0}};
  }
  for (TriangleColors& c : colors) c = TriangleColors{{{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}};
  obj_set_part_geometry(o, 0, nullptr, uvs[0].uv, &colors[0].c[0].r, 0, static_cast<int64_t>(tris));

  auto* records = static_cast<Particle*>(std::calloc(n, sizeof(Particle)));
  if (!records) return 0;
  t.particles[o] = records;
  set_parameters();
  for (size_t i = 0; i < n; i++) {
    Particle& q = records[i];
    q.x = q.y = q.z = kParkedAtCreation;
    q.vx = q.vy = q.vz = 0;
    if (exact_color) {
      q.r = r;
      q.g = g;
      q.b = b;
    } else {
      q.r = 0.5f * r + 0.5f * static_cast<float>(std::rand() % 100) / 100.0f;
      q.g = 0.5f * g + 0.5f * static_cast<float>(std::rand() % 100) / 100.0f;
      q.b = 0.5f * b + 0.5f * static_cast<float>(std::rand() % 100) / 100.0f;
    }
    q.age = static_cast<float>(std::rand() % 10000) * lifetime / 10000.0f;
  }
  return 1;
}

int particles_create(int o, int texture, int count, float x, float y, float z, float spread_x,
                     float spread_y, float spread_z, float r, float g, float b, float lifetime,
                     float size) {
  return particles_create_ex(o, 0, texture, count, 1, x, y, z, spread_x, spread_y, spread_z, r, g, b,
                             lifetime, size);
}

int particles_create_textured(int o, int mode, const char* picture, int count, int exact_color,
                              float x, float y, float z, float spread_x, float spread_y,
                              float spread_z, float r, float g, float b, float lifetime, float size) {
  const int texture = tex_get_or_load(picture);
  return particles_create_ex(o, mode, texture, count, exact_color, x, y, z, spread_x, spread_y,
                             spread_z, r, g, b, lifetime, size);
}

void particles_set_color(int o, float r, float g, float b, float min_age) {
  if (o < 0) return;
  if (o >= 1 && !obj_ensure_capacity(o, 0)) return;
  if (!has_system(o)) return;
  const ObjectTable& t = g_objects;
  for (int i = 0; i < t.particle_count[o]; i++) {
    Particle& q = t.particles[o][i];
    if (q.age >= min_age) {
      q.r = r;
      q.g = g;
      q.b = b;
    }
  }
}

void particles_set_color_2028(float r, float g) { particles_set_color(2028, r, g, 1.0f, 1.0f); }

void particles_stop_emission(int o) {
  if (!has_system(o)) return;
  g_objects.particle_stopped[o] = 1;
}

void particles_set_velocity(int o, float x, float y, float z) {
  if (o < 0) return;
  if (o >= 1 && !obj_ensure_capacity(o, 0)) return;
  if (!has_system(o)) return;
  ObjectTable& t = g_objects;
  t.particle_vel_x[o] = x;
  t.particle_vel_y[o] = y;
  t.particle_vel_z[o] = z;
}

void particles_step(int o, int band, int bands, float dt) { particles_step_ex(o, band, bands, dt, 1); }

void particles_step_ex(int o, int band, int bands, float dt, int build_squares) {
  if (!has_system(o) || !part0_has_room(o)) return;
  ObjectTable& t = g_objects;
  // Every band of the stage stores the same value here.
  std::atomic_ref<uint8_t>(t.dirty[o][0]).store(PART_CHANGED, std::memory_order_relaxed);

  const float px = t.pos_x[o], py = t.pos_y[o], pz = t.pos_z[o];
  const float ex = t.particle_vel_x[o], ey = t.particle_vel_y[o], ez = t.particle_vel_z[o];
  const float s0 = t.particle_size[o];
  const int mode = t.particle_mode[o];
  const int growth = ((mode >> 1) + 1) & 3;
  const float life = t.particle_lifetime[o];
  const bool stopped = t.particle_stopped[o] != 0;
  const float cam_x = g_camera.x, cam_y = g_camera.y, cam_z = g_camera.z;
  Triangle* world = t.world_tris[o][0];
  Triangle* local = t.local_tris[o][0];
  TriangleColors* colors = t.vertex_colors[o] ? t.vertex_colors[o][0] : nullptr;

  const int count = t.particle_count[o];
  for (int n = 0; n < count; n++) {
    if (bands >= 2 && ((n >> 5) + o) % bands != band) continue;
    Particle& q = t.particles[o][n];
    if (q.age > life) rebirth(q, o, band, bands);
    q.age += dt;
    q.x += (q.vx + ex) * dt;
    q.y += (q.vy + ey) * dt;
    q.z += (q.vz + ez) * dt;

    Triangle* w = &world[2 * n];
    Triangle* l = &local[2 * n];
    const bool parked = q.x < -kVisibleLimit || q.x > kVisibleLimit;
    if (parked) {
      // The squares of every later building step rewrite these.
      if (build_squares) {
        std::memset(w, 0, 2 * sizeof(Triangle));
        std::memset(l, 0, 2 * sizeof(Triangle));
      }
      continue;
    }

    // A parked particle keeps the colours of the last step it was seen in,
    // so they are written by every step.
    const float u = q.age * (1.0f / life);
    float alpha = 1.0f - u > 0.0f ? 1.0f - u : 0.0f;
    if (mode & PARTICLE_FADE_IN) alpha = u < 0.1f ? 9.0f * u : 1.0f - u;
    if (colors) {
      const Rgba col{q.r, q.g, q.b, alpha};
      for (int k = 0; k < 3; k++) {
        colors[2 * n].c[k] = col;
        colors[2 * n + 1].c[k] = col;
      }
    }
    if (!build_squares) continue;

    float s = s0;
    if (!stopped && (mode & PARTICLE_GROWTH_MASK) != 0) s = s0 + static_cast<float>(growth) * q.age / life;

    float a, b, c;
    math_look_at_angles(&a, &b, &c, cam_x, cam_y, cam_z, q.x, q.y, q.z);
    if (mode & PARTICLE_UPRIGHT) a = 0;

    const float off[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
    Vector3 corner[4];
    for (int k = 0; k < 4; k++) {
      float cx = off[k][0], cy = off[k][1], cz = 0;
      math_rotate_point(&cx, &cy, &cz, 0, -a, -b, 0);
      corner[k] = Vector3{cx + q.x - px, cy + q.y - py, cz + q.z - pz};
    }
    w[0] = Triangle{{corner[0], corner[1], corner[2]}};
    w[1] = Triangle{{corner[0], corner[2], corner[3]}};
    l[0] = w[0];
    l[1] = w[1];
  }
}
