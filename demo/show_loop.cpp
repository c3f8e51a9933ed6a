// The program entry of the show: start-up and loading screen, then the
// endless loop over the scene table.
#include "demo/show.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "demo/engine_services.h"
#include "demo/scene_skeleton.h"
#include "demo/world.h"
#include "platform/terminal.h"
#include "vartok_engine/scene/asset_files.h"

const ShowScene kShowScenes[kShowSceneCount] = {
    {scene_01_tunnel, "scene_01_tunnel", 10},
    {scene_02_corridor_credits, "scene_02_corridor_credits", 5},
    {scene_03_mirror_floor, "scene_03_mirror_floor", 8},
    {scene_04_crane_shot, "scene_04_crane_shot", 2},
    {scene_05_walk_in, "scene_05_walk_in", 7},
    {scene_06_lamps_on, "scene_06_lamps_on", 6},
    {scene_07_line_up, "scene_07_line_up", 8},
    {scene_08_town_walk, "scene_08_town_walk", 8},
    {scene_09_strobe_dance, "scene_09_strobe_dance", 8},
    {scene_10_ring_gather, "scene_10_ring_gather", 8},
    {scene_11_ring_dream, "scene_11_ring_dream", 7},
    {scene_12_ring_leader, "scene_12_ring_leader", 7},
    {scene_13_ring_links, "scene_13_ring_links", 7},
    {scene_14_light_boxes, "scene_14_light_boxes", 7},
    {scene_15_link_web, "scene_15_link_web", 8},
    {scene_16_wand_sparks, "scene_16_wand_sparks", 7},
    {scene_17_rising_figures, "scene_17_rising_figures", 8},
    {scene_18_town_players, "scene_18_town_players", 8},
    {scene_19_wand_pulse, "scene_19_wand_pulse", 7.5f},
    {scene_20_spark_ring, "scene_20_spark_ring", 8},
    {scene_21_spark_fountains, "scene_21_spark_fountains", 8},
    {scene_22_title_start, "scene_22_title_start", 8},
    {scene_23_title_end, "scene_23_title_end", 6},
    {scene_24_sphere_grid, "scene_24_sphere_grid", 8},
    {scene_25_light_columns, "scene_25_light_columns", 6},
    {scene_26_orb_crosses, "scene_26_orb_crosses", 8},
    {scene_27_warm_fountains, "scene_27_warm_fountains", 5},
    {scene_28_dust_burst, "scene_28_dust_burst", 5},
    {scene_29_falling_beams, "scene_29_falling_beams", 7},
    {scene_30_walk_off, "scene_30_walk_off", 6},
    {scene_31_closing_corridor, "scene_31_closing_corridor", 7},
};

float g_show_start_time = 0;

namespace {

// The single-pass build (quenvari-win64-b): fullscreen from the start, one
// pass of the show, then the process ends.
#ifdef VARTOK_SHOW_ONCE
constexpr bool kShowOnce = true;
#else
constexpr bool kShowOnce = false;
#endif

// Hides the world: the single-pass build leaves the figures, the wand and
// the animals as they are.
void hide_world() {
  if (kShowOnce)
    world_set_visible(0);
  else
    obj_hide_all();
}

// The seven figure pictures, loaded into slots 200..206.
constexpr const char* kFigurePictures[kObjFigureCount] = {
    "a1.png", "qvr1.png", "qvr2.png", "qvr3.png", "qvr4.png", "qvr5.png", "qvr1.png",
};

// Textures preloaded at the end of the loading screen; the last one is the
// media check's witness.
constexpr const char* kPreloadPictures[] = {
    "egbolt2.jpg", "fal1.png", "gomb.png", "szikra1.png", "egbolt3.jpg",
};
constexpr const char kMediaWitness[] = "egbolt3.jpg";

// Start render size: the x86 build always, and any machine with a single
// processor, starts small with half-height rendering.
void choose_start_size(int* width, int* height) {
#if defined(__i386__) || defined(_M_IX86)
  const bool small = true;
#else
  const bool small = sysinfo_cpu_count() < 2;
#endif
  if (small) {
    *width = 512;
    *height = 256;
    render_set_half_height(1);
  } else {
    *width = 1024;
    *height = 512;
  }
}

void bar_and_overlay_frame(int percent) {
  layer_show_loading_bar(percent);
  render_and_present_overlay();
}

void bar_and_full_frame(int percent) {
  layer_show_loading_bar(percent);
  render_and_present();
}

void hide_objects(int first, int last) {
  for (int id = first; id <= last; ++id) obj_set_visible(id, 0);
}

// 1 when the last preloaded picture is in the texture table with pixels.
int media_present() {
  const int t = tex_find_by_name(kMediaWitness);
  return t > 0 && t < tex_capacity() && tex_has_pixels(t) ? 1 : 0;
}

}  // namespace

const char kOutOfMemoryMessage[] = "Out of memory: the program cannot get the memory it needs.\n";

namespace {

// Runs on whichever thread failed to allocate; the message is written and
// the process ends at once, without running destructors under live threads.
void end_out_of_memory() {
  terminal_restore();
  ssize_t ignored = write(STDERR_FILENO, kOutOfMemoryMessage, sizeof kOutOfMemoryMessage - 1);
  (void)ignored;
  _exit(1);
}

}  // namespace

void show_end_on_out_of_memory() { std::set_new_handler(end_out_of_memory); }

const char* show_media_problem(const char* name) {
  errno = 0;
  if (FILE* f = asset_open(name, "rb")) {
    std::fclose(f);
    return "damaged (it does not decode)";
  }
  const int why = errno;
  if (why == 0 || why == ENOENT || why == ENOTDIR) return "not found";
  return std::strerror(why);
}

void show_open_window(const char* title) {
  show_end_on_out_of_memory();
  sysinfo_probe();
  int width = 0, height = 0;
  choose_start_size(&width, &height);
  framebuffer_set_size(width, height);
  window_open(width, height, 32, g_framebuffers.width, g_framebuffers.height);
  if (g_window.has_window) window_set_title(title);
}

int show_startup() {
  show_open_window("Quenvari!");
  if (kShowOnce) window_toggle_fullscreen();
  // The loading screen draws every frame over the previous one.
  render_set_raster_split(0);
  render_set_no_clear(1);

  bar_and_overlay_frame(1);
  for (int k = 0; k < kObjFigureCount; ++k) model_load_file(kObjFigureFirst + k, kFigurePictures[k]);
  for (int k = 0; k < kObjFigureCount; ++k) {
    obj_ensure_capacity(kObjFigureFirst + k, 0);
    obj_set_anim_half_rate(kObjFigureFirst + k, 2);
  }

  bar_and_overlay_frame(20);

  bar_and_full_frame(30);
  hide_objects(kObjFigureFirst, kObjFigureFirst + kObjFigureCount - 1);
  world_build(0);  // draws the bar at 50 and 60 itself

  bar_and_full_frame(70);
  hide_world();

  bar_and_full_frame(80);
  picmesh_build(kObjWand, "raw_palca.png");

  layer_show_loading_bar(82);
  obj_set_visible(kObjWand, 0);
  picmesh_build(kObjAnimalFirst, "animal_allat1.png");
  picmesh_build(kObjAnimalFirst + 1, "animal_allat2.png");
  picmesh_build(kObjAnimalFirst + 2, "animal_allat3.png");

  bar_and_full_frame(83);
  hide_objects(kObjAnimalFirst, kObjAnimalFirst + 2);
  picmesh_build(kObjAnimalFirst + 3, "animal_allat4.png");
  picmesh_build(kObjAnimalFirst + 4, "animal_allat5.png");

  bar_and_full_frame(84);
  hide_objects(kObjAnimalFirst + 3, kObjAnimalFirst + 5);
  for (const char* name : kPreloadPictures) tex_get_or_load(name);

  if (!media_present()) {
    terminal_restore();
    std::printf("media files missing: %s: %s\n", kMediaWitness, show_media_problem(kMediaWitness));
    std::fflush(stdout);
    return 1;
  }

  bar_and_full_frame(85);
  layer_show_loading_bar(100);
  return 0;
}

void show_pass() {
  music_play_theme();
  g_show_start_time = static_cast<float>(clock_now());
  for (const ShowScene& scene : kShowScenes)
    if (scene.run) scene.run();
  hide_world();
}

void show_main() {
  // A failed start must not read as success.
  if (show_startup() != 0) std::exit(1);
  if (kShowOnce) {
    show_pass();
    audio_play_named("NULL", kAudioMusicChannel, 0);
    present_join_thread();
    std::exit(0);
  }
  for (;;) show_pass();
}
