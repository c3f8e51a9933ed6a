// The walk-around of the second production, "Mizuraki": four picture
// characters on a small grass patch; the player steers the first, the
// orbit camera stays behind it and the other three follow it in a chain.
#include <cstdio>
#include <cstring>

#include "demo/engine_services.h"
#include "demo/show.h"
#include "demo/side_loops.h"
#include "platform/input.h"
#include "vartok_engine/render/layer_text.h"
#include "vartok_engine/sim/control.h"

const char kWalkGrassPicture[] = "/usr/share/mizuraki/tex/fu1.jpg";
const char* const kWalkCharacterPictures[kWalkCharacterCount] = {
    "/usr/share/mizuraki/chars/mizuraki1.png",
    "/usr/share/mizuraki/chars/mizuraki2.png",
    "/usr/share/mizuraki/chars/mizuraki3.png",
    "/usr/share/mizuraki/chars/mizuraki4.png",
};

namespace {

constexpr int kRenderWidth = 1024, kRenderHeight = 512;
constexpr int kGroundCells = 10;
// Characters 2..4 stand this far apart along x; character 1 at the origin.
constexpr float kCharacterSpacing = 3.0f;

// The file name of a picture path, without its folder.
const char* bare_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Names a picture that could not be had, and why, on standard output.
void report_missing(const char* picture) {
  std::printf("media files missing: %s: %s\n", bare_name(picture), show_media_problem(picture));
  std::fflush(stdout);
}

void show_loading_text() {
  input_pump_events();
  layer_set_text(kWalkLoadingLayer, "Loading, please wait... ", 0, 0, 0.06f, 0.03f, 1, 1, 0.2f, 1,
                 0.045f, 0.4f);
  render_and_present();
  input_pump_events();
  layer_clear_fade(1, 1);
}

// The grass patch: a flat 10 x 10 grid of unit cells with the grass picture
// loaded at its own size.
void build_ground() {
  tex_set_upscale_count(0);
  const int grass = tex_get_or_load(kWalkGrassPicture);
  if (!tex_has_pixels_checked(grass)) report_missing(kWalkGrassPicture);
  terrain_create(kWalkGround, kGroundCells, kGroundCells, grass, 1, 1, 1);
  tex_set_upscale_count(1);
  terrain_build_mesh(kWalkGround);
}

void load_characters() {
  for (int k = 0; k < kWalkCharacterCount; ++k)
    model_load_file(kWalkCharacterFirst + k, kWalkCharacterPictures[k]);
  const int first = kWalkCharacterFirst;
  if (first >= g_objects.capacity || !obj_has_geometry(first))
    model_load_file(first, bare_name(kWalkCharacterPictures[0]));
  for (int k = 0; k < kWalkCharacterCount; ++k)
    if (!obj_has_geometry_checked(kWalkCharacterFirst + k))
      report_missing(kWalkCharacterPictures[k]);
  for (int k = 1; k < kWalkCharacterCount; ++k)
    obj_set_position(kWalkCharacterFirst + k, kCharacterSpacing * static_cast<float>(k), 0, 0);
}

// Flat dark copies of the characters' current world triangles on the ground.
void update_shadows() {
  for (int k = 0; k < kWalkCharacterCount; ++k) {
    const int character = kWalkCharacterFirst + k, shadow = kWalkShadowFirst + k;
    if (character < g_objects.capacity) obj_copy_geometry(shadow, character, 1, 0);
    obj_set_color(shadow, 0.1f, 0.1f, 0.1f, 1);
  }
}

}  // namespace

void demo_walkabout_begin() {
  show_end_on_out_of_memory();
  sysinfo_probe();
  framebuffer_set_size(kRenderWidth, kRenderHeight);
  window_open(kRenderWidth, kRenderHeight, 32, g_framebuffers.width, g_framebuffers.height);
  if (g_window.has_window) window_set_title("Mizuraki");
  render_set_raster_split(1);
  render_set_projection(0.5f, 0.25f, 2);

  show_loading_text();
  build_ground();
  load_characters();

  camera_set_mode(1, 5.0f);
  camera_set_position(0, 0, -3);
}

void demo_walkabout_frame() {
  input_pump_events();
  hotkeys_quit_on_request();
  stats_draw_overlay();
  window_follow_size();

  const int player = kWalkCharacterFirst;
  control_set_mode(1);
  control_set_anim_rate(3.0f);
  control_set_move_speed(1.5f);
  control_set_player(player);
  control_player_step();

  camera_set_orbit(1, player, 2.2f, 1.5f, 0.7f, 0.7f, 1.0f, 0.7f, 0.3f);
  control_camera_step();

  window_follow_size();
  render_and_present();

  update_shadows();
  control_follow_chain(player, player + 1, player + 2, player + 3, 1.0f);
}

void demo_walkabout() {
  demo_walkabout_begin();
  for (;;) demo_walkabout_frame();
}
