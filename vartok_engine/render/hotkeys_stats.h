// The show's hotkeys, the statistics overlay and the loading bar: three small
// users of the overlay layer table.
#pragma once

#include <cstddef>

// First layer of the statistics lines (five lines, layers 2..6); layers 2..7
// are cleared on every poll while the statistics are off.
constexpr int kStatsFirstLayer = 2;
constexpr int kStatsLastClearedLayer = 7;

// Per-frame key handling, called once per frame by every scene, the world
// builder and the text test loop: pumps the events; Esc held or a close
// request stops the theme channel and ends the process with status 0; 'f'
// toggles fullscreen, 'h'/'H' half-height rendering, 'i'/'I' the statistics.
void hotkeys_poll();
// The ending part of hotkeys_poll alone, after the caller pumped the events
// itself: Esc held or a close request ends the process the same way.
void hotkeys_quit_on_request();
// Writes the five statistics lines (rate, resolution, processor, cores,
// polygons) into layers 2..6; called by hotkeys_poll while they are on.
void stats_draw_overlay();
// The same lines into layers first..first + 4; nothing in the show calls it.
void stats_draw_overlay_at(int first_layer);
// The rate line's text for a frame rate ("60 fps", "25.5 fps", ...), cut to
// the 15-byte buffer of the overlay; used by stats_draw_overlay_at.
void stats_rate_text(float rate, char* out, size_t size);
// Draws the loading bar for percent 0..100 in layers 1..4 (black backdrop,
// white frame, black inside, white fill); 100 hides the four layers. Called
// by the start-up and the world builder.
void layer_show_loading_bar(int percent);
