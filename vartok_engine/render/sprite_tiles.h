// The persistent 2D image of the overlay (sprite buffer), the 8 x 8 grid of
// dirty screen tiles, and the frame's list of 2D quads that is compared entry
// by entry with the list of the previous frame, so that only the tiles under
// changed quads are redrawn.
#pragma once

#include <cstdint>

// The 32-bit RGBA overlay image of the render size; alpha 0 = nothing drawn.
// Rows top-down with a stride of allocated_width pixels; the block holds
// (width + 2) x (height + 2) pixels, of which width x height are used.
struct SpriteBuffer {
  uint8_t* pixels = nullptr;
  int allocated_width = 0;
  int allocated_height = 0;
};

// One dirty byte per tile, indexed [row][column] 0..8 in rows of 11 bytes.
// Tiles 0..7 are drawn; index 8 is a guard set by marks that reach the right
// or bottom edge.
struct TileDirtyGrid {
  uint8_t flags[9][11] = {};
};

constexpr int kDrawFiller = -3;  // texture id of a filler entry (never drawn)

// One quad of the draw list. Corners and clip points are screen fractions.
// Axis-aligned quads use (x0, y0) top-left and (x1, y1) bottom-right; rotated
// quads run corner 0 (x0, y0) with (ua, va), corner 1 (x1, y1) with (ua, vb),
// corner 2 (x2, y2) with (ub, vb), corner 3 (x3, y3) with (ub, va).
struct DrawEntry {
  int32_t texture;  // texture id; 0 = solid colour; kDrawFiller = filler
  int32_t rotated;  // 0 = axis-aligned quad, else four corners
  float x0, y0, x1, y1;
  float ua, va, ub, vb;
  float x2, y2, x3, y3;
  float clip[8];  // top-left, top-right, bottom-left, bottom-right; first < -1 = none
  uint8_t red, green, blue, alpha;
};

// The frame's quads in drawing order, kept across frames; the arrays never
// shrink.
struct DrawList {
  DrawEntry* entries = nullptr;
  int count = 0;           // entries appended this frame
  int capacity = 0;        // entries allocated
  int previous_count = 0;  // count at the end of the previous 2D stage
  // Set when this frame's list holds a quad right after a filler inside one
  // block of 128 entries (only possible when fillers are appended by hand):
  // the tile renderer's jump over fillers skips such a quad.
  bool quad_after_filler = false;
};

// The draw list never holds more entries than this; further quads are dropped.
constexpr int kDrawListLimit = 1 << 22;

extern SpriteBuffer g_sprite_buffer;
extern TileDirtyGrid g_tile_grid;
extern DrawList g_draw_list;

// What the 2D path reads of a texture slot.
struct LayerTextureView {
  const uint8_t* pixels;  // rows top-down, tightly packed
  int width;
  int height;
  int bytes_per_pixel;  // 4 = RGBA, any other value reads as RGB
};

// Fills view for a texture id inside the texture table whose slot has pixels
// and a positive size; false otherwise (id out of range, empty slot). Used by
// the draw list's inset and by the tile renderer.
bool layer_texture_view(int texture, LayerTextureView* view);

// (Re)allocates the sprite buffer when the render size changed: clears it to
// transparent black and marks every tile. Called at the start of every 2D
// stage and by the frame driver before a composition without 2D content.
void layer_alloc_sprite_buffer();
// Sets all 81 tile flags to 0; called by the 2D stage after drawing.
void layer_clear_dirty_tiles();
// 1 when any of the 64 drawn tiles is dirty, else 0.
int layer_any_dirty_tile();
// Marks the tiles under a rectangle given in screen fractions.
void layer_mark_rect_dirty(float x0, float y0, float x1, float y1);
// Marks the tiles under the bounding box of four corners.
void layer_mark_quad_dirty(float ax, float ay, float bx, float by, float cx, float cy, float dx,
                           float dy);
// Marks the stored area of an entry (its four corners when rotated).
void layer_mark_entry_dirty(const DrawEntry& e);
// Sets every field of an entry below the capacity to 0 and its clip to -100.
void layer_reset_draw_entry(int entry);
// Starts a new frame's list: count = 0; the entries stay for the comparison.
void layer_reset_draw_list();
// Appends one quad, comparing it with the entry stored at that index in the
// previous frame and marking the tiles under both when they differ. Colours
// are 0..1. Called by the layer build and the text layout.
void layer_draw_quad(int texture, int rotated, int inset, int force, float x0, float y0, float x1,
                     float y1, float ua, float va, float ub, float vb, float red, float green,
                     float blue, float alpha, float x2, float y2, float x3, float y3,
                     const float clip[8]);
// Appends filler entries until count reaches target or the list is full,
// exactly as that many layer_draw_quad calls with the filler arguments
// would; a filler already stored at an index costs one comparison.
void layer_draw_fillers(int target);
