// The layer build: once per frame it walks the overlay layer table, moves
// every visible layer and item toward its targets and turns it into quads of
// the draw list (texts through the text layout).
#pragma once

#include <cstdint>

// Animates one layer and emits its quads (skip_draw: animate and lay out
// texts, but emit no picture or rectangle). Layer 0 does nothing.
void layer_build(int skip_draw, uint32_t layer);
// The same for one item of the layer; a negative item builds the layer itself.
void layer_item_build(int skip_draw, uint32_t layer, int item);
// Rotates four corners about (cx, cy) by an angle in degrees (positive turns
// clockwise on the screen; skipped when |angle| <= 0.001), keeping the shape
// square in pixels through aspect = render width / height, then scales them
// by zoom about the same centre. Used by the layer build and the text layout.
void layer_rotate_quad(float* x0, float* y0, float* x1, float* y1, float* x2, float* y2,
                       float angle, float aspect, float zoom, float cx, float cy, float* x3,
                       float* y3);
// Job entry of the 2D build (job slot 32, started by the frame driver): builds
// all layers, stores the drawn-this-frame flag and, when a layer was visible,
// runs the 2D stage. Returns null.
void* layer_build_job(void*);
// Builds all layers without the 2D stage; 1 when at least one layer was
// visible, else 0. Called by the frame driver on one core.
int layer_build_all(int skip_draw);

// Lays out the text of a layer (item < 0) or of one of its items as glyph
// quads of the draw list. Defined by the text layout (text_layout.h declares
// the same function); the layer build calls it for every visible layer or
// item that holds a text.
void text_layout_glyphs(int layer, int item);
