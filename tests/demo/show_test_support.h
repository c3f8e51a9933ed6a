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

#include <cmath>
#include <filesystem>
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
  while (r.probes && r.next < r.probes->size() &&
         clock_now() - r.start >= (*r.probes)[r.next].time)
    (*r.probes)[r.next++].check();
}

// Runs a scene while recording (start_recording first), with probes sorted
// by time; returns the number of frames it presented. Every probe whose
// time came before the end has run.
inline size_t run_scene_with_probes(void (*scene)(), const std::vector<SceneProbe>& probes) {
  SceneProbeRun& r = scene_probe_run();
  r.start = clock_now();
  r.probes = &probes;
  r.next = 0;
  recorder().on_frame = scene_probe_frame;
  const size_t before = recorder().frames.size();
  scene();
  recorder().on_frame = nullptr;
  r.probes = nullptr;
  return recorder().frames.size() - before;
}

// Frames a scene of this duration presents when every frame takes `step`:
// the end test is strict, so it stops at the first frame past the duration.
inline size_t scene_frames_for(double duration, long double step) {
  return static_cast<size_t>(duration / static_cast<double>(step)) + 1;
}

}  // namespace show_test
