// The per-frame change lists.
#include "vartok_engine/render/change_lists.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/job_threads.h"
#include "platform/terminal.h"
#include "vartok_engine/render/lights.h"
#include "vartok_engine/scene/object_table.h"

// The frame's lists live in `main` after a build. The quarter walks keep their arrays between
// builds but hold no entries once a build returns.
ChangeLists g_change_lists{};
int32_t g_collision_upkeep = 1;

namespace {

// list_part adds work only while the walk's total is at most this. Work can end above it by one
// part's addition: at 34000, a part of 200 triangles adds 1800, giving 35800, and later parts add
// nothing.
constexpr int32_t kWorkLimit = 34999;

// What one walk covers: objects first..last and lights first..last (both
// inclusive; an empty range has last < first).
struct WalkRange {
  int32_t object_first, object_last;
  int32_t light_first, light_last;
};

// Ranges of the three quarters, written before their jobs start.
WalkRange quarter_range[3];

[[noreturn]] void out_of_memory() {
  terminal_restore();
  std::fprintf(stderr, "change lists: out of memory\n");
  std::_Exit(EXIT_FAILURE);  // at once: other threads may still run
}

// Grows an int array to `entries` entries; a failure ends the process.
void grow(int32_t*& a, int64_t entries) {
  // realloc on a null pointer allocates afresh, which is how the first build and the build after
  // render_free_change_lists get their arrays.
  void* p = std::realloc(a, static_cast<size_t>(entries) * sizeof(int32_t));
  if (!p) out_of_memory();
  a = static_cast<int32_t*>(p);
}

// Makes room for `extra` more parts: a full list grows to 2 x count + 2048.
void reserve_parts(ChangeWalk& w, int32_t extra) {
  // A null array always grows, whatever the stale capacity says. Example: 3000 of 3000 entries
  // used plus 1 extra gives capacity 8048. One entry beyond the capacity is allocated on top.
  if (w.part_objects != nullptr && w.part_count + extra <= w.part_capacity) return;
  int64_t cap = 2 * static_cast<int64_t>(w.part_count) + 2048;
  if (cap < static_cast<int64_t>(w.part_count) + extra) cap = static_cast<int64_t>(w.part_count) + extra;
  grow(w.part_objects, cap + 1);
  grow(w.part_parts, cap + 1);
  w.part_capacity = static_cast<int32_t>(cap);
}

// The same growth rule as reserve_parts, for the light list alone.
void reserve_lights(ChangeWalk& w, int32_t extra) {
  if (w.light_ids != nullptr && w.light_count + extra <= w.light_capacity) return;
  int64_t cap = 2 * static_cast<int64_t>(w.light_count) + 2048;
  if (cap < static_cast<int64_t>(w.light_count) + extra) cap = static_cast<int64_t>(w.light_count) + extra;
  grow(w.light_ids, cap + 1);
  w.light_capacity = static_cast<int32_t>(cap);
}

void list_part(ChangeWalk& w, int32_t object, int32_t part) {
  reserve_parts(w, 1);
  w.part_objects[w.part_count] = object;
  w.part_parts[w.part_count] = part;
  ++w.part_count;
  const ObjectTable& t = g_objects;
  // Only parts that already have world triangles count. The sum saturates at INT32_MAX instead of
  // wrapping.
  if (w.work <= kWorkLimit && t.world_tris[object][part] != nullptr) {
    const int64_t add = 9 * t.tri_capacity[object][part];
    const int64_t sum = w.work + add;
    w.work = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
  }
}

void raise_collision_upkeep() {
  // Quarter jobs may store here at the same time as the calling thread. Every store writes 1, so a
  // relaxed atomic store is enough.
  std::atomic_ref<int32_t>(g_collision_upkeep).store(1, std::memory_order_relaxed);
}

// Gives a lit part its vertex colours (all 1.0, mode 4) or moves mode 4 on to
// 2. A part whose array cannot be made keeps its mode and no array, so the
// lighting never writes through a missing array.
void update_lighting(int32_t o, int32_t p) {
  ObjectTable& t = g_objects;
  if (t.light_mode[o][p] == 0) return;
  if (t.vertex_colors[o][p] != nullptr) {
    // Mode 4 marks a colour array made by this build. The next build that sees the array moves the
    // part on to mode 2.
    if (t.light_mode[o][p] == 4) t.light_mode[o][p] = 2;
    return;
  }
  // A part with no triangle capacity gets no array and keeps its mode.
  const int64_t tris = t.tri_capacity[o][p];
  if (tris <= 0) return;
  auto* colors = static_cast<TriangleColors*>(std::malloc(static_cast<size_t>(tris) * sizeof(TriangleColors)));
  if (colors == nullptr) return;
  float* f = &colors[0].c[0].r;
  // Each TriangleColors is filled as 12 floats, all set to 1.0.
  for (int64_t i = 0; i < tris * 12; ++i) f[i] = 1.0f;
  t.vertex_colors[o][p] = colors;
  t.light_mode[o][p] = 4;
}

void walk(ChangeWalk& w, const WalkRange& r) {
  ObjectTable& t = g_objects;
  for (int32_t o = r.object_first; o <= r.object_last; ++o) {
    int64_t parts = t.part_count[o];
    // The part count is clamped to the part capacity, so the walk never indexes past the per-part
    // arrays.
    if (parts > t.part_capacity[o]) parts = t.part_capacity[o];
    for (int32_t p = 0; p < parts; ++p) {
      uint8_t& cast = t.light_cast[o][p];
      // Shadow-casting bytes 1 and 2 step up by one; 3 and other values stay.
      if (cast == 1 || cast == 2) ++cast;
      update_lighting(o, p);
      int8_t& mode = t.collide_mode[o][p];
      if (t.dirty[o][p] != 0) {
        if (mode != 0) raise_collision_upkeep();
        // A mode above 11 drops by 20, for example 25 to 5. A clean part is listed only while its
        // mode is above 11, so 35 lists it this build and again next build as 15.
        if (mode > 11) mode = static_cast<int8_t>(mode - 20);
        list_part(w, o, p);
      } else if (mode > 11) {
        mode = static_cast<int8_t>(mode - 20);
        list_part(w, o, p);
      }
    }
  }
  const LightTable& lt = g_light_table;
  const bool all = g_light_grid.rebuild != 0;
  for (int32_t id = r.light_first; id <= r.light_last; ++id) {
    // Ids at or past the table capacity, or with no changed array, count as unchanged. They are
    // listed only during a grid rebuild.
    const bool changed = id < lt.capacity && lt.changed != nullptr && lt.changed[id] != 0;
    if (!changed && !all) continue;
    reserve_lights(w, 1);
    w.light_ids[w.light_count++] = id;
  }
}

template <int Q>
void* quarter_job(void*) {
  walk(g_change_lists.quarter[Q], quarter_range[Q]);
  return nullptr;
}

void append(ChangeWalk& to, const ChangeWalk& from, bool parts) {
  if (parts) {
    if (from.part_count == 0) return;
    reserve_parts(to, from.part_count);
    for (int32_t i = 0; i < from.part_count; ++i) {
      to.part_objects[to.part_count + i] = from.part_objects[i];
      to.part_parts[to.part_count + i] = from.part_parts[i];
    }
    to.part_count += from.part_count;
  } else {
    if (from.light_count == 0) return;
    reserve_lights(to, from.light_count);
    for (int32_t i = 0; i < from.light_count; ++i) to.light_ids[to.light_count + i] = from.light_ids[i];
    to.light_count += from.light_count;
  }
}

void reset_counts(ChangeWalk& w) {
  w.part_count = 0;
  w.light_count = 0;
  w.work = 0;
}

void free_walk(ChangeWalk& w) {
  std::free(w.part_objects);
  std::free(w.part_parts);
  std::free(w.light_ids);
  w = ChangeWalk{};
}

}  // namespace

void* render_change_quarter2_job(void* a) { return quarter_job<0>(a); }
void* render_change_quarter3_job(void* a) { return quarter_job<1>(a); }
void* render_change_quarter4_job(void* a) { return quarter_job<2>(a); }

// Object 0 is never walked. Example with n = 9000: the caller walks 1..2249, and the quarters walk
// 2250..4499, 4500..6749 and 6750..8999. Lights are split the same way only when h > 127.
// Otherwise the caller walks every light and the quarters get the empty range 0..-1.
int render_build_change_lists(int threads_allowed) {
  ChangeLists& cl = g_change_lists;
  reset_counts(cl.main);
  for (ChangeWalk& q : cl.quarter) reset_counts(q);
  const int32_t n = g_objects.capacity;
  const int32_t h = g_light_table.highest_plus_one;
  const bool split = threads_allowed != 0 && h <= 9999 &&
                     ((n > 8000 && n <= 9999) || (n <= 8000 && h > 4096));
  WalkRange own{1, n - 1, 0, h - 1};
  if (split) {
    const int32_t q = n / 4, half = n / 2;
    own.object_last = q - 1;
    quarter_range[0] = {q, half - 1, 0, -1};
    quarter_range[1] = {half, half + q - 1, 0, -1};
    quarter_range[2] = {half + q, n - 1, 0, -1};
    if (h > 127) {
      const int32_t lq = h >> 2, lhalf = h >> 1;
      own.light_last = lq - 1;
      quarter_range[0].light_first = lq;
      quarter_range[0].light_last = lhalf - 1;
      quarter_range[1].light_first = lhalf;
      quarter_range[1].light_last = lhalf + lq - 1;
      quarter_range[2].light_first = lhalf + lq;
      quarter_range[2].light_last = h - 1;
    }
    thread_start_job(1, render_change_quarter2_job);
    thread_start_job(2, render_change_quarter3_job);
    thread_start_job(3, render_change_quarter4_job);
  }
  walk(cl.main, own);
  int64_t work = cl.main.work;
  if (split) {
    for (int k = 0; k < 3; ++k) {
      // The slot is joined before appending, so each quarter's lists are complete. Appending in
      // quarter order keeps the parts in ascending object order, as one unsplit walk would give.
      thread_join_slot(k + 1);
      append(cl.main, cl.quarter[k], true);
      // Each walk applies the 34999 limit on its own, so a split build's total can be larger than
      // one unsplit walk's.
      work += cl.quarter[k].work;
    }
    if (h > 127)
      for (int k = 0; k < 3; ++k) append(cl.main, cl.quarter[k], false);
  }
  // Only the counts are cleared. The quarter arrays stay allocated for the next build.
  for (ChangeWalk& q : cl.quarter) reset_counts(q);
  return work > INT32_MAX ? INT32_MAX : static_cast<int>(work);
}

void render_free_change_lists() {
  free_walk(g_change_lists.main);
  // free_walk zeroes each walk, so the next build's reserve calls see null arrays and allocate
  // them again.
  for (ChangeWalk& q : g_change_lists.quarter) free_walk(q);
}
