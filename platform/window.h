// The output window: opening, resizing, fullscreen, title, drawing-area size
// and the render size that follows it.
#pragma once
#include <atomic>

// Process-wide state of the output window. The sizes and the closed flag are
// atomic because the present thread writes them while the main thread reads.
struct WindowState {
  int has_window = 0;                    // 1 once the output window exists
  std::atomic<int> window_width{640};    // requested size; each present stores the real drawing area
  std::atomic<int> window_height{480};
  int frame_width = 512;                 // size of the images present_frame shows
  int frame_height = 512;
  std::atomic<int> window_closed{0};     // the window manager asked to close the window
  int fullscreen = 0;                    // 0 windowed, 1 fullscreen
  int saved_width = 0;                   // windowed size kept while fullscreen
  int saved_height = 0;
  char title[255] = {};                  // last title set, at most 254 characters
  // The render size, filled in by the renderer on every size change: float
  // frames are shown at it and window_reopen_sized takes it as frame size.
  int render_width = 0;
  int render_height = 0;
  // Sets the render size; filled in by the renderer, called by
  // window_follow_size. Null: the render size does not follow the window.
  void (*set_render_size)(int width, int height) = nullptr;
};

extern WindowState g_window;

// Longest title kept by window_set_title.
constexpr int WINDOW_TITLE_MAX = 254;
// Smallest drawing area that window_follow_size passes on as the render size.
constexpr int WINDOW_FOLLOW_MIN_WIDTH = 128;
constexpr int WINDOW_FOLLOW_MIN_HEIGHT = 64;

// Stores window and frame sizes and creates or resizes the window; start-up calls it once with the render size.
void window_open(int window_width, int window_height, int depth, int frame_width, int frame_height);
// Opens the display connections and creates the window, or resizes an existing one; called by the window functions.
void window_create();
// Writes the drawing-area size (0, 0 without a window); safe from any thread, the present calls it every frame.
void window_client_size(int* width, int* height);
// Switches between windowed and fullscreen; the renderer's hotkey handling calls it for 'f'.
void window_toggle_fullscreen();
// Sets the window title (at most 254 characters); start-up calls it once a window exists.
void window_set_title(const char* text);
// Sets the title only when a window exists; nothing in the show calls it.
void window_set_title_if_open(const char* text);
// Resizes the window and takes the render size as frame size; nothing in the show calls it.
void window_reopen_sized(int width, int height);
// Returns 1 once the window manager asked to close the window; read by the main loop.
int window_closed();
// Makes the render size follow the drawing area when it is at least 128 x 64 (through set_render_size); every
// scene calls it once per frame.
void window_follow_size();
