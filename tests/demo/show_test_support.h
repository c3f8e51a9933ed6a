// Test support for the show: the stand-in media set made once per build
// folder, a private working folder with a chosen subset of it, and a
// recorder of presented frames that also moves the test clock forward by a
// fixed step per frame.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "demo/engine_services.h"
#include "demo/show.h"
#include "tests/fixtures/build_program.h"
#include "tests/fixtures/temp_folders.h"
#include "tests/platform/test_platform.h"
#include "tests/platform/test_window.h"

extern char** environ;

// --- Tables of what a viewer sees at chosen scene times ------------------------
//
// The rows give the expected values as the scenes' own formulas written out
// at the row's time; each row is checked in the frame presented at exactly
// that scene time (the clock moves a fixed step per frame, so the times must
// be multiples of the step).

namespace show_test {

constexpr double kNoCheck = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegree = 0.017453292519943295;

inline double sin_deg(double a) { return std::sin(a * kDegree); }
inline double cos_deg(double a) { return std::cos(a * kDegree); }
// An angle brought into 0..360.
inline double fold_deg(double a) {
  a = std::fmod(a, 360.0);
  return a < 0 ? a + 360.0 : a;
}

// How a scene moves the camera in a frame.
enum class CameraDrive {
  kDirect,  // position and angles written: a, b, c are pitch, yaw and roll
  kJump,    // straight to the position looking at (a, b, c); roll is `roll`
  kGlide,   // targets: the position and look-at point (a, b, c), with speed and damping
            // (the camera itself moves toward them at the measured frame rate)
};

struct CameraRow {
  int scene;
  double t;
  CameraDrive drive;
  double x, y, z;
  double a, b, c;
  double perspective = kNoCheck;  // projection (0.5, 0.25, perspective) unless NaN
  double roll = 0;                // jumps only
  double speed = 2, damping = 0.8;  // glides only
};

// One wavy text as a scene writes it: the text from `first` on, the values
// of its call at the row's time; the first character's glyph layer is
// first + 9.
struct TextRow {
  int scene;
  double t;
  uint32_t first;
  const char* utf8;  // null: any text of at least one character
  double x, y, alpha, size, amplitude;
  double phase_rate;  // degrees per second of the wave phase
};

// A fact a viewer would name, checked at one scene time.
struct FactRow {
  int scene;
  double t;
  const char* what;
  std::function<void()> check;
};

struct SceneTables {
  const std::vector<CameraRow>* cameras = nullptr;
  const std::vector<TextRow>* texts = nullptr;
  const std::vector<FactRow>* facts = nullptr;
  size_t checked = 0;  // rows checked so far
};

inline SceneTables& scene_tables() {
  static SceneTables tables;
  return tables;
}

// The scene's number in the show (1-based), 0 when it is not in the table.
inline int scene_number(void (*run)()) {
  for (int i = 0; i < kShowSceneCount; ++i)
    if (kShowScenes[i].run == run) return i + 1;
  return 0;
}

inline bool at_time(double t, double row_t) { return std::fabs(t - row_t) < 1e-6; }

// The direction the camera looks along, from its pitch (down tilt) and yaw
// (0 along +z, 90 along +x).
inline void camera_direction(double out[3]) {
  const double pitch = g_camera.angle_x, yaw = g_camera.angle_y;
  out[0] = sin_deg(yaw) * cos_deg(pitch);
  out[1] = -sin_deg(pitch);
  out[2] = cos_deg(yaw) * cos_deg(pitch);
}

inline void check_camera_row(const CameraRow& row) {
  SCOPED_TRACE("camera of scene " + std::to_string(row.scene) + " at t " + std::to_string(row.t));
  constexpr double kTol = 2e-4;
  if (row.drive != CameraDrive::kGlide) {
    EXPECT_NEAR(g_camera.x, row.x, kTol);
    EXPECT_NEAR(g_camera.y, row.y, kTol);
    EXPECT_NEAR(g_camera.z, row.z, kTol);
  }
  switch (row.drive) {
    case CameraDrive::kDirect:
      EXPECT_NEAR(g_camera.angle_x, row.a, kTol) << "pitch";
      EXPECT_NEAR(g_camera.angle_y, row.b, kTol) << "yaw";
      EXPECT_NEAR(g_camera.angle_z, row.c, kTol) << "roll";
      break;
    case CameraDrive::kJump: {
      EXPECT_NEAR(g_camera.look_x, row.a, kTol);
      EXPECT_NEAR(g_camera.look_y, row.b, kTol);
      EXPECT_NEAR(g_camera.look_z, row.c, kTol);
      const double to[3] = {row.a - row.x, row.b - row.y, row.c - row.z};
      const double len = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
      double dir[3];
      camera_direction(dir);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(dir[i], to[i] / len, 1e-3) << "look direction " << i;
      EXPECT_NEAR(g_camera.angle_z, row.roll, kTol) << "roll";
      break;
    }
    case CameraDrive::kGlide:
      EXPECT_NEAR(g_camera.target_x, row.x, kTol);
      EXPECT_NEAR(g_camera.target_y, row.y, kTol);
      EXPECT_NEAR(g_camera.target_z, row.z, kTol);
      EXPECT_NEAR(g_camera.look_target_x, row.a, kTol);
      EXPECT_NEAR(g_camera.look_target_y, row.b, kTol);
      EXPECT_NEAR(g_camera.look_target_z, row.c, kTol);
      EXPECT_NEAR(g_camera.speed, row.speed, 1e-6);
      EXPECT_NEAR(g_camera.damping, row.damping, 1e-6);
      break;
  }
  if (!std::isnan(row.perspective)) {
    EXPECT_FLOAT_EQ(g_projection.scale_x, 0.5f);
    EXPECT_FLOAT_EQ(g_projection.scale_y, 0.25f);
    EXPECT_NEAR(g_projection.perspective, row.perspective, kTol) << "perspective";
  }
}

// A 16-bit text block (low byte first, ending in a zero unit) as UTF-8.
inline std::string utf8_of_units(const unsigned char* units) {
  std::string out;
  for (; units && (units[0] | units[1]); units += 2) {
    const unsigned u = units[0] | units[1] << 8;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | u >> 6);
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | u >> 12);
      out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// The text the glyph layers from `first` on hold, one character per ten
// layers, up to the first glyph layer without a shown text.
inline std::string wavy_text_in_layers(uint32_t first) {
  std::string text;
  for (uint32_t j = 0; j < 256; ++j) {
    const LayerRecord* glyph = layer_record(first + 10 * j + 9);
    if (!glyph || glyph->visible <= 0 || !glyph->text || glyph->text_kind != 1) break;
    text += utf8_of_units(glyph->text);
  }
  return text;
}

inline void check_text_row(const TextRow& row) {
  SCOPED_TRACE("text from layer " + std::to_string(row.first) + " of scene " +
               std::to_string(row.scene) + " at t " + std::to_string(row.t));
  const std::string shown = wavy_text_in_layers(row.first);
  if (row.utf8) {
    EXPECT_EQ(shown, row.utf8);
  } else {
    EXPECT_FALSE(shown.empty());
  }
  // The first character: its wave w from the phase, its glyph moved by
  // (-w/4, -w/2) so that it stays centred, its size s + w.
  const double w = row.amplitude * std::sin(row.phase_rate * row.t * kDegree);
  const uint32_t glyph = row.first + 9;
  EXPECT_NEAR(layer_get_x(glyph), row.x - 0.25 * w, 2e-5) << "x";
  EXPECT_NEAR(layer_get_y(glyph), row.y - 0.5 * w, 2e-5) << "y";
  EXPECT_NEAR(layer_get_alpha(glyph), row.alpha, 2e-5) << "alpha";
  const LayerRecord* record = layer_record(glyph);
  ASSERT_NE(record, nullptr);
  EXPECT_NEAR(record->text_size, row.size + w, 2e-5) << "size";
}

// Checks every table row of this scene and time; called once per frame.
inline void check_scene_tables(int scene, double t) {
  SceneTables& s = scene_tables();
  auto due = [&](int row_scene, double row_t) { return row_scene == scene && at_time(t, row_t); };
  if (s.cameras)
    for (const CameraRow& row : *s.cameras)
      if (due(row.scene, row.t)) {
        check_camera_row(row);
        ++s.checked;
      }
  if (s.texts)
    for (const TextRow& row : *s.texts)
      if (due(row.scene, row.t)) {
        check_text_row(row);
        ++s.checked;
      }
  if (s.facts)
    for (const FactRow& row : *s.facts)
      if (due(row.scene, row.t)) {
        SCOPED_TRACE(std::string(row.what) + ", scene " + std::to_string(scene) + " at t " +
                     std::to_string(t));
        row.check();
        ++s.checked;
      }
}

// Rows of the tables for this scene: all of them must have been checked.
inline size_t scene_table_rows(int scene) {
  const SceneTables& s = scene_tables();
  size_t n = 0;
  if (s.cameras)
    for (const CameraRow& row : *s.cameras) n += row.scene == scene;
  if (s.texts)
    for (const TextRow& row : *s.texts) n += row.scene == scene;
  if (s.facts)
    for (const FactRow& row : *s.facts) n += row.scene == scene;
  return n;
}

inline void use_scene_tables(const std::vector<CameraRow>* cameras,
                             const std::vector<TextRow>* texts, const std::vector<FactRow>* facts) {
  SceneTables& s = scene_tables();
  s.cameras = cameras;
  s.texts = texts;
  s.facts = facts;
  s.checked = 0;
}

}  // namespace show_test

namespace show_test {

namespace fs = std::filesystem;

// The media tool's output for this build, made on first use. Test programs
// of the same build may run in parallel, so the tool runs under a lock and
// only when its completion stamp is missing or older than the tool. Empty
// when the tool failed.
inline std::string shared_media_dir() {
  const std::string root = std::string(VARTOK_BINARY_DIR) + "/test_media";
  const std::string data = root + "/data";
  std::error_code ec;
  fs::create_directories(root, ec);
  const int lock = ::open((root + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return {};
  ::flock(lock, LOCK_EX);
  build_program::Command tool = build_program::media_tool_command({data});
  const fs::path stamp = data + "/.complete";
  if (fs::exists(stamp) && fs::last_write_time(build_program::media_tool_file(), ec) > fs::last_write_time(stamp, ec))
    fs::remove(stamp, ec);
  if (!fs::exists(stamp)) {
    pid_t pid = 0;
    int status = -1;
    if (::posix_spawn(&pid, tool.path(), nullptr, nullptr, tool.argv(), environ) == 0)
      ::waitpid(pid, &status, 0);
  }
  const bool ok = fs::exists(data + "/.complete");
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return ok ? data : std::string();
}

// A fresh private working folder holding data/ with links to the shared
// media, except the named files; the working folder for the object's life.
class WorkDir {
 public:
  explicit WorkDir(const std::set<std::string>& leave_out = {}) {
    old_ = fs::current_path();
    const std::string media = shared_media_dir();
    if (media.empty()) return;
    std::string tmpl = (fs::temp_directory_path() / "vartok_show_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!::mkdtemp(buf.data())) return;
    dir_ = buf.data();
    temp_folders::made(dir_);
    fs::create_directories(dir_ + "/data");
    for (const auto& entry : fs::directory_iterator(media)) {
      const std::string name = entry.path().filename().string();
      if (name[0] == '.' || leave_out.count(name)) continue;
      fs::create_symlink(entry.path(), dir_ + "/data/" + name);
    }
    fs::current_path(dir_);
  }
  ~WorkDir() {
    std::error_code ec;
    fs::current_path(old_, ec);
    if (dir_.empty()) return;
    fs::remove_all(dir_, ec);
    temp_folders::removed(dir_);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  bool ok() const { return !dir_.empty(); }
  const std::string& path() const { return dir_; }

 private:
  fs::path old_;
  std::string dir_;
};

// What one presented frame showed.
struct FrameRecord {
  bool full;         // a 3D frame was rendered (not an overlay-only frame)
  int bar;           // loading bar percent, -1 when the bar is hidden
  long double time;  // clock_now when it was presented
};

struct Recorder {
  long double step = 0.1L;
  uint64_t last_3d_frame = 0;
  std::vector<FrameRecord> frames;
  void (*on_frame)() = nullptr;  // extra per-frame check of a test
};

inline Recorder& recorder() {
  static Recorder r;
  return r;
}

inline int loading_bar_percent() {
  if (layer_capacity() <= 4 || !layer_get_visible(4)) return -1;
  return static_cast<int>(std::lround(layer_get_width(4) * 100.0f));
}

inline void record_frame() {
  Recorder& r = recorder();
  const bool full = g_render_frame_number != r.last_3d_frame;
  r.last_3d_frame = g_render_frame_number;
  r.frames.push_back(FrameRecord{full, loading_bar_percent(), clock_now()});
  if (r.on_frame) r.on_frame();
  testplat_advance(r.step);
}

// Starts recording: every present moves the clock by `step` seconds.
inline void start_recording(long double step) {
  Recorder& r = recorder();
  r.step = step;
  r.frames.clear();
  r.on_frame = nullptr;
  r.last_3d_frame = g_render_frame_number;
  testplat_set_present_hook(record_frame);
}

// Runs one scene with the clock moving `step` per presented frame and
// `on_frame` called after each frame; the number of frames it presented.
inline size_t run_scene_stepped(void (*run)(), long double step, void (*on_frame)()) {
  start_recording(step);
  recorder().on_frame = on_frame;
  run();
  return recorder().frames.size();
}

// True when any layer of first..last is shown.
inline bool any_layer_visible(uint32_t first, uint32_t last) {
  for (uint32_t l = first; l <= last && l < layer_capacity(); ++l)
    if (layer_get_visible(l) > 0) return true;
  return false;
}

// True when any object of first..last has geometry.
inline bool any_geometry(int first, int last) {
  for (int id = first; id <= last && id < g_objects.capacity; ++id)
    if (obj_has_geometry(id)) return true;
  return false;
}

// Start-up from a clock at 0 and without a present hook, so that the times
// of a test's frames are exact multiples of its step.
inline int start_show_at_time_zero() {
  testplat_set_present_hook(nullptr);
  testplat_reset_clock();
  return show_startup();
}

// Scenes run after one start-up: the start-up in the private folder `dir`,
// the window at 128 x 64 and every present moving the clock by `step`.
// False when the folder or the start-up failed.
inline bool start_scenes(const WorkDir& dir, long double step) {
  if (!dir.ok() || start_show_at_time_zero() != 0) return false;
  testplat_set_window(1, 128, 64);
  start_recording(step);
  return true;
}

// --- Scenes run with checks at chosen scene times ---------------------------------

// A check made in the first frame presented at or after `time` seconds of
// the scene (the clock moves only between frames, so the check sees the
// state that frame was drawn with).
struct SceneProbe {
  double time;
  std::function<void()> check;
};

struct SceneProbeRun {
  int scene = 0;  // number in the show, for the tables
  long double start = 0;
  const std::vector<SceneProbe>* probes = nullptr;
  size_t next = 0;
};

inline SceneProbeRun& scene_probe_run() {
  static SceneProbeRun r;
  return r;
}

inline void scene_probe_frame() {
  SceneProbeRun& r = scene_probe_run();
  check_scene_tables(r.scene, static_cast<double>(clock_now() - r.start));
  while (r.probes && r.next < r.probes->size() &&
         clock_now() - r.start >= (*r.probes)[r.next].time)
    (*r.probes)[r.next++].check();
}

// Runs a scene while recording (start_recording first), with probes sorted
// by time; returns the number of frames it presented. Every probe whose
// time came before the end has run.
inline size_t run_scene_with_probes(void (*scene)(), const std::vector<SceneProbe>& probes) {
  SceneProbeRun& r = scene_probe_run();
  r.scene = scene_number(scene);
  r.start = clock_now();
  r.probes = &probes;
  r.next = 0;
  recorder().on_frame = scene_probe_frame;
  const size_t before = recorder().frames.size();
  const size_t checked = scene_tables().checked;
  scene();
  recorder().on_frame = nullptr;
  r.probes = nullptr;
  EXPECT_EQ(scene_tables().checked - checked, scene_table_rows(r.scene))
      << "table rows of scene " << r.scene << " not reached";
  return recorder().frames.size() - before;
}

// Frames a scene of this duration presents when every frame takes `step`:
// the end test is strict, so it stops at the first frame past the duration.
inline size_t scene_frames_for(double duration, long double step) {
  return static_cast<size_t>(duration / static_cast<double>(step)) + 1;
}

}  // namespace show_test


namespace show_test {

// What a scene's clean-up leaves: -1 or NaN where the row does not say.
struct CleanUpRow {
  int scene;
  int glow;            // glow switched on (1) or off (0)
  int focus;           // focus blur on (1) or off (0)
  double motion_blur;  // amount
  double perspective;  // projection's perspective factor
  int no_clear;        // the colour image kept between frames (1) or cleared (0)
  bool figures_plain;  // figures 200..206 white with full spans
};

inline void check_clean_up(const std::vector<CleanUpRow>& rows, int scene) {
  for (const CleanUpRow& row : rows) {
    if (row.scene != scene) continue;
    SCOPED_TRACE("after scene " + std::to_string(scene));
    if (row.glow >= 0) {
      EXPECT_EQ(g_effects.glow_enabled, row.glow) << "glow";
    }
    if (row.focus >= 0) {
      EXPECT_EQ(g_effects.focus_enabled, row.focus) << "focus blur";
    }
    if (!std::isnan(row.motion_blur)) {
      EXPECT_NEAR(g_effects.motion_blur, row.motion_blur, 1e-6) << "motion blur";
    }
    if (!std::isnan(row.perspective)) {
      EXPECT_NEAR(g_projection.perspective, row.perspective, 1e-4) << "perspective";
    }
    if (row.no_clear >= 0) {
      EXPECT_EQ(g_effects.no_clear, row.no_clear) << "no clear";
    }
    if (row.figures_plain)
      for (int id = 200; id <= 206; ++id) {
        EXPECT_EQ(g_objects.span_limit[id], 0) << id;
        const Rgba& c = *g_objects.color[id];
        EXPECT_TRUE(c.r == 1 && c.g == 1 && c.b == 1 && c.a == 1) << id;
      }
  }
}

}  // namespace show_test

// The names the scene tests write their table rows with, taken in at once by
// `using namespace show_test::rows;`.
namespace show_test::rows {

using show_test::CameraDrive;
using show_test::CameraRow;
using show_test::CleanUpRow;
using show_test::cos_deg;
using show_test::FactRow;
using show_test::fold_deg;
using show_test::kNoCheck;
using show_test::sin_deg;
using show_test::TextRow;

inline constexpr CameraDrive kDirect = CameraDrive::kDirect, kJump = CameraDrive::kJump,
                             kGlide = CameraDrive::kGlide;

}  // namespace show_test::rows

namespace show_test {

// The corridor: forty box frames 0.4 deep from z0 on, each a left wall,
// floor, right wall and ceiling carrying "fal1.png", the last ceiling a
// 3 x 3 end wall; frame i in the grey of the pulse i / 20 + phase folded
// into 0..1.
inline void expect_corridor(double z0, double phase) {
  struct Box {
    double x, y, w, h;
  };
  const Box kFrame[4] = {{-1, 1.5, 0.1, 3}, {0, 0, 2, 0}, {1, 1.5, 0.1, 3}, {0, 1.5, 2, 0}};
  const int64_t texture = tex_find_by_name("fal1.png");
  EXPECT_GT(texture, 0);
  for (int i = 0; i < 40; ++i) {
    double c = i / 20.0 + phase;
    while (c > 2) c -= 2;
    if (c > 1) c = 2 - c;
    for (int side = 0; side < 4; ++side) {
      const int id = 300 + 10 * i + side;
      const Box box = id == 693 ? Box{0, 1.5, 3, 3} : kFrame[side];
      ASSERT_TRUE(obj_has_geometry(id)) << id;
      EXPECT_EQ(g_objects.visible[id], 1) << id;
      EXPECT_NEAR(g_objects.pos_x[id], box.x, 1e-5) << id;
      EXPECT_NEAR(g_objects.pos_y[id], box.y, 1e-5) << id;
      EXPECT_NEAR(g_objects.pos_z[id], z0 + 0.4 * i, 1e-4) << id;
      const PartBounds& b = g_objects.world_bounds[id][0];
      EXPECT_NEAR(b.hi[0] - b.lo[0], box.w, 1e-3) << id;
      EXPECT_NEAR(b.hi[1] - b.lo[1], box.h, 1e-3) << id;  // flat tiles keep a hair of thickness
      EXPECT_NEAR(b.hi[2] - b.lo[2], 0.4, 1e-3) << id;
      EXPECT_EQ(g_objects.texture[id][0], texture) << id;
      const Rgba& colour = *g_objects.color[id];
      EXPECT_NEAR(colour.r, c, 2e-4) << id;
      EXPECT_NEAR(colour.g, c, 2e-4) << id;
      EXPECT_NEAR(colour.b, c, 2e-4) << id;
      EXPECT_EQ(colour.a, 1) << id;
    }
  }
}

}  // namespace show_test
