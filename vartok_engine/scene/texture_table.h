// The process-wide texture table: numbered slots holding a picture (width,
// height, 3 or 4 bytes per pixel, R, G, B[, A] rows without gaps), an
// ownership byte and a normalised lookup name. Slot 0 is never used.
//
// Storage grows in fixed chunks that never move, so a slot record stays at
// its address for the whole process: raster threads may read slots while
// another thread (the 2D stage making glyph textures) grows the table.
#pragma once

#include <cstdint>
#include <string>

// Ownership byte values.
constexpr uint8_t TEX_OWN_COPY = 0;     // the table's own copy, freed by the table
constexpr uint8_t TEX_OWN_ADOPTED = 1;  // the caller's memory, never freed by the table
constexpr uint8_t TEX_OWN_LOADED = 2;   // a loader's malloc'd buffer, freed by the table

struct TextureSlot {
  char* name;         // normalised lookup name; non-null marks the slot in use
  uint8_t ownership;  // TEX_OWN_*
  long width;         // 0 when the slot has no picture
  long height;
  int8_t bpp;       // 3 or 4; 0 when empty
  uint8_t* pixels;  // width * height * bpp bytes, or null
};

// Number of slots (valid slots are 1..capacity-1). Any thread.
int tex_capacity();

// The record of a slot, or null outside 0..capacity-1; the pointer stays
// valid for the whole process. Read by the renderer on its threads.
TextureSlot* tex_slot(int slot);

// Grows the table when slot + 1 >= capacity. Called before a slot is written.
void tex_ensure_capacity(int slot);

// Defines a slot's picture: ownership 0 copies the pixels, any other value
// stores the caller's pointer without ever freeing it; a null pointer with
// size_only set keeps only the size. The name is not touched.
void tex_set_pixels(int slot, int size_only, const uint8_t* pixels, long width, long height, int bpp, int unused,
                    int ownership);

// tex_set_pixels without the size-only form (a null pointer is refused).
void tex_set_pixels_strict(int slot, const uint8_t* pixels, long width, long height, int bpp, int unused,
                           int ownership);

// Stores a malloc'd picture that the table owns from now on (ownership 2),
// releasing the slot's old picture. Used by the registry's loader.
void tex_store_loaded(int slot, uint8_t* pixels, long width, long height, int bpp);

// Stores the slot's normalised lookup name (an empty name changes nothing).
void tex_set_name(int slot, const char* name);

// tex_set_name for slot > 0 after growing the table; null names are ignored.
void tex_set_name_checked(int slot, const char* name);

// A name in lookup form: extensions and everything from a CR or LF cut,
// lower-cased, folder removed. With folder_first the folder is removed before
// the cuts (the lookup order), else after them (the naming order).
std::string tex_normalise_name(const char* name, bool folder_first);

// Slot whose lookup name equals the normalised name; 0 when none.
int tex_find_by_name(const char* name);

// First slot >= 1 without a lookup name, growing the table when all are in
// use; 0 on failure.
int tex_first_free_slot();

// Releases the picture (freed only for ownership 0 or 2) and empties it.
void tex_free_pixels(int slot);
void tex_free_pixels_checked(int slot);

// Drops the lookup name and the picture.
void tex_free_slot(int slot);
void tex_free_slot_checked(int slot);

// 1 when the slot has pixels.
int tex_has_pixels(int slot);
int tex_has_pixels_checked(int slot);

// Width or height; 0 outside 1..capacity-1.
long tex_get_width(int slot);
long tex_get_height(int slot);

// Largest picture the doubling step makes: a 2048 x 2048 picture doubles
// once; anything that would grow beyond is left as it is.
constexpr uint64_t TEX_DOUBLE_MAX_PIXELS = uint64_t(1) << 24;

// Enlarges a named, non-adopted picture of W x H to (2W-1) x (2H-1) with
// neighbour averages, in row bands on job threads; nothing when the result
// would exceed TEX_DOUBLE_MAX_PIXELS.
void tex_double_size(int slot);
void tex_double_size_checked(int slot);

// Bands tex_double_size uses for a W x H picture on a machine with `cores`.
int tex_double_band_count(long width, long height, int cores);

// The doubling of the source rows of one band (bands < 2: all rows) from
// src (w x h) into dst ((2w-1) x (2h-1)). Bands write disjoint rows.
void tex_double_rows(uint8_t* dst, const uint8_t* src, long w, long h, int bpp, long band, long bands);

// Band worker of the doubling job: tex_double_rows on the job's shared
// buffers.
void tex_double_band(int band, int bands);

// How many times tex_load_into_slot doubles a freshly loaded picture.
void tex_set_upscale_count(int n);
int tex_get_upscale_count();
