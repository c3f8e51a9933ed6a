// Frame presentation in the X11 window: conversion of the RGB24 image to the
// window's pixel format, nearest-neighbour scaling to the drawing area in
// stripes on conversion threads, and the asynchronous present thread.
#include "platform/linux/x11_include.h"
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/linux/x11_state.h"
#include "platform/present.h"
#include "platform/present_convert.h"
#include "platform/terminal.h"
#include "platform/window.h"

// Holds the cached core count, the once-only visual check, and the red_first channel order used by
// every conversion.
PresentState g_present;

namespace {

// Stack of the present thread and the conversion threads (enough for Xlib's
// calls here, also under AddressSanitizer).
constexpr size_t kPresentStack = 32768;

// Private buffers and the present thread; all live for the process.
struct PresentBuffers {
  // thread_running tells present_join_thread whether a join is due.
  pthread_t thread{};
  int thread_running = 0;
  uint8_t* copy = nullptr;      // the asynchronous present's copy of the frame
  size_t copy_bytes = 0;        // width * height * 3 of the last copy
  int copy_width = 0, copy_height = 0;
  pthread_attr_t attr{};
  int attr_ready = 0;
  // Allocated as (w+2)*(h+2)*4 bytes whatever the depth. convert_pixels holds w*h, which decides
  // whether the buffer is reused.
  uint8_t* convert = nullptr;   // window-sized 32-bit or 16-bit image handed to X
  size_t convert_pixels = 0;
};

PresentBuffers pb;

// Parameters of the running conversion, stored before its threads start.
struct ConvertParams {
  const uint8_t* src;
  int src_width, src_height;
  uint8_t* dst;
  int dst_width, dst_height;
  int bands;
  int red_first;
};

// A single global read by the conversion threads. It is filled before they start and must stay
// unchanged until present_put_image has joined them.
ConvertParams cp;

// The attribute is initialised once and shared by the helpers and the present thread, giving each
// thread a kPresentStack stack.
void attr_prepare() {
  if (pb.attr_ready) return;
  pthread_attr_init(&pb.attr);
  pthread_attr_setstacksize(&pb.attr, kPresentStack);
  pb.attr_ready = 1;
}

// The count is cached in g_present. A failing sysconf counts as 1 core.
int core_count() {
  if (g_present.core_count == 0) {
    long n = sysconf(_SC_NPROCESSORS_CONF);
    g_present.core_count = n > 0 ? static_cast<int>(n) : 1;
  }
  return g_present.core_count;
}

// The helper converts rows from dst_height/2 to the end while the caller does the rows before
// that. With h = 1080, the helper covers rows 540 to 1079.
void* copy_rgb32_lower_half(void*) {
  present_copy_rows_rgb32(cp.src, cp.dst, cp.dst_width, cp.dst_height / 2, cp.dst_height,
                          cp.red_first);
  return nullptr;
}

void* copy_rgb565_lower_half(void*) {
  present_copy_rows_rgb565(cp.src, reinterpret_cast<uint16_t*>(cp.dst), cp.dst_width,
                           cp.dst_height / 2, cp.dst_height, cp.red_first);
  return nullptr;
}

// Rows are split across cp.bands threads by band index. Band 0 always runs on the calling thread.
void scale_band(int band, int sixteen) {
  if (sixteen)
    present_scale_rows_rgb565(cp.src, cp.src_width, cp.src_height,
                              reinterpret_cast<uint16_t*>(cp.dst), cp.dst_width, cp.dst_height,
                              band, cp.bands, cp.red_first);
  else
    present_scale_rows_rgb32(cp.src, cp.src_width, cp.src_height, cp.dst, cp.dst_width,
                             cp.dst_height, band, cp.bands, cp.red_first);
}

void* scale_rgb32_band1(void*) { scale_band(1, 0); return nullptr; }
void* scale_rgb32_band2(void*) { scale_band(2, 0); return nullptr; }
void* scale_rgb565_band1(void*) { scale_band(1, 1); return nullptr; }
void* scale_rgb565_band2(void*) { scale_band(2, 1); return nullptr; }

// Starts a conversion thread; when that fails the rows are converted here so
// that the frame stays complete.
struct Helper {
  pthread_t thread{};
  int started = 0;
};

// When the thread cannot start, the rows are converted synchronously here, so helper_join then has
// nothing to join.
void helper_start(Helper& h, void* (*entry)(void*)) {
  attr_prepare();
  h.started = pthread_create(&h.thread, &pb.attr, entry, nullptr) == 0;
  if (!h.started) entry(nullptr);
}

void helper_join(Helper& h) {
  if (h.started) pthread_join(h.thread, nullptr);
  h.started = 0;
}

// Shows an image of the given size: in the window, or in the terminal when
// there is no drawing connection.
void present_image(const uint8_t* pixels, int width, int height) {
  if (!g_x11.drawing) {
    terminal_present_image(pixels, width, height);
    return;
  }
  // Pending drawing-connection events are handled before each put.
  x11_handle_drawing_event();
  Display* d = g_x11.drawing;
  present_put_image(width, height, pixels, d, DefaultVisual(d, 0), g_x11.window, 0, 0);
}

void* present_thread_main(void*) {
  // pb.copy is safe to read here because present_frame_async joins this thread before it
  // overwrites the copy.
  present_image(pb.copy, pb.copy_width, pb.copy_height);
  return nullptr;
}

}  // namespace

// For example, a 1920x1080 window has 2073600 pixels, more than 500000, so with 2 cores the rows
// are split in halves.
int present_unscaled_split(int cores, size_t window_pixels) {
  return cores >= 2 && window_pixels > 500000;
}

// For example, 800x600 (480000 pixels) with 4 cores fails the 500000 test but passes 300000,
// giving 2 bands. 1920x1080 with 2 cores also gives 2, because 3 bands need more than 2 cores.
int present_scale_bands(int cores, size_t window_pixels) {
  if (cores > 2 && window_pixels > 500000) return 3;
  if (cores >= 2 && window_pixels > 300000) return 2;
  return 1;
}

void present_put_image(int frame_width, int frame_height, const uint8_t* pixels,
                       Display* connection, Visual* visual, Window window, int x, int y) {
  if (frame_width <= 0 || frame_height <= 0 || !connection || !pixels) return;
  int w = 0, h = 0;
  // The window size is stored on every frame. The input pump's MotionNotify normalises pointer
  // positions by these values.
  window_client_size(&w, &h);
  if (w <= 0 || h <= 0) return;
  g_window.window_width.store(w);
  g_window.window_height.store(h);

  const int screen = DefaultScreen(connection);
  const int depth = DefaultDepth(connection, screen);
  // Depths below 24 get 16-bit 565 pixels with a 16-bit scanline pad; deeper ones get 32-bit
  // pixels.
  const int sixteen = depth < 24;
  if (!g_present.visual_checked) {
    g_present.visual_checked = 1;
    XVisualInfo tmpl;
    tmpl.screen = screen;
    int count = 0;
    XVisualInfo* infos = XGetVisualInfo(connection, VisualScreenMask, &tmpl, &count);
    // Only the first visual of the screen is examined. A red mask below the green mask means red
    // sits in the low bits, so red_first is cleared.
    if (infos && count > 0 && infos[0].red_mask < infos[0].green_mask) g_present.red_first = 0;
    if (infos) XFree(infos);
  }

  const size_t pixels_w = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (!pb.convert || pb.convert_pixels != pixels_w) {
    std::free(pb.convert);
    pb.convert_pixels = 0;
    pb.convert = static_cast<uint8_t*>(
        std::calloc((static_cast<size_t>(w) + 2) * (static_cast<size_t>(h) + 2), 4));
    if (!pb.convert) return;
    pb.convert_pixels = pixels_w;
  }

  const int cores = core_count();
  cp = ConvertParams{pixels, frame_width, frame_height, pb.convert, w, h, 1, g_present.red_first};
  // A frame the size of the window is converted one row for one row. Any other size is scaled
  // nearest-neighbour into the window.
  if (frame_width == w && frame_height == h) {
    if (present_unscaled_split(cores, pixels_w)) {
      Helper lower;
      helper_start(lower, sixteen ? copy_rgb565_lower_half : copy_rgb32_lower_half);
      if (sixteen)
        present_copy_rows_rgb565(pixels, reinterpret_cast<uint16_t*>(pb.convert), w, 0, h / 2,
                                 cp.red_first);
      else
        present_copy_rows_rgb32(pixels, pb.convert, w, 0, h / 2, cp.red_first);
      helper_join(lower);
    } else if (sixteen) {
      present_copy_rows_rgb565(pixels, reinterpret_cast<uint16_t*>(pb.convert), w, 0, h,
                               cp.red_first);
    } else {
      present_copy_rows_rgb32(pixels, pb.convert, w, 0, h, cp.red_first);
    }
  } else {
    cp.bands = present_scale_bands(cores, pixels_w);
    Helper band1, band2;
    if (cp.bands > 1) helper_start(band1, sixteen ? scale_rgb565_band1 : scale_rgb32_band1);
    if (cp.bands > 2) helper_start(band2, sixteen ? scale_rgb565_band2 : scale_rgb32_band2);
    scale_band(0, sixteen);
    helper_join(band1);
    helper_join(band2);
  }

  const int pad = sixteen ? 16 : 32;
  // A bytes_per_line of 0 lets Xlib derive the line length from the width and pad.
  XImage* image = XCreateImage(connection, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(pb.convert), static_cast<unsigned>(w),
                               static_cast<unsigned>(h), pad, 0);
  if (!image) return;
  XPutImage(connection, window, DefaultGC(connection, 0), image, 0, 0, x, y,
            static_cast<unsigned>(w), static_cast<unsigned>(h));
  XFlush(connection);
  // Xlib's XDestroyImage also frees the data pointer, so it is cleared to keep pb.convert alive
  // for the next frame.
  image->data = nullptr;  // the buffer stays ours
  XDestroyImage(image);
}

void present_join_thread() {
  if (!pb.thread_running) return;
  pthread_join(pb.thread, nullptr);
  pb.thread_running = 0;
}

void present_frame(const uint8_t* pixels) {
  present_image(pixels, g_window.frame_width, g_window.frame_height);
}

void present_frame_sized(const uint8_t* pixels, int width, int height) {
  present_image(pixels, width, height);
}

// Joins the previous present first, so its copy is never overwritten while it is read. The pixels
// are copied, so the caller may reuse them at once. Returns -1 on bad input or a failed
// allocation, otherwise pthread_create's status, where 0 means the thread is running.
int present_frame_async(const uint8_t* pixels, int width, int height) {
  present_join_thread();
  if (!pixels || width <= 0 || height <= 0) return -1;
  pb.copy_width = width;
  pb.copy_height = height;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  // The buffer is reallocated only when the byte count changes, and with one extra row and column
  // of room.
  if (!pb.copy || pb.copy_bytes != bytes) {
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(
        pb.copy, (static_cast<size_t>(width) + 1) * (static_cast<size_t>(height) + 1) * 3));
    if (!grown) {
      std::free(pb.copy);
      pb.copy = nullptr;
      pb.copy_bytes = 0;
      return -1;
    }
    pb.copy = grown;
    pb.copy_bytes = bytes;
  }
  std::memcpy(pb.copy, pixels, bytes);
  attr_prepare();
  int status = pthread_create(&pb.thread, &pb.attr, present_thread_main, nullptr);
  pb.thread_running = status == 0;
  return status;
}

void present_frame_float(const float* pixels) {
  // The render size may differ from the window's frame size.
  const int width = g_window.render_width, height = g_window.render_height;
  // Shown at the render size the bytes were made for, so that a different
  // frame size cannot read past them.
  if (const uint8_t* bytes = present_float_to_bytes(pixels, width, height))
    present_image(bytes, width, height);
}
