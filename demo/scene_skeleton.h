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
constexpr int kObjStrobeParticles = 1994; // particle system of scene 9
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
constexpr int kObjAnimalCount = 5;
constexpr int kObjCharacterFirst = 140;     // town characters 140..154 (155..159 empty slots)
constexpr int kObjCharacterCount = 15;
constexpr int kObjCharacterSlotLast = 159;
constexpr int kObjFallingSparks = 2028;     // sparks raining over the title scenes
constexpr int kObjOrbFirst = 2090;          // orbs 2090 + 5k and their two light columns, k 0..14
constexpr int kObjOrbStride = 5;
constexpr int kObjOrbCount = 15;
constexpr int kObjOrbLast = 2164;
constexpr int kObjSystemFirst = 2200;       // particle systems 2200..2215 of the closing scenes
constexpr int kObjSystemLast = 2215;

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
// Figures 200..206 white with full spans again.
void scene_figures_plain();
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
// One bar of the web: object id becomes a thin untextured box
// (0.04 x 0.04 x the distance) turned from ring place `from` toward place
// `to` and centred between them at height y.
void scene_ring_bar(int id, int from, int to, float y);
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
// After the wand scenes: the wand hidden, effects off, projection default,
// the day sky back unturned and the spark system 2015 gone.
void scene_wand_alone_clean_up();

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
// Sine and cosine of an angle in degrees.
float scene_sin_degrees(double degrees);
float scene_cos_degrees(double degrees);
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

// --- Corridor -------------------------------------------------------------------

// The corridor of 40 box frames 0.4 deep: frame i is objects 300 + 10i
// (left wall), 301 + 10i (floor), 302 + 10i (right wall) and 303 + 10i
// (ceiling) at depth z0 + 0.4i; the last ceiling is a 3 x 3 end wall.
constexpr int kCorridorFrameCount = 40;
constexpr float kCorridorFrameDepth = 0.4f;
void scene_build_corridor(int texture, float z0);
// The grey wave along the corridor: the four boxes of frame i get the grey
// of the folded value i / 20 + phase(clock), the phase read anew per frame.
void scene_corridor_pulse(const SceneClock& clock, float (*phase)(const SceneClock& clock));

// --- Title and light scenes -----------------------------------------------------

// Main character 179 at rest: clip 11 at clip time 1, not playing, speed 1.
void scene_main_character_rest();
// The wand 2051 put away: hidden, not playing, white, unit scale, full spans.
void scene_wand_rest();

// The sky of the title scenes: world hidden but the sky dome, figures hidden
// at unit scale with 200 at the origin, motion blur 0.17 and glow; `count`
// sparks of the given colour raining from (0, 40, 0); the five animals
// waiting at (0, 35, 0), ten times their size, turned, playing clip 0, the
// first one green.
void scene_sky_sparks_setup(int count, float r, float g, float b);
// After the sky of the title scenes: motion blur and glow off, terrain and
// floor white, the props (and so the sparks) reset, the animals hidden,
// still and white.
void scene_sky_sparks_clean_up();

// The animal rule: a phase p (0..3) picks the current animal 2052 + p at 2,
// 4 and 6 s, recolouring the falling sparks; the current animal turns and
// wobbles (wobble_rate degrees per second), the one before grows and fades
// out, the one before that is hidden. With `outline` a newly shown animal is
// drawn black with dotted spans.
struct AnimalRule {
  int phase = 0;
  int shown = -1;  // phase of the previous frame, -1 before the first
};
void scene_animal_rule(AnimalRule& rule, const SceneClock& clock, float wobble_rate, int outline);

// The colour cycle: red fading at rate_r, green rising and falling at
// rate_g, blue rising at rate_b and taking green down, then brightened by
// 1.05 while all three stay below 0.9 (19 times at most).
struct SceneRgb {
  float r, g, b;
};
SceneRgb scene_color_cycle(const SceneClock& clock, float rate_r, float rate_g, float rate_b);

// A light column: a box 8 high and `width` wide with the given texture,
// built anew at the position of object `at`.
void scene_light_column(int id, int texture, float width, int at);

// The fifteen town characters 140..154 moved onto a 4 x 4 grid and put back.
struct CharacterPlaces {
  FigurePlace place[kObjCharacterCount];
  long long texture[kObjCharacterCount];  // part 0 texture, -1 when the part is missing
};
// Remembers each character's position and part 0 texture, then puts
// character 140 + k at (spacing (k mod 4) - 4, y, spacing floor(k / 4) + z0),
// still on clip 8 at speed 0.1, with dotted spans, visible.
void scene_characters_to_grid(CharacterPlaces* saved, float spacing, float y, float z0);
// Each character back at its remembered place with its part 0 texture (when
// it had one), on clip 1 at rest, speed 0.1, full spans.
void scene_characters_put_back(const CharacterPlaces& saved);

// Figure 200 at the origin, 201..206 on a ring of the given radius at
// height y (figure 200 + k at 60 (k - 1) degrees), unturned, unit scale.
void scene_figures_on_ring(float radius, float y);
// The dark ring under the evening sky: world hidden but the sky dome with
// the picture "egbolt2.jpg", lamp cones hidden, the figures on a ring at
// height 0 (figure 200 shown only with `centre`), all seven playing clip 1
// near black with dotted spans, the floor grey, glow and motion blur on.
void scene_dark_ring(float radius, int centre);
// After a ring scene: effects off, figure paths cleared, projection
// default, the main character at rest.
void scene_ring_effects_reset();
// After the dark ring: as scene_ring_effects_reset, then the figures white
// with full spans at unit scale, the props reset, the floor white and the
// day sky again.
void scene_dark_ring_clean_up();

// The two-layer title line: a dark outlined text from layer 2000 at
// (x1, y1, size1) and a faint light one from layer 1500 at (x2, y2, size2),
// with alpha a and 0.1a, both waving at -200 t (t read for each).
void scene_title_text(const SceneClock& clock, const char* text, float a, float x1, float y1,
                      float size1, float x2, float y2, float size2);
