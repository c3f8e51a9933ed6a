// Particle systems: creation, recolouring, emission control and the step.
#include "vartok_engine/sim/particles.h"

#include <algorithm>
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

namespace {

constexpr float kParkedAtCreation = -1e13f;
constexpr float kParkedWhenStopped = -1e11f;
constexpr float kVisibleLimit = 200000.0f;

bool has_system(int o) {
  const ObjectTable& t = g_objects;
  return o >= 0 && o < t.capacity && t.particle_count[o] > 0 && t.particles[o];
}

// The draws of one birth of a particle, by their place in its sequence.
enum Draw { kDrawAge, kDrawVelocityX, kDrawVelocityY, kDrawVelocityZ, kDrawSignX, kDrawSignZ };
// The draws of a particle's creation (birth 0).
enum CreationDraw { kDrawRed, kDrawGreen, kDrawBlue, kDrawFirstAge };

// The velocity drawn for an axis: 0..|spread| in steps of 0.001.
float draw_velocity(float spread, int random) {
  double m = std::fabs(static_cast<double>(spread) * 1000.0);
  if (m > 2147483647.0) m = 2147483647.0;
  const int steps = static_cast<int>(m);
  if (steps < 1) return 0.0f;
  return static_cast<float>(random % steps) / 1000.0f;
}

// A new life at the emitter. Its numbers are the particle's own, drawn for
// its next birth: whichever band steps it, the particle gets the same ones.
void rebirth(Particle& q, int o) {
  const ObjectTable& t = g_objects;
  const uint32_t birth = ++q.births;
  const auto draw = [&](int k) { return particles_random(q.key, birth, k); };
  const float life = t.particle_lifetime[o];
  q.age = static_cast<float>(draw(kDrawAge) % 500) / 1500.0f * life;
  const float spread[3] = {t.particle_spread_x[o], t.particle_spread_y[o], t.particle_spread_z[o]};
  float* vel[3] = {&q.vx, &q.vy, &q.vz};
  for (int a = 0; a < 3; a++)
    if (std::fabs(spread[a]) > 0.001f) *vel[a] = draw_velocity(spread[a], draw(kDrawVelocityX + a));
  if (draw(kDrawSignX) % 2 == 1) q.vx = -q.vx;
  if (draw(kDrawSignZ) % 2 == 1) q.vz = -q.vz;
  if (t.particle_stopped[o]) {
    q.x = q.y = q.z = kParkedWhenStopped;
  } else {
    q.x = t.pos_x[o];
    q.y = t.pos_y[o];
    q.z = t.pos_z[o];
  }
}

// The turn of a particle's square toward the camera: math_rotate_point in
// order 0 by (-pitch, -yaw, 0), with each angle's cosine and sine worked
// out once for the four corners instead of once per corner. The corners
// go through the same operations on the same values, so they come out
// the same to the bit.
struct SquareTurn {
  bool turn_x, turn_y;
  float cos_x, sin_x, cos_y, sin_y;
};

SquareTurn square_turn(float pitch, float yaw) {
  SquareTurn t{};
  const float ax = -pitch, ay = -yaw;
  t.turn_x = ax != 0;
  t.turn_y = ay != 0;
  if (t.turn_x) {
    const float r = math_deg_to_rad(ax);
    t.cos_x = std::cos(r);
    t.sin_x = std::sin(r);
  }
  if (t.turn_y) {
    const float r = math_deg_to_rad(ay);
    t.cos_y = std::cos(r);
    t.sin_y = std::sin(r);
  }
  return t;
}

// One corner offset (x, y, 0) turned as math_rotate_point turns it.
Vector3 square_turn_corner(const SquareTurn& t, float x, float y) {
  float z = 0;
  if (t.turn_x) {
    const float ny = y * t.cos_x - z * t.sin_x;
    const float nz = y * t.sin_x + z * t.cos_x;
    y = ny;
    z = nz;
  }
  if (t.turn_y) {
    const float nx = x * t.cos_y + z * t.sin_y;
    const float nz = z * t.cos_y - x * t.sin_y;
    x = nx;
    z = nz;
  }
  return Vector3{x, y, z};
}

// Part 0 holds the arrays of every particle: the step writes nothing otherwise.
bool part0_has_room(int o) {
  const ObjectTable& t = g_objects;
  if (t.part_capacity[o] < 1 || !t.world_tris[o] || !t.local_tris[o]) return false;
  if (!t.world_tris[o][0] || !t.local_tris[o][0]) return false;
  return t.tri_capacity[o][0] >= 2 * static_cast<int64_t>(t.particle_count[o]);
}

// What the step of one system reads besides the particles themselves.
struct SystemView {
  Particle* particles;
  int count;
  float px, py, pz;  // the emitter
  float ex, ey, ez;  // the emitter velocity
  float s0, life;
  int mode, growth;
  bool stopped;
  float cam_x, cam_y, cam_z;
  Triangle* world;
  Triangle* local;
  TriangleColors* colors;
};

SystemView system_view(int o) {
  const ObjectTable& t = g_objects;
  const int mode = t.particle_mode[o];
  return SystemView{t.particles[o],
                    t.particle_count[o],
                    t.pos_x[o],
                    t.pos_y[o],
                    t.pos_z[o],
                    t.particle_vel_x[o],
                    t.particle_vel_y[o],
                    t.particle_vel_z[o],
                    t.particle_size[o],
                    t.particle_lifetime[o],
                    mode,
                    ((mode >> 1) + 1) & 3,
                    t.particle_stopped[o] != 0,
                    g_camera.x,
                    g_camera.y,
                    g_camera.z,
                    t.world_tris[o][0],
                    t.local_tris[o][0],
                    t.vertex_colors[o] ? t.vertex_colors[o][0] : nullptr};
}

void mark_part0_changed(int o) {
  // Every band of the stage stores the same value here.
  std::atomic_ref<uint8_t>(g_objects.dirty[o][0]).store(PART_CHANGED, std::memory_order_relaxed);
}

// Calls f(n) for every particle n of a band, in increasing order: with two
// or more bands, the blocks of 32 particles whose number plus the object id
// is the band modulo the band count.
template <class F>
void for_band_particles(int count, int o, int band, int bands, F f) {
  if (bands < 2) {
    for (int n = 0; n < count; n++) f(n);
    return;
  }
  if (band < 0 || band >= bands) return;
  const int first = ((band - o % bands) % bands + bands) % bands;
  for (int64_t start = static_cast<int64_t>(first) * 32; start < count; start += static_cast<int64_t>(bands) * 32) {
    const int end = static_cast<int>(std::min<int64_t>(start + 32, count));
    for (int n = static_cast<int>(start); n < end; n++) f(n);
  }
}

// Rebirth when due, ageing and motion.
void move_particle(Particle& q, const SystemView& v, int o, float dt) {
  if (q.age > v.life) rebirth(q, o);
  q.age += dt;
  q.x += (q.vx + v.ex) * dt;
  q.y += (q.vy + v.ey) * dt;
  q.z += (q.vz + v.ez) * dt;
}

// The colours and, with build_squares, the square of particle n as it
// stands after its move.
void finish_particle(const SystemView& v, int n, bool build_squares) {
  const Particle& q = v.particles[n];
  Triangle* w = &v.world[2 * n];
  Triangle* l = &v.local[2 * n];
  const bool parked = q.x < -kVisibleLimit || q.x > kVisibleLimit;
  if (parked) {
    // The squares of every later building step rewrite these.
    if (build_squares) {
      std::memset(w, 0, 2 * sizeof(Triangle));
      std::memset(l, 0, 2 * sizeof(Triangle));
    }
    return;
  }

  // A parked particle keeps the colours of the last step it was seen in,
  // so they are written by every step.
  const float u = q.age * (1.0f / v.life);
  float alpha = 1.0f - u > 0.0f ? 1.0f - u : 0.0f;
  if (v.mode & PARTICLE_FADE_IN) alpha = u < 0.1f ? 9.0f * u : 1.0f - u;
  if (v.colors) {
    const Rgba col{q.r, q.g, q.b, alpha};
    for (int k = 0; k < 3; k++) {
      v.colors[2 * n].c[k] = col;
      v.colors[2 * n + 1].c[k] = col;
    }
  }
  if (!build_squares) return;

  float s = v.s0;
  if (!v.stopped && (v.mode & PARTICLE_GROWTH_MASK) != 0) s = v.s0 + static_cast<float>(v.growth) * q.age / v.life;

  float a, b, c;
  math_look_at_angles(&a, &b, &c, v.cam_x, v.cam_y, v.cam_z, q.x, q.y, q.z);
  if (v.mode & PARTICLE_UPRIGHT) a = 0;

  const SquareTurn turn = square_turn(a, b);
  const float off[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
  Vector3 corner[4];
  for (int k = 0; k < 4; k++) {
    const Vector3 d = square_turn_corner(turn, off[k][0], off[k][1]);
    corner[k] = Vector3{d.x + q.x - v.px, d.y + q.y - v.py, d.z + q.z - v.pz};
  }
  w[0] = Triangle{{corner[0], corner[1], corner[2]}};
  w[1] = Triangle{{corner[0], corner[2], corner[3]}};
  l[0] = w[0];
  l[1] = w[1];
}

}  // namespace

namespace {

// SplitMix64's output function.
uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;

}  // namespace

uint32_t particles_key(uint32_t seed, uint32_t particle) {
  // An odd factor: the particles of one system never share a key.
  return seed + particle * 0x9E3779B9u;
}

int particles_random(uint32_t key, uint32_t birth, int draw) {
  // The draw-th number of a SplitMix64 sequence started from the key and
  // the birth: a pure function, with no state to share between threads.
  const uint64_t start = mix64((static_cast<uint64_t>(key) << 32 | birth) * kGolden);
  const uint64_t z = mix64(start + (static_cast<uint64_t>(draw) + 1) * kGolden);
  return static_cast<int>(z >> 33);
}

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
  // The system's one draw from the shared generator, on the thread that
  // creates it; every number of its particles follows from it.
  const uint32_t seed = static_cast<uint32_t>(std::rand());
  for (size_t i = 0; i < n; i++) {
    Particle& q = records[i];
    q.key = particles_key(seed, static_cast<uint32_t>(i));
    q.births = 0;
    const auto draw = [&](int k) { return particles_random(q.key, 0, k); };
    q.x = q.y = q.z = kParkedAtCreation;
    q.vx = q.vy = q.vz = 0;
    if (exact_color) {
      q.r = r;
      q.g = g;
      q.b = b;
    } else {
      q.r = 0.5f * r + 0.5f * static_cast<float>(draw(kDrawRed) % 100) / 100.0f;
      q.g = 0.5f * g + 0.5f * static_cast<float>(draw(kDrawGreen) % 100) / 100.0f;
      q.b = 0.5f * b + 0.5f * static_cast<float>(draw(kDrawBlue) % 100) / 100.0f;
    }
    q.age = static_cast<float>(draw(kDrawFirstAge) % 10000) * lifetime / 10000.0f;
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
  mark_part0_changed(o);
  const SystemView v = system_view(o);
  for_band_particles(v.count, o, band, bands, [&](int n) {
    move_particle(v.particles[n], v, o, dt);
    finish_particle(v, n, build_squares != 0);
  });
}

void particles_move(int o, int band, int bands, float dt) {
  if (!has_system(o) || !part0_has_room(o)) return;
  mark_part0_changed(o);
  const SystemView v = system_view(o);
  for_band_particles(v.count, o, band, bands,
                     [&](int n) { move_particle(v.particles[n], v, o, dt); });
}

void particles_build(int o, int part, int parts) {
  if (!has_system(o) || !part0_has_room(o)) return;
  const SystemView v = system_view(o);
  for_band_particles(v.count, o, part, parts, [&](int n) { finish_particle(v, n, true); });
}
