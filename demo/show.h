// The show: the program entry with its loading screen, the endless show
// loop and the table of the 31 scenes.
#pragma once

// One entry of the scene table: the procedure (null while the scene is not
// built; the loop skips it), its name and its duration in seconds.
struct ShowScene {
  void (*run)();
  const char* name;
  float duration;
};

constexpr int kShowSceneCount = 31;
// The scenes in the order of the show.
extern const ShowScene kShowScenes[kShowSceneCount];

// The clock reading taken after the theme restarts and before the first
// scene of each pass; later scenes read it.
extern float g_show_start_time;

// What a program writes on standard error when it cannot get the memory it
// needs; it then ends with status 1.
extern const char kOutOfMemoryMessage[];
// Makes a failed allocation end the program with that message and status 1
// (instead of an abort); the programs set it first thing.
void show_end_on_out_of_memory();

// Why a picture of the media could not be had: "not found", the reason it
// could not be opened (unreadable, too many open files ...), or "damaged"
// when it opened but did not decode.
const char* show_media_problem(const char* name);

// The first steps of a start-up: processor probe, start render size (small
// with half-height rendering on one core), frame buffers, and the window
// with its title when one opens.
void show_open_window(const char* title);
// Start-up: probe, render size, window and title, the loading screen with
// its loads and the media check. 0 when the show can start; when the media
// check fails it prints "media files missing" with the file and the reason
// and returns 1.
int show_startup();
// One pass of the show: theme, start time, every built scene in order,
// then the world objects hidden.
void show_pass();
// The program: start-up, then passes without end. Ends the process with
// status 1 when the media are missing; otherwise only the hotkeys end it.
[[noreturn]] void show_main();

// The built scenes.
void scene_01_tunnel();
void scene_02_corridor_credits();
void scene_03_mirror_floor();
void scene_04_crane_shot();
void scene_05_walk_in();
void scene_06_lamps_on();
void scene_07_line_up();
void scene_08_town_walk();
void scene_09_strobe_dance();
void scene_10_ring_gather();
void scene_11_ring_dream();
void scene_12_ring_leader();
void scene_13_ring_links();
void scene_14_light_boxes();
void scene_15_link_web();
void scene_16_wand_sparks();
void scene_17_rising_figures();
void scene_18_town_players();
void scene_19_wand_pulse();
void scene_20_spark_ring();
void scene_21_spark_fountains();
void scene_22_title_start();
void scene_23_title_end();
void scene_24_sphere_grid();
void scene_25_light_columns();
void scene_26_orb_crosses();
void scene_27_warm_fountains();
void scene_28_dust_burst();
void scene_29_falling_beams();
void scene_30_walk_off();
void scene_31_closing_corridor();
