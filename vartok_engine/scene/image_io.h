// Picture files: the picture search, JPEG/PNG through stb_image, the engine's
// own BMP and TGA readers, the vertical flip and the 24-bit BMP writer.
#pragma once

#include <cstdint>

// Largest width or height accepted from any picture file.
constexpr int IMAGE_MAX_SIDE = 32768;
// Largest number of pixels accepted from any picture file: 2048 x 2048, far
// above the show's pictures, so no picture can take much time or memory.
constexpr uint64_t IMAGE_MAX_PIXELS = uint64_t(1) << 22;
// Most pixels a JPEG or PNG file may declare per byte of its size: a JPEG
// codes every 8 x 8 block with at least one bit (512), a PNG packs at least
// one bit per pixel and deflate expands a byte at most 1032 times (8256).
// A larger declared size can only come from a damaged or hostile file.
constexpr uint64_t IMAGE_JPEG_PIXELS_PER_BYTE = 512;
constexpr uint64_t IMAGE_PNG_PIXELS_PER_BYTE = 8256;

// Finds a picture by name in the picture folders and decodes it into a new
// malloc'd buffer (R, G, B[, A] rows top-down for JPEG, PNG and BMP); the
// outputs are written only on success. A .jpg/.jpeg or .png name must hold a
// JPEG or PNG file (by its signature) whose declared size fits the limits
// above before the decoder runs. Called by the texture registry and the
// picture-to-mesh builder at load time.
uint8_t* image_load_file(const char* name, int* width, int* height, int* components, int unused = 0);

// Reads a raw or run-length encoded 24/32-bit TGA; components (optional)
// receives 3 or 4. Rows are delivered in file order.
uint8_t* image_read_tga(const char* path, int* width, int* height, int* components = nullptr);

// Reads a bottom-up BMP of 24 bits, or of 32 bits (B, G, R and a fourth
// byte that is not used), rows padded to 4 bytes, into R, G, B rows
// top-down. Other depths, compressed pixels and top-down files give null.
uint8_t* image_read_bmp(const char* path, int* width, int* height);

// Reads a BMP as image_read_bmp does into R, G, B, A rows top-down; alpha
// from the file's "_alphamap" companion (a BMP of the same kinds, read pixel
// by pixel in file order, its last value repeated when it is shorter), else
// from each pixel's brightness. An alpha map of another kind gives null.
uint8_t* image_read_bmp_alpha(const char* path, int* width, int* height);

// Alpha the brightness ramp gives a pixel whose R + G + B is `sum`.
int image_alpha_from_brightness(int sum);

// Swaps row i with row height-1-i in place.
void image_flip_vertical(uint8_t* pixels, unsigned width, unsigned height, unsigned bytes_per_pixel);

// image_flip_vertical when no argument is zero or null.
void image_flip_vertical_checked(uint8_t* pixels, unsigned width, unsigned height, unsigned bytes_per_pixel);

// Writes R, G, B pixels (top row first) as a 24-bit BMP, rows padded to 4 bytes;
// 0 when written, non-zero when the file could not be created or written.
int image_write_bmp(const char* path, int width, int height, const uint8_t* rgb);
