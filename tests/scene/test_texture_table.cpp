#include "vartok_engine/scene/texture_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "tests/fixtures/build_program.h"
#include "tests/platform/test_platform.h"

namespace {

// The table is process-wide, so the growth steps from an empty table are
// checked in a fresh process of this program: gtest's threadsafe death-test
// style starts the program again for the checks alone, where the table is
// still empty. They run whether ctest runs the test alone or the whole
// program runs at once.
template <typename Checks>
void with_empty_table(Checks checks) {
  // Under the user-mode emulator of the 32-bit run the program cannot start
  // itself again (the host runs no 32-bit code); there the child is forked,
  // which ctest's one test per process leaves with an empty table too.
  GTEST_FLAG_SET(death_test_style, build_program::kEmulated ? "fast" : "threadsafe");
  EXPECT_EXIT(
      {
        if (tex_capacity() != 0) std::exit(2);
        checks();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TextureTableGrowth, SmallSteps) {
  with_empty_table([] {
    tex_ensure_capacity(0);
    EXPECT_EQ(tex_capacity(), 256);
    tex_ensure_capacity(254);
    EXPECT_EQ(tex_capacity(), 256);
    tex_ensure_capacity(255);
    EXPECT_EQ(tex_capacity(), 511);
  });
}

TEST(TextureTableGrowth, StepAtTenThousand) {
  with_empty_table([] {
    tex_ensure_capacity(9744);
    EXPECT_EQ(tex_capacity(), 10000);
  });
}

TEST(TextureTableGrowth, LargerStepBeyondTenThousand) {
  with_empty_table([] {
    tex_ensure_capacity(9745);
    EXPECT_EQ(tex_capacity(), 14769);
    tex_ensure_capacity(99000);
    EXPECT_EQ(tex_capacity(), 99000 + 50024);
  });
}

TEST(TextureTableGrowth, SlotsNeverMoveAndNewSlotsAreEmpty) {
  tex_ensure_capacity(3);
  TextureSlot* first = tex_slot(3);
  ASSERT_NE(first, nullptr);
  const uint8_t px[3] = {1, 2, 3};
  tex_set_pixels(3, 0, px, 1, 1, 3, 0, TEX_OWN_COPY);
  uint8_t* pixels = first->pixels;
  tex_ensure_capacity(tex_capacity() + 20000);
  EXPECT_EQ(tex_slot(3), first);
  EXPECT_EQ(first->pixels, pixels);
  int last = tex_capacity() - 1;
  TextureSlot* t = tex_slot(last);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name, nullptr);
  EXPECT_EQ(t->pixels, nullptr);
  EXPECT_EQ(t->width, 0);
  EXPECT_EQ(tex_slot(tex_capacity()), nullptr);
  EXPECT_EQ(tex_slot(-1), nullptr);
  tex_free_slot(3);
}

TEST(TextureNames, NormalisedOnStoreAndLookup) {
  tex_ensure_capacity(5);
  tex_set_name(5, "Data\\Tex\\Tree.PNG");
  ASSERT_NE(tex_slot(5)->name, nullptr);
  EXPECT_STREQ(tex_slot(5)->name, "tree");
  EXPECT_EQ(tex_find_by_name("TREE.png\r\n"), 5);
  EXPECT_EQ(tex_find_by_name("some/folder/tree.tga"), 5);
  tex_set_name(5, "tree.JPG");
  EXPECT_STREQ(tex_slot(5)->name, "tree");
  tex_set_name(5, "");  // an empty name changes nothing
  EXPECT_STREQ(tex_slot(5)->name, "tree");

  const struct {
    const char* in;
    const char* naming;
    const char* lookup;
  } cases[] = {
      {"Data\\Tex\\Tree.PNG", "tree", "tree"},
      {"a.png/b", "a", "b"},  // the naming order cuts the extension first
      {"x.jpg.png", "x", "x"},
      {"Sky\nmore", "sky", "sky"},
      {".png", "", ""},
      {"dir/", "", ""},
      {"GOMB.Png", "gomb.png", "gomb.png"},  // only the listed spellings are cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tex_normalise_name(c.in, false), c.naming) << c.in;
    EXPECT_EQ(tex_normalise_name(c.in, true), c.lookup) << c.in;
  }
  EXPECT_EQ(tex_find_by_name(".png"), 0);
  EXPECT_EQ(tex_find_by_name(""), 0);
  EXPECT_EQ(tex_find_by_name(nullptr), 0);
  tex_free_slot(5);
  EXPECT_EQ(tex_find_by_name("tree"), 0);
}

TEST(TextureNames, CheckedSetterGrowsTheTableAndIgnoresBadSlots) {
  int slot = tex_capacity() + 3;
  tex_set_name_checked(slot, "far_away.png");
  EXPECT_GT(tex_capacity(), slot);
  EXPECT_EQ(tex_find_by_name("far_away"), slot);
  tex_set_name_checked(0, "zero.png");
  tex_set_name_checked(-4, "neg.png");
  EXPECT_EQ(tex_find_by_name("zero"), 0);
  EXPECT_EQ(tex_find_by_name("neg"), 0);
  tex_free_slot_checked(slot);
}

TEST(TexturePixels, SetRefusesBadArgumentsAndCopiesOrAdopts) {
  const uint8_t px[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const int slot = 7;
  tex_ensure_capacity(slot);
  const struct {
    int slot, size_only;
    const uint8_t* px;
    long w, h;
    int bpp;
  } refused[] = {
      {0, 0, px, 2, 2, 3},    {slot, 0, px, 0, 2, 3}, {slot, 0, px, 2, -1, 3},
      {slot, 0, px, 2, 2, 2}, {slot, 0, px, 2, 2, 5}, {slot, 0, nullptr, 2, 2, 3},
  };
  for (const auto& r : refused) {
    tex_set_pixels(r.slot, r.size_only, r.px, r.w, r.h, r.bpp, 0, TEX_OWN_COPY);
    EXPECT_EQ(tex_has_pixels(slot), 0);
    EXPECT_EQ(tex_get_width(slot), 0);
  }

  tex_set_pixels(slot, 0, px, 2, 2, 4, 0, TEX_OWN_COPY);
  ASSERT_EQ(tex_has_pixels(slot), 1);
  EXPECT_NE(tex_slot(slot)->pixels, px);
  EXPECT_EQ(std::memcmp(tex_slot(slot)->pixels, px, sizeof px), 0);
  EXPECT_EQ(tex_get_width(slot), 2);
  EXPECT_EQ(tex_slot(slot)->bpp, 4);

  // Size-only form: the size without pixels.
  tex_set_pixels(slot, 1, nullptr, 3, 5, 3, 0, TEX_OWN_COPY);
  EXPECT_EQ(tex_has_pixels(slot), 0);
  EXPECT_EQ(tex_get_width(slot), 3);
  EXPECT_EQ(tex_get_height(slot), 5);
  tex_set_pixels_strict(slot, nullptr, 3, 5, 3, 0, TEX_OWN_COPY);
  EXPECT_EQ(tex_get_height(slot), 5);

  // A copy larger than the table takes, or than the address space holds
  // (the 32-bit build), is not made: the slot keeps the size only.
  std::vector<std::pair<long, long>> too_large = {{1L << 21, 1L << 20}};
  if (sizeof(size_t) == 4) too_large.push_back({70000, 70000});
  for (const auto& [w, h] : too_large) {
    tex_set_pixels(slot, 0, px, w, h, 3, 0, TEX_OWN_COPY);
    EXPECT_EQ(tex_has_pixels(slot), 0) << w << "x" << h;
    EXPECT_EQ(tex_get_width(slot), w);
  }

  // Memory the caller keeps (here on the stack) is never freed by the
  // table, whatever ownership value it was handed with; the sanitizer
  // reports a free of it.
  uint8_t mine[12] = {};
  for (int own : {1, 2, 3}) {
    tex_set_pixels_strict(slot, mine, 2, 2, 3, 0, own);
    EXPECT_EQ(tex_slot(slot)->pixels, mine);
    EXPECT_EQ(tex_slot(slot)->ownership, TEX_OWN_ADOPTED);
    tex_free_pixels(slot);
    EXPECT_EQ(tex_slot(slot)->pixels, nullptr);
    EXPECT_EQ(tex_slot(slot)->ownership, 0);
  }
  tex_set_pixels(slot, 0, mine, 2, 2, 3, 0, TEX_OWN_ADOPTED);
  tex_set_pixels(slot, 0, px, 1, 1, 3, 0, TEX_OWN_COPY);  // replacing it frees nothing either
  tex_free_slot(slot);

  EXPECT_EQ(tex_get_width(0), 0);
  EXPECT_EQ(tex_get_width(-3), 0);
  EXPECT_EQ(tex_get_height(tex_capacity()), 0);
  EXPECT_EQ(tex_has_pixels_checked(tex_capacity()), 0);
  EXPECT_EQ(tex_has_pixels_checked(0), 0);
  tex_free_pixels_checked(tex_capacity());
  tex_double_size_checked(tex_capacity());
}

TEST(TextureSlots, FirstFreeSlotGrowsAFullTable) {
  tex_ensure_capacity(1);
  int cap = tex_capacity();
  std::vector<int> named;
  for (int i = 1; i < cap; ++i)
    if (!tex_slot(i)->name) {
      tex_set_name(i, "filler.png");
      named.push_back(i);
    }
  EXPECT_EQ(tex_first_free_slot(), cap);
  EXPECT_GT(tex_capacity(), cap);
  ASSERT_FALSE(named.empty());
  tex_free_slot(named[0]);
  EXPECT_EQ(tex_first_free_slot(), named[0]);
  for (int i : named) tex_free_slot(i);
}

struct Picture {
  long w, h;
  int bpp;
  std::vector<uint8_t> px;
};

Picture random_picture(long w, long h, int bpp, unsigned seed) {
  std::mt19937 rng(seed);
  Picture p{w, h, bpp, std::vector<uint8_t>((size_t)(w * h * bpp))};
  for (auto& v : p.px) v = (uint8_t)rng();
  return p;
}

std::vector<uint8_t> doubled(const Picture& p, int bands) {
  std::vector<uint8_t> dst((size_t)((2 * p.w - 1) * (2 * p.h - 1) * p.bpp), 0xEE);
  for (int k = 0; k < bands; ++k) tex_double_rows(dst.data(), p.px.data(), p.w, p.h, p.bpp, k, bands);
  return dst;
}

TEST(TextureDoubling, TwoByTwoAveragesAsDocumented) {
  // Per channel a, b / c, d with values that expose the rounding.
  const uint8_t a[3] = {0, 255, 7}, b[3] = {255, 0, 8}, c[3] = {1, 100, 9}, d[3] = {254, 3, 200};
  Picture p{2, 2, 3, {}};
  for (const uint8_t* px : {a, b, c, d}) p.px.insert(p.px.end(), px, px + 3);
  for (int bands : {1, 2, 8}) {
    std::vector<uint8_t> out = doubled(p, bands);
    for (int ch = 0; ch < 3; ++ch) {
      auto at = [&](int row, int col) { return out[(size_t)(row * 3 + col) * 3 + ch]; };
      EXPECT_EQ(at(0, 0), a[ch]);
      EXPECT_EQ(at(0, 1), (a[ch] + b[ch]) >> 1);
      EXPECT_EQ(at(0, 2), b[ch]);
      EXPECT_EQ(at(1, 0), (a[ch] + c[ch]) >> 1);
      EXPECT_EQ(at(1, 1), (((a[ch] + c[ch]) >> 1) + d[ch]) >> 1);
      EXPECT_EQ(at(1, 2), (b[ch] + d[ch]) >> 1);
      EXPECT_EQ(at(2, 0), c[ch]);
      EXPECT_EQ(at(2, 1), (c[ch] + d[ch]) >> 1);
      EXPECT_EQ(at(2, 2), d[ch]);
    }
  }
}

TEST(TextureDoubling, BandsGiveIdenticalBytesAndCoverEveryPixel) {
  for (int bpp : {3, 4})
    for (auto [w, h] : {std::pair<long, long>{37, 23}, {5, 9}, {1, 6}, {64, 7}}) {
      Picture p = random_picture(w, h, bpp, (unsigned)(w * 131 + h * 7 + bpp));
      std::vector<uint8_t> one = doubled(p, 1);
      // Every byte of the result was written (the fill value 0xEE
      // would survive somewhere otherwise, with these seeds).
      Picture p2 = p;
      for (auto& v : p2.px) v ^= 0xFF;
      std::vector<uint8_t> one2 = doubled(p2, 1);
      for (size_t i = 0; i < one.size(); ++i) ASSERT_NE(one[i] == 0xEE && one2[i] == 0xEE, true) << i;
      for (int bands : {2, 3, 4, 6, 8, 30}) EXPECT_EQ(doubled(p, bands), one) << w << "x" << h << " " << bands;
    }
}

TEST(TextureDoubling, BandCountFollowsSizeAndCores) {
  const struct {
    long w, h;
    int cores, bands;
  } cases[] = {
      {100, 60, 8, 1},  {100, 100, 8, 2}, {200, 200, 8, 4}, {300, 300, 8, 6}, {2000, 5, 8, 1},
      {200, 200, 3, 3}, {300, 300, 1, 1}, {300, 300, 2, 2}, {80, 80, 8, 2},   {79, 81, 8, 1},
      {127, 129, 8, 2}, {255, 257, 8, 4}, {256, 256, 8, 6}, {257, 256, 4, 4}, {257, 256, 16, 6},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tex_double_band_count(c.w, c.h, c.cores), c.bands) << c.w << "x" << c.h << " on " << c.cores;
}

TEST(TextureDoubling, SlotRulesAndRepeatedSizes) {
  const int slot = 9;
  tex_ensure_capacity(slot);
  Picture p = random_picture(5, 4, 4, 3);

  // Without a name nothing happens.
  tex_set_pixels(slot, 0, p.px.data(), 5, 4, 4, 0, TEX_OWN_COPY);
  tex_double_size(slot);
  EXPECT_EQ(tex_get_width(slot), 5);

  tex_set_name(slot, "grow.png");
  tex_double_size(slot);
  EXPECT_EQ(tex_get_width(slot), 9);
  EXPECT_EQ(tex_get_height(slot), 7);
  EXPECT_EQ(std::vector<uint8_t>(tex_slot(slot)->pixels, tex_slot(slot)->pixels + 9 * 7 * 4), doubled(p, 1));
  tex_double_size_checked(slot);
  EXPECT_EQ(tex_get_width(slot), 17);  // 2^k (W - 1) + 1
  EXPECT_EQ(tex_get_height(slot), 13);
  EXPECT_STREQ(tex_slot(slot)->name, "grow");
  EXPECT_EQ(tex_slot(slot)->ownership, TEX_OWN_COPY);

  // A 1 x 1 picture stays 1 x 1.
  const uint8_t dot[3] = {9, 8, 7};
  tex_set_pixels(slot, 0, dot, 1, 1, 3, 0, TEX_OWN_COPY);
  tex_double_size(slot);
  EXPECT_EQ(tex_get_width(slot), 1);
  EXPECT_EQ(tex_slot(slot)->pixels[2], 7);

  // Adopted pictures are left alone.
  tex_set_pixels(slot, 0, p.px.data(), 5, 4, 4, 0, TEX_OWN_ADOPTED);
  tex_double_size(slot);
  EXPECT_EQ(tex_get_width(slot), 5);
  EXPECT_EQ(tex_slot(slot)->pixels, p.px.data());
  tex_free_slot(slot);

  // A picture large enough for six bands on job threads.
  testplat_set_cpu_count(8);
  Picture big = random_picture(300, 300, 3, 11);
  tex_set_name(slot, "big.png");
  tex_set_pixels(slot, 0, big.px.data(), 300, 300, 3, 0, TEX_OWN_COPY);
  tex_double_size(slot);
  ASSERT_EQ(tex_get_width(slot), 599);
  EXPECT_EQ(std::vector<uint8_t>(tex_slot(slot)->pixels, tex_slot(slot)->pixels + 599 * 599 * 3), doubled(big, 1));
  tex_free_slot(slot);
  testplat_set_cpu_count(4);
}

TEST(TextureDoubling, UpscaleCountIsKept) {
  int old = tex_get_upscale_count();
  tex_set_upscale_count(2);
  EXPECT_EQ(tex_get_upscale_count(), 2);
  tex_set_upscale_count(old);
}

}  // namespace
