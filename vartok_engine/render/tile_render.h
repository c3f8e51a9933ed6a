// The tile renderer and the 2D stage: turns the frame's draw list into pixels
// of the sprite buffer, redrawing only the dirty tiles, in bands on job
// threads beside the 3D frame.
#pragma once

// First band-table entry of the 2D stage (band k of n reads entry 33 + k);
// band k >= 1 runs in job slot 33 + k, band 0 on the 2D build's own thread.
constexpr int kLayerBandEntry = 33;
constexpr int kLayerMaxBands = 16;

// The whole 2D stage, once per frame after the layer build, on the 2D build's
// thread: marks the areas of quads that disappeared, draws the dirty tiles on
// up to 16 bands, then empties the list and the grid for the next frame.
void layer_render_stage();
// Redraws the dirty tiles dealt to this band (dirty tile k belongs to band
// k mod bands); bands < 2 means all dirty tiles. Called by the stage.
void layer_render_tiles(int band, int bands);
// Job wrapper of band K: reads band-table entry 33 + K and draws that band.
// The stage starts K = 1..15 on job slots 34..48.
template <int K>
void* layer_render_tiles_job(void*);
