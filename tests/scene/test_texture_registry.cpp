/*
 * Tests for the name-keyed texture registry: loading a picture file into a slot once per
 * normalised name, slots for missing or unstorable pictures, doubling pictures on load, assigning
 * textures to object parts by name, and storing captured frames. The texture table and the upscale
 * count are process-wide, so each test frees the slots it made and restores the count through
 * UpscaleCount.
 */
#include "vartok_engine/scene/texture_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "asset_test_util.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/texture_table.h"

using asset_test::ScopedWorkDir;

namespace {

// Keeps the upscale count at a value for one test.
struct UpscaleCount {
  // Saves the current count before setting the new one, so the destructor can restore it for the
  // tests that follow.
  explicit UpscaleCount(int n) : old(tex_get_upscale_count()) { tex_set_upscale_count(n); }
  ~UpscaleCount() { tex_set_upscale_count(old); }
  int old;
};

TEST(TextureRegistry, OneSlotPerNameLoadedOnce) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  UpscaleCount up(0);
  ASSERT_TRUE(asset_test::write_png("data/reg_tree.png", 4, 2, 4));
  // The registry keys on the normalised name "reg_tree", with folder, extension and case removed.
  int slot = tex_get_or_load("Data\\Tex\\Reg_Tree.PNG");
  ASSERT_GT(slot, 0);
  EXPECT_EQ(tex_has_pixels(slot), 1);
  EXPECT_EQ(tex_get_width(slot), 4);
  EXPECT_EQ(tex_slot(slot)->bpp, 4);
  EXPECT_EQ(tex_slot(slot)->ownership, TEX_OWN_LOADED);
  // The file is not read again: gone from disk, the slot still answers.
  std::filesystem::remove("data/reg_tree.png");
  EXPECT_EQ(tex_get_or_load("reg_tree.png"), slot);
  // A different folder, extension and case still normalise to "reg_tree", so this returns the same
  // slot without reading any file.
  EXPECT_EQ(tex_get_or_load("other/folder/REG_TREE.jpg"), slot);
  tex_free_slot(slot);
}

TEST(TextureRegistry, MissingFileKeepsANamedSlotWithoutPixels) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  // The file is absent, yet a slot is still bound to the name, with no pixels.
  int slot = tex_get_or_load("reg_missing.png");
  ASSERT_GT(slot, 0);
  EXPECT_EQ(tex_has_pixels(slot), 0);
  EXPECT_STREQ(tex_slot(slot)->name, "reg_missing");
  // Appearing later does not matter: the name is bound already.
  ASSERT_TRUE(asset_test::write_png("reg_missing.png", 2, 2, 3));
  EXPECT_EQ(tex_get_or_load("reg_missing.png"), slot);
  EXPECT_EQ(tex_has_pixels(slot), 0);
  // An explicit load into the slot does read it.
  EXPECT_EQ(tex_load_into_slot(slot, "reg_missing.png"), slot);
  EXPECT_EQ(tex_has_pixels(slot), 1);
  tex_free_slot(slot);
}

TEST(TextureRegistry, NamesWithoutLookupFormGetNoSlot) {
  // Each of these normalises to an empty lookup name: ".png" loses its extension, and the others
  // have nothing after their last slash.
  for (const char* name : {".png", "", "folder/", "x.png/"}) EXPECT_EQ(tex_get_or_load(name), 0) << name;
  EXPECT_EQ(tex_get_or_load(nullptr), 0);
  EXPECT_EQ(tex_find_by_name(".png"), 0);
}

TEST(TextureRegistry, UpscaleCountDoublesFreshPictures) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  UpscaleCount up(1);
  ASSERT_TRUE(asset_test::write_png("reg_up.png", 64, 32, 3));
  int slot = tex_get_or_load("reg_up.png");
  ASSERT_GT(slot, 0);
  // One doubling makes each side 2 * (n - 1) + 1, so 64 x 32 becomes 127 x 63.
  EXPECT_EQ(tex_get_width(slot), 127);
  EXPECT_EQ(tex_get_height(slot), 63);
  tex_free_slot(slot);
}

TEST(TextureRegistry, UnstorablePicturesAndFailedLoadsKeepTheEarlierPicture) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  UpscaleCount up(0);
  ASSERT_TRUE(asset_test::write_png("reg_ga.png", 3, 3, 2));
  ASSERT_TRUE(asset_test::write_png("reg_rgb.png", 5, 1, 3));
  int slot = tex_get_or_load("reg_ga.png");
  ASSERT_GT(slot, 0);
  // A two-component picture is not stored, but the slot keeps the name.
  EXPECT_EQ(tex_has_pixels(slot), 0);
  EXPECT_STREQ(tex_slot(slot)->name, "reg_ga");

  EXPECT_EQ(tex_load_into_slot(slot, "reg_rgb.png"), slot);
  EXPECT_EQ(tex_get_width(slot), 5);
  EXPECT_STREQ(tex_slot(slot)->name, "reg_rgb");  // loading renames the slot
  // Neither a two-component picture nor a missing file replaces it.
  EXPECT_EQ(tex_load_into_slot(slot, "reg_ga.png"), 0);
  EXPECT_EQ(tex_get_width(slot), 5);
  EXPECT_EQ(tex_load_into_slot(slot, "reg_nothing.png"), 0);
  EXPECT_EQ(tex_get_width(slot), 5);
  // The name is set even though the file is missing.
  EXPECT_STREQ(tex_slot(slot)->name, "reg_nothing");
  // Slot 0 is never a target.
  EXPECT_EQ(tex_load_into_slot(0, "reg_rgb.png"), 0);
  tex_free_slot(slot);
}

// An object with `parts` one-triangle parts.
void make_object(int slot, int parts) {
  obj_ensure_capacity(slot, parts);
  const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (int p = 0; p < parts; ++p) obj_set_part_geometry(slot, p, tri, nullptr, nullptr, 0, 1);
}

TEST(TextureRegistry, PartTexturesByName) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  UpscaleCount up(0);
  ASSERT_TRUE(asset_test::write_png("reg_tree.png", 2, 2, 4));
  ASSERT_TRUE(asset_test::write_png("reg_grass.jpg", 2, 2, 3));
  ASSERT_TRUE(asset_test::write_png("reg_bush.png", 3, 3, 4));
  const int obj = 40;
  make_object(obj, 3);
  // Part -1 sets the texture on every part of the object.
  obj_set_part_texture_by_name(obj, -1, "reg_tree.png");
  const int tree = tex_find_by_name("reg_tree");
  ASSERT_GT(tree, 0);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(g_objects.texture[obj][p], tree);
  obj_set_part_texture_by_name(obj, 1, "reg_grass.jpg");
  const int grass = tex_find_by_name("reg_grass");
  ASSERT_GT(grass, 0);
  EXPECT_NE(grass, tree);
  EXPECT_EQ(g_objects.texture[obj][1], grass);

  // Slot 0 only loads.
  obj_set_part_texture_by_name(0, -1, "reg_zero.png");
  // Object 0 gets no part textures, but the picture is still loaded.
  EXPECT_GT(tex_find_by_name("reg_zero"), 0);

  // No part uses "reg_rock", so nothing is replaced and the new picture is never loaded.
  EXPECT_EQ(obj_replace_texture_by_name(obj, "Reg_Rock.png", "reg_bush.png"), 0);
  EXPECT_EQ(tex_find_by_name("reg_bush"), 0);  // nothing matched, nothing loaded
  // The old name normalises to "reg_tree" and matches parts 0 and 2; the return value is the new
  // slot.
  const int bush = obj_replace_texture_by_name(obj, "Data\\Reg_Tree.PNG", "reg_bush.png");
  ASSERT_GT(bush, 0);
  EXPECT_EQ(tex_find_by_name("reg_bush"), bush);
  EXPECT_EQ(tex_get_width(bush), 3);
  EXPECT_EQ(g_objects.texture[obj][0], bush);
  EXPECT_EQ(g_objects.texture[obj][1], grass);
  EXPECT_EQ(g_objects.texture[obj][2], bush);

  // ".png" gives an empty new name, so the call does nothing and returns 0.
  EXPECT_EQ(obj_replace_texture_by_name(obj, "reg_grass", ".png"), 0);
  EXPECT_EQ(obj_replace_texture_by_name(obj, "", "reg_bush.png"), 0);
  EXPECT_EQ(obj_replace_texture_by_name(obj, nullptr, "reg_bush.png"), 0);
  EXPECT_EQ(obj_replace_texture_by_name(0, "reg_grass", "reg_bush.png"), 0);
  // Object numbers must lie in 1 .. capacity - 1.
  EXPECT_EQ(obj_replace_texture_by_name(g_objects.capacity, "reg_grass", "reg_bush.png"), 0);
  EXPECT_EQ(g_objects.texture[obj][1], grass);
  obj_reset(obj);
  for (int t : {tree, grass, bush, tex_find_by_name("reg_zero")}) tex_free_slot(t);
}

TEST(TextureRegistry, StoredFramesReuseTheirSlot) {
  // The buffer is 30 bytes larger than the first 4 x 2 x 3 frame; only width * height * 3 bytes
  // are copied.
  std::vector<uint8_t> frame(4 * 2 * 3 + 30);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = (uint8_t)i;
  // The returned pointer is the table's own copy (TEX_OWN_COPY), not the caller's buffer.
  uint8_t* a = tex_store_frame("reg_capture", frame.data(), 4, 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a, frame.data());
  int slot = tex_find_by_name("reg_capture");
  ASSERT_GT(slot, 0);
  EXPECT_EQ(std::memcmp(a, frame.data(), 24), 0);
  EXPECT_EQ(tex_slot(slot)->bpp, 3);
  EXPECT_EQ(tex_slot(slot)->ownership, TEX_OWN_COPY);

  frame[0] = 200;
  // "REG_CAPTURE.png" normalises to "reg_capture", so the same slot is reused and resized to 2 x
  // 3.
  uint8_t* b = tex_store_frame("REG_CAPTURE.png", frame.data(), 2, 3);
  EXPECT_EQ(tex_find_by_name("reg_capture"), slot);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0], 200);
  EXPECT_EQ(tex_get_width(slot), 2);
  EXPECT_EQ(tex_get_height(slot), 3);

  // A frame without a size is handed back and nothing is stored.
  EXPECT_EQ(tex_store_frame("reg_capture", frame.data(), 0, 3), frame.data());
  EXPECT_EQ(tex_get_width(slot), 2);
  EXPECT_EQ(tex_store_frame("reg_capture", nullptr, 2, 3), nullptr);
  // A name that normalises to empty stores nothing and returns null.
  EXPECT_EQ(tex_store_frame(".png", frame.data(), 2, 3), nullptr);
  tex_free_slot(slot);
}

}  // namespace
