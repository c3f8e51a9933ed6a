// Texture slots by picture name: a picture file is loaded into the texture
// table once and every later request for the same name gets the same slot.
#pragma once

#include <cstdint>

// Loads a picture file into a slot and names the slot after it (also when
// the file is missing); the slot when a picture was stored, else 0. The
// picture is doubled as often as the upscale count says.
int tex_load_into_slot(int slot, const char* name, int unused = 0);

// The slot named so, else a free slot loaded from the picture file (kept,
// named and returned even when the file is missing); 0 for a name without a
// lookup form. Used at load time and by scene set-up.
int tex_get_or_load(const char* name);

// Sets an object part's texture (part < 0: all parts) by picture name.
void obj_set_part_texture_by_name(int object, int part, const char* name);

// On one object, gives every part whose texture has the old name the
// texture of the new name; the new slot when a part changed, else 0.
int obj_replace_texture_by_name(int object, const char* old_name, const char* new_name);

// Stores a copy of an R, G, B frame (rows top-down) in the slot of the given
// name; returns the stored buffer, the image itself when its size is not
// positive, null for a null image. The capture's storage step.
uint8_t* tex_store_frame(const char* name, uint8_t* image, int width, int height);
