// The tile renderer and the 2D stage: turns the frame's draw list into pixels
// of the sprite buffer, redrawing only the dirty tiles, in bands on job
// threads beside the 3D frame.
#pragma once

#include "platform/job_threads.h"

// First band-table entry of the 2D stage (band k of n reads entry 33 + k);
// band k >= 1 runs in job slot 33 + k, band 0 on the 2D build's own thread,
// which also takes back the bands whose threads have not begun when its own
// band is done.
constexpr int kLayerBandEntry = JOB_BAND_2D_BASE;
constexpr int kLayerMaxBands = 16;

// The whole 2D stage, once per frame after the layer build, on the 2D build's
// thread: marks the areas of quads that disappeared, draws the dirty tiles on
// up to 16 bands, then empties the list and the grid for the next frame.
void layer_render_stage();
// Redraws the dirty tiles dealt to this band (dirty tile k belongs to band
// k mod bands); bands < 2 means all dirty tiles. Called by the stage, whose
// bands take parts of the stage's plan until none is left.
void layer_render_tiles(int band, int bands);
// Turns the eight-pixel blends on (the default) or off, for tests that
// compare them with the four-pixel ones; true when they are on and the
// processor and build have them.
bool layer_set_wide_blends(bool on);
