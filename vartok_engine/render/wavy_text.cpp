/*
 * Writes each character of a text into its own block of ten consecutive layers, starting at layer
 * first + 10 × index. The glyph goes on the block's top layer and eight outline copies go on the
 * layers below it, offset by outline factor × size. Each glyph's size follows a sine of (index ×
 * step + phase) degrees. The public members only fill a WavyParams and call wavy_text.
 */
#include "vartok_engine/render/wavy_text.h"

#include <cmath>

#include "vartok_engine/render/layer_table.h"
#include "vartok_engine/render/layer_text.h"
#include "vartok_engine/render/utf8_text.h"

namespace {

struct WavyParams {
  int64_t first;
  bool recentre;  // move a growing glyph so that it stays centred
  float x, y;
  float glyph[3];
  float outline[3];
  float alpha, size, scale, width_factor;
  bool set_angle;
  float angle;
  float outline_factor, amplitude, step, phase;
};

constexpr float kDefaultAmplitude = 0.014f;
constexpr float kDefaultOutline = 0.01f;
constexpr float kDefaultStep = 30.0f;
constexpr float kBaseAngle = 25.0f;
constexpr float kGlyphScale = 0.5f;

void wavy_text(const WavyParams& p, const char* text) {
  const uint8_t* units = text_utf8_to_utf16(text);
  if (!units) return;
  // n is the unit count, taken as half of text_length_16's result.
  const uint32_t n = text_length_16(units) / 2;
  const float d = p.outline_factor * p.size;
  float xj = p.x;
  for (uint32_t j = 0; j < n; ++j) {
    const int64_t base_number = p.first + 10 * int64_t(j);
    // Stops at the first character whose ten-layer block would fall outside 0..UINT32_MAX; for
    // example, first = -5 stops at once and draws nothing.
    if (base_number < 0 || base_number + 9 > int64_t(UINT32_MAX)) break;
    const uint32_t base = uint32_t(base_number);

    const float degrees = float(j) * p.step + p.phase;
    // Degrees are turned into radians here. With step 30 and phase 0, character 3 sits at 90
    // degrees, so it grows by the full amplitude (0.014 by default).
    const float w = p.amplitude * std::sin(float(double(degrees) * 0.017453292519943295));
    const float glyph_size = p.size + w;
    // Recentring moves the glyph left by a quarter and up by half of its growth.
    const float gx = p.recentre ? xj - 0.25f * w : xj;
    const float gy = p.recentre ? p.y - 0.5f * w : p.y;
    // Holds one character as a zero-terminated 16-bit text.
    const uint8_t unit[4] = {units[2 * j], units[2 * j + 1], 0, 0};

    layer_clear(base);
    auto put = [&](uint32_t layer, float lx, float ly, const float* colour, float alpha) {
      layer_set_text(layer, unit, TEXT_KIND_UTF16, 0, lx, ly, colour[0], colour[1], colour[2],
                     alpha, glyph_size, p.scale);
    };
    // The glyph takes full alpha. The four straight outline copies take half alpha and the four
    // diagonal ones a quarter.
    put(base + 9, gx, gy, p.glyph, p.alpha);
    put(base + 8, gx - d, gy, p.outline, p.alpha / 2);
    put(base + 7, gx + d, gy, p.outline, p.alpha / 2);
    put(base + 6, gx, gy + d, p.outline, p.alpha / 2);
    put(base + 5, gx, gy - d, p.outline, p.alpha / 2);
    put(base + 4, gx - d, gy + d, p.outline, p.alpha / 4);
    put(base + 3, gx - d, gy - d, p.outline, p.alpha / 4);
    put(base + 2, gx + d, gy + d, p.outline, p.alpha / 4);
    put(base + 1, gx + d, gy - d, p.outline, p.alpha / 4);
    // The angle is written only when set_angle is true and layer_ensure(base) succeeds.
    if (p.set_angle && layer_ensure(base)) layer_record(base)->angle = p.angle;

    // The advance uses the unpulsed size, so the wave never changes the spacing between
    // characters.
    xj += p.width_factor * p.size;
  }
}

// Always recentres, sets the angle to 25 degrees, the outline factor to 0.01, the step to 30 and
// the glyph scale to 0.5.
WavyParams white_glyphs(int64_t first, float x, float y, float r, float g, float b, float alpha,
                        float size, float width_factor, float amplitude, float phase) {
  return WavyParams{first, true, x, y, {1, 1, 1}, {r, g, b}, alpha, size, kGlyphScale,
                    width_factor, true, kBaseAngle, kDefaultOutline, amplitude, kDefaultStep,
                    phase};
}

}  // namespace

void text_wavy_at(int first, const char* text, float x, float y, float c1, float c2, float c3,
                  float alpha, float size, float width_factor, float phase) {
  // c2 and c3 swap places: the outline becomes (c1, c3, c2).
  wavy_text(white_glyphs(first, x, y, c1, c3, c2, alpha, size, width_factor, kDefaultAmplitude,
                         phase),
            text);
}

void text_wavy_1000(const char* text, float x, float y, float c1, float c2, float alpha,
                    float size, float width_factor, float phase) {
  // The outline is red 1, green c2, blue c1.
  wavy_text(white_glyphs(kWavyLayers1000, x, y, 1, c2, c1, alpha, size, width_factor,
                         kDefaultAmplitude, phase),
            text);
}

void text_wavy_1500(const char* text, float x, float y, float c1, float c2, float alpha,
                    float size, float width_factor, float amplitude, float phase) {
  wavy_text(white_glyphs(kWavyLayers1500, x, y, 1, c2, c1, alpha, size, width_factor, amplitude,
                         phase),
            text);
}

void text_wavy_2000(const char* text, float x, float y, float c1, float c2, float c3, float alpha,
                    float size, float width_factor, float amplitude, float phase) {
  wavy_text(white_glyphs(kWavyLayers2000, x, y, c1, c3, c2, alpha, size, width_factor, amplitude,
                         phase),
            text);
}

void text_wavy_styled(int first, const char* text, int wave, float x, float y, float glyph_r,
                      float glyph_g, float glyph_b, float c1, float c2, float c3,
                      const WavyStyle& style) {
  // A nonzero wave turns on recentring. A zero style angle leaves the base layer's angle alone.
  WavyParams p{first,
               wave != 0,
               x,
               y,
               {glyph_r, glyph_g, glyph_b},
               {c1, c3, c2},
               style.alpha,
               style.size,
               style.scale,
               style.width_factor,
               style.angle != 0,
               style.angle,
               style.outline_factor,
               style.amplitude,
               style.step,
               style.phase};
  wavy_text(p, text);
}
