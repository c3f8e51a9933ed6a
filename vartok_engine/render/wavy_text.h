// Wavy outlined text: each character of a UTF-8 text becomes ten overlay
// layers (a base layer, eight outline copies and the glyph) whose size pulses
// along a sine wave through the line. Scenes call a member every frame with a
// growing phase so that the wave travels. Main thread, between frames.
#pragma once

#include <cstdint>

// Style of text_wavy_styled, nine values in this order.
struct WavyStyle {
  float alpha;
  float size;
  float scale;           // text scale of the glyph layers
  float width_factor;    // advance = width factor x size
  float angle;           // base-layer angle in degrees; 0 leaves it alone
  float outline_factor;  // outline offset = factor x size
  float amplitude;
  float step;            // degrees per character
  float phase;           // degrees
};

// First layers of the fixed members.
constexpr uint32_t kWavyLayers1000 = 1000;
constexpr uint32_t kWavyLayers1500 = 1500;
constexpr uint32_t kWavyLayers2000 = 2000;

// From layer first: white glyphs, outline colour (c1, c3, c2), amplitude 0.014.
void text_wavy_at(int first, const char* text, float x, float y, float c1, float c2, float c3,
                  float alpha, float size, float width_factor, float phase);
// From layer 1000: outline colour (1, c2, c1), amplitude 0.014.
void text_wavy_1000(const char* text, float x, float y, float c1, float c2, float alpha,
                    float size, float width_factor, float phase);
// From layer 1500: outline colour (1, c2, c1), amplitude given.
void text_wavy_1500(const char* text, float x, float y, float c1, float c2, float alpha,
                    float size, float width_factor, float amplitude, float phase);
// From layer 2000: outline colour (c1, c3, c2), amplitude given.
void text_wavy_2000(const char* text, float x, float y, float c1, float c2, float c3, float alpha,
                    float size, float width_factor, float amplitude, float phase);
// From layer first with glyph colour, outline colour (c1, c3, c2) and a full
// style; with wave 0 the characters keep their places while their size still
// pulses.
void text_wavy_styled(int first, const char* text, int wave, float x, float y, float glyph_r,
                      float glyph_g, float glyph_b, float c1, float c2, float c3,
                      const WavyStyle& style);
