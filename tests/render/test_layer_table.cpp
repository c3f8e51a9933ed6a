/*
 * Tests the global layer table: how it grows, the defaults of new records, which calls create
 * layers and which leave the table alone, and how setters, fades and clears change stored fields.
 * Each test calls the free layer functions, which change g_layer_table. It then reads the result
 * back through layer_capacity, layer_record and layer_item_record. The fixture empties the table
 * before and after every test, so capacities and defaults always start from an empty table.
 */
#include "vartok_engine/render/layer_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Starts every test with an empty table, freeing the texts of the last one.
class LayerTableTest : public ::testing::Test {
 protected:
  // Wiping before each test makes capacity numbers exact even if an earlier test stopped halfway.
  void SetUp() override { wipe(); }
  // Wiping after each test frees the texts this test planted, so none outlives the test.
  void TearDown() override { wipe(); }
  // Texts are released record by record, layers and their items alike, before the table is
  // replaced; assigning a fresh LayerTable alone would drop those pointers without releasing them.
  static void wipe() {
    for (auto& rec : g_layer_table.layers) {
      layer_free_text(rec);
      for (auto& item : rec.items) layer_free_text(item);
    }
    g_layer_table = LayerTable{};
  }
  // Returns a malloc'd copy of s with its terminator, in a block four bytes longer than that, for
  // tests to plant directly in a record's text field.
  static unsigned char* text_block(const char* s) {
    auto* p = static_cast<unsigned char*>(std::malloc(std::strlen(s) + 5));
    std::memcpy(p, s, std::strlen(s) + 1);
    return p;
  }
};

// Growth sets the capacity to the named layer plus 4 while the table is small, or plus 64 once it
// is large: 2000 on an empty table gives 2004, and 2005 against capacity 2004 gives 2005 + 64 =
// 2069.
TEST_F(LayerTableTest, CapacityGrowsBy4ThenBy64) {
  struct Step {
    uint32_t layer;
    uint64_t capacity;
  };
  // First use of 2000 on an empty table gives 2004; 2005 then gives 2069.
  const Step steps[] = {{2000, 2004}, {2003, 2004}, {2005, 2069}, {10, 2069}};
  // Each step creates the layer if needed; layers below the capacity, like 10, never shrink or
  // change it.
  for (const Step& s : steps) {
    layer_set_visible(s.layer, 1);
    EXPECT_EQ(layer_capacity(), s.capacity) << "layer " << s.layer;
  }
  // Small tables grow by 4 past the named layer.
  wipe();
  // On an empty table, layer 0 gives 0 + 4 = 4; 1024 against capacity 4 still grows by 4 to 1028;
  // 1028 against 1028 grows by 64 to 1092.
  layer_set_position(0, 0.1f, 0.2f);
  EXPECT_EQ(layer_capacity(), 4u);
  layer_set_position(1024, 0, 0);
  EXPECT_EQ(layer_capacity(), 1028u);
  layer_set_position(1028, 0, 0);
  EXPECT_EQ(layer_capacity(), 1092u);
}

// Readers and per-layer actions on a missing layer return zero or do nothing; only
// layer_get_visible creates the layer.
TEST_F(LayerTableTest, GettersDoNotGrowButGetVisibleDoes) {
  using Getter = float (*)(uint32_t);
  const Getter getters[] = {layer_get_x,   layer_get_y,     layer_get_width, layer_get_height,
                            layer_get_red, layer_get_green, layer_get_blue,  layer_get_alpha,
                            layer_get_rotation};
  for (Getter g : getters) {
    // A missing layer reads as 0 and the table stays empty after every getter.
    EXPECT_EQ(g(77), 0.0f);
    EXPECT_EQ(layer_capacity(), 0u);
  }
  EXPECT_EQ(layer_get_texture(77), 0);
  layer_request_redraw(77);
  layer_reset_transform(77);
  layer_clear(77);
  layer_clear_fade(1, 1);  // before any layer exists: nothing
  EXPECT_EQ(layer_capacity(), 0u);
  EXPECT_EQ(layer_get_visible(77), 0);
  // 77 + 4 = 81, the same growth rule a setter would apply.
  EXPECT_EQ(layer_capacity(), 81u);
}

// Every record up to the capacity gets the defaults, not just the named layer.
TEST_F(LayerTableTest, NewLayersHaveTheDocumentedDefaults) {
  layer_set_visible(5, 1);
  // Setting layer 5 on an empty table gives capacity 9, so records 0 to 8 are checked.
  for (uint32_t l = 0; l < layer_capacity(); ++l) {
    const LayerRecord* rec = layer_record(l);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->texture, 0);
    EXPECT_EQ(rec->zoom_anim.rate, 0.0f);
    EXPECT_EQ(rec->zoom_anim.target, -1.0f);
    EXPECT_EQ(rec->text_scale, 1.0f);
    EXPECT_EQ(rec->text, nullptr);
    EXPECT_TRUE(rec->items.empty());
    for (float c : rec->clip) EXPECT_EQ(c, -100.0f);
  }
  // Growing the table does not make the neighbouring layers visible.
  EXPECT_EQ(layer_record(4)->visible, 0);
  // Index 9 equals the capacity, so there is no record.
  EXPECT_EQ(layer_record(9), nullptr);
}

// A texture id is accepted only while the layer is visible; once hidden, the old id stays and new
// ids are ignored.
TEST_F(LayerTableTest, TextureOnlyStoredWhileVisible) {
  layer_set_texture(3, 42);
  EXPECT_EQ(layer_get_texture(3), 0);
  layer_set_visible(3, 1);
  layer_set_texture(3, 42);
  EXPECT_EQ(layer_get_texture(3), 42);
  layer_clear(3);  // hiding keeps the texture id
  EXPECT_EQ(layer_get_texture(3), 42);
  layer_set_texture(3, 7);
  EXPECT_EQ(layer_get_texture(3), 42);
}

// A target colour channel of -1 leaves that channel at the colour layer_set_color gave; 0.5 for
// red replaces it.
TEST_F(LayerTableTest, TargetKeepsColourTargetsOfMinusOne) {
  layer_set_color(2, 0.1f, 0.2f, 0.3f, 0.4f);
  layer_set_target(2, 0.7f, 0.8f, 0.5f, 0.5f, -1, -1, -1);
  const LayerState& s = layer_record(2)->state;
  EXPECT_EQ(s.target_x, 0.7f);
  EXPECT_EQ(s.target_y, 0.8f);
  EXPECT_EQ(s.speed, 0.5f);
  EXPECT_EQ(s.target_r, 0.5f);
  EXPECT_EQ(s.target_g, 0.2f);
  EXPECT_EQ(s.target_b, 0.3f);
  EXPECT_EQ(s.target_a, 0.4f);
  EXPECT_EQ(s.r, 0.1f);  // the current colour is not touched
}

// Given zoom 2 is stored as 1, so the stored zoom is the given value minus 1; a new record starts
// with zoom 0, rate 0 and target -1.
TEST_F(LayerTableTest, ZoomAndRotationSpeedSelectCurrentAnimationOrBoth) {
  struct Case {
    float speed;
    float current;
    float rate;
    float target;
  };
  // Zoom 2: speed 0 sets both, -1 only the current value, 0.5 only the animation.
  const Case zoom_cases[] = {{0, 1, 0, 1}, {-1, 1, 0, -1}, {0.5f, 0, 0.5f, 1}};
  for (const Case& c : zoom_cases) {
    wipe();
    layer_set_zoom(1, 2, c.speed);
    const LayerRecord* rec = layer_record(1);
    EXPECT_EQ(rec->zoom, c.current) << "speed " << c.speed;
    EXPECT_EQ(rec->zoom_anim.rate, c.rate) << "speed " << c.speed;
    EXPECT_EQ(rec->zoom_anim.target, c.target) << "speed " << c.speed;
  }
  // Rotation is stored as given; a new record starts with angle 0, rate 0 and target 0, which the
  // -1 and 0.5 cases leave in place.
  const Case rotation_cases[] = {{0, 30, 0, 30}, {-1, 30, 0, 0}, {0.5f, 0, 0.5f, 30}};
  for (const Case& c : rotation_cases) {
    wipe();
    layer_set_rotation(1, 30, c.speed);
    const LayerRecord* rec = layer_record(1);
    EXPECT_EQ(layer_get_rotation(1), c.current) << "speed " << c.speed;
    EXPECT_EQ(rec->rotation_anim.rate, c.rate) << "speed " << c.speed;
    EXPECT_EQ(rec->rotation_anim.target, c.target) << "speed " << c.speed;
  }
}

// With the enable flag 1 the eight values are stored in order; with 0 all eight become -100, the
// same as a new record.
TEST_F(LayerTableTest, ClipDisabledStoresMinus100) {
  layer_set_clip(4, 1, 1, 2, 3, 4, 5, 6, 7, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(layer_record(4)->clip[i], i + 1.0f);
  layer_set_clip(4, 0, 1, 2, 3, 4, 5, 6, 7, 8);
  for (float c : layer_record(4)->clip) EXPECT_EQ(c, -100.0f);
  layer_item_set_clip(4, 2, 1, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f);
  EXPECT_EQ(layer_item_record(4, 2)->clip[7], 0.8f);
}

// The fade rebuilds layer 1 as a visible, texture-less, text-less black rectangle of full size
// whose alpha and target alpha are the fade value, with speed 0.
TEST_F(LayerTableTest, FadeMakesLayerOneABlackVeil) {
  layer_set_visible(1, 0);
  layer_record(1)->text = text_block("old");
  layer_record(1)->texture = 9;
  layer_set_fade(0.6f);
  const LayerRecord* rec = layer_record(1);
  EXPECT_EQ(rec->visible, 1);
  EXPECT_EQ(rec->texture, 0);
  EXPECT_EQ(rec->text, nullptr);
  const LayerState& s = rec->state;
  // The expected values follow the field order in got: position, colour, target position, speed,
  // size, target colour.
  const float expect[15] = {0, 0, 0, 0, 0, 0.6f, 0, 0, 0, 1, 1, 0, 0, 0, 0.6f};
  const float got[15] = {s.x,        s.y,        s.r,        s.g,        s.b,
                         s.a,        s.target_x, s.target_y, s.speed,    s.width,
                         s.height,   s.target_r, s.target_g, s.target_b, s.target_a};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(got[i], expect[i]) << "field " << i;
}

// A negative item number makes every item call return before the layer is created, so the table
// stays empty.
TEST_F(LayerTableTest, ItemSettersIgnoreNegativeItems) {
  layer_item_set_position(3, -1, 0.5f, 0.5f);
  layer_item_set_color(3, -1, 1, 1, 1, 1);
  layer_item_set_target(3, -1, 0, 0, 1, 1, 1, 1, 1);
  layer_item_set_zoom(3, -1, 2, 0);
  layer_item_set_rotation(3, -1, 5, 0);
  layer_item_set_clip(3, -1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
  layer_item_reset_transform(3, -1);
  layer_item_clear(3, -1, 1);
  EXPECT_EQ(layer_capacity(), 0u);
}

// Item lists grow like the layer table: 0 gives 4, 1030 against 4 gives 1034, 1034 against 1034
// gives 1034 + 64 = 1098.
TEST_F(LayerTableTest, ItemCapacityGrowsLikeLayers) {
  layer_item_set_position(2, 0, 0.1f, 0.1f);
  EXPECT_EQ(layer_record(2)->items.size(), 4u);
  layer_item_set_position(2, 1030, 0.1f, 0.1f);
  EXPECT_EQ(layer_record(2)->items.size(), 1034u);
  layer_item_set_position(2, 1034, 0.1f, 0.1f);
  EXPECT_EQ(layer_record(2)->items.size(), 1098u);
  EXPECT_EQ(layer_item_record(2, 1098), nullptr);
  // Items created by growth carry the same defaults as layers, such as zoom target -1.
  EXPECT_EQ(layer_item_record(2, 1097)->zoom_anim.target, -1.0f);
}

// Clearing hides the layer, frees its text and resets its rotation; items holding text get the
// same treatment, while items with only a texture keep visibility, texture and angle.
TEST_F(LayerTableTest, ClearHidesTextItemsAndKeepsPictureItems) {
  layer_set_visible(6, 1);
  layer_set_rotation(6, 45, 0);
  layer_record(6)->text = text_block("layer");
  layer_item_set_rotation(6, 4, 10, 0);
  LayerFields* item3 = layer_item_record(6, 3);
  item3->visible = 1;
  item3->text = text_block("item");
  item3->angle = 20;
  LayerFields* item4 = layer_item_record(6, 4);
  item4->visible = 1;
  item4->texture = 12;

  layer_clear(6);
  const LayerRecord* rec = layer_record(6);
  EXPECT_EQ(rec->visible, 0);
  EXPECT_EQ(rec->text, nullptr);
  EXPECT_EQ(rec->angle, 0.0f);
  EXPECT_EQ(rec->items[3].visible, 0);
  EXPECT_EQ(rec->items[3].text, nullptr);
  EXPECT_EQ(rec->items[3].angle, 0.0f);
  EXPECT_EQ(rec->items[4].visible, 1);
  EXPECT_EQ(rec->items[4].texture, 12);
  EXPECT_EQ(rec->items[4].angle, 10.0f);  // items without text are untouched
}

// The zero reset argument of layer_clear_ex hides the layer but keeps its zoom at 3 - 1 = 2.
TEST_F(LayerTableTest, ClearWithoutResetKeepsTransform) {
  layer_set_visible(3, 1);
  layer_set_zoom(3, 3, 0);
  layer_clear_ex(3, 0, 1);
  EXPECT_EQ(layer_record(3)->visible, 0);
  EXPECT_EQ(layer_record(3)->zoom, 2.0f);
  layer_set_zoom(3, 3, 0);
  layer_clear_fade(1, 1);  // layer 1: does not touch layer 3
  EXPECT_EQ(layer_record(3)->zoom, 2.0f);
}

// A negative start counts from layer 0; the second argument of layer_clear_from chooses whether
// transforms are reset as well.
TEST_F(LayerTableTest, ClearFromAndResetFromStartAtFirstOrZero) {
  for (uint32_t l = 0; l < 8; ++l) {
    layer_set_visible(l, 1);
    layer_set_rotation(l, 15, 0);
  }
  // Layers 0 to 4 stay visible, and with reset 0 every angle stays at 15.
  layer_clear_from(5, 0);
  for (uint32_t l = 0; l < 8; ++l) {
    EXPECT_EQ(layer_record(l)->visible, l < 5 ? 1 : 0) << l;
    EXPECT_EQ(layer_record(l)->angle, 15.0f) << l;
  }
  layer_reset_transforms_from(-3);
  for (uint32_t l = 0; l < 8; ++l) {
    EXPECT_EQ(layer_record(l)->angle, 0.0f);
    EXPECT_EQ(layer_record(l)->rotation_anim.rate, 0.0f);
  }
  layer_clear_from(-1, 1);
  for (uint32_t l = 0; l < 8; ++l) EXPECT_EQ(layer_record(l)->visible, 0);
}

// Redraw requests set the flag only on an existing layer; layer 500 is neither created nor grown
// to, so the capacity stays 2 + 4 = 6.
TEST_F(LayerTableTest, RedrawRequestOnlyOnExistingLayers) {
  layer_set_visible(2, 1);
  layer_request_redraw(2);
  EXPECT_EQ(layer_record(2)->redraw, 1);
  layer_request_redraw(500);
  EXPECT_EQ(layer_capacity(), 6u);
}

// Layer and item numbers far beyond anything the show uses are refused
// instead of allocating billions of records.
TEST_F(LayerTableTest, HugeNumbersAreRefused) {
  // Numbers at or above kLayerLimit are refused by setters and by layer_get_visible alike, so
  // nothing is allocated.
  layer_set_visible(0xFFFFFFFFu, 1);
  layer_set_position(kLayerLimit, 0.5f, 0.5f);
  EXPECT_EQ(layer_get_visible(4000000000u), 0);
  EXPECT_EQ(layer_capacity(), 0u);
  // A refused item number does not create its layer either, even though the layer number itself is
  // small.
  layer_item_set_position(2, kLayerItemLimit, 0.1f, 0.1f);
  layer_item_set_position(2, 0x7FFFFFFF, 0.1f, 0.1f);
  EXPECT_EQ(layer_capacity(), 0u);
  layer_set_visible(2, 1);
  layer_item_set_position(2, kLayerItemLimit, 0.1f, 0.1f);
  EXPECT_TRUE(layer_record(2)->items.empty());
  // The last allowed number still works and caps the capacity.
  layer_set_visible(kLayerLimit - 1, 1);
  // Layer kLayerLimit - 1 would normally give capacity kLayerLimit + 3, but the capacity is held
  // at kLayerLimit.
  EXPECT_EQ(layer_capacity(), kLayerLimit);
  EXPECT_EQ(layer_get_visible(kLayerLimit - 1), 1);
}

}  // namespace
