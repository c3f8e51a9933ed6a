// The frame driver: the order of the frame's stages, their thread counts,
// the frame clear, the empty-scene path, the end-of-frame commit and the
// periodic release of scratch lists.
#include "vartok_engine/render/frame_driver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/job_threads.h"
#include "platform/sysinfo.h"
#include "vartok_engine/render/change_lists.h"
#include "vartok_engine/render/compositor.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/layer_build.h"
#include "vartok_engine/render/layer_table.h"
#include "vartok_engine/render/lights.h"
#include "vartok_engine/render/raster.h"
#include "vartok_engine/render/sprite_tiles.h"
#include "vartok_engine/render/stage_times.h"
#include "vartok_engine/render/tile_render.h"
#include "vartok_engine/render/world_transform.h"
#include "vartok_engine/scene/frame_state.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/sim/anim_stage.h"
#include "vartok_engine/sim/physics.h"
#include "vartok_engine/sim/sim_stages.h"

PolyCounters g_poly_counters{};
RenderStageTimes g_render_stage_times;
int32_t g_scene_nonempty = 1;
int32_t g_sprite_buffer_used = 0;

// ---- Thread counts ---------------------------------------------------------

namespace {

// The thread cap replaces a larger count; every stage runs at least once.
int apply_cap(int t, int cap) {
  if (cap != 0 && cap < t) t = cap;
  return t < 1 ? 1 : t;
}

}  // namespace

int render_threads_active_lists(int cores, int object_capacity) {
  return object_capacity > 9999 ? std::min(cores, 2) : 1;
}

int render_threads_animation(int cores, int thread_cap, int animated, int64_t particles) {
  if (animated <= 0) return 0;
  const int t = apply_cap(std::min(cores, 4), thread_cap);
  if (animated == 1 || t <= 1 || (particles <= 1499 && animated <= 1499)) return 1;
  if (t == 2) return 2;
  return (animated > 5999 || particles > 3999) ? t : 2;
}

int render_threads_particle_squares(int cores, int thread_cap, int anim_bands, int64_t particles) {
  // The particles are moved in the stage's bands; building their squares,
  // the larger share of the work, is spread over every core once there are
  // enough of them.
  if (anim_bands < 1 || particles <= 1499) return anim_bands;
  const int t = apply_cap(std::min(cores, RENDER_MAX_BANDS), thread_cap);
  return t > anim_bands ? t : anim_bands;
}

int render_threads_physics(int /*cores*/, int /*thread_cap*/, int dynamic) {
  // One band: in bands, a pair test pushes objects that another band moves
  // at the same time, so the order of the pushes, and where the objects end
  // up, would follow the threads' timing and differ between core counts.
  return dynamic <= 0 ? 0 : 1;
}

int render_threads_transform(int cores, int thread_cap, int mode, int work, int changed_parts) {
  if (changed_parts <= 0) return 0;
  int t;
  if (mode == 0) t = std::min(cores, 4);
  else if (cores <= 2) t = cores;
  else if (mode == 2) t = std::min(2 * cores, RENDER_MAX_BANDS);
  else if (mode == 3) t = std::min(3 * cores, RENDER_MAX_BANDS);
  else t = std::min(cores + 2, RENDER_MAX_BANDS);
  t = apply_cap(t, thread_cap);
  if (work < 7000) t = 1;
  else if (work < 10000) t = std::min(t, 2);
  else if (work < 20000) t = std::min(t, 4);
  else if (work < 30000) t = std::min(t, 6);
  else if (work < 40000) t = std::min(t, 8);
  return std::min({t, changed_parts, RENDER_MAX_BANDS});
}

int render_threads_lighting(int cores, int thread_cap) {
  return apply_cap(std::min(cores, 4), thread_cap);
}

int render_threads_raster(int cores, int thread_cap, int raster_boost, int raster_split, int height,
                          int half_height) {
  int t;
  if (raster_boost == 0 || cores <= 1) {
    t = cores;
  } else if (cores == 2) {
    t = 2;
  } else if (cores == 3) {
    t = 4;
  } else if (raster_split == 2) {
    t = 2 * cores;
  } else if (raster_split == 1) {
    t = 4 * cores;
  } else {
    const int rows = half_height != 0 ? height / 2 : height;
    if (rows <= 500) t = cores;
    else if (cores <= 8 || rows <= 1500) t = cores + 1;
    else t = cores + 2;
  }
  // Band entries and slots past 15 belong to the frame clear and the 2D build.
  return std::min(apply_cap(std::min(t, RENDER_MAX_BANDS), thread_cap), RENDER_MAX_BANDS);
}

int render_threads_compose(int cores, int width, int height, int depth_effects, int six_core_opteron) {
  int n = std::min(cores, 12);
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (depth_effects != 0) {
    if (pixels <= 499999) n = std::min(n, 4);
    else if (pixels > 1799999 || n <= 8) {
    } else if (six_core_opteron != 0 && cores / 2 == 6) n = 6;
  } else {
    n = pixels > 1799999 ? std::min(n, 4) : std::min(n, 2);
  }
  return std::max(n, 1);
}

// ---- Frame clear -----------------------------------------------------------

namespace {

// A background channel as the clear byte: value x 255.01 truncated, low 8
// bits kept. Values that do not fit an int (and NaN) give 0 instead of an
// undefined conversion.
uint8_t background_byte(float channel) {
  const double v = static_cast<double>(channel) * 255.01;
  if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
  return static_cast<uint8_t>(static_cast<int32_t>(v) & 0xFF);
}

// The image clear in pieces of rows. The driver lays the pieces out before
// it starts the clear job; the job takes them in order, and raster bands
// that wait for the clear take pieces as well (render_clear_help).
constexpr size_t CLEAR_PIECE_ROWS = 16;

struct ClearPieces {
  std::atomic<int> next{0};
  std::atomic<int> count{0};
  std::atomic<int> done{0};  // pieces whose clear has finished
  bool laid_out = false;  // by the driver, for the job it starts next
  // Set by the driver when the raster stage clears this frame's rows chunk
  // by chunk; the stage takes it over once (render_clear_take_over).
  std::atomic<bool> handed_over{false};
  size_t first_row = 0, rows = 0, width = 0;
  bool colour = false, black = true;
  uint8_t rgb[3] = {0, 0, 0};
};

ClearPieces g_clear;

// Lays out the pieces of this frame's clear: depth and, unless no_clear,
// colour of all rows, or in half-height mode only the rows the raster stage
// draws.
void clear_lay_out() {
  ClearPieces& c = g_clear;
  const FrameBuffers& fb = g_framebuffers;
  c.next.store(0, std::memory_order_relaxed);
  c.done.store(0, std::memory_order_relaxed);
  if (fb.colour == nullptr || fb.depth == nullptr || fb.width <= 0 || fb.height <= 0) {
    c.count.store(0, std::memory_order_release);
    return;
  }
  c.width = static_cast<size_t>(fb.width);
  c.first_row = 0;
  c.rows = static_cast<size_t>(fb.height);
  if (g_effects.half_height != 0) {
    c.first_row = static_cast<size_t>(fb.height / 4);
    c.rows = static_cast<size_t>(fb.height / 2);
  }
  c.colour = g_effects.no_clear == 0;
  const float* bg = g_effects.background;
  c.black = bg[0] == 0.0f && bg[1] == 0.0f && bg[2] == 0.0f;
  c.rgb[0] = background_byte(bg[0]);
  c.rgb[1] = background_byte(bg[1]);
  c.rgb[2] = background_byte(bg[2]);
  c.count.store(static_cast<int>((c.rows + CLEAR_PIECE_ROWS - 1) / CLEAR_PIECE_ROWS), std::memory_order_release);
}

// Clears `rows` image rows from `first` as the lay-out says.
void clear_rows(size_t first, size_t rows) {
  const ClearPieces& c = g_clear;
  const FrameBuffers& fb = g_framebuffers;
  const size_t w = c.width;
  std::memset(fb.depth + first * w, 127, rows * w * sizeof(uint32_t));
  if (!c.colour) return;
  uint8_t* colour = fb.colour + first * w * 3;
  if (c.black) {
    std::memset(colour, 0, rows * w * 3);
    return;
  }
  // One row pixel by pixel, then copies of it.
  for (size_t i = 0; i < w; ++i) std::memcpy(colour + 3 * i, c.rgb, 3);
  for (size_t r = 1; r < rows; ++r) std::memcpy(colour + r * w * 3, colour, w * 3);
}

// Clears piece p of the laid-out clear.
void clear_piece(int p) {
  const ClearPieces& c = g_clear;
  const size_t first = c.first_row + static_cast<size_t>(p) * CLEAR_PIECE_ROWS;
  clear_rows(first, std::min(CLEAR_PIECE_ROWS, c.first_row + c.rows - first));
}

// Clears the next piece; false when none is left to take (pieces taken by
// other threads may still be in progress: see render_clear_wait).
bool clear_take_piece() {
  ClearPieces& c = g_clear;
  const int p = c.next.fetch_add(1, std::memory_order_acquire);
  if (p >= c.count.load(std::memory_order_acquire)) return false;
  clear_piece(p);
  c.done.fetch_add(1, std::memory_order_release);
  return true;
}

// Clears the pieces no other thread has taken.
void clear_rest() {
  while (clear_take_piece()) {
  }
}

// Clears the whole image on this thread.
void clear_image() {
  clear_lay_out();
  clear_rest();
}

// Zeroes every light's shadow volume on a non-empty relight or rebuild frame.
void clear_shadow_volumes(bool relight_due) {
  const LightTable& lt = g_light_table;
  if (g_scene_nonempty != 1 || lt.highest_plus_one <= 0) return;
  if (g_light_grid.rebuild == 0 && !relight_due) return;
  if (lt.shadow_volume == nullptr || lt.shadow_side == nullptr) return;
  const int32_t lights = std::min(lt.highest_plus_one, lt.capacity);
  for (int32_t id = 0; id < lights; ++id) {
    const size_t s = lt.shadow_side[id];
    if (lt.shadow_volume[id] != nullptr && s > 0) std::memset(lt.shadow_volume[id], 0, s * s * s);
  }
}

}  // namespace

void render_clear(int) {
  clear_image();
  // Called before the frame number advances: the relight test looks at the
  // number this frame is about to receive.
  clear_shadow_volumes(light_relight_due(1) != 0);
}

void* render_clear_job(void*) {
  // Started by the driver, which has laid the pieces out; started on its own,
  // it clears the whole image.
  if (!g_clear.laid_out) clear_lay_out();
  g_clear.laid_out = false;
  clear_rest();
  return nullptr;
}

bool render_clear_help() { return clear_take_piece(); }

void render_clear_wait() {
  const ClearPieces& c = g_clear;
  int idle = 0;
  while (c.done.load(std::memory_order_acquire) < c.count.load(std::memory_order_acquire))
    if (++idle > 64) std::this_thread::yield();
}

bool render_clear_take_over() { return g_clear.handed_over.exchange(false, std::memory_order_acq_rel); }

void render_clear_rows(int first, int end) {
  const ClearPieces& c = g_clear;
  const size_t a = std::max(static_cast<size_t>(std::max(first, 0)), c.first_row);
  const size_t b = std::min(static_cast<size_t>(std::max(end, 0)), c.first_row + c.rows);
  if (a < b) clear_rows(a, b - a);
}

void render_clear_finish() {
  if (render_clear_take_over()) clear_rest();
}

// ---- Empty scene, commit, scratch release ----------------------------------

void render_scene_is_empty() {
  g_scene_nonempty = 1;
  const float* bg = g_effects.background;
  if (bg[0] != 0.0f || bg[1] != 0.0f || bg[2] != 0.0f) return;
  const ObjectTable& t = g_objects;
  for (int32_t o = 1; o < t.capacity; ++o) {
    if (t.has_geometry[o] == 0 || t.visible[o] == 0 || static_cast<int32_t>(t.part_count[o]) <= 0)
      continue;
    const int64_t parts = std::min(t.part_count[o], t.part_capacity[o]);
    for (int64_t p = 0; p < parts; ++p)
      if (t.enabled[o][p] != 0 || t.dirty[o][p] != 0) return;
  }
  g_scene_nonempty = 0;
}

void render_commit_frame() {
  ObjectTable& t = g_objects;
  const ChangeWalk& list = g_change_lists.main;
  for (int32_t i = 0; i < list.part_count; ++i) {
    const int32_t o = list.part_objects[i], p = list.part_parts[i];
    if (o <= 0 || o >= t.capacity || t.dirty[o] == nullptr) continue;
    if (p >= 0 && p < t.part_capacity[o] && t.dirty[o][p] != 0) {
      t.dirty[o][p] = 0;
      t.collide_changed[o][p] = 0;
    }
    if (t.has_geometry[o] == 0) t.part_count[o] = 0;
  }
  LightTable& lt = g_light_table;
  for (int32_t i = 0; i < list.light_count; ++i) {
    const int32_t id = list.light_ids[i];
    if (id < 0 || id >= lt.capacity || lt.changed == nullptr || lt.changed[id] == 0) continue;
    lt.changed[id] = 0;
    lt.prev_radius[id] = lt.radius[id];
    std::memcpy(lt.prev_position + 3 * id, lt.position + 3 * id, 3 * sizeof(float));
  }
}

void render_reset_change_list() {
  g_change_lists.main.part_count = 0;
  if (g_render_frame_number % 2000 == 1999) render_free_change_lists();
}


// ---- The 3D frame ----------------------------------------------------------

namespace {

void phys_band(int band, int bands) { phys_step(band, bands, 0, -1, -1, 0); }

// Runs a stage on `bands` bands (1: one call with band 0 of 0 bands).
void run_stage(int bands, JobBandWorker worker) { job_run_bands(0, bands, worker); }

void run_physics_passes(int cores) {
  const int bands = render_threads_physics(cores, g_effects.thread_cap, g_active_lists.physics_count);
  if (bands == 0) return;
  for (int pass = 0; pass < 3; ++pass) {
    if (pass == 1 && g_phys_passes != 3) continue;
    if (g_active_lists.physics_count <= 0) break;
    g_phys_pass_index = pass;
    run_stage(bands, phys_band);
  }
  g_phys_pass_index = 0;
}

}  // namespace

uint8_t* render_frame_3d() {
  FrameBuffers& fb = g_framebuffers;
  const int cores = sysinfo_cpu_count();
  const int cap = g_effects.thread_cap;
  g_poly_counters = PolyCounters{0, 0};
  render_scene_is_empty();
  if (g_scene_nonempty == 0) {
    if (fb.needs_clear == 1) clear_image();
    ++g_render_frame_number;
    ++g_phys_gate_counter;
    fb.needs_clear = 0;
    g_scene_changed = 0;
    g_collision_grid.rebuilt = 0;
    return fb.colour;
  }

  fb.needs_clear = 1;
  // Drawing in row chunks, the raster stage clears each chunk's rows just
  // before it draws them, while they are in the cache: the image is written
  // to memory once. The split modes draw without chunks and clear first.
  const bool raster_clears = g_effects.raster_split == 0;
  if (raster_clears) {
    clear_lay_out();
    g_clear.handed_over.store(true, std::memory_order_release);
  } else if (cores > 1) {
    clear_lay_out();
    g_clear.laid_out = true;
    thread_start_job(JOB_SLOT_FRAME_CLEAR, render_clear_job);
  } else {
    clear_image();
  }

  ++g_render_frame_number;
  ++g_phys_gate_counter;
  for (int k = 0; k < 32; ++k) job_band[k] = JobBand{k, cores};

  phys_build_active_lists(render_threads_active_lists(cores, g_objects.capacity));

  const int anim_bands = render_threads_animation(cores, cap, g_active_lists.animated_count,
                                                  g_active_lists.particle_total);
  if (anim_bands > 0) {
    anim_move_emitters(anim_bands);
    const int square_bands = render_threads_particle_squares(cores, cap, anim_bands, g_active_lists.particle_total);
    if (square_bands > anim_bands) {
      anim_split_stage_prepare(anim_bands);
      run_stage(square_bands, anim_run_split_stage);
    } else {
      run_stage(anim_bands, anim_run_stage);
    }
  }

  run_physics_passes(cores);

  {
    const RenderStageTimer transform_timer(RENDER_STAGE_TRANSFORM);
    const int work = render_build_change_lists(cores > 2 ? 4 : 0);

    const int transform_bands = render_threads_transform(cores, cap, g_effects.geometry_thread_mode, work,
                                                         g_change_lists.main.part_count);
    if (transform_bands > 0) render_transform_stage(transform_bands);

    if (g_collision_grid.rebuilt != 0 || g_light_grid.rebuild != 0 || g_scene_changed != 0 ||
        g_active_lists.physics_count > 0)
      render_scene_bounds(cores > 2 ? cores : 0);
  }

  {
    const RenderStageTimer lighting_timer(RENDER_STAGE_LIGHTING);
    light_grid_build();

    if (g_light_grid.cell_lights != nullptr && g_light_grid.cell_count != nullptr)
      light_grid_move_lights(0, 0);

    // The shadow volumes are zeroed here, on this thread, after the grid build
    // has settled `rebuild` and before the shadow stage marks them.
    const bool relight_due = light_relight_due(0) != 0;
    clear_shadow_volumes(relight_due);

    const bool lights_exist = g_light_table.highest_plus_one > 0;
    const int light_bands = render_threads_lighting(cores, cap);
    if (lights_exist && (relight_due || g_light_grid.rebuild != 0)) run_stage(light_bands, light_shadow_stage);

    collide_grid_resize(-1);

    if (g_collision_upkeep != 0 || g_collision_grid.rebuilt != 0 || g_light_grid.rebuild != 0 ||
        ((lights_exist || g_change_lists.main.light_count > 0) && relight_due))
      run_stage(light_bands, light_shade_stage);
  }

  {
    const RenderStageTimer raster_timer(RENDER_STAGE_RASTER);
    // The raster stage joins the clear itself once its threads are started.
    const int raster_bands = render_threads_raster(cores, cap, g_effects.raster_boost, g_effects.raster_split,
                                                   fb.height, g_effects.half_height);
    if (raster_bands <= 1) job_band[0] = JobBand{0, 1};
    raster_run_stage(raster_bands, cores > 1 && !raster_clears ? JOB_SLOT_FRAME_CLEAR : 0);
    // A stage that drew nothing (no image) leaves the clear to be done here.
    render_clear_finish();

    if (g_effects.half_height != 0) {
      if (cores > 1 && static_cast<int64_t>(fb.width) * fb.height > 500000) {
        thread_start_job(2, render_double_lines_job);
        render_double_lines(1);
        thread_join_slot(2);
      } else {
        render_double_lines(0);
      }
    }
  }

  render_commit_frame();
  render_reset_change_list();
  g_active_lists.physics_count = 0;
  g_active_lists.animated_count = 0;
  if (g_render_frame_number % 2000 == 1000) phys_free_active_lists();
  g_light_grid.rebuild = 0;
  g_scene_changed = 0;
  g_collision_grid.rebuilt = 0;
  g_collision_upkeep = 0;
  return fb.colour;
}

// ---- The whole frame -------------------------------------------------------

namespace {

// Sizes the motion-blur history for the render size.
void prepare_motion_history() {
  EffectSettings& e = g_effects;
  const int w = g_framebuffers.width, h = g_framebuffers.height;
  if (e.motion_history != nullptr && e.motion_history_width >= w && e.motion_history_height >= h) {
    if (e.motion_history_width != w || e.motion_history_height != h) {
      if (e.motion_blur > 0.0f) {
        e.motion_history_width = w;
        e.motion_history_height = h;
      }
      e.motion_history_valid = 0;
    }
    return;
  }
  if (e.motion_blur > 0.0f && w > 0 && h > 0) {
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 3 + 128;
    void* p = std::realloc(e.motion_history, bytes);
    if (p != nullptr) {
      e.motion_history = static_cast<uint8_t*>(p);
      e.motion_history_width = w;
      e.motion_history_height = h;
    }
  }
  e.motion_history_valid = 0;
}

// Brings the sprite buffer to the render size and, when it still holds an
// earlier frame's 2D content, wipes it.
void wipe_sprite_buffer() {
  layer_alloc_sprite_buffer();
  if (g_sprite_buffer_used != 1) return;
  if (g_sprite_buffer.pixels != nullptr)
    std::memset(g_sprite_buffer.pixels, 0,
                static_cast<size_t>(g_framebuffers.width) * static_cast<size_t>(g_framebuffers.height) * 4);
  g_sprite_buffer_used = 0;
}

void compose(int cores) {
  const RenderStageTimer timer(RENDER_STAGE_COMPOSE);
  const FrameBuffers& fb = g_framebuffers;
  const EffectSettings& e = g_effects;
  const int depth_effects = e.focus_enabled != 0 || e.effect_scale_on != 0 || e.glow_enabled != 0;
  // The rule's count cuts the image into its bands; every core shares their
  // rows, which gives the same image.
  compose_run_shared(fb.colour, fb.width, fb.height, g_sprite_buffer.pixels, g_sprite_buffer.allocated_width,
                     g_sprite_buffer.allocated_height,
                     render_threads_compose(cores, fb.width, fb.height, depth_effects, cpu_info.six_core_opteron),
                     std::min(cores, kComposeMaxBands));
}

// The 2D build on its job thread, timed as one stage.
void* layer_build_timed_job(void*) {
  const RenderStageTimer timer(RENDER_STAGE_2D);
  return layer_build_job(nullptr);
}

// The 2D build and the tile renderer on this thread.
int layer_build_here() {
  const RenderStageTimer timer(RENDER_STAGE_2D);
  return layer_build_all(0);
}

void layer_render_here() {
  const RenderStageTimer timer(RENDER_STAGE_2D);
  layer_render_stage();
}

}  // namespace

uint8_t* render_frame(int* width, int* height) {
  const int cores = sysinfo_cpu_count();
  prepare_motion_history();
  const EffectSettings& e = g_effects;
  const bool effects_on = e.focus_enabled != 0 || e.effect_scale_on != 0 || e.glow_enabled != 0 ||
                          e.motion_blur > 0.0f;
  if (cores > 1) {
    g_layer_table.drawn_this_frame = 0;
    thread_start_job(JOB_SLOT_2D_BUILD, layer_build_timed_job);
    render_frame_3d();
    thread_join_slot(JOB_SLOT_2D_BUILD);
    if (g_layer_table.drawn_this_frame != 0) {
      g_sprite_buffer_used = 1;
      compose(cores);
    } else if (effects_on) {
      wipe_sprite_buffer();
      compose(cores);
    }
  } else if (layer_build_here() != 0) {
    g_sprite_buffer_used = 1;
    layer_render_here();
    render_frame_3d();
    compose(1);
  } else if (!effects_on) {
    render_frame_3d();
  } else {
    wipe_sprite_buffer();
    layer_render_here();
    render_frame_3d();
    compose(1);
  }
  clock_frame_tick();
  if (width != nullptr) *width = g_framebuffers.width;
  if (height != nullptr) *height = g_framebuffers.height;
  return g_framebuffers.colour;
}
