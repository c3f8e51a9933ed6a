/*
 * Gives each picture name one slot in the texture table: a name is looked up in its normalised
 * form, and only on a miss is a free slot taken, loaded from the file and named. Object parts can
 * be given textures by name or switched from one name to another. Captured frames are copied into
 * a slot of their own by name.
 */
#include "vartok_engine/scene/texture_registry.h"

#include <cstdlib>
#include <string>

#include "vartok_engine/scene/image_io.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/texture_table.h"

int tex_load_into_slot(int slot, const char* name, int) {
  tex_ensure_capacity(slot);
  int w = 0, h = 0, c = 0;
  uint8_t* px = name ? image_load_file(name, &w, &h, &c) : nullptr;
  // A slot whose file failed to load is still named, so later lookups find it and the load is not
  // retried.
  if (!px) {
    if (slot >= 1) tex_set_name(slot, name);
    return 0;
  }
  // Only 3- or 4-channel pictures are kept; any other buffer is freed.
  bool stored = slot >= 1 && w > 0 && h > 0 && (c == 3 || c == 4);
  if (stored) tex_store_loaded(slot, px, w, h, c);
  else std::free(px);
  if (slot >= 1) tex_set_name(slot, name);
  if (!stored) return 0;
  // Each pass takes a side from n to 2n - 1. For example, with a count of 2, 100 becomes 199 and
  // then 397.
  for (int i = 0; i < tex_get_upscale_count(); ++i) tex_double_size(slot);
  return slot;
}

int tex_get_or_load(const char* name) {
  // A name without a lookup form could never be found again: it gets no
  // slot rather than one that the next caller would be handed too.
  if (tex_normalise_name(name, true).empty() || tex_normalise_name(name, false).empty()) return 0;
  tex_ensure_capacity(1);
  if (int found = tex_find_by_name(name)) return found;
  int slot = tex_first_free_slot();
  if (slot <= 0) return 0;
  // The slot is returned whether or not the load succeeded.
  tex_load_into_slot(slot, name);
  return slot;
}

void obj_set_part_texture_by_name(int object, int part, const char* name) {
  int texture = tex_get_or_load(name);
  if (object < 1) return;
  obj_set_part_texture(object, part, (uint32_t)texture);
}

int obj_replace_texture_by_name(int object, const char* old_name, const char* new_name) {
  if (object <= 0 || object >= g_objects.capacity) return 0;
  if (!old_name || !old_name[0] || !new_name || !new_name[0]) return 0;
  if (tex_capacity() == 0) return 0;
  const int64_t parts = g_objects.part_count[object];
  if (parts <= 0 || !g_objects.texture[object]) return 0;
  obj_ensure_capacity(object, parts);

  constexpr size_t NAME_MAX_CHARS = 2047;
  // Names are cut to 2047 characters before they are normalised.
  const std::string old_norm = tex_normalise_name(std::string(old_name).substr(0, NAME_MAX_CHARS).c_str(), false);
  const std::string new_norm = tex_normalise_name(std::string(new_name).substr(0, NAME_MAX_CHARS).c_str(), false);
  if (old_norm.empty() || new_norm.empty()) return 0;

  int replacement = 0;
  bool matched = false;
  for (int64_t p = 0; p < parts; ++p) {
    const int64_t t = g_objects.texture[object][p];
    if (t <= 0 || t >= tex_capacity()) continue;
    const char* name = tex_slot((int)t)->name;
    // Stored names are already normalised, so they are compared directly.
    if (!name || old_norm != name) continue;
    if (!matched) {
      // The new texture is looked up or loaded once, at the first match, and shared by all
      // matching parts.
      replacement = tex_get_or_load(new_name);
      matched = true;
    }
    obj_set_part_texture(object, (int)p, (uint32_t)replacement);
  }
  return matched ? replacement : 0;
}

uint8_t* tex_store_frame(const char* name, uint8_t* image, int width, int height) {
  if (tex_normalise_name(name, true).empty() || tex_normalise_name(name, false).empty()) return nullptr;
  int slot = tex_find_by_name(name);
  if (slot == 0) {
    slot = tex_first_free_slot();
    if (slot <= 0) return nullptr;
    // A new slot is named before the image is checked, so a null image still reserves the name.
    tex_set_name(slot, name);
  }
  if (!image) return nullptr;
  if (width <= 0 || height <= 0) return image;
  tex_free_pixels(slot);
  // The table keeps its own 3-byte copy, and the caller keeps ownership of image.
  tex_set_pixels(slot, 0, image, width, height, 3, 0, TEX_OWN_COPY);
  return tex_slot(slot)->pixels;
}
