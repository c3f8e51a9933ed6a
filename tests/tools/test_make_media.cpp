// Runs the stand-in media tool into a private folder and checks the set the
// show opens: every file is there, loads through the texture registry with
// the expected size and channels, and the figure pictures have the shape the
// picture-to-mesh builder needs.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include "tests/fixtures/build_program.h"
#include "vartok_engine/scene/texture_registry.h"
#include "vartok_engine/scene/texture_table.h"

extern char** environ;

namespace {

struct Expected {
  const char* name;
  long w, h;
  int bpp;
};

// Every picture the show and its two side loops open, with the form they expect of it.
const Expected kPictures[] = {
    {"a1.png", 100, 200, 4},
    {"qvr1.png", 100, 200, 4},
    {"qvr2.png", 100, 200, 4},
    {"qvr3.png", 100, 200, 4},
    {"qvr4.png", 100, 200, 4},
    {"qvr5.png", 100, 200, 4},
    {"npc0.png", 100, 200, 4},
    {"npc1.png", 100, 200, 4},
    {"npc2.png", 100, 200, 4},
    {"npc3.png", 100, 200, 4},
    {"npc4.png", 100, 200, 4},
    {"npc5.png", 100, 200, 4},
    {"npc6.png", 100, 200, 4},
    {"npc7.png", 100, 200, 4},
    {"npc8.png", 100, 200, 4},
    {"sho.png", 100, 200, 4},
    {"animal_allat1.png", 128, 64, 4},
    {"animal_allat2.png", 128, 64, 4},
    {"animal_allat3.png", 128, 64, 4},
    {"animal_allat4.png", 128, 64, 4},
    {"animal_allat5.png", 128, 64, 4},
    {"raw_palca.png", 32, 128, 4},
    {"egbolt1.jpg", 512, 256, 3},
    {"egbolt2.jpg", 512, 256, 3},
    {"egbolt3.jpg", 512, 256, 3},
    {"hmap.png", 200, 200, 3},
    {"tszin.jpg", 200, 200, 3},
    {"fu.jpg", 64, 64, 3},
    {"floor1.jpg", 128, 128, 3},
    {"floor2.jpg", 128, 128, 3},
    {"aszfaltcsik.jpg", 128, 128, 3},
    {"aszfalt1.jpg", 128, 128, 3},
    {"gerenda1.jpg", 128, 128, 3},
    {"mh2.jpg", 256, 128, 3},
    {"rhaz1.png", 256, 128, 4},
    {"box1.jpg", 128, 128, 3},
    {"box5.jpg", 128, 128, 3},
    {"speaker1.png", 64, 64, 3},
    {"pip.png", 32, 64, 4},
    {"fal1.png", 128, 128, 3},
    {"erdo0.png", 192, 64, 4},
    {"fa0.png", 64, 128, 4},
    {"fa1.png", 64, 128, 4},
    {"gomb.png", 32, 32, 4},
    {"szikra1.png", 32, 32, 4},
    {"effect_dust.png", 32, 32, 4},
    {"leafs.png", 32, 32, 4},
    {"feny1.png", 32, 64, 4},
    {"mizuraki1.png", 100, 200, 4},
    {"mizuraki2.png", 100, 200, 4},
    {"mizuraki3.png", 100, 200, 4},
    {"mizuraki4.png", 100, 200, 4},
    {"fu1.jpg", 64, 64, 3},
};

class MediaSet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vartok_media_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!::mkdtemp(buf.data())) return;
    folder_ = buf.data();
    build_program::Command tool =
        build_program::program_command(std::string(VARTOK_BINARY_DIR) + "/bin/make_media", {folder_ + "/data"});
    pid_t pid = 0;
    if (::posix_spawn(&pid, tool.path(), nullptr, nullptr, tool.argv(), environ) != 0) return;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid) status_ = status;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    ASSERT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) == 0) << "make_media failed: " << status_;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    old_upscale_ = tex_get_upscale_count();
    tex_set_upscale_count(0);
  }
  void TearDown() override {
    tex_set_upscale_count(old_upscale_);
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  static TextureSlot* load(const char* name) {
    int slot = tex_get_or_load(name);
    return slot > 0 ? tex_slot(slot) : nullptr;
  }
  static uint8_t alpha(const TextureSlot* t, long x, long y) { return t->pixels[(y * t->width + x) * 4 + 3]; }

  void checkEveryPictureLoadsWithItsSizeAndChannels();
  void checkFiguresAreSilhouettesTheMeshBuilderCanUse();
  void checkAnimalsWandAndSpritesHaveTransparentSurroundings();
  void checkSkiesAndTerrainLookTheirPart();
  void checkThemeIsLongStereoVorbis();

  static std::string folder_;
  static int status_;
  std::filesystem::path old_;
  int old_upscale_ = 0;
};

std::string MediaSet::folder_;
int MediaSet::status_ = -1;

void MediaSet::checkEveryPictureLoadsWithItsSizeAndChannels() {
  for (const Expected& e : kPictures) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::string("data/") + e.name)) << e.name;
    TextureSlot* t = load(e.name);
    ASSERT_NE(t, nullptr) << e.name;
    ASSERT_NE(t->pixels, nullptr) << e.name;
    EXPECT_EQ(t->width, e.w) << e.name;
    EXPECT_EQ(t->height, e.h) << e.name;
    EXPECT_EQ(t->bpp, e.bpp) << e.name;
  }
  // The show's media check and the backslash name of the dust sprite.
  EXPECT_EQ(tex_has_pixels(tex_find_by_name("egbolt3.jpg")), 1);
  EXPECT_EQ(tex_get_or_load("data\\effect_dust.png"), tex_find_by_name("effect_dust.png"));
}

void MediaSet::checkFiguresAreSilhouettesTheMeshBuilderCanUse() {
  // The mesh builder samples a figure on 25 x 25 cells, rows counted from
  // the bottom: on a 100 x 200 picture cell (x, y) at pixel (4x, 8y) or,
  // when that is clear, at its centre (4x + 2, 8y + 4).
  constexpr long kGrid = 25;
  for (const Expected& e : kPictures) {
    std::string name = e.name;
    bool figure = name == "a1.png" || name == "sho.png" || name.rfind("qvr", 0) == 0 || name.rfind("npc", 0) == 0 ||
                  name.rfind("mizuraki", 0) == 0;
    if (!figure) continue;
    const TextureSlot* t = load(e.name);
    ASSERT_TRUE(t && t->pixels && t->bpp == 4) << name;
    const long w = t->width, h = t->height;
    ASSERT_EQ(w, 4 * kGrid) << name;
    ASSERT_EQ(h, 8 * kGrid) << name;
    auto at = [&](long x, long r) { return alpha(t, x, h - 1 - r); };  // r from the bottom
    auto solid = [&](long cx, long cy) { return at(4 * cx, 8 * cy) == 255 || at(4 * cx + 2, 8 * cy + 4) == 255; };
    // clear around the figure, the head on the centre column near the top
    EXPECT_FALSE(solid(0, kGrid - 1)) << name;
    EXPECT_FALSE(solid(kGrid - 1, kGrid - 1)) << name;
    EXPECT_TRUE(solid(12, 22)) << name;
    // feet on the bottom row, with the gap between the legs at the centre
    long feet = 0;
    for (long x = 0; x < kGrid; ++x) feet += solid(x, 0);
    EXPECT_GE(feet, 6) << name;
    for (long y = 2; y <= 3; ++y) {
      EXPECT_FALSE(solid(12, y)) << name << " row " << y;
      EXPECT_TRUE(solid(10, y)) << name << " row " << y;
      EXPECT_TRUE(solid(15, y)) << name << " row " << y;
    }
    // arms held clear of the body: arm, air, torso along one row
    for (bool left : {true, false}) {
      auto cell = [&](long x) { return solid(left ? x : kGrid - 1 - x, 13); };
      bool arm = false, gap = false;
      for (long x = 2; x <= 6; ++x) arm = arm || cell(x);
      for (long x = 6; x <= 9; ++x) gap = gap || !cell(x);
      EXPECT_TRUE(arm && gap) << name << (left ? " left" : " right");
      EXPECT_TRUE(cell(12)) << name;
    }
    // Clear only where the builder samples clear cells (and in the corner
    // its background fill reads as it is): elsewhere the figure's colours
    // reach out, so that the model's triangles never read a pixel that the
    // builder blackens.
    long stray = 0;
    for (long r = 0; r < h; ++r)
      for (long x = 0; x < w; ++x) {
        if (at(x, r) == 255 || (x < kGrid && r < kGrid)) continue;
        const bool sample = (x % 4 == 0 && r % 8 == 0) || (x % 4 == 2 && r % 8 == 4);
        stray += !sample || solid(x / 4, r / 8);
      }
    EXPECT_EQ(stray, 0) << name;
  }
}

void MediaSet::checkAnimalsWandAndSpritesHaveTransparentSurroundings() {
  for (const char* name :
       {"animal_allat1.png", "animal_allat3.png", "animal_allat5.png", "raw_palca.png", "gomb.png", "szikra1.png",
        "effect_dust.png", "leafs.png", "fa0.png", "erdo0.png", "pip.png", "rhaz1.png"}) {
    const TextureSlot* t = load(name);
    ASSERT_TRUE(t && t->pixels && t->bpp == 4) << name;
    EXPECT_EQ(alpha(t, 0, 0), 0) << name;
    long opaque = 0;
    for (long i = 0; i < t->width * t->height; ++i) opaque += t->pixels[i * 4 + 3] > 128;
    EXPECT_GT(opaque, t->width * t->height / 20) << name;
  }
  // Animals: four legs standing on the bottom edge, the belly in the middle.
  const TextureSlot* a = load("animal_allat2.png");
  int legs = 0;
  for (long x = 1; x < a->width; ++x) legs += alpha(a, x, a->height - 1) && !alpha(a, x - 1, a->height - 1);
  EXPECT_EQ(legs, 4);
  EXPECT_EQ(alpha(a, a->width / 2, a->height - 1), 0);
  // The light column fades from white at the top to transparent.
  const TextureSlot* f = load("feny1.png");
  EXPECT_EQ(alpha(f, 0, 0), 255);
  EXPECT_EQ(alpha(f, 0, f->height - 1), 0);
}

void MediaSet::checkSkiesAndTerrainLookTheirPart() {
  auto mean = [](const TextureSlot* t, long y0, long y1) {
    std::vector<double> m(3, 0.0);
    for (long y = y0; y < y1; ++y)
      for (long x = 0; x < t->width; ++x)
        for (int c = 0; c < 3; ++c) m[c] += t->pixels[(y * t->width + x) * t->bpp + c];
    for (double& v : m) v /= (double)(y1 - y0) * t->width;
    return m;
  };
  auto day = mean(load("egbolt1.jpg"), 0, 256);
  EXPECT_GT(day[2], day[0] + 40);
  auto dusk = mean(load("egbolt2.jpg"), 200, 256);
  EXPECT_GT(dusk[0], dusk[2] + 40);
  auto night = mean(load("egbolt3.jpg"), 0, 256);
  EXPECT_GT(night[0], night[1] + 20);
  EXPECT_GT(night[2], night[1] + 40);

  // The compositor's glow takes every pixel with a channel above its
  // threshold: the day sky is seen under glow thresholds down to 0.8 and the
  // dusk sky down to 0.7, so neither may reach them (the whole sky would glow
  // and wash the scene out to white); of the night sky only the stars do.
  struct SkyLimit {
    const char* name;
    int threshold;       // trunc(255 x the lowest glow threshold it is seen under)
    double glowing_max;  // fraction of the pixels allowed above it
  };
  const SkyLimit skies[] = {{"egbolt1.jpg", 204, 0.0}, {"egbolt2.jpg", 178, 0.0}, {"egbolt3.jpg", 204, 0.01}};
  for (const SkyLimit& sky : skies) {
    const TextureSlot* t = load(sky.name);
    long above = 0;
    for (long i = 0; i < t->width * t->height; ++i)
      above += *std::max_element(t->pixels + i * t->bpp, t->pixels + i * t->bpp + 3) > sky.threshold;
    EXPECT_LE(above, sky.glowing_max * t->width * t->height) << sky.name;
  }

  const TextureSlot* hm = load("hmap.png");
  auto px = [&](long x, long y, int c) { return (int)hm->pixels[(y * hm->width + x) * 3 + c]; };
  EXPECT_EQ(px(100, 100, 0), 128);  // height 0 in the middle
  EXPECT_EQ(px(100, 100, 1), 128);
  EXPECT_GT(px(3, 3, 0), 170);  // hills in the corners
  EXPECT_EQ(px(3, 3, 0), px(3, 3, 2));

  // The show lays the map out with pixel (x, y) under world (x - 100,
  // y - 100) and 128 just under the street; a step is 15 / 128 units.
  auto ground = [&](long wx, long wz) { return px(wx + 100, wz + 100, 0); };
  // Level ground wherever the town stands on it.
  struct Area {
    long x0, z0, x1, z1;
    const char* what;
  };
  const Area level[] = {{-20, -10, 20, 10, "street, stage and chairs"},
                        {-7, 10, 4, 11, "last row of chairs"},
                        {-16, 13, -8, 15, "parked bicycles"},
                        {-15, 18, -9, 20, "second row of bicycles"},
                        {-19, -34, 10, -15, "boxes, poster and house"}};
  for (const Area& a : level)
    for (long z = a.z0; z <= a.z1; ++z)
      for (long x = a.x0; x <= a.x1; ++x) ASSERT_EQ(ground(x, z), 128) << a.what << " at " << x << ", " << z;
  // The main character sits at (6, 13) on a knoll above the street, level
  // with its neighbours, where the cameras of the town scenes look for it.
  EXPECT_GE(ground(6, 13), 128 + 5) << "at least 0.6 above the street";
  EXPECT_LE(ground(6, 13), 128 + 10) << "at most 1.2 above the street";
  for (auto [x, z] : {std::pair{7L, 13L}, {6L, 14L}, {7L, 14L}}) EXPECT_NEAR(ground(x, z), ground(6, 13), 1);
  // No hole under the town's level, and no cliff in the landscape around
  // the town: neighbours differ by at most 4 steps (about 0.5 units).
  for (long y = 0; y < hm->height; ++y)
    for (long x = 0; x < hm->width; ++x) ASSERT_GE(px(x, y, 0), 128) << x << ", " << y;
  for (long y = 40; y < 160; ++y)
    for (long x = 40; x < 160; ++x) {
      ASSERT_LE(std::abs(px(x + 1, y, 0) - px(x, y, 0)), 4) << x << ", " << y;
      ASSERT_LE(std::abs(px(x, y + 1, 0) - px(x, y, 0)), 4) << x << ", " << y;
    }
}

void MediaSet::checkThemeIsLongStereoVorbis() {
  int error = 0;
  stb_vorbis* v = stb_vorbis_open_filename("data/theme.ogg", &error, nullptr);
  ASSERT_NE(v, nullptr) << error;
  stb_vorbis_info info = stb_vorbis_get_info(v);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.sample_rate, 44100u);
  EXPECT_GE(stb_vorbis_stream_length_in_seconds(v), 215.0f);
  stb_vorbis_close(v);
}

// One test, so that the tool runs once per test process.
TEST_F(MediaSet, CompleteSetInTheFormsTheShowReads) {
  {
    SCOPED_TRACE("every picture");
    checkEveryPictureLoadsWithItsSizeAndChannels();
  }
  {
    SCOPED_TRACE("figures");
    checkFiguresAreSilhouettesTheMeshBuilderCanUse();
  }
  {
    SCOPED_TRACE("animals, wand and sprites");
    checkAnimalsWandAndSpritesHaveTransparentSurroundings();
  }
  {
    SCOPED_TRACE("skies and terrain");
    checkSkiesAndTerrainLookTheirPart();
  }
  {
    SCOPED_TRACE("theme");
    checkThemeIsLongStereoVorbis();
  }
}

}  // namespace
