/*
 * Once per frame, layer_build_all walks every slot of the overlay layer table and builds each
 * visible layer, then each visible item of that layer. Building first advances the animations:
 * position and colour glide at speed times the frame step, while angle and zoom approach their
 * targets at rate over fps. Then a text goes to text_layout_glyphs, and anything else becomes one
 * quad for layer_draw_quad. Items are turned inside their layer's 0..1 space, mapped into the
 * layer's rectangle and turned again with the layer. layer_build_job runs the same walk as a
 * thread job and follows it with the 2D stage.
 */
#include "vartok_engine/render/layer_build.h"

#include <cmath>

#include "platform/clock.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/layer_table.h"
#include "vartok_engine/render/sprite_tiles.h"
#include "vartok_engine/render/tile_render.h"

namespace {

// A clip whose first value is not above -1 means no clipping; unclipped quads pass this array.
const float kNoClip[8] = {-100, -100, -100, -100, -100, -100, -100, -100};

// Moves v toward target by step and lands on the target once within step.
void glide(float& v, float target, float step) {
  // Glide may step past the target and then snap onto it. v=0, target=1, step=0.3 gives 0.3, then
  // 0.6, then 0.9, and since |0.9-1| <= 0.3 that call lands on 1.
  if (v > target)
    v -= step;
  else if (v < target)
    v += step;
  if (std::fabs(v - target) <= step) v = target;
}

// Moves v toward target by step without passing it.
void approach(float& v, float target, float step) {
  if (v < target)
    v = std::fmin(v + step, target);
  else if (v > target)
    v = std::fmax(v - step, target);
}

// The per-frame rate step of the angle and zoom animations: rate divided by
// the measured frame rate, 0 while that rate is not a positive number (as
// before its first measurement).
float rate_step(float rate) {
  const float fps = frame_timing.fps;
  // The negated test also catches NaN.
  if (!(fps > 0) || !std::isfinite(fps)) return 0;
  return rate / fps;
}

void animate(LayerFields& f) {
  LayerState& s = f.state;
  // Speeds of 0.002 or less freeze position and colour. A non-finite step skips all six glides.
  if (s.speed > 0.002f) {
    const float step = s.speed * frame_timing.step;
    if (std::isfinite(step)) {
      glide(s.x, s.target_x, step);
      glide(s.y, s.target_y, step);
      // A colour target of -1 or below leaves that channel out of the animation.
      if (s.target_r > -1) glide(s.r, s.target_r, step);
      if (s.target_g > -1) glide(s.g, s.target_g, step);
      if (s.target_b > -1) glide(s.b, s.target_b, step);
      if (s.target_a > -1) glide(s.a, s.target_a, step);
    }
  }
  if (f.rotation_anim.rate > 0) {
    const float step = rate_step(f.rotation_anim.rate);
    if (step > 0) approach(f.angle, f.rotation_anim.target, step);
  }
  // Zoom checks rate > -1 while rotation needs rate > 0. A zoom rate in (-1, 0] gives a step of at
  // most 0, so nothing moves.
  if (f.zoom_anim.rate > -1) {
    const float step = rate_step(f.zoom_anim.rate);
    if (step > 0) approach(f.zoom, f.zoom_anim.target, step);
  }
}

// Alpha drawn for an animated alpha: 0..1 fades in, 1..2 holds, 2..3 fades out.
float drawn_alpha(float a) {
  // a=2.5 draws at 0.5 and a=3 draws at 0.
  return a < 2 ? a : 3 - a;
}

float render_aspect() {
  const int w = g_framebuffers.width, h = g_framebuffers.height;
  // A zero size falls back to aspect 1, so the rotation never divides by zero.
  return h > 0 && w > 0 ? static_cast<float>(w) / static_cast<float>(h) : 1.0f;
}

// Consumes the redraw request: 1 forces the quad to count as changed.
int take_force(LayerFields& f) {
  if (f.redraw == 0) return 0;
  f.redraw = 0;
  return 1;
}

void draw_layer_quad(LayerFields& f) {
  const LayerState& s = f.state;
  const float a = drawn_alpha(s.a);
  const int force = take_force(f);
  const float* clip = f.clip[0] > -1 ? f.clip : kNoClip;
  const float x = s.x, y = s.y, w = s.width, h = s.height;
  // Unturned layers use the two-corner form (mode 0) and zoom inline, with z = zoom + 1, so a
  // stored zoom of 0 is unscaled. For example, x=0.2, w=0.4 and zoom=0.5 give centre 0.4 and
  // corners 0.1 and 0.7.
  if (f.angle == 0) {
    float x0 = x, y0 = y, x1 = x + w, y1 = y + h;
    if (f.zoom != 0) {
      const float z = f.zoom + 1, cx = x + w / 2, cy = y + h / 2;
      x0 = cx + (x - cx) * z, y0 = cy + (y - cy) * z;
      x1 = cx + (x + w - cx) * z, y1 = cy + (y + h - cy) * z;
    }
    layer_draw_quad(f.texture, 0, 1, force, x0, y0, x1, y1, 0, 0, 1, 1, s.r, s.g, s.b, a, 0, 0,
                    0, 0, clip);
    return;
  }
  // The corners are gathered top-left, bottom-left, bottom-right, top-right to match
  // layer_rotate_quad, which takes the fourth corner last.
  float tlx = x, tly = y, blx = x, bly = y + h, brx = x + w, bry = y + h, trx = x + w, try_ = y;
  layer_rotate_quad(&tlx, &tly, &blx, &bly, &brx, &bry, f.angle, render_aspect(), f.zoom + 1,
                    x + w / 2, y + h / 2, &trx, &try_);
  layer_draw_quad(f.texture, 1, 1, force, tlx, tly, blx, bly, 0, 0, 1, 1, s.r, s.g, s.b, a, brx,
                  bry, trx, try_, clip);
}

void draw_item_quad(const LayerRecord& layer, LayerFields& item) {
  const LayerState& s = item.state;
  const LayerState& ls = layer.state;
  const float a = drawn_alpha(s.a);
  const int force = take_force(item);
  const float aspect = render_aspect();
  // This is the layer's centre, which the second turn below rotates the item about.
  const float lcx = ls.x + ls.width / 2, lcy = ls.y + ls.height / 2;
  // Top-left, bottom-left, bottom-right, top-right, in the layer's fractions.
  float px[4] = {s.x, s.x, s.x + s.width, s.x + s.width};
  float py[4] = {s.y, s.y + s.height, s.y + s.height, s.y};
  // The first pass turns and zooms the item about its own centre while it is still in the layer's
  // 0..1 space.
  layer_rotate_quad(&px[0], &py[0], &px[1], &py[1], &px[2], &py[2], item.angle, aspect,
                    item.zoom + 1, s.x + s.width / 2, s.y + s.height / 2, &px[3], &py[3]);
  // This maps the corners into screen fractions: item x 0.5 in a layer at x 0.2 of width 0.4 lands
  // at 0.4.
  for (int i = 0; i < 4; ++i) {
    px[i] = ls.x + px[i] * ls.width;
    py[i] = ls.y + py[i] * ls.height;
  }
  // The second pass applies the layer's own angle and zoom, so items follow their layer.
  layer_rotate_quad(&px[0], &py[0], &px[1], &py[1], &px[2], &py[2], layer.angle, aspect,
                    layer.zoom + 1, lcx, lcy, &px[3], &py[3]);
  float clip[8];
  // An item's clip is given in layer fractions. It is mapped and turned with the layer, but not
  // with the item's own angle or zoom.
  if (item.clip[0] > -1) {
    for (int i = 0; i < 8; i += 2) {
      clip[i] = ls.x + item.clip[i] * ls.width;
      clip[i + 1] = ls.y + item.clip[i + 1] * ls.height;
    }
    layer_rotate_quad(&clip[0], &clip[1], &clip[2], &clip[3], &clip[4], &clip[5], layer.angle,
                      aspect, layer.zoom + 1, lcx, lcy, &clip[6], &clip[7]);
  } else {
    for (float& c : clip) c = -100;
  }
  layer_draw_quad(item.texture, 1, 1, force, px[0], py[0], px[1], py[1], 0, 0, 1, 1, s.r, s.g, s.b,
                  a, px[2], py[2], px[3], py[3], clip);
}

}  // namespace

void layer_rotate_quad(float* x0, float* y0, float* x1, float* y1, float* x2, float* y2,
                       float angle, float aspect, float zoom, float cx, float cy, float* x3,
                       float* y3) {
  float* xs[4] = {x0, x1, x2, x3};
  float* ys[4] = {y0, y1, y2, y3};
  if (angle < -0.001f || angle > 0.001f) {
    // Huge angles are reduced in one step so the turn loops below stay short;
    // an infinite angle leaves the corners unturned.
    if (std::isfinite(angle)) {
      // fmod keeps the sign, so -7210 becomes -10, and the loop below then adds 360 to give 350.
      if (std::fabs(angle) > 3600) angle = std::fmod(angle, 360.0f);
      while (angle > 360) angle -= 360;
      while (angle < 0) angle += 360;
      // The constant is pi/180, which converts degrees to radians.
      const double rad = angle * 0.017453292519943295;
      const float c = static_cast<float>(std::cos(rad)), s = static_cast<float>(std::sin(rad));
      for (int i = 0; i < 4; ++i) {
        const float dx = *xs[i] - cx, dy = *ys[i] - cy;
        *xs[i] = cx + dx * c - dy * s / aspect;
        *ys[i] = cy + dx * s * aspect + dy * c;
      }
    }
  }
  // Zoom is applied even when the turn was skipped or the angle was infinite. Zoom 1 leaves the
  // corners unchanged.
  for (int i = 0; i < 4; ++i) {
    *xs[i] = cx + (*xs[i] - cx) * zoom;
    *ys[i] = cy + (*ys[i] - cy) * zoom;
  }
}

void layer_build(int skip_draw, uint32_t layer) {
  if (layer == 0) return;
  LayerRecord* rec = layer_record(layer);
  if (rec == nullptr) return;
  animate(*rec);
  // A text layer never emits a quad, whatever skip_draw is; item -1 selects the layer's own text.
  if (rec->text != nullptr) {
    text_layout_glyphs(static_cast<int>(layer), -1);
    return;
  }
  if (skip_draw == 0) draw_layer_quad(*rec);
}

void layer_item_build(int skip_draw, uint32_t layer, int item) {
  if (item < 0) {
    layer_build(skip_draw, layer);
    return;
  }
  if (layer == 0) return;
  LayerRecord* rec = layer_record(layer);
  LayerFields* it = layer_item_record(layer, item);
  if (rec == nullptr || it == nullptr) return;
  animate(*it);
  if (it->text != nullptr) {
    text_layout_glyphs(static_cast<int>(layer), item);
    return;
  }
  if (skip_draw == 0) draw_item_quad(*rec, *it);
}

int layer_build_all(int skip_draw) {
  int drawn = 0;
  // The loop covers the table's whole capacity, so each hidden slot costs one check.
  const uint64_t capacity = layer_capacity();
  for (uint64_t l = 0; l < capacity; ++l) {
    const LayerRecord& rec = g_layer_table.layers[l];
    if (rec.visible <= 0) continue;
    // Any visible record sets drawn, including layer 0, which layer_build ignores, and also when
    // skip_draw emits nothing.
    drawn = 1;
    layer_build(skip_draw, static_cast<uint32_t>(l));
    // Items are reached only through a visible layer, and each is built after the layer's own
    // build.
    for (size_t i = 0; i < rec.items.size(); ++i)
      if (rec.items[i].visible > 0)
        layer_item_build(skip_draw, static_cast<uint32_t>(l), static_cast<int>(i));
  }
  return drawn;
}

void* layer_build_job(void*) {
  const int drawn = layer_build_all(0);
  // The flag is the job's only result, since the entry always returns null.
  g_layer_table.drawn_this_frame = drawn;
  if (drawn != 0) layer_render_stage();
  return nullptr;
}
