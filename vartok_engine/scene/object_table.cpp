// The object table: growth, slot and part initial values, geometry, and the
// operations on whole parts and objects.
#include "vartok_engine/scene/object_table.h"

#include <cmath>

ObjectTable g_objects{};

namespace {
// Integers beyond this magnitude are clamped; floats reach them only
// through absurd coordinates.
constexpr float kBoundsLimit = 9.0e18f;
}  // namespace

int64_t obj_bounds_int_min(float v) {
  if (std::isnan(v)) return 0;
  if (v >= kBoundsLimit) return static_cast<int64_t>(kBoundsLimit);
  if (v <= -kBoundsLimit) return -static_cast<int64_t>(kBoundsLimit);
  return static_cast<int64_t>(v);
}

int64_t obj_bounds_int_max(float v) {
  if (std::isnan(v)) return 1;
  return obj_bounds_int_min(v) + 1;
}

void obj_bounds_update_ints(PartBounds* b) {
  for (int i = 0; i < 3; i++) {
    b->ilo[i] = obj_bounds_int_min(b->lo[i]);
    b->ihi[i] = obj_bounds_int_max(b->hi[i]);
  }
}
