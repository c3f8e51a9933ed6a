// The X11 output window: two display connections, a centred window with a
// polite close request, fullscreen through the window manager, the title and
// the drawing-area size.
#include "platform/linux/x11_include.h"
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/input.h"
#include "platform/linux/x11_state.h"
#include "platform/present.h"
#include "platform/window.h"

X11Connection g_x11;
X11Errors g_x11_errors;
const char kX11ConnectionLost[] = "X11 connection lost: the display went away.\n";
const char kNoDisplayNoTerminal[] =
    "No X display, and standard output is not a terminal: nowhere to show the frames.\n";

namespace {

const char kConnectError[] = "X11 kapcsolathiba.\n";

void write_stderr(const char* text, size_t size) {
  ssize_t ignored = write(STDERR_FILENO, text, size);
  (void)ignored;
}

void write_connect_error() { write_stderr(kConnectError, sizeof kConnectError - 1); }

// A protocol error: counted, and the failing call returns failure. Xlib's
// own handler would print and end the process from whichever thread read
// the error (the present thread has a small stack for that).
int x11_record_error(Display*, XErrorEvent* error) {
  g_x11_errors.count.fetch_add(1);
  g_x11_errors.last_code.store(error->error_code);
  g_x11_errors.last_resource.store(error->resourceid);
  const Window window = g_x11.window;
  if (window && error->resourceid == window &&
      (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    g_window.window_closed.store(1);
    g_input.quit_requested.store(1);
  }
  return 0;
}

// The connection is gone (display closed, client killed). Xlib would call
// exit(), running static destructors while job and present threads still
// draw; the process ends here at once instead.
int x11_connection_lost(Display*) {
  write_stderr(kX11ConnectionLost, sizeof kX11ConnectionLost - 1);
  _exit(1);
}

void send_fullscreen_request(long action) {
  Display* d = g_x11.drawing;
  Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  XMapWindow(d, g_x11.window);
  XEvent ev;
  std::memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = g_x11.window;
  ev.xclient.message_type = state;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = action;
  ev.xclient.data.l[1] = static_cast<long>(full);
  XSendEvent(d, RootWindow(d, DefaultScreen(d)), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

}  // namespace

// Xlib is used from the main thread and the present thread, so its
// thread support is switched on before the first connection.
void x11_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(x11_record_error);
    XSetIOErrorHandler(x11_connection_lost);
  });
}

void window_create() {
  x11_init();
  if (!g_x11.events) g_x11.events = XOpenDisplay(nullptr);
  if (!g_x11.drawing) g_x11.drawing = XOpenDisplay(nullptr);
  if (!g_x11.events || !g_x11.drawing) {
    write_connect_error();
    // Without a display the frames go to the terminal on standard output;
    // with none there, the program would run unseen for ever.
    if (!isatty(STDOUT_FILENO)) {
      write_stderr(kNoDisplayNoTerminal, sizeof kNoDisplayNoTerminal - 1);
      std::exit(1);
    }
    return;
  }
  Display* d = g_x11.drawing;
  g_x11.screen = DefaultScreen(d);
  int screen_width = DisplayWidth(d, g_x11.screen);
  int screen_height = DisplayHeight(d, g_x11.screen);
  int width = size_cap(g_window.window_width.load(), X11_MAX_SIDE);
  int height = size_cap(g_window.window_height.load(), X11_MAX_SIDE);
  if (width < 1) width = 1;
  if (height < 1) height = 1;

  if (g_x11.window) {
    XResizeWindow(d, g_x11.window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(d);
    return;
  }
  int x = screen_width / 2 - width / 2;
  int y = screen_height / 2 - height / 2;
  g_x11.window = XCreateSimpleWindow(d, RootWindow(d, g_x11.screen), x, y,
                                     static_cast<unsigned>(width), static_cast<unsigned>(height), 1,
                                     WhitePixel(d, g_x11.screen), BlackPixel(d, g_x11.screen));
  XMapWindow(d, g_x11.window);
  // The server has made the window before the other connection names it.
  XSync(d, False);
  g_window.has_window = 1;
  // The event connection hears of the window's destruction from the start,
  // also during loading, before the first event pump.
  XSelectInput(g_x11.events, g_x11.window, X11_EVENT_MASK);
  XFlush(g_x11.events);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", True);
  if (del != None) {
    g_x11.delete_atom = del;
    XSetWMProtocols(d, g_x11.window, &g_x11.delete_atom, 1);
  }
}

void window_open(int window_width, int window_height, int depth, int frame_width,
                 int frame_height) {
  present_join_thread();
  g_window.window_width.store(window_width);
  g_window.window_height.store(window_height);
  g_window.frame_width = frame_width;
  g_window.frame_height = frame_height;
  g_window.window_closed.store(0);
  window_create();
}

void window_reopen_sized(int width, int height) {
  present_join_thread();
  g_window.window_width.store(width);
  g_window.window_height.store(height);
  g_window.frame_width = g_window.render_width;
  g_window.frame_height = g_window.render_height;
  g_window.window_closed.store(0);
  window_create();
}

void window_client_size(int* width, int* height) {
  *width = 0;
  *height = 0;
  Window window = g_x11.window;
  if (!window) return;
  x11_init();
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  Window root;
  int x, y;
  unsigned w = 0, h = 0, border, depth;
  if (XGetGeometry(d, window, &root, &x, &y, &w, &h, &border, &depth)) {
    *width = size_cap(static_cast<long>(w), X11_MAX_SIDE);
    *height = size_cap(static_cast<long>(h), X11_MAX_SIDE);
  }
  XCloseDisplay(d);
}

void window_toggle_fullscreen() {
  if (!g_x11.drawing) {
    present_join_thread();
    g_window.window_width.store(1024);
    g_window.window_height.store(512);
    g_window.frame_width = 1024;
    g_window.frame_height = 512;
    g_window.window_closed.store(0);
    window_create();
    present_join_thread();
    if (!g_x11.drawing) return;
  } else {
    present_join_thread();
  }
  Display* d = g_x11.drawing;
  int screen = DefaultScreen(d);
  int screen_width = DisplayWidth(d, screen);
  int screen_height = DisplayHeight(d, screen);
  g_window.fullscreen = 1 - g_window.fullscreen;
  if (g_window.fullscreen) {
    g_window.saved_width = g_window.window_width.load();
    g_window.saved_height = g_window.window_height.load();
    if (g_x11.window) send_fullscreen_request(1);
    g_window.window_width.store(screen_width);
    g_window.window_height.store(screen_height);
  } else {
    g_window.window_width.store(g_window.saved_width);
    g_window.window_height.store(g_window.saved_height);
    if (g_x11.window) send_fullscreen_request(0);
  }
  XFlush(d);
}

void window_set_title(const char* text) {
  std::strncpy(g_window.title, text ? text : "", WINDOW_TITLE_MAX);
  g_window.title[WINDOW_TITLE_MAX] = 0;
  if (!g_x11.drawing || !g_x11.window) return;
  XChangeProperty(g_x11.drawing, g_x11.window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(g_window.title),
                  static_cast<int>(std::strlen(g_window.title)));
  XFlush(g_x11.drawing);
}

void window_set_title_if_open(const char* text) {
  if (!g_x11.drawing || !g_x11.window) return;
  window_set_title(text);
}

void x11_handle_drawing_event() {
  Display* d = g_x11.drawing;
  if (!d || XPending(d) <= 0) return;
  XEvent ev;
  XNextEvent(d, &ev);
  if (ev.type == ClientMessage) {
    g_window.window_closed.store(1);
    g_input.quit_requested.store(1);
  }
}
