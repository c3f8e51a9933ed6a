// The two entry loops beside the show: the text test (one line of wavy
// outlined text in three styles over 2D-only frames) and the walk-around
// of the second production, "Mizuraki" (four picture characters on a grass
// patch, the first steered by the player, the others following it in a
// chain). Each loop is one set-up and a frame step that it repeats; tests
// drive the frame steps themselves.
#pragma once

// --- Text test --------------------------------------------------------------

// The line the text test draws (UTF-8).
extern const char kTextTestLine[];

// The text test's start: every frame clears the colour image; the start
// time is the clock reading rounded to single precision.
struct TextTestLoop {
  float t0;
};
TextTestLoop demo_text_test_begin();
// One frame: the line from layers 2000, 1500 and 1000 with a wave phase
// from a fresh clock reading each, the hotkeys (Esc ends the program), the
// render size following the window, and a 2D-only frame presented.
void demo_text_test_frame(const TextTestLoop& loop);
// The loop: set-up, then frames until Esc or a close request.
[[noreturn]] void demo_text_test();
// The text test program: probe, start render size and a window titled
// kTextTestTitle, then the loop.
extern const char kTextTestTitle[];
[[noreturn]] void demo_text_test_main();

// --- Walk-around of "Mizuraki" ---------------------------------------------

// Objects of the walk-around: the grass patch, the four characters and
// their shadows (100 + k for character k + 1).
constexpr int kWalkGround = 10;
constexpr int kWalkCharacterFirst = 1;
constexpr int kWalkCharacterCount = 4;
constexpr int kWalkShadowFirst = 100;
// The overlay layer of the loading text.
constexpr int kWalkLoadingLayer = 1;

// Pictures the walk-around loads. The folder in front of each name is where
// the production keeps its media; when it does not exist there the asset
// search finds the file by its name in the data folders.
extern const char kWalkGrassPicture[];
extern const char* const kWalkCharacterPictures[kWalkCharacterCount];

// Set-up: probe, a 1024 x 512 render size and window titled "Mizuraki",
// the loading text on one full frame, the grass patch, the four characters
// in a row along x and the camera.
void demo_walkabout_begin();
// One frame: events (Esc or a close request ends the program with status
// 0), statistics, the player step of character 1, the orbit camera behind
// it, a full frame presented, then the flattened shadows and the followers.
void demo_walkabout_frame();
// The loop: set-up, then frames until Esc or a close request.
[[noreturn]] void demo_walkabout();
