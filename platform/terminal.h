// Drawing frames into the text terminal as coloured character cells when no
// X display can be opened.
#pragma once
#include <cstdint>

// Leaves the terminal usable before the process ends: when this process drew
// a picture there, writes colours off, cursor shown and the cursor on a line
// of its own below the picture, and draws no frame after it. Every exit path
// calls it before its message (the first frame registers it with atexit);
// only the first call acts. Any thread may call it, also while a frame is
// written; it waits for a terminal that takes nothing about a second at most.
// A no-op where there is no terminal output.
void terminal_restore();

// Shows an RGB24 image of the current frame size in the terminal; the present calls it without a display.
void terminal_present_frame(const uint8_t* pixels);
// Shows an RGB24 image of the given size in the terminal; the present thread calls it with its copy's size.
void terminal_present_image(const uint8_t* pixels, int width, int height);
// Nearest-neighbour resize of an RGB24 image, split into bands on the terminal's own threads.
void terminal_resize_frame(const uint8_t* src, int src_width, int src_height,
                           int dst_width, int dst_height, uint8_t* dst);
// Band worker for 3-byte pixels: destination rows i with i mod bands == band (all rows for bands <= 1).
void terminal_resize_rows_rgb(const uint8_t* src, int src_width, int src_height,
                              int dst_width, int dst_height, uint8_t* dst, int band, int bands);
// The same band worker for 4-byte pixels; the terminal itself never uses it.
void terminal_resize_rows_rgba(const uint8_t* src, int src_width, int src_height,
                               int dst_width, int dst_height, uint8_t* dst, int band, int bands);
// Background escape sequence of the ANSI colour closest to the cell colour (r, g, b bytes).
const char* terminal_cell_background(uint8_t r, uint8_t g, uint8_t b);
