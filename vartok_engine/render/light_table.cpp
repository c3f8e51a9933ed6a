// The light table: point lights by id, their shadow volumes and the global
// light colour. All setters run on the main thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"
#include "vartok_engine/render/lights.h"

LightTable g_light_table{};
float g_light_global_color[3] = {1.0f, 1.0f, 1.0f};

namespace {

// Reallocates one array to `entries` elements of `size` bytes and zeroes the
// elements from `old_entries` on. The table is useless without its arrays, so
// running out of memory ends the process with a message.
template <typename T>
void grow_array(T*& array, int64_t old_entries, int64_t entries, int64_t per_entry = 1) {
  const size_t bytes = static_cast<size_t>(entries * per_entry) * sizeof(T);
  T* grown = static_cast<T*>(std::realloc(array, bytes));
  if (grown == nullptr) {
    terminal_restore();
    std::fprintf(stderr, "light table: out of memory growing to %lld lights\n",
                 static_cast<long long>(entries));
    std::_Exit(EXIT_FAILURE);  // at once: other threads may still run
  }
  std::memset(grown + old_entries * per_entry, 0,
              static_cast<size_t>((entries - old_entries) * per_entry) * sizeof(T));
  array = grown;
}

// Grows every array to `capacity` + 1 entries; the new lights are all zero:
// off, black, at the origin, radius 0, unchanged, without a volume.
void grow_table(int64_t capacity) {
  LightTable& t = g_light_table;
  // Before the first growth no array exists and nothing is kept.
  const int64_t old_entries = t.color == nullptr ? 0 : int64_t{t.capacity} + 1;
  const int64_t entries = capacity + 1;
  grow_array(t.color, old_entries, entries, 3);
  grow_array(t.position, old_entries, entries, 3);
  grow_array(t.prev_position, old_entries, entries, 3);
  grow_array(t.radius, old_entries, entries);
  grow_array(t.prev_radius, old_entries, entries);
  grow_array(t.on, old_entries, entries);
  grow_array(t.changed, old_entries, entries);
  grow_array(t.shadow_volume, old_entries, entries);
  grow_array(t.shadow_side, old_entries, entries);
  t.capacity = static_cast<int32_t>(capacity);
}

// Differs: NaN counts as different from everything, itself included.
bool differs(float a, float b) { return !(a == b); }

// Switches, marks and stores one light that already exists in the table.
void store_light(int32_t id, int on, float r, float g, float b, float radius, float x, float y,
                 float z) {
  LightTable& t = g_light_table;
  const bool now_on = on != 0;
  if (now_on != (t.on[id] != 0)) {
    t.lights_on += now_on ? 1 : -1;
    t.changed[id] = 1;
  }
  float* c = t.color + 3 * id;
  float* p = t.position + 3 * id;
  if (now_on && (differs(r, c[0]) || differs(g, c[1]) || differs(b, c[2]) || differs(x, p[0]) ||
                 differs(y, p[1]) || differs(z, p[2]) || differs(radius, t.radius[id])))
    t.changed[id] = 1;
  c[0] = r;
  c[1] = g;
  c[2] = b;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  t.radius[id] = radius;
  t.on[id] = on;
}

}  // namespace

void light_set(uint32_t id, int on, float r, float g, float b, float radius, float x, float y, float z) {
  if (id >= LIGHT_MAX_IDS) return;
  LightTable& t = g_light_table;
  const int64_t wide = id;
  if (wide >= t.highest_plus_one) t.highest_plus_one = static_cast<int32_t>(wide + 1);
  if (wide >= t.capacity) grow_table(wide + LIGHT_GROWTH);
  store_light(static_cast<int32_t>(id), on, r, g, b, radius, x, y, z);
}

void light_set_first(int on, float r, float g, float b, float radius, float x, float y, float z) {
  LightTable& t = g_light_table;
  if (t.highest_plus_one < 2) t.highest_plus_one = 2;
  if (t.capacity < 2) grow_table(LIGHT_FIRST_CAPACITY);
  store_light(1, on, r, g, b, radius, x, y, z);
}

void light_set_shadow_volume(int light, int side) {
  LightTable& t = g_light_table;
  if (light < 0 || light >= t.highest_plus_one || light >= t.capacity) return;
  if (side <= 0) {
    std::free(t.shadow_volume[light]);
    t.shadow_volume[light] = nullptr;
    t.shadow_side[light] = 0;
    return;
  }
  if (side > LIGHT_MAX_SHADOW_SIDE) side = LIGHT_MAX_SHADOW_SIDE;
  const uint32_t s = static_cast<uint32_t>(side);
  if (s == t.shadow_side[light] && t.shadow_volume[light] != nullptr) return;
  const size_t used = static_cast<size_t>(s) * s * s;
  const size_t allocated = static_cast<size_t>(s + 1) * (s + 1) * (s + 1);
  std::free(t.shadow_volume[light]);
  t.shadow_volume[light] = static_cast<uint8_t*>(std::malloc(allocated));
  if (t.shadow_volume[light] == nullptr) {
    // Without memory the light simply has no volume: it neither casts nor blocks.
    t.shadow_side[light] = 0;
    return;
  }
  std::memset(t.shadow_volume[light], 0, used);
  t.shadow_side[light] = s;
}

void light_set_global_color(float r, float g, float b) {
  g_light_global_color[0] = r;
  g_light_global_color[1] = g;
  g_light_global_color[2] = b;
}
