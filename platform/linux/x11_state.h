// State and helpers that the X11 window, presentation, terminal and input
// files of the Linux layer share with each other (and with their tests).
#pragma once
#include "platform/linux/x11_include.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/present_convert.h"

// The two display connections and the output window. The drawing connection
// is used by one thread at a time (the present thread is joined before any
// other user); the event connection belongs to the main thread's pump.
struct X11Connection {
  Display* drawing = nullptr;
  Display* events = nullptr;
  Window window = 0;
  int screen = 0;
  Atom delete_atom = 0;
};

extern X11Connection g_x11;

// Protocol errors of all connections. An error does not end the program: it
// is counted here and the call that caused it returns failure (a size query
// of a window that no longer exists gives 0, 0). An error that names the
// output window as missing also counts as a close request: the window was
// destroyed from outside.
struct X11Errors {
  std::atomic<unsigned long> count{0};
  std::atomic<int> last_code{0};
  std::atomic<unsigned long> last_resource{0};
};

extern X11Errors g_x11_errors;

// What a lost display connection writes to standard error before the
// program ends with status 1.
extern const char kX11ConnectionLost[];
// What the window functions write, after the connection message, when there
// is no display and standard output is not a terminal; the program then
// ends with status 1.
extern const char kNoDisplayNoTerminal[];

// Events the pump selects on the output window; the structure events tell
// it when the window is destroyed from outside.
constexpr long X11_EVENT_MASK = KeyPressMask | KeyReleaseMask | ButtonPressMask |
                                ButtonReleaseMask | PointerMotionMask | ButtonMotionMask |
                                StructureNotifyMask;

// Switches on Xlib's thread support and installs the error handlers; done
// once, before the first connection.
void x11_init();

// Largest drawing area or terminal side taken from the server or the
// terminal; larger reports are capped so that buffer sizes stay bounded.
constexpr int X11_MAX_SIDE = 16384;

// Clamps a size reported from outside to 0..limit.
inline int size_cap(long value, long limit) {
  if (value < 0) return 0;
  return value > limit ? static_cast<int>(limit) : static_cast<int>(value);
}

// Handles at most one pending event of the drawing connection: a close
// request sets the window-closed and quit flags; others are dropped.
void x11_handle_drawing_event();

// Converts and puts a frame into the window, scaling it to the drawing area.
void present_put_image(int frame_width, int frame_height, const uint8_t* pixels,
                       Display* connection, Visual* visual, Window window, int x, int y);

// Whether an unscaled frame of this many window pixels is split in two halves.
int present_unscaled_split(int cores, size_t window_pixels);
// Number of stripe bands (1..3) for a scaled frame of this many window pixels.
int present_scale_bands(int cores, size_t window_pixels);

// Band count of the terminal resize for a source of this many pixels.
int terminal_resize_bands(int cores, long src_pixels);

// Presentation state of the Linux layer.
struct PresentState {
  int core_count = 0;         // asked once from the system; 0 = not asked yet
  int visual_checked = 0;     // the red/blue order was read from the first visual
  int red_first = 1;          // 1: red in the most significant colour position
};

extern PresentState g_present;

// Key translation of the pump: the engine code of a keysym of the event's
// first column, with the character the keyboard mapping gives for the event
// (-1 for none) and whether Shift is held.
int input_translate_keysym(unsigned long keysym, int character, int shift_held);
// Clears the key state for a released key whose release translates to code,
// plus the code that the same X key gave when it went down (pressed_code,
// -1 when unknown).
void input_release_key(unsigned long keysym, int code, int pressed_code, int shift_held);
