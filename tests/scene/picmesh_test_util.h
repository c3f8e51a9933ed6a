// Test pictures for the picture-to-mesh builder and the media set of the
// stand-in tool, made once per test program in a private folder.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "tests/fixtures/build_program.h"
#include "vartok_engine/scene/texture_table.h"

extern char** environ;

namespace picmesh_test {

struct Pixel {
  uint8_t r, g, b, a;
};

// An RGBA picture, rows top-down.
struct Picture {
  int w, h;
  std::vector<Pixel> px;
  Picture(int w_, int h_, Pixel fill = {0, 0, 0, 0}) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
  void rect(int x0, int y0, int x1, int y1, Pixel c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (x >= 0 && y >= 0 && x < w && y < h) px[(size_t)y * w + x] = c;
  }
  bool write_png(const std::string& path, int comp = 4) const {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::vector<uint8_t> bytes;
    for (const Pixel& q : px) {
      bytes.insert(bytes.end(), {q.r, q.g, q.b});
      if (comp == 4) bytes.push_back(q.a);
    }
    return stbi_write_png(path.c_str(), w, h, comp, bytes.data(), w * comp) != 0;
  }
};

// A front-view person on a transparent 32 x 64 picture: head, neck, torso,
// arms held apart from the body, two legs with a gap on the centre column,
// shoes on the bottom edge.
inline Picture figure_picture(Pixel body = {200, 40, 40, 255}) {
  Picture p(32, 64);
  const Pixel skin{230, 190, 160, 255}, legs{40, 40, 120, 255};
  p.rect(12, 2, 19, 11, skin);
  p.rect(14, 12, 17, 14, skin);
  p.rect(10, 15, 21, 34, body);
  p.rect(6, 15, 9, 17, body);
  p.rect(22, 15, 25, 17, body);
  p.rect(4, 15, 7, 36, body);
  p.rect(24, 15, 27, 36, body);
  p.rect(10, 35, 14, 63, legs);
  p.rect(17, 35, 21, 63, legs);
  // Shoes on the bottom edge: the background fill takes them, not the legs.
  p.rect(9, 62, 14, 63, {50, 40, 35, 255});
  p.rect(17, 62, 22, 63, {50, 40, 35, 255});
  return p;
}

// The figure, animal and wand pictures of the show's media set.
inline std::vector<std::string> media_model_pictures() {
  std::vector<std::string> names = {"a1.png", "sho.png"};
  for (int i = 1; i <= 5; ++i) names.push_back("qvr" + std::to_string(i) + ".png");
  for (int i = 0; i <= 8; ++i) names.push_back("npc" + std::to_string(i) + ".png");
  for (int i = 1; i <= 5; ++i) names.push_back("animal_allat" + std::to_string(i) + ".png");
  names.push_back("raw_palca.png");
  return names;
}

// Runs the stand-in media tool once into a private folder, writing the
// figure, animal and wand pictures into its data/ subfolder. Empty when it
// failed.
class MediaFolder {
 public:
  static const std::string& path() {
    static MediaFolder folder;
    return folder.dir_;
  }
  ~MediaFolder() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

 private:
  MediaFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vartok_picmesh_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!::mkdtemp(buf.data())) return;
    std::string dir = buf.data();
    std::vector<std::string> args = media_model_pictures();
    args.insert(args.begin(), dir + "/data");
    build_program::Command tool = build_program::media_tool_command(args);
    pid_t pid = 0;
    int status = -1;
    if (::posix_spawn(&pid, tool.path(), nullptr, nullptr, tool.argv(), environ) == 0) ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      dir_ = dir;
    } else {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }
  std::string dir_;
};

// Keeps the registry's upscale count at a value for one test.
struct UpscaleCount {
  explicit UpscaleCount(int n) : old(tex_get_upscale_count()) { tex_set_upscale_count(n); }
  ~UpscaleCount() { tex_set_upscale_count(old); }
  int old;
};

// Releases, on leaving, every texture slot named during its lifetime, so
// later tests find the slots they use empty.
class ScopedTextures {
 public:
  ScopedTextures() {
    for (int s = 1; s < tex_capacity(); ++s)
      if (tex_slot(s)->name) before_.push_back(s);
  }
  ~ScopedTextures() {
    for (int s = 1; s < tex_capacity(); ++s)
      if (tex_slot(s)->name && std::find(before_.begin(), before_.end(), s) == before_.end()) tex_free_slot(s);
  }

 private:
  std::vector<int> before_;
};

// Makes a folder the working folder for the lifetime of the object.
class ScopedCurrentPath {
 public:
  explicit ScopedCurrentPath(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentPath() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }

 private:
  std::filesystem::path old_;
};

}  // namespace picmesh_test
