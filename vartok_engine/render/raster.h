// The rasteriser: triangle scan conversion into the RGB24 image and the
// 32-bit depth buffer, and the banded raster stage over the object table.
//
// A triangle is drawn in two steps that every caller shares, so that a
// triangle projected once and drawn by several bands gives the same pixels
// as one drawn directly:
//   raster_project_triangle  camera transform, projection and the culls that
//                            do not depend on a row window;
//   raster_draw_projected    colour class, edges, spans and pixels inside one
//                            row window.
// Depth, texture coordinates and colours are interpolated linearly in screen
// space; spans use fixed point (depth 1024 z, 16.16 texels and colours).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/job_threads.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/scene/scene_types.h"

// Triangle list drawn with every input as an argument (no caller in the
// show; tools and tests). The camera is given with y and the y angle
// negated. Per-triangle texture arrays may be null; a triangle whose entry
// is null uses the default texture (bytes per pixel 0 reads as 3). A
// non-null span-limit selector entry gives that triangle span limit 1.
// band_value > 1: row band band_index of band_value; band_value < -1: all
// rows and every |band_value|-th triangle from band_index; else everything.
void raster_draw_triangles(uint8_t* image, uint32_t* depth, int width, int rows, int bytes_per_pixel,
                           int count, float cam_x, float cam_neg_y, float cam_z, float angle_x,
                           float neg_angle_y, float angle_z, float scale_x, float scale_y,
                           float perspective, const Triangle* tris, const TriangleUv* uvs,
                           const TriangleColors* colors, const uint8_t* const* tri_textures,
                           const int* tri_tex_width, const int* tri_tex_height,
                           const int* tri_tex_bpp, const uint8_t* texture, int tex_width,
                           int tex_height, int tex_bpp, float r, float g, float b, float a,
                           const void* const* span_limit_select, int span_limit,
                           float offset_x, float offset_y, int no_depth_write, int band_index,
                           int band_value);

// Thread entries of the raster stage: entry k reads job_band[k] and draws
// that band with raster_draw_parts. Entries 1..15 are started by the frame
// driver on job slots 1..15; entry 0 exists but the driver runs band 0 itself.
constexpr int RASTER_MAX_BANDS = 16;
extern const ThreadRoutine raster_band_job[RASTER_MAX_BANDS];

// ---------------------------------------------------------------------------
// Shared by the scan conversion and the raster stage.

// The camera and projection of one draw, with sines and cosines taken once.
struct RasterView {
  float cam_x, cam_y, cam_z;  // camera position (y as the camera has it)
  bool rotate, roll;          // any angle non-zero; roll non-zero
  float cos_yaw, sin_yaw, cos_pitch, sin_pitch, cos_roll, sin_roll;
  float perspective;
  float centre_x, centre_y;   // W (0.5 + offset x), R (0.5 + offset y)
  float scale_px_x, scale_px_y;  // W / scale x, R / scale y
  int width, rows;
};

// Builds a view from the camera as it is (y and yaw not negated).
void raster_view_init(RasterView* view, int width, int rows, float cam_x, float cam_y, float cam_z,
                      float angle_x, float angle_y, float angle_z, const Projection& proj,
                      float offset_x, float offset_y);

// One projected triangle: screen x, y and camera depth of each vertex, and
// the rows it can touch. skip is set when it draws nothing in any window.
struct RasterProjected {
  float x[3], y[3], z[3];
  int32_t row_min;  // no row above this one is drawn
  int32_t row_max;  // no row below this one is drawn
  uint8_t skip;
};

// Transforms and projects one world triangle. Triangles with non-finite
// coordinates, all depths negative, wholly left, right, above or below the
// image, or reaching beyond the row range the edge walk can step through,
// are marked skip.
void raster_project_triangle(const RasterView& view, const Triangle& tri, RasterProjected* out);

// A texture as the pixel loops read it; pixels null = untextured.
struct RasterTexture {
  const uint8_t* pixels;
  int width, height;
  int bpp;                      // 4 = R, G, B, A; 3 otherwise
  uint32_t u_limit, v_limit;    // running 16.16 coordinates are clamped to these
};

// Fills a texture description; anything without pixels or a positive size
// gives an untextured one. Sizes above 65535 address only the first 65535
// texels of a row or column, so no texel outside the picture is read.
void raster_texture_init(RasterTexture* tex, const uint8_t* pixels, int width, int height, int bpp);

// Where a draw goes: rows [window_start, window_end) of R rows of the image.
struct RasterTarget {
  uint8_t* image;      // first of the R rows
  uint32_t* depth;     // first of the R rows, stride width words
  int width;
  int rows;
  int pixel_bytes;     // image bytes per pixel (3 for the frame image)
  int window_start, window_end;
  std::atomic<uint8_t>* row_locks;  // non-null: one lock per row taken around each span
};

// Draws one projected triangle into the target's row window. Every row is
// evaluated on its own, so drawing window by window gives the image of one
// whole window.
// uv: 6 floats or null (all 0); vcol: vertex colours or null.
void raster_draw_projected(const RasterTarget& target, const RasterProjected& p, const float* uv,
                           const TriangleColors* vcol, const Rgba& colour, const RasterTexture& tex,
                           int span_limit, bool depth_write);

// What the triangles of one part (one colour, texture and depth write)
// share, worked out once for all of them.
struct RasterPart {
  RasterTexture tex;
  Rgba colour;
  float c255[4];         // colour x 255
  float csum;            // r + g + b + a
  uint8_t usable;        // 0: no triangle of the part draws anything
  uint8_t textured, depth_write;
  // Triangles without vertex colours: their colour class (-1: they draw
  // nothing) and 16.16 colour.
  int8_t plain_class;
  uint32_t plain_colour[4];
  double tw, th;         // texture width and height in 16.16 texels
  void (*walk[3][2])();  // row walk per colour class, without and with range checks left out
  void (*wide[3])();     // eight-pixel span loop per colour class, or null
                         // (both only for the classes its triangles can take)
};

// vertex_colours: whether its triangles have vertex colours (the loops of
// every colour class are looked up, else only those of its one class).
void raster_part_init(RasterPart* part, const Rgba& colour, const RasterTexture& tex, bool depth_write,
                      bool vertex_colours);

// What drawing a projected triangle needs besides its vertex values, worked
// out once per triangle: its colour class and loops, constant colour,
// columns, rows and edges. A triangle drawn window by window (row chunks of
// several bands) reads it in every window instead of working it out again.
struct RasterSetup {
  void (*walk)();       // its row walk; null when it draws nothing
  void (*wide)();       // its eight-pixel span loop for 3-byte images, or null
  uint32_t colour[4];   // 16.16 r, g, b, a of the first vertex (constant unless Gouraud)
  int64_t col_min;      // trunc(min x)
  int64_t col_end;      // trunc(max x) + 1, at most the image width
  float inv[3];         // 1 / height of the left, right and lower edge (0: next to no height)
  int32_t top_row;      // no row above this one is drawn (0 or more)
  int32_t end_row;      // no row below this one is drawn
  int32_t bend_row;     // first row of the lower edge, in [0, rows]
  uint8_t edge[3][2];   // upper and lower vertex of the left, right and lower edge
  uint8_t bends;        // the side with a lower edge: 0 none, 1 left, 2 right
  uint8_t gouraud;
};

// Works out the set-up of a triangle of a part for images of width x rows
// (uv and vcol as raster_draw_projected takes them). p must not be marked
// skip.
void raster_setup_triangle(const RasterProjected& p, const float* uv, const TriangleColors* vcol,
                           const RasterPart& part, int width, int rows, RasterSetup* out);

// Draws a set-up triangle into the target's row window (target width and
// rows as given to the set-up), as raster_draw_projected draws it.
void raster_draw_setup(const RasterTarget& target, const RasterProjected& p, const RasterSetup& su,
                       const float* uv, const TriangleColors* vcol, const RasterPart& part, int span_limit);

// Spans of four pixels or more are drawn eight at a time with AVX2 where
// the processor has it (64-bit x86 builds outside Windows); the pixels and
// depth words are the same as those of the one-pixel loops. Off (tests and
// benchmarks compare the two) draws every span one pixel at a time. Returns
// whether the eight-pixel loops are now in use.
bool raster_set_wide_spans(bool on);

// Where the time of a staged raster stage (raster_run_stage with two bands
// or more, chunked rows) goes, for the frame benchmark. Nanoseconds from the
// stage's start on its runner's thread; -1 for what did not happen (a band
// that never entered). Recorded only while a record is set: off, the stage
// reads one pointer per band and per run.
struct alignas(64) RasterBandTiming {  // one cache line per band
  int64_t enter;       // its routine began (the wake-up of its thread)
  int64_t ready;       // it may draw: parts listed, clear joined
  int64_t done;        // its last run drawn, no chunk left for it
  int64_t busy;        // wall time in its runs (clearing and drawing rows)
  int64_t project;     // time projecting units (while waiting or before a run)
  int64_t unit_wait;   // time in runs waiting for units another band projects
                       // (with the projections it made meanwhile)
  int64_t cpu;         // processor time of its thread from enter to done
                       // (without the time it lost its processor; -1: no clock)
  int32_t runs;        // runs it drew
  int32_t rows;        // rows it drew
};

struct RasterStageTiming {
  int32_t bands;       // 0: the last stage was not staged (nothing recorded)
  int64_t list_begin;  // the listing of the parts began (after the first wake-up)
  int64_t listed;      // the listing of the parts (serial) was done
  int64_t list_cpu;    // processor time of the listing (-1: no clock)
  int64_t posted;      // the runner's share of waking the band threads was done
  int64_t cleared;     // the frame clear was joined
  int64_t joined;      // every band thread joined: the stage's end
  RasterBandTiming band[RASTER_MAX_BANDS];
};

// Sets the record every later staged stage writes (null: off). The caller
// reads it between frames. thread_cpu_ns: the calling thread's processor
// time in nanoseconds, or null.
void raster_set_stage_timing(RasterStageTiming* record, int64_t (*thread_cpu_ns)() = nullptr);

// Draws the visible parts into the rows of one band and adds its polygon
// counts to g_poly_counters.
void raster_draw_parts(int band, int bands);
// The raster stage of a frame on `bands` job bands (band entries and job
// slots 1 ..., band 0 on the caller): the frame driver's way to run
// raster_draw_parts. clear_slot > 0: the frame clear running in that job
// slot is joined here, before any pixel is drawn.
void raster_run_stage(int bands, int clear_slot);
