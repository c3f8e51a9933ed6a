// What every scene of the show shares: the scene clock and its end test, the
// per-frame call order, the figure set-up, shadows, fade-in, camera driving,
// text ramps, the standard effect settings and the clean-up steps, and the
// object and layer numbers the scenes address.
#pragma once

// --- Object ids of the show ---------------------------------------------------
constexpr int kObjFloor = 11;
constexpr int kObjRoad = 21;
constexpr int kObjTerrain = 31;
constexpr int kObjSky = 32;
constexpr int kObjMainCharacter = 179;
constexpr int kObjFigureFirst = 200;      // the seven figures 200..206
constexpr int kObjFigureCount = 7;
constexpr int kObjFigureHideLast = 209;   // clean-up hides 200..209
constexpr int kObjShadowFirst = 210;      // shadow copies 210..216
constexpr int kObjShadowResetLast = 218;  // the shadow range most scenes reset
constexpr int kObjOpeningLast = 699;      // corridor and floor tiles 300..699
constexpr int kObjCorridorFirst = 300;
constexpr int kObjFloorShadowFirst = 704; // floor shadows of scene 3
constexpr int kObjWand = 2051;
constexpr int kObjAnimalFirst = 2052;     // animals 2052..2056
constexpr int kObjPropFirst = 2010;       // per-scene props 2010..2049
constexpr int kObjPropLast = 2049;
constexpr int kObjWebBarFirst = 2010;     // the 30 bars of the ring web 2010..2039
constexpr int kObjLitBoxLeft = 2010;      // the lit boxes 2010..2012 and their plate 2013
constexpr int kObjLitBoxRight = 2011;
constexpr int kObjLitBoxBack = 2012;
constexpr int kObjLitPlate = 2013;
constexpr int kObjSparks = 2015;          // spark systems; figure 200 + k's fountain is 2015 + k
constexpr int kObjSparksSecond = 2016;
constexpr int kObjBigSparksFirst = 2026;  // the three large spark systems 2026..2028
constexpr int kObjLampConeFirst = 2000;   // light cones of the street lamps 2000..2003
constexpr int kObjLampConeCount = 4;

// --- Layer numbers of the show ------------------------------------------------
constexpr int kLayerFade = 1;
constexpr int kLayerWavyAt500 = 500;
constexpr int kLayerWavyAt2500 = 2500;

// Standing height of the figures on the floor.
constexpr float kFigureHeight = -0.05f;

// --- Scene clock ----------------------------------------------------------------

// Start time of a scene, read once on entry.
struct SceneClock {
  long double t0;
};
// Reads the clock as the scene's start time.
SceneClock scene_clock_start();
// Seconds since the scene started, read anew at each call.
double scene_time(const SceneClock& clock);
// The end test made after each present: 1 once the scene time exceeds the
// duration (strictly), else 0.
int scene_over(const SceneClock& clock, double duration);

// --- Frame calls ----------------------------------------------------------------

// Order 1 tail: hotkeys_poll, window_follow_size, render_and_present.
void scene_frame_present();
// The present of the scenes that show the image themselves: render_frame,
// then present_frame_sized on one core and present_frame_async otherwise
// (the core count read once per process).
void scene_render_and_show();

// --- Figures --------------------------------------------------------------------

// A start position of one figure on the floor plane.
struct FigurePlace {
  float x, y, z;
};
// Figure set-up: figures first..first+count-1 visible and placed.
void scene_figures_place(const FigurePlace* places, int count);
// Scale (1, 1, 1) for figures 200..206.
void scene_figures_unit_scale();
// Animation times 0, 2.2 and 3 for figures 200, 201 and 202, so that the
// three walk out of step.
void scene_figures_stagger();
// Walks figures 200..200+count-1 toward (x, y, z), each at its own animation
// rate, while its id is below the object table's capacity (the first one at
// or beyond it ends the series).
void scene_figures_walk(const float* rates, int count, float x, float y, float z, float speed,
                        float turn_rate);
// Figure shadow step: black flattened copies 210..216 of 200..206 on plane
// 0 (ground: y = 0) or 1 (wall: x = 0). Copies only for figures below the
// capacity; the colour is set in any case.
void scene_figure_shadows(int plane);

// A walk of one figure: target on the floor, speed and animation rate.
struct FigureWalk {
  float x, y, z;
  float speed, rate;
};
// Walks from a table: for each i of 0..count-1, figure 200 + order[i] walks
// to walks[order[i]] (no queue, flat), with the common turn rate and heading
// (heading < 0 keeps the arrival facing). Issued in the given order, each
// only while the figure's id is below the object table's capacity.
void scene_figures_walk_table(const FigureWalk* walks, const int* order, int count, float turn_rate,
                              float heading);
// Group animation: clip, speed, clip time (keyframes) and playing flag for
// the figures first..first+count-1.
void scene_figures_anim(int first, int count, int clip, float speed, float time, int playing);
// Moves an object by (dx, dy, dz) from its current position, read through
// the checked getters (0 for an id beyond the table).
void scene_object_move_by(int id, float dx, float dy, float dz);

// --- Lamps and the ring ---------------------------------------------------------

// Light cones 2000..2003 of the street lamps shown (1) or hidden (0).
void scene_lamp_cones_visible(int visible);

// The ring of radius 1.7 on the floor: place k = 0..5 at the angle 60k
// degrees in the x-z plane, from +x toward +z. Figure 201 + k belongs to
// place k.
constexpr float kRingRadius = 1.7f;
constexpr int kRingPlaces = 6;
struct RingPoint {
  float x, z;
};
RingPoint scene_ring_place(int k);
// The heading that faces a ring figure along the ring: 270 - 60k folded
// into 0..360.
float scene_ring_heading(int k);
// Figures 201..206 placed on their ring places (y 0) with rotation
// (0, heading(k), 0); a null heading gives rotation (0, 0, 0).
void scene_ring_place_figures(float (*heading)(int k));
// Ring walk: for i = 0..5, with a reading of the scene time for each i,
// once t > i and while 201 + i is below the capacity, figure 201 + i walks
// to ring place i (speed 1.5, animation rate 3.2) with the given turn rate
// and heading(i). Called every frame, so a walk whose time has come is
// issued again each frame toward the same place.
void scene_ring_walk(const SceneClock& clock, float turn_rate, float (*heading)(int k));

// --- The web of bars between the ring places ------------------------------------

// Height of one bar's centre above the floor and its colour.
struct WebBarLook {
  float y;
  float r, g, b, a;
};
// 30 bars: one from every ring place to every other place.
constexpr int kWebBarCount = kRingPlaces * (kRingPlaces - 1);
// The web, rebuilt each frame: for each ring place m = 0..5 and each other
// place o in increasing order, the next bar id from `first` on becomes a thin
// untextured box (0.04 x 0.04 x the distance) turned from place m toward
// place o and centred between them at the height and in the colour that
// look(clock, m) gives. Each pair of places so gets two bars.
void scene_ring_web(int first, const SceneClock& clock,
                    WebBarLook (*look)(const SceneClock& clock, int m));
// The web's shifting colour at 0.08 above the floor, opaque: pink
// (1, 0.5, 0.5) at the start, pale green near 3 s, blue (0.36, 0.5, 1) at
// 8 s, each channel from its own reading of the scene time. Every place
// looks the same (m is not used).
WebBarLook scene_web_shift_look(const SceneClock& clock, int m);

// --- Sparks, the wand, the sky ---------------------------------------------------

// A spark system kept alive by calling this every frame: particles_create
// with the picture "szikra1.png". The first call makes the particles, later
// calls with the same count only move the emitter and renew its values.
void scene_sparks(int id, int count, float x, float y, float z, float spread_x, float rise,
                  float spread_z, float r, float g, float b, float lifetime, float size);
// The point sparks fly from on the wand: the second vertex of triangle n - 32
// of the wand's part 0 in world coordinates (n its triangle count), or of
// triangle 0 when the part holds fewer than 32. 0 while the part has no
// world triangles (the wand not built or not yet transformed), else 1.
int scene_wand_spark_point(float* x, float* y, float* z);
// The sky dome's part 0 shows the picture `name` (when its slot is >= 0).
void scene_sky_picture(const char* name);
// The wand alone under the sky: every world object hidden but the sky dome,
// lamp cones and figures hidden, the wand shown at (1, 0, 0) at scale 2 with
// rotation (0, 0, roll).
void scene_wand_alone(float roll);

// --- Fade, texts, camera --------------------------------------------------------

// Fade-in step for the scene time t: black veil alpha (2 - t) / 2, hidden
// from t > 1.99 on. The set-up calls layer_set_fade(1) first.
void scene_fade_in_step(double t);
// Alpha ramp of a text shown from t_in to t_out: fades in during its first
// second, out during the last second before t_out, 0 afterwards.
float scene_text_alpha(double t, double t_in, double t_out);
// Corridor pulse: i / 20 + phase folded into 0..1 (a triangle wave of period 2).
float scene_fold_pulse(float c);
// Direct camera: position and angles (pitch, yaw, roll) in degrees.
void scene_camera_direct(float x, float y, float z, float pitch, float yaw, float roll);
// Camera jump: straight to (x, y, z) looking at (look_x, look_y, look_z)
// (speed -1, damping 0.9), then camera_update derives the angles.
void scene_camera_jump(float x, float y, float z, float look_x, float look_y, float look_z);
// An angle in degrees brought into 0..360.
float scene_fold_degrees(float degrees);
// Glide camera: sets the targets and moves the camera one step toward them.
void scene_camera_glide(float x, float y, float z, float look_x, float look_y, float look_z,
                        float speed, float damping);

// --- Standard settings ----------------------------------------------------------
void scene_focus_blur_standard();
void scene_focus_blur_off();
void scene_glow_off();
void scene_motion_blur_off();
void scene_projection_default();

// --- Clean-up -------------------------------------------------------------------

// obj_reset on every id of first..last that is below the capacity.
void scene_reset_objects(int first, int last);
// Figures 200..209 set invisible.
void scene_hide_figures();
// layer_clear on every layer of the table.
void scene_clear_layers();
// path_clear on the figures 200..206 below the capacity.
void scene_clear_figure_paths();
