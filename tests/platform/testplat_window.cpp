// Window and presentation of the test platform: frames are copied into
// memory instead of being shown, and the window size is what the test set.
#include <cstring>

#include "platform/present.h"
#include "platform/terminal.h"
#include "platform/window.h"
#include "tests/platform/test_window.h"

namespace {

// Holds the client size reported by window_client_size, the most recent captured frame, the number
// of captures and the two hooks that capture calls around each copy.
struct TestWindow {
  int client_width = 0;
  int client_height = 0;
  TestFrame last;
  int frames = 0;
  void (*present_hook)() = nullptr;
  void (*present_begin_hook)() = nullptr;
};

TestWindow tw;

// Copies width*height*3 bytes into tw.last. A null buffer or a size of zero or less changes
// nothing and calls neither hook. The begin hook runs before the copy and the present hook after
// the count grows, so the present hook already sees the new frame and count.
void capture(const uint8_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  if (tw.present_begin_hook) tw.present_begin_hook();
  tw.last.width = width;
  tw.last.height = height;
  tw.last.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
  ++tw.frames;
  if (tw.present_hook) tw.present_hook();
}

}  // namespace

// Only the client size changes; g_window.window_width and window_height keep what window_open
// stored.
void testplat_set_window(int exists, int width, int height) {
  g_window.has_window = exists;
  tw.client_width = width;
  tw.client_height = height;
}

void testplat_set_present_hook(void (*hook)()) { tw.present_hook = hook; }
void testplat_set_present_begin_hook(void (*hook)()) { tw.present_begin_hook = hook; }

const TestFrame& testplat_last_frame() { return tw.last; }
int testplat_frame_count() { return tw.frames; }
void testplat_reset_frames() {
  tw.last = TestFrame{};
  tw.frames = 0;
}

void window_create() { g_window.has_window = 1; }

// The third argument is ignored. The client size follows the new window size, and a close flag
// left from before is cleared.
void window_open(int window_width, int window_height, int, int frame_width, int frame_height) {
  g_window.window_width.store(window_width);
  g_window.window_height.store(window_height);
  g_window.frame_width = frame_width;
  g_window.frame_height = frame_height;
  g_window.window_closed.store(0);
  tw.client_width = window_width;
  tw.client_height = window_height;
  window_create();
}

// Reports 0 by 0 while has_window is 0, whatever size the test set.
void window_client_size(int* width, int* height) {
  *width = g_window.has_window ? tw.client_width : 0;
  *height = g_window.has_window ? tw.client_height : 0;
}

// Entering saves the window size and leaving restores it, so 800x600 comes back after two toggles
// even if the size changed while fullscreen.
void window_toggle_fullscreen() {
  g_window.fullscreen = 1 - g_window.fullscreen;
  if (g_window.fullscreen) {
    g_window.saved_width = g_window.window_width.load();
    g_window.saved_height = g_window.window_height.load();
  } else {
    g_window.window_width.store(g_window.saved_width);
    g_window.window_height.store(g_window.saved_height);
  }
}

void window_set_title(const char* text) {
  // Null text gives an empty title; the next line adds the terminator strncpy omits when text
  // fills WINDOW_TITLE_MAX.
  std::strncpy(g_window.title, text ? text : "", WINDOW_TITLE_MAX);
  g_window.title[WINDOW_TITLE_MAX] = 0;
}

void window_set_title_if_open(const char* text) {
  if (g_window.has_window) window_set_title(text);
}

// The current render size becomes the frame size.
void window_reopen_sized(int width, int height) {
  window_open(width, height, 32, g_window.render_width, g_window.render_height);
}

void present_frame(const uint8_t* pixels) {
  capture(pixels, g_window.frame_width, g_window.frame_height);
}

void present_frame_sized(const uint8_t* pixels, int width, int height) {
  capture(pixels, width, height);
}

void present_frame_float(const float* pixels) {
  const int width = g_window.render_width, height = g_window.render_height;
  if (!pixels || width <= 0 || height <= 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 3);
  // Scales by 255, clamps and truncates: 0.5 gives 127, 1.2 gives 255, -0.1 gives 0.
  for (size_t i = 0; i < bytes.size(); ++i) {
    const float v = pixels[i] * 255.0f;
    bytes[i] = v > 255.0f ? 255 : (v >= 0.0f ? static_cast<uint8_t>(v) : 0);
  }
  capture(bytes.data(), width, height);
}

// Presents at once: the test sees the frame as soon as the call returns.
int present_frame_async(const uint8_t* pixels, int width, int height) {
  capture(pixels, width, height);
  return 0;
}

// Nothing to join: present_frame_async captures before it returns.
void present_join_thread() {}

// Frames are captured, never drawn on a terminal.
void terminal_restore() {}
