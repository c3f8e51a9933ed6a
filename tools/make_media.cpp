// make_media: writes the stand-in media set of the show into a folder.
//
// Every picture and sound the show opens is generated here from fixed seeds,
// in the format its file name says: figures and animals as transparent PNG
// silhouettes that the picture-to-mesh builder turns into solid figures,
// skies, terrain maps and material pictures as JPEG or PNG, sprites as small
// RGBA PNGs, and the theme as a synthesised Ogg Vorbis tune. The output is
// the same on every run.
//
// Usage: make_media [folder [file...]]   (default folder: data)
// With file names only those files of the set are written (tests use it to
// make just the pictures they need); the set is then not marked complete.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>
#include <vorbis/vorbisenc.h>

namespace {

// ---------------------------------------------------------------------------
// Pictures

struct Rgba {
  uint8_t r, g, b, a;
};

Rgba rgb(int r, int g, int b, int a = 255) {
  auto c = [](int v) { return (uint8_t)std::clamp(v, 0, 255); };
  return {c(r), c(g), c(b), c(a)};
}

Rgba scale(Rgba c, float f) { return rgb((int)(c.r * f), (int)(c.g * f), (int)(c.b * f), c.a); }

Rgba mix(Rgba a, Rgba b, float t) {
  return rgb((int)(a.r + (b.r - a.r) * t), (int)(a.g + (b.g - a.g) * t), (int)(a.b + (b.b - a.b) * t),
             (int)(a.a + (b.a - a.a) * t));
}

struct Canvas {
  int w, h;
  std::vector<Rgba> px;
  // Shapes are given in units of `unit` pixels' worth of a drawing: a
  // drawing made for 64 pixels across lands on 100 with unit 0.64.
  float unit = 1;
  Canvas(int w_, int h_, Rgba fill = {0, 0, 0, 0}) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
  Rgba& at(int x, int y) { return px[(size_t)y * w + x]; }
  void set(int x, int y, Rgba c) {
    x = (int)(x / unit);
    y = (int)(y / unit);
    if (x >= 0 && y >= 0 && x < w && y < h) at(x, y) = c;
  }
  // Fills every pixel whose centre satisfies the shape test.
  void fill(const std::function<bool(float, float)>& inside, const std::function<Rgba(int, int)>& colour) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (inside((x + 0.5f) * unit, (y + 0.5f) * unit)) at(x, y) = colour(x, y);
  }
  void rect(float x0, float y0, float x1, float y1, Rgba c) {
    fill([=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, [=](int, int) { return c; });
  }
  void ellipse(float cx, float cy, float rx, float ry, Rgba c) {
    fill([=](float x, float y) { return ((x - cx) * (x - cx)) / (rx * rx) + ((y - cy) * (y - cy)) / (ry * ry) <= 1; },
         [=](int, int) { return c; });
  }
  // A line of the given thickness with round ends.
  void capsule(float ax, float ay, float bx, float by, float radius, Rgba c) {
    fill(
        [=](float x, float y) {
          float dx = bx - ax, dy = by - ay;
          float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
          float ex = ax + t * dx - x, ey = ay + t * dy - y;
          return ex * ex + ey * ey <= radius * radius;
        },
        [=](int, int) { return c; });
  }
  // A trapezoid between two horizontal edges (top y0 from xa0..xa1, bottom
  // y1 from xb0..xb1).
  void trapezoid(float y0, float xa0, float xa1, float y1, float xb0, float xb1, Rgba c) {
    fill(
        [=](float x, float y) {
          if (y < y0 || y >= y1) return false;
          float t = (y - y0) / (y1 - y0);
          return x >= xa0 + (xb0 - xa0) * t && x < xa1 + (xb1 - xa1) * t;
        },
        [=](int, int) { return c; });
  }
};

// Deterministic value noise in 0..1; `period` > 0 makes it tile.
float hash01(int x, int y, uint32_t seed) {
  uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return (float)((h ^ (h >> 16)) & 0xFFFFFF) / (float)0xFFFFFF;
}

float value_noise(float x, float y, uint32_t seed, int period = 0) {
  int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
  float fx = x - x0, fy = y - y0;
  auto wrap = [period](int v) { return period > 0 ? ((v % period) + period) % period : v; };
  auto v = [&](int dx, int dy) { return hash01(wrap(x0 + dx), wrap(y0 + dy), seed); };
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  return (v(0, 0) * (1 - fx) + v(1, 0) * fx) * (1 - fy) + (v(0, 1) * (1 - fx) + v(1, 1) * fx) * fy;
}

// Four octaves of noise over a picture of `size` pixels, tiling when asked.
float fractal(float x, float y, float size, uint32_t seed, bool tile, int base_cells = 4) {
  float sum = 0, amp = 0.5f;
  for (int o = 0; o < 4; ++o) {
    int cells = base_cells << o;
    sum += amp * value_noise(x / size * cells, y / size * cells, seed + o, tile ? cells : 0);
    amp *= 0.5f;
  }
  return sum / 0.9375f;
}

// PNG pictures keep their alpha channel unless every pixel is opaque; JPEG
// pictures are R, G, B.
bool write_picture(const std::string& path, const Canvas& c) {
  const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
  const bool has_alpha = std::any_of(c.px.begin(), c.px.end(), [](const Rgba& p) { return p.a != 255; });
  if (png && has_alpha) return stbi_write_png(path.c_str(), c.w, c.h, 4, c.px.data(), c.w * 4) != 0;
  std::vector<uint8_t> rgb3;
  rgb3.reserve((size_t)c.w * c.h * 3);
  for (const Rgba& p : c.px) rgb3.insert(rgb3.end(), {p.r, p.g, p.b});
  if (png) return stbi_write_png(path.c_str(), c.w, c.h, 3, rgb3.data(), c.w * 3) != 0;
  return stbi_write_jpg(path.c_str(), c.w, c.h, 3, rgb3.data(), 92) != 0;
}

// Opaque PNG pictures are written with alpha 255 everywhere.
Canvas opaque(int w, int h, const std::function<Rgba(int, int)>& colour) {
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c.at(x, y) = colour(x, y);
  return c;
}

// --- Figures ---------------------------------------------------------------

struct FigureLook {
  Rgba skin, hair, shirt, trousers, shoes;
  int build;  // 0 slim, 1 broad, 2 skirt
};

// The picture-to-mesh builder reads a figure picture on a grid of 25 x 25
// cells: cell (x, y), y counted from the bottom row, is solid when the
// picture is opaque where it samples it, at column x/25 and row y/25 of the
// picture, or else at the cell's centre; a solid cell's texture coordinates
// are that first point, and the builder blackens every transparent pixel of
// the texture. On a picture of 4 x 8 pixels a cell the sample points are
// whole pixels: (4x, 8y) and the centre (4x + 2, 8y + 4). Only those two
// pixels of a clear cell need to stay clear; every other transparent pixel
// takes the colour of the nearest opaque one, so that the triangles between
// solid cells and the sides of the model, which read the picture at and
// between the sample points, find the figure's colours there instead of the
// black the builder gives transparent pixels. The builder's background fill
// also reads the picture's own lowest 25 x 25 pixels as they are: they are
// left as drawn.
constexpr int kMeshGrid = 25;
constexpr int kFigureWidth = 4 * kMeshGrid, kFigureHeight = 8 * kMeshGrid;

void fill_around_for_mesh(Canvas& c) {
  const Canvas drawn = c;
  auto opaque_at = [&](int x, int r) { return drawn.px[(size_t)(c.h - 1 - r) * c.w + x].a == 255; };
  // Pixels that stay as drawn: the sample points of clear cells, the
  // background fill's corner.
  auto keep = [&](int x, int y) {
    const int r = c.h - 1 - y;  // row counted from the bottom
    if (x < kMeshGrid && r < kMeshGrid) return true;
    const bool corner = x % 4 == 0 && r % 8 == 0, centre = x % 4 == 2 && r % 8 == 4;
    if (!corner && !centre) return false;
    const int cx = x / 4 * 4, cr = r / 8 * 8;
    return !opaque_at(cx, cr) && !opaque_at(cx + 2, cr + 4);
  };
  std::vector<int> from(c.px.size(), -1), queue;
  for (size_t i = 0; i < c.px.size(); ++i)
    if (c.px[i].a == 255) {
      from[i] = (int)i;
      queue.push_back((int)i);
    }
  for (size_t q = 0; q < queue.size(); ++q) {  // breadth first: nearest opaque pixel
    const int i = queue[q], x = i % c.w, y = i / c.w;
    const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (const auto& n : next) {
      if (n[0] < 0 || n[1] < 0 || n[0] >= c.w || n[1] >= c.h) continue;
      const int j = n[1] * c.w + n[0];
      if (from[j] >= 0) continue;
      from[j] = from[i];
      queue.push_back(j);
    }
  }
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      Rgba& p = c.at(x, y);
      const int source = from[(size_t)y * c.w + x];
      if (p.a != 255 && source >= 0 && !keep(x, y)) p = drawn.px[(size_t)source];
    }
}

// A front-view person on a 100 x 200 picture (drawn in the units of 64 x
// 128): head on top, torso, arms held clear of the body, two separate legs
// standing on the bottom edge. The gap between the legs lies on the centre
// column. Clear where the mesh builder samples around the figure (above).
Canvas figure(const FigureLook& f) {
  Canvas c(kFigureWidth, kFigureHeight);
  c.unit = 64.0f / kFigureWidth;
  const float torso_half = f.build == 1 ? 12.0f : 10.0f;
  // arms: from the shoulders down and out to the hands
  c.capsule(32 - torso_half + 2, 34, 7, 72, 3.2f, f.shirt);
  c.capsule(32 + torso_half - 2, 34, 57, 72, 3.2f, f.shirt);
  c.ellipse(6.5f, 74, 3.6f, 4.2f, f.skin);
  c.ellipse(57.5f, 74, 3.6f, 4.2f, f.skin);
  // legs: 20..29 and 35..44, gap 30..34
  c.rect(20, 66, 29.5f, 122, f.trousers);
  c.rect(34.5f, 66, 44, 122, f.trousers);
  c.rect(18, 121, 30, 128, f.shoes);
  c.rect(34, 121, 46, 128, f.shoes);
  // torso (a skirt widens it over the upper legs)
  c.trapezoid(30, 32 - torso_half, 32 + torso_half, 70, 32 - torso_half + 1, 32 + torso_half - 1, f.shirt);
  c.rect(21, 66, 43, 72, scale(f.trousers, 0.85f));  // hips joining the legs
  if (f.build == 2) c.trapezoid(62, 20, 44, 90, 15, 49, scale(f.shirt, 0.8f));
  // neck and head
  c.rect(28, 22, 36, 31, f.skin);
  c.ellipse(32, 14, 10, 12, f.skin);
  c.fill([](float x, float y) { return ((x - 32) * (x - 32)) / 110.0f + ((y - 10) * (y - 10)) / 90.0f <= 1 && y < 10; },
         [&](int, int) { return f.hair; });
  c.set(28, 14, rgb(30, 30, 40));
  c.set(36, 14, rgb(30, 30, 40));
  c.rect(29, 19, 35, 20, scale(f.skin, 0.7f));
  fill_around_for_mesh(c);
  return c;
}

// --- Animals ---------------------------------------------------------------

// A side view of a four-legged animal on a transparent 128 x 64 picture:
// body, head with ears, tail and four legs on the bottom edge. Light colours
// so that tints show.
Canvas animal(Rgba body, Rgba spots, float leg_len, float neck, uint32_t seed) {
  Canvas c(128, 64);
  const float belly = 64 - leg_len;
  for (float x : {28.0f, 42.0f, 84.0f, 98.0f}) c.rect(x - 3.5f, belly - 6, x + 3.5f, 64, scale(body, 0.9f));
  c.ellipse(63, belly - 12, 40, 13, body);
  c.capsule(100, belly - 14, 112, belly - 14 - neck, 6, body);            // neck
  c.ellipse(115, belly - 18 - neck, 11, 7.5f, body);                      // head
  c.capsule(108, belly - 24 - neck, 106, belly - 31 - neck, 2.5f, body);  // ear
  c.capsule(24, belly - 18, 6, belly - 4, 2.5f, scale(body, 0.9f));       // tail
  c.set(118, (int)(belly - 20 - neck), rgb(40, 40, 40));
  // soft spots on the body
  for (int y = 0; y < c.h; ++y)
    for (int x = 30; x < 96; ++x)
      if (c.at(x, y).a && value_noise(x / 9.0f, y / 9.0f, seed) > 0.72f) c.at(x, y) = spots;
  return c;
}

// --- Plants ----------------------------------------------------------------

void tree(Canvas& c, float cx, float base, float height, float width, uint32_t seed) {
  c.rect(cx - width * 0.06f, base - height * 0.35f, cx + width * 0.06f, base, rgb(95, 65, 40));
  const float crown_y = base - height * 0.6f;
  c.fill(
      [=](float x, float y) {
        float dx = (x - cx) / (width * 0.5f), dy = (y - crown_y) / (height * 0.4f);
        float edge = 0.8f + 0.2f * value_noise(x / 5.0f, y / 5.0f, seed);
        return dx * dx + dy * dy <= edge * edge;
      },
      [=](int x, int y) {
        float n = fractal((float)x, (float)y, 64, seed + 7, false);
        return rgb((int)(30 + 50 * n), (int)(90 + 80 * n), (int)(30 + 40 * n));
      });
}

// --- Material pictures -------------------------------------------------------

// A tiling 64 x 64 patch of grass with short vertical blades.
Canvas grass(uint32_t seed) {
  return opaque(64, 64, [seed](int x, int y) {
    float n = fractal((float)x, (float)y, 64, seed, true, 4);
    float blade = hash01(x, y / 3, seed + 1);
    return rgb((int)(50 + 40 * n), (int)(110 + 70 * n + 30 * blade), (int)(30 + 20 * n));
  });
}

// The skies stay below the glow thresholds of the scenes that show them, so
// that the glow lights the lamps, sparks and bright figures in front of a
// sky and not the sky itself: a pixel glows when any channel is above the
// threshold, and the day sky is seen under a threshold of 0.8 (204), the
// dusk sky under 0.7 (178). Stars may glow.
constexpr int kDaySkyTop = 195, kDuskSkyTop = 168;

Canvas sky(int kind) {
  return opaque(512, 256, [kind](int x, int y) {
    float t = y / 255.0f;
    float n = fractal((float)x, (float)y * 2, 512, 11 + kind, true, 4);
    if (kind == 0) {  // day: blue with pale clouds
      Rgba base = mix(rgb(50, 100, 175), rgb(140, 170, 190), t);
      Rgba c = mix(base, rgb(185, 190, 195), std::clamp((n - 0.55f) * 3, 0.0f, 0.9f));
      return rgb(std::min<int>(c.r, kDaySkyTop), std::min<int>(c.g, kDaySkyTop), std::min<int>(c.b, kDaySkyTop));
    }
    if (kind == 1) {  // dusk: deep blue above, orange at the horizon
      Rgba base = t < 0.6f ? mix(rgb(35, 35, 95), rgb(150, 70, 95), t / 0.6f)
                           : mix(rgb(150, 70, 95), rgb(165, 110, 45), (t - 0.6f) / 0.4f);
      Rgba c = mix(base, rgb(100, 50, 75), std::clamp((n - 0.6f) * 2, 0.0f, 0.6f));
      return rgb(std::min<int>(c.r, kDuskSkyTop), std::min<int>(c.g, kDuskSkyTop), std::min<int>(c.b, kDuskSkyTop));
    }
    // violet night with stars
    Rgba base = mix(rgb(40, 10, 70), rgb(120, 50, 160), t);
    float s = hash01(x, y, 99);
    if (s > 0.996f) return rgb(255, 255, 230);
    return mix(base, rgb(170, 90, 200), std::clamp((n - 0.6f) * 1.5f, 0.0f, 0.5f));
  });
}

// The terrain map: pixel (x, y) is the ground at world (x - 100, y - 100),
// and a pixel value v raises it (v - 128) / 128 x 15 units above the level
// the town stands on (the show places the map so that 128 lies just under
// the street).
constexpr int TERRAIN_SIZE = 200;
constexpr float TERRAIN_SCALE = 15;

float smoothstep(float edge0, float edge1, float v) {
  float t = std::clamp((v - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// The places the town stands on level ground, in world x and z: the street
// with the stage, the chairs and the people; the bicycles parked north-west
// of it; the boxes, the poster and the house to the south.
struct GroundArea {
  float x0, z0, x1, z1;
};
constexpr GroundArea kTownAreas[] = {{-20, -10, 20, 10}, {-7, 5, 4, 11}, {-17, 10, -7, 20}, {-21, -36, 12, -10}};

float town_distance(float x, float z) {
  float best = 1e9f;
  for (const GroundArea& a : kTownAreas) {
    float dx = std::max({a.x0 - x, 0.0f, x - a.x1}), dz = std::max({a.z0 - z, 0.0f, z - a.z1});
    best = std::min(best, std::sqrt(dx * dx + dz * dz));
  }
  return best;
}

// Ground height in world units above the town's level at a map pixel.
float terrain_height(int px, int py) {
  const float x = px - TERRAIN_SIZE / 2.0f, z = py - TERRAIN_SIZE / 2.0f;
  const float from_town = town_distance(x, z);
  // A low knoll just north-east of the street, where the main character
  // sits at (6, 13) and the cameras of the town scenes look: flat on top,
  // an even grassy bank down to the street.
  const float knoll =
      0.94f * (1 - smoothstep(2, 6, std::hypot(x - 7, z - 14.5f))) * std::clamp(from_town / 3, 0.0f, 1.0f);
  // Gently rolling land that rises away from the town ...
  const float rolling = 2.5f * fractal((float)px, (float)py, TERRAIN_SIZE, 6, false, 3) * smoothstep(4, 30, from_town);
  // ... into hills at the edge of the map.
  const float hills = std::clamp((std::hypot(x, z) - 62) / 30.0f, 0.0f, 1.0f) *
                      (0.35f + 0.65f * fractal((float)px, (float)py, TERRAIN_SIZE, 5, false, 3));
  return knoll + rolling + 12 * hills;
}

int terrain_pixel(int x, int y) {
  return std::clamp(128 + (int)std::lround(terrain_height(x, y) * 128 / TERRAIN_SCALE), 128, 255);
}

Canvas planks(Rgba wood, int boards, uint32_t seed) {
  return opaque(128, 128, [=](int x, int y) {
    int board = y * boards / 128;
    float grain = fractal(x * 0.25f, (float)y * 4, 128, seed + board, true, 4);
    Rgba c = scale(wood, 0.75f + 0.4f * grain + 0.05f * (board % 2));
    if ((y * boards) % 128 < boards) c = scale(wood, 0.45f);
    return c;
  });
}

Canvas asphalt(bool stripe) {
  return opaque(128, 128, [=](int x, int y) {
    int g = (int)(70 + 30 * hash01(x, y, 3) + 20 * fractal((float)x, (float)y, 128, 4, true));
    if (stripe && x >= 58 && x < 70 && (y % 64) < 40) return rgb(235, 225, 180);
    return rgb(g, g, g + 4);
  });
}

Canvas crate(Rgba wood, bool dark) {
  return opaque(128, 128, [=](int x, int y) {
    float grain = fractal(x * 0.3f, (float)y * 3, 128, dark ? 21 : 20, true);
    Rgba c = scale(wood, 0.7f + 0.5f * grain);
    bool frame = x < 10 || x >= 118 || y < 10 || y >= 118;
    bool brace = std::abs(x - y) < 7 || std::abs(x + y - 127) < 7;
    if (frame || (!dark && brace)) c = scale(c, dark ? 1.6f : 0.65f);
    if (dark && y > 60 && y < 68 && x > 50 && x < 78) c = rgb(160, 150, 120);  // handle
    return c;
  });
}

Canvas bricks() {
  return opaque(128, 128, [](int x, int y) {
    int row = y / 16;
    int xo = (x + (row % 2) * 16) % 32;
    if (y % 16 < 2 || xo < 2) return rgb(235, 235, 225);
    float n = hash01((x + (row % 2) * 16) / 32, row, 8);
    return rgb((int)(120 + 80 * n), (int)(30 + 20 * n), (int)(25 + 10 * n));
  });
}

Canvas poster() {
  Canvas c = opaque(256, 128, [](int x, int y) { return mix(rgb(250, 220, 60), rgb(230, 80, 40), y / 127.0f); });
  c.ellipse(70, 64, 40, 40, rgb(40, 40, 120));
  c.ellipse(70, 64, 26, 26, rgb(250, 250, 250));
  c.rect(130, 30, 230, 44, rgb(20, 20, 20));
  c.rect(130, 56, 210, 66, rgb(20, 20, 20));
  c.rect(130, 76, 220, 86, rgb(20, 20, 20));
  c.rect(0, 0, 256, 6, rgb(20, 20, 20));
  c.rect(0, 122, 256, 128, rgb(20, 20, 20));
  return c;
}

Canvas house() {
  Canvas c(256, 128);
  Rgba wall = rgb(225, 205, 170);
  c.rect(16, 44, 240, 128, wall);
  c.trapezoid(8, 112, 144, 46, 4, 252, rgb(150, 60, 45));  // roof
  for (int i = 0; i < 4; ++i) {
    float x = 32 + i * 56;
    c.rect(x, 62, x + 28, 90, rgb(70, 110, 150));
    c.rect(x + 13, 62, x + 15, 90, wall);
    c.rect(x, 75, x + 28, 77, wall);
  }
  c.rect(116, 96, 140, 128, rgb(110, 70, 40));
  return c;
}

Canvas speaker() {
  Canvas c = opaque(64, 64, [](int, int) { return rgb(30, 30, 32); });
  c.ellipse(32, 32, 26, 26, rgb(70, 70, 75));
  c.ellipse(32, 32, 20, 20, rgb(20, 20, 22));
  c.ellipse(32, 32, 7, 7, rgb(110, 110, 115));
  return c;
}

Canvas pin() {
  Canvas c(32, 64);
  c.ellipse(16, 14, 11, 11, rgb(230, 40, 40));
  c.trapezoid(20, 8, 24, 62, 15, 17, rgb(230, 40, 40));
  c.ellipse(13, 11, 3, 3, rgb(255, 190, 190));
  return c;
}

// --- Sprites ---------------------------------------------------------------

Canvas radial(int size, const std::function<Rgba(float)>& by_radius) {
  Canvas c(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
      c.at(x, y) = by_radius(std::sqrt(dx * dx + dy * dy));
    }
  return c;
}

Canvas ball() {
  return radial(32, [](float r) {
    if (r > 1) return rgb(0, 0, 0, 0);
    int v = (int)(255 - 60 * r * r);
    return rgb(v, v, v, 255);
  });
}

Canvas spark() {
  Canvas c = radial(32, [](float r) {
    float a = std::clamp(1 - r, 0.0f, 1.0f);
    return rgb(255, 255, 255, (int)(255 * a * a));
  });
  for (int i = 0; i < 32; ++i) {  // a cross of rays
    c.at(i, 15) = c.at(i, 16) = c.at(15, i) = c.at(16, i) = rgb(255, 255, 255, 255 - std::abs(i * 16 - 248));
  }
  return c;
}

Canvas dust() {
  Canvas c(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      float dx = (x + 0.5f) / 16 - 1, dy = (y + 0.5f) / 16 - 1;
      float r = std::sqrt(dx * dx + dy * dy) + 0.25f * (value_noise(x / 5.0f, y / 5.0f, 31) - 0.5f);
      float a = std::clamp(1 - r, 0.0f, 1.0f);
      c.at(x, y) = rgb(235, 230, 220, (int)(200 * a));
    }
  return c;
}

Canvas leaf() {
  Canvas c(32, 32);
  c.fill(
      [](float x, float y) {
        // a leaf shape along the diagonal
        float u = (x + y) / 2 - 16, v = (x - y) / 2;
        return (u * u) / 160.0f + (v * v) / 30.0f <= 1;
      },
      [](int x, int y) { return std::abs(x - y) < 1 ? rgb(200, 200, 170) : rgb(235, 235, 215); });
  c.capsule(26, 26, 30, 30, 1, rgb(200, 200, 170));
  return c;
}

Canvas light_cone() {
  Canvas c(32, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 32; ++x) c.at(x, y) = rgb(255, 255, 255, (int)(255 * (1 - y / 63.0f)));
  return c;
}

// The wand: a slim stick with its grip at the bottom and a round knob at
// the tip. The picture-to-mesh builder lists a shape's triangles slice by
// slice from front to back, and only the knob, wider than anything else
// with the stick under it, reaches the deepest slices: so the last
// triangles of the model, where the show takes its spark point (the second
// vertex of the 32nd triangle from the end), lie on the knob. The knob keeps
// clear of the picture's edges, where the builder's background fill would
// take it away.
Canvas wand() {
  Canvas c(32, 128);
  c.trapezoid(18, 14, 18, 126, 13, 19, rgb(120, 80, 45));
  c.rect(12.5f, 108, 19.5f, 126, rgb(80, 50, 30));  // grip
  c.ellipse(16, 18, 11, 11, rgb(230, 190, 60));
  c.ellipse(12.5f, 14, 3.5f, 3.5f, rgb(255, 240, 180));
  return c;
}

// ---------------------------------------------------------------------------
// The theme: a chord progression with bass, pads and an arpeggio, about
// 220 s of stereo at 44.1 kHz.

constexpr int SAMPLE_RATE = 44100;
constexpr double THEME_SECONDS = 220.0;

double note_hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

void theme_samples(std::vector<float>& left, std::vector<float>& right) {
  const size_t n = (size_t)(THEME_SECONDS * SAMPLE_RATE);
  left.assign(n, 0.0f);
  right.assign(n, 0.0f);
  // A minor - F - C - G, two seconds per chord, 16th-note arpeggio.
  const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
  const double bar = 2.0, step = bar / 16;
  const double two_pi = 6.283185307179586;
  for (size_t i = 0; i < n; ++i) {
    const double t = (double)i / SAMPLE_RATE;
    const int chord_no = (int)(t / bar) % 4;
    const int* ch = chords[chord_no];
    const double in_bar = std::fmod(t, bar);
    // fade in and out
    double env = std::min({1.0, t / 3.0, (THEME_SECONDS - t) / 4.0});
    double pad = 0;
    for (int k = 0; k < 3; ++k) pad += std::sin(two_pi * note_hz(ch[k]) * t) * 0.06;
    const double bass_t = std::fmod(in_bar, bar / 4);
    double bass = std::sin(two_pi * note_hz(ch[0] - 12) * t) * 0.22 * std::exp(-bass_t * 3);
    const int step_no = (int)(in_bar / step);
    const double step_t = in_bar - step_no * step;
    const int arp = ch[step_no % 3] + 12 * ((step_no / 3) % 2);
    double lead = 0;
    if (t >= 16) {  // the arpeggio joins after the introduction
      double ph = std::fmod(note_hz(arp) * t, 1.0);
      lead = (ph < 0.5 ? 4 * ph - 1 : 3 - 4 * ph) * 0.12 * std::exp(-step_t * 12);
    }
    const double pan = 0.5 + 0.3 * std::sin(two_pi * t / 8);
    left[i] = (float)(env * (pad + bass + lead * (1 - pan)));
    right[i] = (float)(env * (pad + bass + lead * pan));
  }
}

bool write_ogg(const std::string& path) {
  std::vector<float> left, right;
  theme_samples(left, right);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;

  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 2, SAMPLE_RATE, 0.1f) != 0) {
    vorbis_info_clear(&vi);
    std::fclose(out);
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "TITLE", "Quenvari! theme (stand-in)");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 20240607);  // fixed serial number: same bytes every run

  ogg_packet header, header_comm, header_code;
  vorbis_analysis_headerout(&vd, &vc, &header, &header_comm, &header_code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &header_comm);
  ogg_stream_packetin(&os, &header_code);
  ogg_page og;
  bool ok = true;
  while (ogg_stream_flush(&os, &og) != 0) {
    ok = ok && std::fwrite(og.header, 1, og.header_len, out) == (size_t)og.header_len;
    ok = ok && std::fwrite(og.body, 1, og.body_len, out) == (size_t)og.body_len;
  }

  const size_t chunk = 4096;
  size_t pos = 0;
  bool eos = false;
  while (!eos) {
    size_t count = std::min(chunk, left.size() - pos);
    if (count == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, (int)count);
      std::memcpy(buffer[0], left.data() + pos, count * sizeof(float));
      std::memcpy(buffer[1], right.data() + pos, count * sizeof(float));
      vorbis_analysis_wrote(&vd, (int)count);
      pos += count;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (!eos && ogg_stream_pageout(&os, &og) != 0) {
          ok = ok && std::fwrite(og.header, 1, og.header_len, out) == (size_t)og.header_len;
          ok = ok && std::fwrite(og.body, 1, og.body_len, out) == (size_t)og.body_len;
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return std::fclose(out) == 0 && ok;
}

// ---------------------------------------------------------------------------
// The media set: every file the show opens, by the name it opens it with.

FigureLook look(Rgba shirt, Rgba trousers, Rgba hair, int build, Rgba skin = rgb(235, 190, 160)) {
  return {skin, hair, shirt, trousers, rgb(50, 40, 35), build};
}

struct MediaFile {
  const char* name;
  std::function<Canvas()> picture;  // null for the theme
};

const std::vector<MediaFile>& media_files() {
  static const std::vector<MediaFile> files = {
      // the seven figures of the opening (a1, qvr1..qvr5)
      {"a1.png", [] { return figure(look(rgb(240, 240, 245), rgb(200, 200, 210), rgb(230, 200, 90), 2)); }},
      {"qvr1.png", [] { return figure(look(rgb(220, 50, 50), rgb(60, 60, 90), rgb(60, 40, 20), 0)); }},
      {"qvr2.png", [] { return figure(look(rgb(50, 160, 70), rgb(70, 60, 50), rgb(20, 20, 20), 1)); }},
      {"qvr3.png", [] { return figure(look(rgb(60, 90, 220), rgb(40, 40, 50), rgb(160, 80, 30), 0)); }},
      {"qvr4.png", [] { return figure(look(rgb(240, 200, 40), rgb(90, 70, 120), rgb(90, 60, 30), 2)); }},
      {"qvr5.png",
       [] { return figure(look(rgb(170, 60, 190), rgb(50, 50, 50), rgb(200, 200, 200), 1, rgb(190, 140, 110))); }},
      // town people and the main character
      {"npc0.png", [] { return figure(look(rgb(150, 110, 80), rgb(60, 60, 60), rgb(40, 30, 20), 1)); }},
      {"npc1.png", [] { return figure(look(rgb(90, 140, 170), rgb(120, 110, 90), rgb(200, 170, 100), 0)); }},
      {"npc2.png", [] { return figure(look(rgb(200, 120, 150), rgb(70, 70, 100), rgb(120, 60, 30), 2)); }},
      {"npc3.png",
       [] { return figure(look(rgb(100, 100, 100), rgb(30, 30, 40), rgb(20, 20, 20), 1, rgb(160, 110, 80))); }},
      {"npc4.png", [] { return figure(look(rgb(210, 180, 120), rgb(90, 60, 40), rgb(60, 40, 20), 0)); }},
      {"npc5.png", [] { return figure(look(rgb(120, 170, 90), rgb(200, 190, 160), rgb(180, 120, 60), 2)); }},
      {"npc6.png", [] { return figure(look(rgb(230, 120, 50), rgb(40, 60, 90), rgb(30, 20, 10), 1)); }},
      {"npc7.png",
       [] { return figure(look(rgb(80, 80, 160), rgb(150, 150, 150), rgb(220, 220, 210), 0, rgb(200, 160, 130))); }},
      {"npc8.png", [] { return figure(look(rgb(180, 40, 80), rgb(30, 30, 30), rgb(90, 50, 20), 2)); }},
      {"sho.png", [] { return figure(look(rgb(200, 30, 30), rgb(30, 40, 80), rgb(20, 15, 10), 1)); }},
      // the four characters and the grass of the second production
      {"mizuraki1.png", [] { return figure(look(rgb(235, 235, 240), rgb(40, 60, 140), rgb(25, 25, 35), 0)); }},
      {"mizuraki2.png", [] { return figure(look(rgb(200, 40, 60), rgb(230, 200, 200), rgb(20, 20, 30), 2)); }},
      {"mizuraki3.png", [] { return figure(look(rgb(60, 150, 120), rgb(90, 70, 50), rgb(150, 90, 40), 1)); }},
      {"mizuraki4.png",
       [] { return figure(look(rgb(110, 70, 160), rgb(50, 50, 60), rgb(210, 210, 220), 0, rgb(200, 150, 120))); }},
      {"fu1.jpg", [] { return grass(17); }},
      // animals, the wand
      {"animal_allat1.png", [] { return animal(rgb(245, 240, 230), rgb(210, 200, 190), 20, 4, 1); }},
      {"animal_allat2.png", [] { return animal(rgb(235, 215, 180), rgb(200, 170, 130), 24, 8, 2); }},
      {"animal_allat3.png", [] { return animal(rgb(220, 220, 225), rgb(170, 170, 180), 18, 2, 3); }},
      {"animal_allat4.png", [] { return animal(rgb(240, 230, 170), rgb(225, 200, 120), 26, 12, 4); }},
      {"animal_allat5.png", [] { return animal(rgb(230, 200, 190), rgb(250, 245, 240), 22, 6, 5); }},
      {"raw_palca.png", wand},
      // skies
      {"egbolt1.jpg", [] { return sky(0); }},
      {"egbolt2.jpg", [] { return sky(1); }},
      {"egbolt3.jpg", [] { return sky(2); }},
      // terrain
      {"hmap.png",
       [] {
         return opaque(TERRAIN_SIZE, TERRAIN_SIZE, [](int x, int y) {
           int v = terrain_pixel(x, y);
           return rgb(v, v, v);
         });
       }},
      {"tszin.jpg",
       [] {
         return opaque(TERRAIN_SIZE, TERRAIN_SIZE, [](int x, int y) {
           float h = terrain_height(x, y) / TERRAIN_SCALE;
           float n = fractal((float)x, (float)y, TERRAIN_SIZE, 9, false);
           Rgba grass = rgb((int)(70 + 50 * n), (int)(130 + 50 * n), (int)(50 + 20 * n));
           return mix(grass, rgb(140, 120, 90), std::clamp(h * 1.3f - 0.2f, 0.0f, 1.0f));
         });
       }},
      {"fu.jpg", [] { return grass(13); }},
      // ground and town
      {"floor1.jpg", [] { return planks(rgb(170, 120, 70), 8, 30); }},
      {"floor2.jpg",
       [] {
         return opaque(128, 128, [](int x, int y) {
           bool joint = x % 32 < 2 || y % 32 < 2;
           float n = hash01(x / 32, y / 32, 40) * 0.3f + 0.1f * hash01(x, y, 41);
           int v = joint ? 90 : (int)(170 + 60 * n);
           return rgb(v, v - 5, v - 15);
         });
       }},
      {"aszfaltcsik.jpg", [] { return asphalt(true); }},
      {"aszfalt1.jpg", [] { return asphalt(false); }},
      {"gerenda1.jpg", [] { return planks(rgb(130, 85, 50), 2, 50); }},
      {"mh2.jpg", poster},
      {"rhaz1.png", house},
      {"box1.jpg", [] { return crate(rgb(190, 150, 90), false); }},
      {"box5.jpg", [] { return crate(rgb(60, 45, 40), true); }},
      {"speaker1.png", speaker},
      {"pip.png", pin},
      {"fal1.png", bricks},
      // trees
      {"erdo0.png",
       [] {
         Canvas c(192, 64);
         for (int i = 0; i < 5; ++i) tree(c, 20.0f + i * 38, 64, 52.0f + 10 * (i % 2), 36, 60 + i);
         return c;
       }},
      {"fa0.png",
       [] {
         Canvas c(64, 128);
         tree(c, 32, 128, 124, 60, 70);
         return c;
       }},
      {"fa1.png",
       [] {
         Canvas c(64, 128);
         tree(c, 32, 128, 110, 50, 71);
         return c;
       }},
      // sprites
      {"gomb.png", ball},
      {"szikra1.png", spark},
      {"effect_dust.png", dust},
      {"leafs.png", leaf},
      {"feny1.png", light_cone},
      // music
      {"theme.ogg", nullptr},
  };
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "data";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "make_media: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  const std::string stamp_path = folder + "/.complete";
  std::filesystem::remove(stamp_path, ec);
  std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
  int failures = 0, written = 0;
  if (only.empty()) {
    std::printf("make_media: writing %zu pictures and the theme into %s\n", media_files().size() - 1, folder.c_str());
    std::fflush(stdout);
  }
  for (const MediaFile& f : media_files()) {
    if (!only.empty() && std::find(only.begin(), only.end(), f.name) == only.end()) continue;
    ++written;
    const std::string path = folder + "/" + f.name;
    const bool ok = f.picture ? write_picture(path, f.picture()) : write_ogg(path);
    if (!ok) {
      std::fprintf(stderr, "make_media: could not write %s\n", path.c_str());
      ++failures;
    }
  }
  if (failures) return 1;
  if (!only.empty()) {
    std::printf("make_media: wrote %d of %zu files into %s\n", written, media_files().size(), folder.c_str());
    return written == (int)only.size() ? 0 : 1;
  }
  // Marks the set complete; `make run` regenerates when the tool is newer.
  FILE* stamp = std::fopen(stamp_path.c_str(), "w");
  if (stamp) std::fclose(stamp);
  std::printf("make_media: wrote %zu files into %s\n", media_files().size(), folder.c_str());
  return 0;
}
