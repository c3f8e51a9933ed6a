// Frame presentation through GDI: the RGB24 frame becomes a 24-bit DIB
// section of the drawing-area size (converted and scaled, on two threads for
// large areas) and is copied into the window with BitBlt; the asynchronous
// present does this on a thread of its own from a private copy.
#include <cstdlib>
#include <cstring>

#include "platform/present.h"
#include "platform/terminal.h"
#include "platform/window.h"
#include "platform/windows/win32_state.h"
#include "platform/windows/win_rules.h"

namespace {

// Stack of the present thread and the conversion helper.
constexpr size_t kPresentStack = 65536;

// The present thread and the private buffers; all live for the process.
struct PresentBuffers {
  HANDLE thread = nullptr;
  uint8_t* copy = nullptr;       // the asynchronous present's copy of the frame
  size_t copy_bytes = 0;         // width * height * 3 of the frame the copy was sized for
  int copy_width = 0, copy_height = 0;
};

PresentBuffers pb;

// One conversion of a frame into a DIB, shared with the helper thread.
struct Conversion {
  const uint8_t* frame;
  int frame_width, frame_height;
  int width, height;  // the DIB's
  uint8_t* bits;
  size_t stride;
};

// Converts the DIB rows of one side: the helper's rows (bit 7 of the row
// index set), the others, or all of them.
enum class Rows { kAll, kMain, kHelper };

void convert_rows(const Conversion& c, Rows rows) {
  for (int i = 0; i < c.height; ++i) {
    if (rows != Rows::kAll && present_row_of_helper(i) != (rows == Rows::kHelper)) continue;
    present_convert_row(c.frame, c.frame_width, c.frame_height, c.width, c.height, i,
                        c.bits + c.stride * static_cast<size_t>(i));
  }
}

void* convert_helper_main(void* conversion) {
  convert_rows(*static_cast<const Conversion*>(conversion), Rows::kHelper);
  return nullptr;
}

void* present_thread_main(void*) {
  present_image(pb.copy, pb.copy_width, pb.copy_height, 1);
  return nullptr;
}

// Fills the DIB, on two threads when allowed and worth it; rows of a helper
// that cannot start are converted here.
void convert_frame(const Conversion& c, int split) {
  HANDLE helper = nullptr;
  if (split && static_cast<int64_t>(c.width) * c.height > PRESENT_SPLIT_PIXELS)
    helper = win32_start_thread(convert_helper_main, const_cast<Conversion*>(&c), kPresentStack);
  convert_rows(c, helper ? Rows::kMain : Rows::kAll);
  win32_join_thread(helper);
}

void update_window() {
  HWND window = g_win32.handle.load();
  if (window) UpdateWindow(window);
}

}  // namespace

void present_image(const uint8_t* pixels, int width, int height, int split) {
  HWND window = g_win32.handle.load();
  if (!window || !pixels || width <= 0 || height <= 0) return;
  RECT rc;
  if (!GetClientRect(window, &rc)) return;
  int w = std::abs(rc.right - rc.left), h = std::abs(rc.bottom - rc.top);
  present_fix_blit_size(&w, &h);
  g_window.window_width.store(w);
  g_window.window_height.store(h);
  // A minimised window has no drawing area: nothing to show.
  if (w < 1 || h < 1) return;

  HDC window_dc = GetDC(window);
  if (!window_dc) return;
  HDC memory_dc = CreateCompatibleDC(window_dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;  // positive: rows bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = memory_dc ? CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0)
                          : nullptr;
  if (dib && bits) {
    const Conversion c{pixels, width, height, w, h, static_cast<uint8_t*>(bits),
                       present_dib_stride(w)};
    convert_frame(c, split);
    HGDIOBJ previous = SelectObject(memory_dc, dib);
    if (previous) {
      BitBlt(window_dc, rc.left, rc.top, w, h, memory_dc, 0, 0, SRCCOPY);
      SelectObject(memory_dc, previous);
    }
    // Only the window's own thread may wait for it to repaint.
    if (!split) UpdateWindow(window);
  }
  if (dib) DeleteObject(dib);
  if (memory_dc) DeleteDC(memory_dc);
  ReleaseDC(window, window_dc);
}

void present_join_thread() {
  if (!pb.thread) return;
  win32_join_thread(pb.thread);
  pb.thread = nullptr;
  update_window();
}

void present_frame(const uint8_t* pixels) {
  present_image(pixels, g_window.frame_width, g_window.frame_height, 0);
}

void present_frame_sized(const uint8_t* pixels, int width, int height) {
  present_image(pixels, width, height, 0);
}

int present_frame_async(const uint8_t* pixels, int width, int height) {
  present_join_thread();
  if (!pixels || width <= 0 || height <= 0) return -1;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  if (!pb.copy || pb.copy_bytes != bytes) {
    auto* grown = static_cast<uint8_t*>(std::realloc(
        pb.copy, (static_cast<size_t>(width) + 1) * (static_cast<size_t>(height) + 1) * 3));
    if (!grown) {
      // No copy: the frame is shown from the caller's image before returning.
      present_image(pixels, width, height, 0);
      return -1;
    }
    pb.copy = grown;
    pb.copy_bytes = bytes;
  }
  pb.copy_width = width;
  pb.copy_height = height;
  std::memcpy(pb.copy, pixels, bytes);
  pb.thread = win32_start_thread(present_thread_main, nullptr, kPresentStack);
  if (pb.thread) return 0;
  present_image(pb.copy, width, height, 0);
  return -1;
}

void present_frame_float(const float* pixels) {
  const int width = g_window.render_width, height = g_window.render_height;
  // Shown at the render size the bytes were made for.
  if (const uint8_t* bytes = present_float_to_bytes(pixels, width, height))
    present_image(bytes, width, height, 0);
}

// Frames never go to a terminal here: there is nothing to leave behind.
void terminal_restore() {}
