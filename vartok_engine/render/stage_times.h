// Wall time of the frame's stages, for the benchmarks. Measured only while
// `enabled` is set (the show leaves it off, so a frame reads no clock for
// it); each stage adds its seconds to its entry until the reader resets them.
#pragma once

#include <chrono>

enum RenderStageId {
  RENDER_STAGE_TRANSFORM,  // change lists, world transform, scene box
  RENDER_STAGE_LIGHTING,   // light grid, shadow and shade stages
  RENDER_STAGE_RASTER,     // raster stage with the clear it joins, line doubling
  RENDER_STAGE_2D,         // layer build and tile renderer (beside the 3D frame on 2+ cores)
  RENDER_STAGE_COMPOSE,    // compositor
  RENDER_STAGE_COUNT
};

struct RenderStageTimes {
  bool enabled = false;
  double seconds[RENDER_STAGE_COUNT] = {};
};

// Written by the frame driver (the 2D entry by the 2D build's thread, read
// after the driver joined it); read and reset by the benchmark between frames.
extern RenderStageTimes g_render_stage_times;

// Adds the time from construction to destruction to one stage while the
// measurement is enabled.
class RenderStageTimer {
 public:
  explicit RenderStageTimer(RenderStageId id) : id_(id), on_(g_render_stage_times.enabled) {
    if (on_) start_ = std::chrono::steady_clock::now();
  }
  ~RenderStageTimer() {
    if (on_)
      g_render_stage_times.seconds[id_] +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  RenderStageTimer(const RenderStageTimer&) = delete;
  RenderStageTimer& operator=(const RenderStageTimer&) = delete;

 private:
  RenderStageId id_;
  bool on_;
  std::chrono::steady_clock::time_point start_{};
};
