// Shared fixture of the text tests: every test starts and ends with an empty
// layer table, with the text blocks of the last test freed.
#pragma once

#include <gtest/gtest.h>

#include "vartok_engine/render/layer_table.h"

class TextLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { wipe_layers(); }
  void TearDown() override { wipe_layers(); }
  static void wipe_layers() {
    for (auto& rec : g_layer_table.layers) {
      layer_free_text(rec);
      for (auto& item : rec.items) layer_free_text(item);
    }
    g_layer_table = LayerTable{};
  }
};
