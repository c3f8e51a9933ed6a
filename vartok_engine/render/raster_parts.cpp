// The raster stage: draws every visible object's enabled parts on up to 16
// bands, in row bands, parts dealt out or triangles interleaved.
//
// Bands of one stage share their projections: the first band to arrive
// opens a session, lists the drawable parts and cuts them into units of
// triangles; every band projects a unit it needs or takes the next free one
// from a shared cursor while it waits, so each triangle is projected once per
// stage and every band draws from the same projected values. A band that
// arrives after all others have left opens a new session, so lone calls
// (tests, one band) behave the same.
//
// Row bands are cut into chunks of a few rows. A band draws its own chunks
// from the top, in runs of several chunks at a time, and, once they are
// taken, takes runs from the bottom of the other band inside the session
// with the most free chunks, so a band over a busy part of the picture does
// not hold up the stage; runs shrink as fewer chunks are left. Each chunk is
// drawn by one band with every triangle in order, so the image does not
// depend on who drew which rows; a band never takes rows of a band that has
// not arrived, so a lone band still draws exactly its own rows. The frame
// driver runs the stage through raster_run_stage, which holds the session
// for its bands and lists the parts while the first band thread wakes (each
// woken band helps to wake the rest, then enters once the parts are
// listed): every band is known to come, so bands take over the rows of
// bands whose threads have not started yet (a stage has more bands than
// the machine has cores, or a thread lost its processor), a band whose
// thread has not begun when its waker is done is run by the waker (it finds
// its rows drawn), and the session stays open until the stage is over.
// The stage's threads start while the frame clear may still be running:
// until the driver has joined the clear they project triangles and help
// with the clear, and draw no pixel.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/render/raster.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/scene_params.h"
#include "vartok_engine/scene/texture_table.h"
#include "vartok_engine/scene/vec_math.h"


namespace {

// Parts above this many triangles are tested by their box first.
constexpr int PRECULL_MIN_TRIANGLES = 65;
// Triangles projected as one unit of work.
constexpr int UNIT_TRIANGLES = 1024;
// Triangles of a block: a window passes over a block whose triangles all
// miss its rows without reading them.
constexpr int BLOCK_TRIANGLES = 32;
static_assert(UNIT_TRIANGLES % BLOCK_TRIANGLES == 0);
// Row chunks: the rows a band takes at a time are a run of chunks of this
// height, at most RUN_ROWS_MAX rows (cleared and drawn while they are in the
// cache). A band takes a quarter of its own free chunks at a time and a
// quarter of another band's, so that runs shrink toward the stage's end and
// the last band to finish waits for a few rows only. (Larger shares leave a
// band over a busy part of the picture drawing one long run at the end: with
// halves, a replay of measured row costs of the raster bench's mixed scene
// at 1024x512 on 9 ideal threads finished in 1.5 times the time.)
constexpr int CHUNK_ROWS = 4;
constexpr int RUN_ROWS_MAX = 32;
constexpr int OWN_RUN_SHARE = 4;
constexpr int TAKEN_RUN_SHARE = 4;
// Triangles that cross a line of a grid of about this many cells per band
// (each between CHUNK_ROWS and RUN_ROWS_MAX rows high) are set up with their
// projection; the others are set up where they are drawn.
constexpr int SETUP_CELLS_PER_BAND = 6;

enum UnitState : uint8_t { UNIT_FREE = 0, UNIT_BUSY = 1, UNIT_DONE = 2 };

// Values a session writes before it reads them, one per triangle or block:
// grown without copying or clearing what was there, so the first frame of a
// larger scene does not fill megabytes on the opening thread; each page is
// first touched by the band that projects into it.
template <class T>
struct SessionArray {
  std::unique_ptr<T[]> values;
  size_t size = 0;
  void grow(size_t n) {
    if (n <= size) return;
    n = std::max(n, size + size / 2);
    values.reset();
    values = std::make_unique_for_overwrite<T[]>(n);
    size = n;
  }
  T* data() const { return values.get(); }
};

// Rows the drawable triangles of a block reach.
struct BlockRows {
  int32_t lo, hi;
};

// What the listing writes of a part: kept small, as the listing is serial
// and each of its lines is a miss (the frame's drawing has evicted them).
struct PartEntry {
  int obj, part, n;
  // Box test over all rows (parts above 64 triangles; the box is read from
  // the object table); -1: not done by the listing, each unit's projection
  // does it (see session_open).
  int in_full_view;
  const Triangle* tris;
  size_t proj_first;
  size_t block_first;  // its first entry of the session's block rows
  int unit_first, unit_count;
};

// What the triangles of a part share and what its windows read besides its
// triangles: written with the projection of its first unit.
struct PartDraw {
  RasterPart part;
  const TriangleUv* uvs;
  const TriangleColors* vcols;
  int span_limit;
};

struct Unit {
  int entry;
  int first;  // first triangle of the part
  int count;
  bool drawn;  // its part may be in view (the units of the others are never projected)
  // Rows its drawable triangles reach; written with the projection.
  int32_t row_min, row_max;
};

struct Session {
  std::mutex lock;
  // Bands inside. Changed under `lock`, except by the bands of a staged
  // stage, whose session the runner holds open (nothing opens it meanwhile).
  std::atomic<int> users{0};

  RasterView view;
  MathBoxView box_view;  // the same camera for the box tests of large parts
  int width = 0, rows = 0, row_offset = 0;
  std::vector<PartEntry> parts;
  // Beside parts: the colour, texture and loops each part's triangles share,
  // written with the projection of its first unit and read by the windows
  // after it. Kept apart so that listing the parts does not touch them.
  std::vector<PartDraw> draws;
  std::vector<Unit> units;
  std::vector<int> eager;  // units that some band will draw, handed out in order
  std::atomic<int> cursor{0};
  std::unique_ptr<std::atomic<uint8_t>[]> unit_state;
  size_t unit_state_size = 0;
  SessionArray<RasterProjected> proj;
  // Beside proj: the set-ups of the triangles that more than one row chunk
  // draws (kept 1), worked out once with the projection; the others are set
  // up where they are drawn.
  SessionArray<RasterSetup> setup;
  SessionArray<uint8_t> kept;
  // Rows the drawable triangles of each block reach, written with the
  // projection.
  SessionArray<BlockRows> block_rows;
  std::unique_ptr<std::atomic<uint8_t>[]> row_locks;
  int row_locks_size = 0;

  // Row chunks of the row-band mode, laid out for `chunk_bands` bands.
  int chunk_bands = 0;  // 0: no chunk layout in this session
  int chunk_rows = 0;
  // The band count and rows band_chunk_first and row_cell were last worked
  // out for (kept while they stay the same; 0: none yet).
  int laid_bands = 0, laid_rows = 0;
  std::vector<int> band_chunk_first;  // chunks of band k: [first[k], first[k + 1])
  std::vector<int> row_cell;          // the set-up grid's cell of every row
  std::unique_ptr<std::atomic<uint8_t>[]> chunk_taken;
  size_t chunk_taken_size = 0;
  // Per band: 1 once others may take its chunks (it arrived, or the stage
  // runner opened the session), and 1 once a band of that number entered.
  std::unique_ptr<std::atomic<uint8_t>[]> band_open;
  std::unique_ptr<std::atomic<uint8_t>[]> band_entered;
  int band_flags_size = 0;
  // Set while raster_run_stage holds the session open for its bands.
  bool staged = false;
  // 0 while raster_run_stage lists the parts of a staged session after
  // starting its bands, which wait for it before they enter; stage_bands is
  // the band count it lists them for.
  std::atomic<uint8_t> listed{1};
  int stage_bands = 0;
  // Set when this session took over the frame clear: each chunk's rows are
  // cleared just before they are drawn.
  bool clear_chunks = false;
  // 0 until the frame clear of a staged session has been joined.
  std::atomic<uint8_t> pixels_ready{1};
  int clear_slot = 0;  // the clear's job slot, 0 when there is none to join
  // The timing record of this staged stage, or null (set by its runner
  // before it starts the bands, cleared after it joined them).
  RasterStageTiming* timing = nullptr;
  // Set while the bands of a staged stage wake each other: the next band
  // whose thread no band has started yet.
  bool band_starts = false;
  std::atomic<int> next_start{0};
};

// Set on the thread that runs raster_run_stage.
thread_local bool t_stage_runner = false;

Session g_raster;

// ---- Stage timing (the frame benchmark's record; off unless set) -----------

RasterStageTiming* g_timing_record = nullptr;
int64_t (*g_timing_thread_cpu)() = nullptr;
int64_t g_timing_origin = 0;  // the recorded stage's start
// The record of the band this thread draws, while a recorded stage runs.
thread_local RasterBandTiming* t_band_timing = nullptr;

int64_t timing_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() -
         g_timing_origin;
}

// Adds the time since `since` to *field on scope exit when the thread
// records (since is read only then).
struct TimingSpan {
  int64_t* field;
  int64_t since;
  explicit TimingSpan(int64_t RasterBandTiming::*member)
      : field(t_band_timing ? &(t_band_timing->*member) : nullptr), since(field ? timing_now() : 0) {}
  ~TimingSpan() {
    if (field) *field += timing_now() - since;
  }
  TimingSpan(const TimingSpan&) = delete;
  TimingSpan& operator=(const TimingSpan&) = delete;
};

void part_texture(int64_t slot, RasterTexture* out) {
  raster_texture_init(out, nullptr, 0, 0, 3);
  if (slot < 1 || slot >= tex_capacity()) return;
  const TextureSlot* ts = tex_slot(static_cast<int>(slot));
  if (!ts || !ts->pixels) return;
  if (ts->width <= 0 || ts->height <= 0 || ts->width > INT32_MAX || ts->height > INT32_MAX) return;
  raster_texture_init(out, ts->pixels, static_cast<int>(ts->width), static_cast<int>(ts->height),
                      ts->bpp);
}

// Rows [start, end) of row band `band` of `bands` over R rows.
void band_rows(int R, int band, int bands, int* start, int* end) {
  const int per = R / bands;
  *start = per * band;
  *end = band == bands - 1 ? R : per * (band + 1);
}

// Cuts every row band into chunks. bands < 2 is one band over all rows.
void chunks_lay_out(Session& s, int bands) {
  bands = std::max(bands, 1);
  s.chunk_bands = bands;
  s.chunk_rows = CHUNK_ROWS;
  if (s.laid_bands != bands || s.laid_rows != s.rows) {
    // The layout depends on these two only: frames of one size and band
    // count keep it (the cell of every row costs a division).
    s.laid_bands = bands;
    s.laid_rows = s.rows;
    s.band_chunk_first.assign(static_cast<size_t>(bands) + 1, 0);
    int chunks = 0;
    for (int k = 0; k < bands; ++k) {
      int start, end;
      band_rows(s.rows, k, bands, &start, &end);
      s.band_chunk_first[static_cast<size_t>(k)] = chunks;
      if (end > start) chunks += (end - start + s.chunk_rows - 1) / s.chunk_rows;
    }
    s.band_chunk_first[static_cast<size_t>(bands)] = chunks;
    const int cell_rows = std::clamp(s.rows / (bands * SETUP_CELLS_PER_BAND), CHUNK_ROWS, RUN_ROWS_MAX);
    s.row_cell.resize(static_cast<size_t>(std::max(s.rows, 0)));
    for (int k = 0, cells = 0; k < bands; ++k) {
      int start, end;
      band_rows(s.rows, k, bands, &start, &end);
      for (int r = start; r < end; ++r) s.row_cell[static_cast<size_t>(r)] = cells + (r - start) / cell_rows;
      if (end > start) cells += (end - start + cell_rows - 1) / cell_rows;
    }
  }
  const int total = s.band_chunk_first[static_cast<size_t>(bands)];
  if (s.chunk_taken_size < static_cast<size_t>(total)) {
    const size_t n = std::max(static_cast<size_t>(total), s.chunk_taken_size * 2);
    s.chunk_taken = std::make_unique<std::atomic<uint8_t>[]>(n);
    s.chunk_taken_size = n;
  }
  for (int c = 0; c < total; ++c) s.chunk_taken[static_cast<size_t>(c)].store(0, std::memory_order_relaxed);
  if (s.band_flags_size < bands) {
    s.band_open = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(bands));
    s.band_entered = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(bands));
    s.band_flags_size = bands;
  }
  for (int k = 0; k < bands; ++k) {
    s.band_open[static_cast<size_t>(k)].store(0, std::memory_order_relaxed);
    s.band_entered[static_cast<size_t>(k)].store(0, std::memory_order_relaxed);
  }
}

// The box test of a large part against rows of band `band` of `bands` (all
// rows for bands < 2), with its box as the transform stage left it.
int part_in_view(const Session& s, const PartEntry& e, int band, int bands) {
  const PartBounds& b = g_objects.world_bounds[e.obj][e.part];
  return math_box_view_test(s.box_view, band, bands, b.lo[0], b.lo[1], b.lo[2], b.hi[0], b.hi[1], b.hi[2]);
}

// Lists the drawable parts and their units. Runs with the session lock held
// and no other band inside. box_tests_in_units: the box tests of large parts
// are left to the projection of their units, which the bands share, instead
// of the serial listing (for the staged stage, whose polygon counters test
// the boxes themselves and whose windows pass over units that reach no row):
// a unit of a part out of view is projected as reaching no row.
void session_open(Session& s, int bands, bool box_tests_in_units) {
  const FrameBuffers& fb = g_framebuffers;
  const Camera& cam = g_camera;
  s.width = fb.width;
  s.rows = g_effects.half_height ? fb.height >> 1 : fb.height;
  s.row_offset = g_effects.half_height ? fb.height / 4 : 0;
  raster_view_init(&s.view, s.width, s.rows, cam.x, cam.y, cam.z, cam.angle_x, cam.angle_y,
                   cam.angle_z, g_projection, cam.screen_offset_x, cam.screen_offset_y);
  math_box_view_init(&s.box_view, &g_projection, s.width, s.rows, cam.x, -cam.y, cam.z, cam.angle_x,
                     -cam.angle_y, cam.angle_z, cam.screen_offset_x, cam.screen_offset_y);
  s.parts.clear();
  s.units.clear();
  s.eager.clear();
  size_t tris_total = 0, blocks_total = 0;
  const ObjectTable& t = g_objects;
  for (int i = 0; i < t.capacity; ++i) {
    if (!t.has_geometry[i] || !t.visible[i]) continue;
    int64_t pc = static_cast<int32_t>(t.part_count[i]);
    if (pc <= 0) continue;
    pc = std::min(pc, t.part_capacity[i]);
    for (int p = 0; p < pc; ++p) {
      const Triangle* tris = t.world_tris[i][p];
      if (!tris || !t.enabled[i][p]) continue;
      int64_t n = t.tri_count[i][p];
      n = std::min(n, t.tri_capacity[i][p]);
      if (n <= 0) continue;
      PartEntry& e = s.parts.emplace_back();
      e.obj = i;
      e.part = p;
      e.n = static_cast<int>(std::min<int64_t>(n, INT32_MAX / 2));
      e.tris = tris;
      e.in_full_view = 1;
      if (e.n >= PRECULL_MIN_TRIANGLES) e.in_full_view = box_tests_in_units ? -1 : part_in_view(s, e, 0, 0);
      e.proj_first = tris_total;
      e.block_first = blocks_total;
      blocks_total += static_cast<size_t>((e.n + BLOCK_TRIANGLES - 1) / BLOCK_TRIANGLES);
      tris_total += static_cast<size_t>(e.n);
      e.unit_first = static_cast<int>(s.units.size());
      for (int first = 0; first < e.n; first += UNIT_TRIANGLES) {
        if (e.in_full_view) s.eager.push_back(static_cast<int>(s.units.size()));
        s.units.push_back(Unit{static_cast<int>(s.parts.size()) - 1, first,
                               std::min(UNIT_TRIANGLES, e.n - first), e.in_full_view != 0, 0, -1});
      }
      e.unit_count = static_cast<int>(s.units.size()) - e.unit_first;
    }
  }
  s.proj.grow(tris_total);
  s.setup.grow(tris_total);
  s.kept.grow(tris_total);
  s.block_rows.grow(blocks_total);
  if (s.draws.size() < s.parts.size()) s.draws.resize(s.parts.size());
  if (s.unit_state_size < s.units.size()) {
    const size_t n = std::max(s.units.size(), s.unit_state_size * 2);
    s.unit_state = std::make_unique<std::atomic<uint8_t>[]>(n);
    s.unit_state_size = n;
  }
  for (size_t u = 0; u < s.units.size(); ++u) s.unit_state[u].store(UNIT_FREE, std::memory_order_relaxed);
  s.cursor.store(0, std::memory_order_relaxed);
  if (s.row_locks_size < s.rows) {
    s.row_locks = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(s.rows));
    s.row_locks_size = s.rows;
  }
  s.chunk_bands = 0;
  if (g_effects.raster_split == 0 || bands < 2) chunks_lay_out(s, bands);
  s.clear_chunks = s.chunk_bands > 0 && render_clear_take_over();
}

// Lists the parts of the staged session once, for its band count; every band
// may take the rows of every other from then on.
void stage_list(Session& s) {
  std::lock_guard<std::mutex> g(s.lock);
  if (s.listed.load(std::memory_order_relaxed)) return;
  session_open(s, s.stage_bands, true);
  for (int k = 0; k < s.stage_bands; ++k) s.band_open[static_cast<size_t>(k)].store(1, std::memory_order_relaxed);
  s.listed.store(1, std::memory_order_release);
}

// Projects and sets up the triangles of unit u; a triangle that draws
// nothing is marked skip.
void project_unit(Session& s, int u) {
  Unit& unit = s.units[static_cast<size_t>(u)];
  PartEntry& e = s.parts[static_cast<size_t>(unit.entry)];
  if (e.in_full_view < 0 && !part_in_view(s, e, 0, 0)) {
    // Out of view (a box test the listing left to the units): no row.
    unit.row_min = INT32_MAX;
    unit.row_max = INT32_MIN;
    return;
  }
  // The part's shared values; the projection of its first unit keeps them
  // for the windows (which reach its other units after that one).
  PartDraw own;
  PartDraw& shared_draw = u == e.unit_first ? s.draws[static_cast<size_t>(unit.entry)] : own;
  RasterPart& draw = shared_draw.part;
  const ObjectTable& t = g_objects;
  const int i = e.obj, p = e.part;
  const TriangleUv* uvs = t.uvs[i][p];
  const TriangleColors* vcols = t.vertex_colors[i][p];
  const Rgba oc = t.color[i] ? *t.color[i] : Rgba{1, 1, 1, 1};
  const Rgba& m = t.part_color[i][p];
  RasterTexture tex;
  part_texture(t.texture[i][p], &tex);
  raster_part_init(&draw, Rgba{oc.r * m.r, oc.g * m.g, oc.b * m.b, oc.a * m.a}, tex, t.particle_count[i] == 0,
                   vcols != nullptr);
  shared_draw.uvs = uvs;
  shared_draw.vcols = vcols;
  shared_draw.span_limit = t.span_limit[i];
  RasterProjected* out = s.proj.data() + e.proj_first;
  RasterSetup* su = s.setup.data() + e.proj_first;
  uint8_t* kept = s.kept.data() + e.proj_first;
  BlockRows* blocks = s.block_rows.data() + e.block_first;
  // Whether more than one run may draw a triangle (a lone window draws it once).
  const int last_row = s.rows - 1;
  const auto shared = [&s, last_row](const RasterProjected& p) {
    if (s.chunk_bands == 0 || last_row < 0) return false;
    const int r0 = std::clamp(p.row_min, 0, last_row), r1 = std::clamp(p.row_max, 0, last_row);
    return s.row_cell[static_cast<size_t>(r0)] != s.row_cell[static_cast<size_t>(r1)];
  };
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  const int end = unit.first + unit.count;
  for (int b0 = unit.first; b0 < end; b0 += BLOCK_TRIANGLES) {
    int32_t block_lo = INT32_MAX, block_hi = INT32_MIN;
    for (int t = b0; t < std::min(end, b0 + BLOCK_TRIANGLES); ++t) {
      raster_project_triangle(s.view, e.tris[t], &out[t]);
      if (out[t].skip) continue;
      kept[t] = shared(out[t]);
      if (kept[t]) {
        raster_setup_triangle(out[t], uvs ? uvs[t].uv : nullptr, vcols ? &vcols[t] : nullptr, draw,
                              s.width, s.rows, &su[t]);
        if (!su[t].walk) {
          out[t].skip = 1;
          continue;
        }
      }
      block_lo = std::min(block_lo, out[t].row_min);
      block_hi = std::max(block_hi, out[t].row_max);
    }
    blocks[b0 / BLOCK_TRIANGLES] = {block_lo, block_hi};
    lo = std::min(lo, block_lo);
    hi = std::max(hi, block_hi);
  }
  unit.row_min = lo;
  unit.row_max = hi;
}

bool try_project(Session& s, int u) {
  uint8_t expected = UNIT_FREE;
  if (!s.unit_state[static_cast<size_t>(u)].compare_exchange_strong(expected, UNIT_BUSY,
                                                                    std::memory_order_acquire))
    return false;
  {
    const TimingSpan timed(&RasterBandTiming::project);
    project_unit(s, u);
  }
  s.unit_state[static_cast<size_t>(u)].store(UNIT_DONE, std::memory_order_release);
  return true;
}

// Projects the next unit that some band will draw; false when none is left.
bool project_next(Session& s) {
  const int c = s.cursor.fetch_add(1, std::memory_order_relaxed);
  if (c >= static_cast<int>(s.eager.size())) return false;
  try_project(s, s.eager[static_cast<size_t>(c)]);
  return true;
}

// A band's wait for another band's step (the listing, a unit's projection):
// the steps take tens of microseconds, so the band first only pauses its
// core and offers it to other threads only once the wait has gone on for
// about SPIN_ALONE. (Giving the core away at once lets a busy machine's
// other work take it for a whole scheduler slice, milliseconds.)
constexpr auto SPIN_ALONE = std::chrono::microseconds(100);

struct StageWait {
  int rounds = 0;
  std::chrono::steady_clock::time_point until{};
  void pause() {
    if (++rounds <= 16) return cpu_relax();
    const auto now = std::chrono::steady_clock::now();
    if (rounds == 17) until = now + SPIN_ALONE;
    if (now >= until) return std::this_thread::yield();
    for (int i = 0; i < 16; ++i) cpu_relax();
  }
  static void cpu_relax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
  }
};

// On the stage runner's thread: helps the frame clear to its end, joins it
// and lets the bands draw.
void finish_clear(Session& s) {
  while (render_clear_help()) {
  }
  if (s.clear_slot) thread_join_slot(s.clear_slot);
  render_clear_wait();
  s.pixels_ready.store(1, std::memory_order_release);
}

// Returns once the image may be drawn; meanwhile projects units. A band that
// runs on the stage runner's own thread (its thread could not be started)
// finishes the clear itself.
void wait_pixels_ready(Session& s) {
  StageWait wait;
  while (!s.pixels_ready.load(std::memory_order_acquire)) {
    if (t_stage_runner) {
      finish_clear(s);
      return;
    }
    if (project_next(s)) continue;
    if (s.clear_slot && render_clear_help()) continue;
    wait.pause();
  }
}

// Returns once unit u is projected; meanwhile projects it or other units.
void wait_for_unit(Session& s, int u) {
  const TimingSpan timed(&RasterBandTiming::unit_wait);
  std::atomic<uint8_t>& st = s.unit_state[static_cast<size_t>(u)];
  StageWait wait;
  for (;;) {
    const uint8_t v = st.load(std::memory_order_acquire);
    if (v == UNIT_DONE) return;
    if (v == UNIT_FREE && try_project(s, u)) return;
    if (project_next(s)) continue;
    wait.pause();
  }
}

inline void ensure_unit(Session& s, int u) {
  if (s.unit_state[static_cast<size_t>(u)].load(std::memory_order_acquire) != UNIT_DONE) wait_for_unit(s, u);
}

// Enters the session; answers whether this band takes part in the chunk
// sharing (it is of the layout's band count and the first of its number).
bool session_enter(Session& s, int band, int bands) {
  for (StageWait wait; !s.listed.load(std::memory_order_acquire);) {
    // A band whose thread could not be started runs on the stage runner's
    // thread, before the runner lists the parts: it lists them itself.
    if (t_stage_runner) stage_list(s);
    else wait.pause();
  }
  if (s.staged) {
    // Listed and held open by the runner: the bands of a stage enter side by
    // side, without waiting for each other.
    s.users.fetch_add(1, std::memory_order_relaxed);
  } else {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.users.load(std::memory_order_relaxed) == 0 && !s.staged) session_open(s, bands, false);
    s.users.fetch_add(1, std::memory_order_relaxed);
  }
  const int b = std::max(bands, 1);
  if (s.chunk_bands != b || band < 0 || band >= b) return false;
  if (s.band_entered[static_cast<size_t>(band)].exchange(1, std::memory_order_relaxed) != 0) return false;
  s.band_open[static_cast<size_t>(band)].store(1, std::memory_order_release);
  return true;
}

void session_leave(Session& s) {
  if (s.staged) {
    s.users.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  std::lock_guard<std::mutex> g(s.lock);
  s.users.fetch_sub(1, std::memory_order_relaxed);
}

// Draws the triangles of part e before triangle `end` that reach the
// target's rows, every step-th from triangle t.
void draw_triangles(const Session& s, const RasterTarget& target, const PartEntry& e, int t, int end, int step) {
  const PartDraw& pd = s.draws[static_cast<size_t>(&e - s.parts.data())];
  const RasterPart& draw = pd.part;
  const RasterProjected* proj = s.proj.data() + e.proj_first;
  const RasterSetup* su = s.setup.data() + e.proj_first;
  const uint8_t* kept = s.kept.data() + e.proj_first;
  for (; t < end; t += step) {
    const RasterProjected& p = proj[t];
    if (p.skip || p.row_max < target.window_start || p.row_min >= target.window_end) continue;
    const float* uv = pd.uvs ? pd.uvs[t].uv : nullptr;
    const TriangleColors* vcol = pd.vcols ? &pd.vcols[t] : nullptr;
    if (kept[t]) {
      raster_draw_setup(target, p, su[t], uv, vcol, draw, pd.span_limit);
    } else {
      RasterSetup own;
      raster_setup_triangle(p, uv, vcol, draw, s.width, s.rows, &own);
      raster_draw_setup(target, p, own, uv, vcol, draw, pd.span_limit);
    }
  }
}

// Draws the triangles of every drawable part that reach the target's rows.
// step > 1: only every step-th triangle of a part, from (start + obj).
void draw_window(Session& s, const RasterTarget& target, int band, int bands, int step, bool dealt_out) {
  if (step == 1 && !dealt_out) {
    // Unit by unit and block by block, in the parts' order: a unit or block
    // outside the rows is passed over without reading its part or triangles.
    const int ws = target.window_start, we = target.window_end;
    const int n = static_cast<int>(s.units.size());
    for (int ui = 0; ui < n; ++ui) {
      if (!s.units[static_cast<size_t>(ui)].drawn) continue;
      ensure_unit(s, ui);
      const Unit& unit = s.units[static_cast<size_t>(ui)];
      if (unit.row_max < ws || unit.row_min >= we) continue;
      const PartEntry& e = s.parts[static_cast<size_t>(unit.entry)];
      const BlockRows* blocks = s.block_rows.data() + e.block_first;
      const int end = unit.first + unit.count;
      for (int b0 = unit.first; b0 < end; b0 += BLOCK_TRIANGLES) {
        const BlockRows& b = blocks[b0 / BLOCK_TRIANGLES];
        if (b.hi < ws || b.lo >= we) continue;
        draw_triangles(s, target, e, b0, std::min(end, b0 + BLOCK_TRIANGLES), 1);
      }
    }
    return;
  }
  for (const PartEntry& e : s.parts) {
    if (dealt_out && (e.obj + e.part) % bands != band) continue;
    if (!e.in_full_view) continue;  // set for every part of up to 64 triangles
    const int start = step > 1 ? (band + e.obj) % bands : 0;
    for (int u = 0; u < e.unit_count; ++u) {
      const int ui = e.unit_first + u;
      ensure_unit(s, ui);
      const Unit& unit = s.units[static_cast<size_t>(ui)];
      if (unit.row_max < target.window_start || unit.row_min >= target.window_end) continue;
      int t = unit.first;
      if (step > 1) t += ((start - t) % step + step) % step;
      draw_triangles(s, target, e, t, unit.first + unit.count, step);
    }
  }
}

bool take_chunk(Session& s, int c) {
  std::atomic<uint8_t>& f = s.chunk_taken[static_cast<size_t>(c)];
  return f.load(std::memory_order_relaxed) == 0 && f.exchange(1, std::memory_order_acquire) == 0;
}

// Draws chunks [first, last] of one band as one window.
void draw_run(Session& s, RasterTarget target, int band, int first, int last) {
  // The band that owns the chunks, and their rows inside that band.
  const int k = static_cast<int>(std::upper_bound(s.band_chunk_first.begin(), s.band_chunk_first.end(), first) -
                                 s.band_chunk_first.begin()) - 1;
  int start, end;
  band_rows(s.rows, k, s.chunk_bands, &start, &end);
  const int k_first = s.band_chunk_first[static_cast<size_t>(k)];
  target.window_start = start + (first - k_first) * s.chunk_rows;
  target.window_end = std::min(end, start + (last + 1 - k_first) * s.chunk_rows);
  const TimingSpan timed(&RasterBandTiming::busy);
  if (timed.field) {
    ++t_band_timing->runs;
    t_band_timing->rows += target.window_end - target.window_start;
  }
  if (s.clear_chunks) render_clear_rows(s.row_offset + target.window_start, s.row_offset + target.window_end);
  draw_window(s, target, band, s.chunk_bands, 1, false);
}

// Chunks of a run of `free` free chunks taken at a time with the given share.
int run_length(int free, int share) {
  return std::clamp((free + share - 1) / share, 1, std::max(1, RUN_ROWS_MAX / CHUNK_ROWS));
}

int free_chunks(const Session& s, int first, int end) {
  int n = 0;
  for (int c = first; c < end; ++c) n += s.chunk_taken[static_cast<size_t>(c)].load(std::memory_order_relaxed) == 0;
  return n;
}

// Draws this band's chunks from the top, then, until none is left, runs from
// the bottom of the other band inside the session with the most free chunks
// (the one that would otherwise end last; the nearest after this one among
// equals). A run is a share of the band's own free chunks from its first free
// one down, or of the other band's from its last free one up, and ends early
// at a chunk some other band took.
void draw_chunks(Session& s, const RasterTarget& target, int band) {
  const int bands = s.chunk_bands;
  const int own_end = s.band_chunk_first[static_cast<size_t>(band) + 1];
  for (int c = s.band_chunk_first[static_cast<size_t>(band)]; c < own_end; ++c) {
    if (!take_chunk(s, c)) continue;
    const int run = run_length(free_chunks(s, c + 1, own_end) + 1, OWN_RUN_SHARE);
    const int first = c;
    while (c + 1 < own_end && c + 1 - first < run && take_chunk(s, c + 1)) ++c;
    draw_run(s, target, band, first, c);
  }
  for (;;) {
    int most = 0, last = -1, first = 0;
    for (int i = 1; i < bands; ++i) {
      const int k = (band + i) % bands;
      if (!s.band_open[static_cast<size_t>(k)].load(std::memory_order_acquire)) continue;
      const int k_first = s.band_chunk_first[static_cast<size_t>(k)];
      int free = 0, free_last = -1;
      for (int c = s.band_chunk_first[static_cast<size_t>(k) + 1] - 1; c >= k_first; --c) {
        if (s.chunk_taken[static_cast<size_t>(c)].load(std::memory_order_relaxed)) continue;
        if (free_last < 0) free_last = c;
        ++free;
      }
      if (free > most) {
        most = free;
        last = free_last;
        first = k_first;
      }
    }
    if (last < 0) return;
    if (!take_chunk(s, last)) continue;
    const int run = run_length(most, TAKEN_RUN_SHARE);
    int c = last;
    while (c - 1 >= first && last - (c - 1) < run && take_chunk(s, c - 1)) --c;
    draw_run(s, target, band, c, last);
  }
}

// The polygon counters of one band: parts above 64 triangles count as culled
// when their box misses the band's rows (row bands) or the whole view.
void count_parts(const Session& s, int band, int bands, bool band_precull, bool dealt_out) {
  int32_t rendered = 0, culled = 0;
  for (const PartEntry& e : s.parts) {
    if (dealt_out && (e.obj + e.part) % bands != band) continue;
    bool visible = true;
    if (e.n >= PRECULL_MIN_TRIANGLES)
      visible = band_precull ? part_in_view(s, e, band, bands) != 0
                : e.in_full_view < 0 ? part_in_view(s, e, 0, 0) != 0
                                     : e.in_full_view != 0;
    if (visible) rendered += e.n;
    else culled += e.n;
  }
  if (rendered) std::atomic_ref<int32_t>(g_poly_counters.rendered).fetch_add(rendered);
  if (culled) std::atomic_ref<int32_t>(g_poly_counters.culled).fetch_add(culled);
}

// Wakes band threads of the staged stage that no band has woken yet, one
// after the other, sharing the work with the other bands that do so; writes
// the slots it started to `started` and returns their number. A band that
// loses its processor to a thread it wakes then holds up no other wake-up.
int start_bands(Session& s, int bands, int* started, int most = RASTER_MAX_BANDS) {
  int n = 0;
  for (int k; n < most && (k = s.next_start.fetch_add(1, std::memory_order_relaxed)) < bands;) {
    started[n++] = k;
    thread_start_job(k, raster_band_job[k]);
  }
  return n;
}

// Runs here the bands this thread started whose threads have not begun by
// now (their rows are drawn by the others; they count their parts), so the
// stage does not wait for a sleeping thread to wake or one without a
// processor to get one. The runner joins every band's slot afterwards.
void take_back_bands(const int* started, int n) {
  for (int i = n - 1; i >= 0; --i) thread_take_back_job(started[i]);
}

template <int K>
void* band_job(void*) {
  const JobBand& b = job_band[K];
  const int bands = static_cast<int>(b.count);
  int started[RASTER_MAX_BANDS];
  const int n = g_raster.band_starts ? start_bands(g_raster, bands, started) : 0;
  raster_draw_parts(static_cast<int>(b.band), bands);
  take_back_bands(started, n);
  return nullptr;
}

}  // namespace

const ThreadRoutine raster_band_job[RASTER_MAX_BANDS] = {
    &band_job<0>,  &band_job<1>,  &band_job<2>,  &band_job<3>,  &band_job<4>,  &band_job<5>,
    &band_job<6>,  &band_job<7>,  &band_job<8>,  &band_job<9>,  &band_job<10>, &band_job<11>,
    &band_job<12>, &band_job<13>, &band_job<14>, &band_job<15>};

void raster_draw_parts(int band, int bands) {
  const FrameBuffers& fb = g_framebuffers;
  if (!fb.colour || !fb.depth || fb.width <= 0 || fb.height <= 0) return;
  Session& s = g_raster;
  const bool split = bands >= 2;
  // Only the runner's bands see a record (it is set before they start).
  t_band_timing = s.timing && split && band >= 0 && band < RASTER_MAX_BANDS ? &s.timing->band[band] : nullptr;
  if (t_band_timing) {
    t_band_timing->enter = timing_now();
    if (g_timing_thread_cpu) t_band_timing->cpu = -g_timing_thread_cpu();
  }
  const int mode = split ? g_effects.raster_split : 0;
  const bool sharing = session_enter(s, split ? band : 0, split ? bands : 1);
  wait_pixels_ready(s);
  if (t_band_timing) t_band_timing->ready = timing_now();

  const int R = s.rows;
  RasterTarget target{fb.colour + static_cast<size_t>(s.row_offset) * s.width * 3,
                      fb.depth + static_cast<size_t>(s.row_offset) * s.width,
                      s.width, R, 3, 0, R, nullptr};
  if (mode == 1 || mode == 2) {
    target.row_locks = s.row_locks.get();
    if (mode == 1 || band == 0) count_parts(s, band, bands, false, mode == 1);
    draw_window(s, target, band, bands, mode == 2 ? bands : 1, mode == 1);
  } else {
    if (!split) count_parts(s, 0, 0, false, false);
    else if (band == bands / 2) count_parts(s, band, bands, true, false);
    if (sharing) {
      draw_chunks(s, target, split ? band : 0);
    } else {
      render_clear_finish();
      if (split) band_rows(R, band, bands, &target.window_start, &target.window_end);
      draw_window(s, target, band, bands, 1, false);
    }
  }
  if (t_band_timing) {
    t_band_timing->done = timing_now();
    if (g_timing_thread_cpu) t_band_timing->cpu += g_timing_thread_cpu();
    t_band_timing = nullptr;
  }
  session_leave(s);
}

void raster_set_stage_timing(RasterStageTiming* record, int64_t (*thread_cpu_ns)()) {
  g_timing_record = record;
  g_timing_thread_cpu = thread_cpu_ns;
}

void raster_run_stage(int bands, int clear_slot) {
  Session& s = g_raster;
  const FrameBuffers& fb = g_framebuffers;
  bands = std::min(bands, RASTER_MAX_BANDS);
  bool staged = bands >= 2 && g_effects.raster_split == 0 && fb.colour && fb.depth && fb.width > 0 &&
                fb.height > 0;
  if (staged) {
    std::lock_guard<std::mutex> g(s.lock);
    staged = s.users.load(std::memory_order_relaxed) == 0;
    if (staged) {
      s.timing = g_timing_record;
      if (s.timing) {
        g_timing_origin = 0;
        g_timing_origin = timing_now();
        *s.timing = RasterStageTiming{};
        s.timing->bands = bands;
        for (RasterBandTiming& b : s.timing->band) b.enter = b.ready = b.done = b.cpu = -1;
      }
      s.staged = true;
      s.stage_bands = bands;
      s.listed.store(0, std::memory_order_relaxed);
      s.clear_slot = clear_slot;
      s.pixels_ready.store(clear_slot ? 0 : 1, std::memory_order_relaxed);
    }
  }
  if (!staged) {
    if (clear_slot) thread_join_slot(clear_slot);
    // Bands that may not all draw in chunks cannot clear chunk by chunk.
    if (bands >= 2) render_clear_finish();
    job_run_bands(0, bands, raster_draw_parts);
    return;
  }
  // The runner wakes one band's thread, lists the parts while it wakes and
  // then helps to wake the rest: every woken band first wakes others (the
  // runner may lose its processor to a thread it wakes), then waits for the
  // listing if it is not done.
  t_stage_runner = true;
  RasterStageTiming* const timing = s.timing;
  for (int k = 0; k < bands; ++k) job_band[k] = JobBand{k, bands};
  s.next_start.store(1, std::memory_order_relaxed);
  s.band_starts = true;
  int started[RASTER_MAX_BANDS];
  int n = start_bands(s, bands, started, 1);
  if (timing) {
    timing->list_begin = timing_now();
    timing->list_cpu = g_timing_thread_cpu ? -g_timing_thread_cpu() : -1;
  }
  stage_list(s);
  if (timing) {
    timing->listed = timing_now();
    if (g_timing_thread_cpu) timing->list_cpu += g_timing_thread_cpu();
  }
  n += start_bands(s, bands, started + n);
  if (timing) timing->posted = timing_now();
  if (!s.pixels_ready.load(std::memory_order_acquire)) finish_clear(s);
  if (timing) timing->cleared = timing_now();
  raster_draw_parts(0, bands);
  take_back_bands(started, n);
  // One join per band, from here: a band started by another band has a
  // higher number than the band that started it, whose join (before its
  // own) makes the slot as that band left it visible here.
  for (int k = 1; k < bands; ++k) thread_join_slot(k);
  if (timing) timing->joined = timing_now();
  t_stage_runner = false;
  std::lock_guard<std::mutex> g(s.lock);
  s.band_starts = false;
  s.staged = false;
  s.clear_slot = 0;
  s.timing = nullptr;
}
