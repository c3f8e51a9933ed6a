// Conversion of the RGB24 frame to the 32-bit and 16-bit pixel formats of
// an output window, unscaled or scaled nearest-neighbour, over row ranges
// or row bands so that a present can split the work over threads. Shared by
// the platform layers; they choose the format and the split.
#pragma once

#include <cstdint>

// Pixel converters over a row range [row_begin, row_end). red_first = 1 puts
// red in the most significant colour position (bytes B, G, R, X for 32 bits).
void present_copy_rows_rgb32(const uint8_t* src, uint8_t* dst, int width, int row_begin,
                             int row_end, int red_first);
void present_copy_rows_rgb565(const uint8_t* src, uint16_t* dst, int width, int row_begin,
                              int row_end, int red_first);
// Nearest-neighbour scalers; with bands > 1 a row i belongs to band (i / 16) mod bands.
void present_scale_rows_rgb32(const uint8_t* src, int src_width, int src_height, uint8_t* dst,
                              int dst_width, int dst_height, int band, int bands, int red_first);
void present_scale_rows_rgb565(const uint8_t* src, int src_width, int src_height, uint16_t* dst,
                               int dst_width, int dst_height, int band, int bands, int red_first);
