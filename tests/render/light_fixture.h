// A light table of the renderer tests: `count` lights with zeroed arrays.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "vartok_engine/render/lights.h"

namespace render_test {

// Frees each light's shadow volume before the array holding them, then resets the table to its
// default value so that a later make_lights starts from nothing. On an already empty table the
// null check skips the loop and the remaining frees get null pointers.
inline void free_lights() {
  LightTable& t = g_light_table;
  if (t.shadow_volume != nullptr)
    for (int i = 0; i < t.capacity; ++i) std::free(t.shadow_volume[i]);
  std::free(t.color);
  std::free(t.position);
  std::free(t.prev_position);
  std::free(t.radius);
  std::free(t.prev_radius);
  std::free(t.on);
  std::free(t.changed);
  std::free(t.shadow_volume);
  std::free(t.shadow_side);
  t = LightTable{};
}

// Calls free_lights first so repeated calls do not leak. Arrays get count + 1 slots, while
// capacity and highest_plus_one are count; calloc zeroes them, so every light starts off,
// unchanged, at the origin with no shadow volume. For example, make_lights(6) gives 7 radii and 21
// colour floats.
inline void make_lights(int count) {
  free_lights();
  LightTable& t = g_light_table;
  const size_t n = static_cast<size_t>(count) + 1;
  t.capacity = count;
  t.highest_plus_one = count;
  t.color = static_cast<float*>(std::calloc(3 * n, sizeof(float)));
  t.position = static_cast<float*>(std::calloc(3 * n, sizeof(float)));
  t.prev_position = static_cast<float*>(std::calloc(3 * n, sizeof(float)));
  t.radius = static_cast<float*>(std::calloc(n, sizeof(float)));
  t.prev_radius = static_cast<float*>(std::calloc(n, sizeof(float)));
  t.on = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  t.changed = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  t.shadow_volume = static_cast<uint8_t**>(std::calloc(n, sizeof(uint8_t*)));
  t.shadow_side = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
}

}  // namespace render_test
