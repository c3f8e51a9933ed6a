// Collision-grid entry points that the shade stage calls: recording
// stand-ins so the tests can see which parts the collision upkeep re-enters.
// Stands in until the physics (collision grid) lands.
#include <mutex>
#include <vector>

#include "lighting_fixture.h"
#include "vartok_engine/render/lights.h"

namespace {

std::mutex g_calls_lock;
std::vector<render_test::CollideCall> g_calls;
std::vector<std::pair<int, int>> g_changed_parts;

void record(char op, int object, int part, int band, int bands) {
  std::lock_guard<std::mutex> hold(g_calls_lock);
  g_calls.push_back({op, object, part, band, bands});
}

}  // namespace

namespace render_test {

std::vector<CollideCall> collide_calls_take() {
  std::lock_guard<std::mutex> hold(g_calls_lock);
  std::vector<CollideCall> out;
  out.swap(g_calls);
  return out;
}

void collide_set_changed_parts(std::vector<std::pair<int, int>> parts) {
  std::lock_guard<std::mutex> hold(g_calls_lock);
  g_changed_parts = std::move(parts);
}

}  // namespace render_test

void collide_grid_insert_part(int object, int part, int band, int bands) {
  record('i', object, part, band, bands);
}

void collide_grid_remove_part(int object, int part, int band, int bands) {
  record('r', object, part, band, bands);
}

int collide_grid_part_changed(int object, int part) {
  std::lock_guard<std::mutex> hold(g_calls_lock);
  for (const auto& p : g_changed_parts)
    if (p.first == object && p.second == part) return 1;
  return 0;
}
