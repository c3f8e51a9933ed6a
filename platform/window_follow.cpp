// Window state shared by every platform layer and the render size following
// the window's drawing area.
#include "platform/window.h"

constinit WindowState g_window;

int window_closed() { return g_window.window_closed.load(); }

void window_follow_size() {
  if (!g_window.has_window) return;
  int width = 0, height = 0;
  window_client_size(&width, &height);
  if (width < WINDOW_FOLLOW_MIN_WIDTH || height < WINDOW_FOLLOW_MIN_HEIGHT) return;
  if (g_window.set_render_size != nullptr) g_window.set_render_size(width, height);
}
