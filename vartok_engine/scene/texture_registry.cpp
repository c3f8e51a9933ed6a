#include "vartok_engine/scene/texture_registry.h"

#include <cstdlib>

#include "vartok_engine/scene/image_io.h"
#include "vartok_engine/scene/texture_table.h"

int tex_load_into_slot(int slot, const char* name, int) {
    tex_ensure_capacity(slot);
    int w = 0, h = 0, c = 0;
    uint8_t* px = name ? image_load_file(name, &w, &h, &c) : nullptr;
    if (!px) {
        if (slot >= 1) tex_set_name(slot, name);
        return 0;
    }
    bool stored = slot >= 1 && w > 0 && h > 0 && (c == 3 || c == 4);
    if (stored)
        tex_store_loaded(slot, px, w, h, c);
    else
        std::free(px);
    if (slot >= 1) tex_set_name(slot, name);
    if (!stored) return 0;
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
    tex_load_into_slot(slot, name);
    return slot;
}

uint8_t* tex_store_frame(const char* name, uint8_t* image, int width, int height) {
    if (tex_normalise_name(name, true).empty() || tex_normalise_name(name, false).empty()) return nullptr;
    int slot = tex_find_by_name(name);
    if (slot == 0) {
        slot = tex_first_free_slot();
        if (slot <= 0) return nullptr;
        tex_set_name(slot, name);
    }
    if (!image) return nullptr;
    if (width <= 0 || height <= 0) return image;
    tex_free_pixels(slot);
    tex_set_pixels(slot, 0, image, width, height, 3, 0, TEX_OWN_COPY);
    return tex_slot(slot)->pixels;
}
