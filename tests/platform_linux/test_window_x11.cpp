// The X11 window, presentation and event pump against a private Xvfb, and
// the fall-back to the terminal when there is no display. Every scenario runs
// in a child process because the connections and the window live for the
// whole process.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/linux/x11_state.h"
#include "platform/present.h"
#include "platform/window.h"
#include "tests/fixtures/ci_skip.h"
#include "tests/platform_linux/capture.h"
#include "tests/platform_linux/test_images.h"
#include "tests/platform_linux/x_server.h"
#include "vartok_engine/render/framebuffer.h"

namespace {

unsigned long pixel_value(const uint8_t* s, int depth) {
  if (depth < 24) return ((s[0] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[2] >> 3);
  return (static_cast<unsigned long>(s[0]) << 16) | (s[1] << 8) | s[2];
}

// Opens (or resizes) the window and moves it to the screen's corner, since a
// resized window keeps its position and may reach past the screen's edge,
// where nothing can be read back.
void open_visible(Display* peer, int window_w, int window_h, int frame_w, int frame_h) {
  window_open(window_w, window_h, 32, frame_w, frame_h);
  XSync(g_x11.drawing, False);
  XMoveWindow(peer, g_x11.window, 0, 0);
  XSync(peer, False);
}

// Compares the window's contents with what a frame of sw x sh must show.
void expect_window_shows(Display* peer, const std::vector<uint8_t>& src, int sw, int sh) {
  XSync(g_x11.drawing, False);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(peer, g_x11.window, &a));
  ASSERT_EQ(a.map_state, IsViewable);
  XImage* img = XGetImage(peer, g_x11.window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  int wrong = 0;
  for (int i = 0; i < a.height && wrong < 5; ++i)
    for (int j = 0; j < a.width && wrong < 5; ++j) {
      const unsigned long want = pixel_value(shown_pixel(src, sw, sh, a.width, a.height, j, i), a.depth);
      const unsigned long got = XGetPixel(img, j, i);
      if (got != want) {
        ++wrong;
        ADD_FAILURE() << "pixel " << j << "," << i << " is " << std::hex << got << ", wants "
                      << want << " (frame " << std::dec << sw << "x" << sh << " in "
                      << a.width << "x" << a.height << ")";
      }
    }
  XDestroyImage(img);
}

// Runs a program with the test's display and waits for it; false when it
// could not be run or failed.
bool run_program(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<int> pressed_codes() {
  std::vector<int> codes;
  for (int c = 0; c < KEYCODE_COUNT; ++c)
    if (g_input.pressed[c]) codes.push_back(c);
  return codes;
}

bool any_held() {
  for (int c = 0; c < KEYCODE_COUNT; ++c)
    if (g_input.held[c]) return true;
  return false;
}

// Pumps until the condition holds, for at most about two seconds.
template <class Cond>
bool pump_until(Cond cond) {
  for (int n = 0; n < 400; ++n) {
    input_pump_events();
    if (cond()) return true;
    usleep(5000);
  }
  return false;
}

// Tests against a private Xvfb with the given screen (size and depth).
template <const char* Screen>
class XServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new XServer(Screen); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server->ok()) SKIP_UNLESS_CI("Xvfb could not be started");
    setenv("DISPLAY", server->display().c_str(), 1);
  }
  // A second client, as a window manager or the user's tools would be.
  static Display* peer() {
    XInitThreads();
    Display* d = XOpenDisplay(server->display().c_str());
    EXPECT_NE(d, nullptr);
    return d;
  }
  static inline XServer* server = nullptr;
};

constexpr char kScreen24[] = "1920x1080x24";
constexpr char kScreen16[] = "800x600x16";
using X11Window = XServerTest<kScreen24>;
// 16-bit displays receive RGB565 words.
using X11Depth16 = XServerTest<kScreen16>;

TEST_F(X11Window, OpensCentredWithTitleAndCloseProtocol) {
  run_isolated([] {
    Display* p = peer();
    ASSERT_NE(p, nullptr);
    // A window manager has made the atom; the window only asks for an
    // existing one.
    XInternAtom(p, "WM_DELETE_WINDOW", False);
    XSync(p, False);
    window_open(640, 480, 32, 640, 480);
    ASSERT_EQ(g_window.has_window, 1);
    window_set_title("Quenvari!");
    XSync(g_x11.drawing, False);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(p, g_x11.window, &a));
    EXPECT_EQ(a.x, 640);
    EXPECT_EQ(a.y, 300);
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 480);
    EXPECT_EQ(a.border_width, 1);
    EXPECT_EQ(a.map_state, IsViewable);
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(p, g_x11.window, &name));
    EXPECT_STREQ(name, "Quenvari!");
    XFree(name);
    Atom* protocols = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMProtocols(p, g_x11.window, &protocols, &count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(protocols[0], XInternAtom(p, "WM_DELETE_WINDOW", True));
    XFree(protocols);
    int w = 0, h = 0;
    window_client_size(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    // A long title is cut to its first 254 characters.
    const std::string long_title(300, 'q');
    window_set_title(long_title.c_str());
    XSync(g_x11.drawing, False);
    EXPECT_EQ(std::strlen(g_window.title), 254u);
    ASSERT_TRUE(XFetchName(p, g_x11.window, &name));
    EXPECT_EQ(std::string(name), long_title.substr(0, 254));
    XFree(name);

    // Opening again resizes the same window.
    const Window first = g_x11.window;
    window_open(800, 600, 32, 800, 600);
    XSync(g_x11.drawing, False);
    EXPECT_EQ(g_x11.window, first);
    window_client_size(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    XCloseDisplay(p);
  });
}

TEST_F(X11Window, PresentedFramesReadBackWithTheRightColours) {
  run_isolated([] {
    Display* p = peer();
    ASSERT_NE(p, nullptr);
    struct Case {
      int window_w, window_h, frame_w, frame_h, cores;
      bool async;
    } cases[] = {
        {64, 32, 64, 32, 1, false},       // unscaled
        {64, 32, 32, 16, 1, false},       // scaled up 1:2
        {64, 32, 100, 70, 1, true},       // scaled down, on the present thread
        {1024, 512, 1024, 512, 1, false},  // large, one core
        {1024, 512, 1024, 512, 8, true},   // large: the lower half on a conversion thread
        {1024, 512, 512, 256, 8, false},   // scaled in three stripe bands
        {640, 480, 512, 256, 2, true},     // scaled in two stripe bands
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.frame_w << "x" << c.frame_h << " in " << c.window_w
                                        << "x" << c.window_h << " cores " << c.cores);
      g_present.core_count = c.cores;
      open_visible(p, c.window_w, c.window_h, c.frame_w, c.frame_h);
      auto image = test_image(c.frame_w, c.frame_h);
      if (c.async) {
        present_frame_async(image.data(), c.frame_w, c.frame_h);
        std::fill(image.begin(), image.end(), 0);  // the caller's image is free at once
        image = test_image(c.frame_w, c.frame_h);
        present_join_thread();
      } else {
        present_frame(image.data());
      }
      expect_window_shows(p, image, c.frame_w, c.frame_h);
      EXPECT_EQ(g_window.window_width.load(), c.window_w);
      EXPECT_EQ(g_window.frame_width, c.frame_w);
    }
    // The synchronous sized present restores the frame size.
    window_open(64, 32, 32, 10, 10);
    auto image = test_image(64, 32);
    present_frame_sized(image.data(), 64, 32);
    expect_window_shows(p, image, 64, 32);
    EXPECT_EQ(g_window.frame_width, 10);
    EXPECT_EQ(g_window.frame_height, 10);
    XCloseDisplay(p);
  });
}

TEST_F(X11Window, CloseRequestSetsTheFlags) {
  run_isolated([] {
    window_open(320, 200, 32, 320, 200);
    EXPECT_EQ(window_closed(), 0);
    Display* p = peer();
    ASSERT_NE(p, nullptr);
    // What a window manager sends when the user closes the window.
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = g_x11.window;
    ev.xclient.message_type = XInternAtom(p, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(p, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(p, g_x11.window, False, NoEventMask, &ev);
    XSync(p, False);
    auto image = test_image(320, 200);
    for (int n = 0; n < 200 && !window_closed(); ++n) {
      present_frame(image.data());
      usleep(5000);
    }
    EXPECT_EQ(window_closed(), 1);
    EXPECT_EQ(input_quit_requested(), 1);
    window_open(320, 200, 32, 320, 200);
    EXPECT_EQ(window_closed(), 0);
    XCloseDisplay(p);
  });
}

TEST_F(X11Window, RenderSizeFollowsTheDrawingAreaDownTo128x64) {
  run_isolated([] {
    window_open(640, 480, 32, 640, 480);
    Display* p = peer();
    ASSERT_NE(p, nullptr);
    window_follow_size();
    EXPECT_EQ(g_framebuffers.width, 640);
    EXPECT_EQ(g_framebuffers.height, 480);
    struct Case {
      int w, h;
      bool follows;
    } cases[] = {{127, 500, false}, {500, 63, false}, {128, 64, true}, {300, 200, true}};
    for (const Case& c : cases) {
      const int before_w = g_framebuffers.width, before_h = g_framebuffers.height;
      XResizeWindow(p, g_x11.window, static_cast<unsigned>(c.w), static_cast<unsigned>(c.h));
      XSync(p, False);
      window_follow_size();
      if (c.follows) {
        EXPECT_EQ(g_framebuffers.width, c.w) << c.w << "x" << c.h;
        EXPECT_EQ(g_framebuffers.height, c.h);
      } else {
        EXPECT_EQ(g_framebuffers.width, before_w) << c.w << "x" << c.h;
        EXPECT_EQ(g_framebuffers.height, before_h);
      }
    }
    XCloseDisplay(p);
  });
}

// Waits for the next fullscreen request sent to the root window.
bool next_state_request(Display* p, long* action, Window* window) {
  const Atom state = XInternAtom(p, "_NET_WM_STATE", False);
  const Atom full = XInternAtom(p, "_NET_WM_STATE_FULLSCREEN", False);
  for (int n = 0; n < 400; ++n) {
    while (XPending(p) > 0) {
      XEvent ev;
      XNextEvent(p, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == state &&
          static_cast<Atom>(ev.xclient.data.l[1]) == full) {
        *action = ev.xclient.data.l[0];
        *window = ev.xclient.window;
        return true;
      }
    }
    usleep(5000);
  }
  return false;
}

TEST_F(X11Window, FullscreenToggleSendsTheStateRequestAndRestoresTheSize) {
  run_isolated([] {
    Display* p = peer();
    ASSERT_NE(p, nullptr);
    XSelectInput(p, DefaultRootWindow(p), SubstructureNotifyMask);
    XSync(p, False);
    window_open(640, 480, 32, 640, 480);
    long action = -1;
    Window target = 0;
    window_toggle_fullscreen();
    EXPECT_EQ(g_window.fullscreen, 1);
    EXPECT_EQ(g_window.window_width.load(), 1920);
    EXPECT_EQ(g_window.window_height.load(), 1080);
    ASSERT_TRUE(next_state_request(p, &action, &target));
    EXPECT_EQ(action, 1);
    EXPECT_EQ(target, g_x11.window);
    window_toggle_fullscreen();
    EXPECT_EQ(g_window.fullscreen, 0);
    EXPECT_EQ(g_window.window_width.load(), 640);
    EXPECT_EQ(g_window.window_height.load(), 480);
    ASSERT_TRUE(next_state_request(p, &action, &target));
    EXPECT_EQ(action, 0);
    XCloseDisplay(p);
  });
}

TEST_F(X11Window, FullscreenWithoutAWindowCreatesOne) {
  run_isolated([] {
    Display* p = peer();
    ASSERT_NE(p, nullptr);
    XSelectInput(p, DefaultRootWindow(p), SubstructureNotifyMask);
    XSync(p, False);
    window_toggle_fullscreen();
    ASSERT_EQ(g_window.has_window, 1);
    XSync(g_x11.drawing, False);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(p, g_x11.window, &a));
    EXPECT_EQ(a.width, 1024);
    EXPECT_EQ(a.height, 512);
    EXPECT_EQ(g_window.saved_width, 1024);
    EXPECT_EQ(g_window.fullscreen, 1);
    long action = -1;
    Window target = 0;
    ASSERT_TRUE(next_state_request(p, &action, &target));
    EXPECT_EQ(action, 1);
    EXPECT_EQ(target, g_x11.window);
    XCloseDisplay(p);
  });
}

TEST_F(X11Window, XdotoolKeysGiveTheirCodesOncePerPress) {
  run_isolated([] {
    window_open(400, 300, 32, 400, 300);
    input_pump_events();  // selects the window's events
    XSync(g_x11.events, False);
    // Keys go to the window under the pointer (the server starts it at the
    // screen's centre, so it is moved to another point of the window).
    if (!run_program({"xdotool", "mousemove", "--sync", "900", "500"})) {
      std::printf("xdotool is not available; key presses not tested\n");
      return;
    }
    struct Case {
      const char* keys;
      std::vector<int> codes;
    } cases[] = {
        {"a", {'a'}},
        {"shift+a", {'A', KEYCODE_SHIFT}},
        {"Return", {KEYCODE_ENTER}},
        {"KP_Enter", {KEYCODE_ENTER}},
        {"Escape", {KEYCODE_ESCAPE}},
        {"Up", {KEYCODE_UP}},
        {"Left", {KEYCODE_LEFT}},
        {"F1", {KEYCODE_F1}},
        {"BackSpace", {KEYCODE_BACKSPACE}},
        {"Delete", {KEYCODE_DELETE}},
        {"ctrl+alt", {KEYCODE_CONTROL, KEYCODE_ALT}},
    };
    for (const Case& c : cases) {
      ASSERT_TRUE(run_program({"xdotool", "key", c.keys})) << c.keys;
      ASSERT_TRUE(pump_until([] { return !pressed_codes().empty(); })) << c.keys;
      std::vector<int> want = c.codes;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(pressed_codes(), want) << c.keys;
      ASSERT_TRUE(pump_until([] { return !any_held(); })) << c.keys << " stays held";
      EXPECT_TRUE(pressed_codes().empty()) << c.keys;
    }
    // Three presses in a row count three times, one per pump.
    ASSERT_TRUE(run_program({"xdotool", "key", "--delay", "20", "b", "b", "b"}));
    int presses = 0;
    for (int n = 0; n < 400 && (presses < 3 || any_held()); ++n) {
      input_pump_events();
      presses += g_input.pressed['b'];
      usleep(5000);
    }
    EXPECT_EQ(presses, 3);
  });
}

// Sends a key event to the window as the server would deliver it.
void send_key(Display* p, int type, KeySym keysym, unsigned state, Time time) {
  XEvent ev;
  std::memset(&ev, 0, sizeof ev);
  ev.xkey.type = type;
  ev.xkey.display = p;
  ev.xkey.window = g_x11.window;
  ev.xkey.root = DefaultRootWindow(p);
  ev.xkey.time = time;
  ev.xkey.state = state;
  ev.xkey.keycode = XKeysymToKeycode(p, keysym);
  ev.xkey.same_screen = True;
  XSendEvent(p, g_x11.window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
}

void send_button(Display* p, int type, unsigned button) {
  XEvent ev;
  std::memset(&ev, 0, sizeof ev);
  ev.xbutton.type = type;
  ev.xbutton.window = g_x11.window;
  ev.xbutton.root = DefaultRootWindow(p);
  ev.xbutton.button = button;
  ev.xbutton.same_screen = True;
  XSendEvent(p, g_x11.window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
             &ev);
}

// Pumps once after the peer's events have reached the pump's connection.
void pump_after(Display* p) {
  XSync(p, False);
  XSync(g_x11.events, False);
  input_pump_events();
}

TEST_F(X11Window, AutoRepeatGivesOnePressAndReleasesFollowThePressedCode) {
  run_isolated([] {
    window_open(400, 300, 32, 400, 300);
    Display* p = peer();
    ASSERT_NE(p, nullptr);
    input_pump_events();
    XSync(g_x11.events, False);

    send_key(p, KeyPress, XK_a, 0, 100);
    pump_after(p);
    EXPECT_EQ(g_input.pressed['a'], 1);
    EXPECT_EQ(g_input.held['a'], 1);
    for (Time t : {200, 250, 300}) {  // auto-repeat: release and press with one time stamp
      send_key(p, KeyRelease, XK_a, 0, t);
      send_key(p, KeyPress, XK_a, 0, t);
      pump_after(p);
      EXPECT_EQ(g_input.pressed['a'], 0) << t;
      EXPECT_EQ(g_input.held['a'], 1) << t;
    }
    send_key(p, KeyRelease, XK_a, 0, 400);
    pump_after(p);
    EXPECT_EQ(g_input.held['a'], 0);

    // Press and release between two pumps: pressed for one pump, the
    // release taken at the next.
    send_key(p, KeyPress, XK_c, 0, 500);
    send_key(p, KeyRelease, XK_c, 0, 510);
    pump_after(p);
    EXPECT_EQ(g_input.pressed['c'], 1);
    EXPECT_EQ(g_input.held['c'], 1);
    pump_after(p);
    EXPECT_EQ(g_input.pressed['c'], 0);
    EXPECT_EQ(g_input.held['c'], 0);

    // Shift down, a down (65), Shift up, a up: nothing stays held.
    send_key(p, KeyPress, XK_Shift_L, 0, 600);
    send_key(p, KeyPress, XK_a, ShiftMask, 610);
    send_key(p, KeyRelease, XK_Shift_L, ShiftMask, 620);
    send_key(p, KeyRelease, XK_a, 0, 630);
    pump_after(p);
    EXPECT_EQ(g_input.pressed['A'], 1);
    EXPECT_EQ(g_input.pressed[KEYCODE_SHIFT], 1);
    pump_after(p);
    EXPECT_EQ(g_input.held['A'], 0);
    EXPECT_EQ(g_input.held['a'], 0);
    EXPECT_EQ(g_input.held[KEYCODE_SHIFT], 0);
    XCloseDisplay(p);
  });
}

TEST_F(X11Window, MouseButtonsWheelAndPointer) {
  run_isolated([] {
    window_open(400, 300, 32, 400, 300);
    Display* p = peer();
    ASSERT_NE(p, nullptr);
    input_pump_events();
    XSync(g_x11.events, False);  // the event selection reaches the server before the peer sends
    EXPECT_FLOAT_EQ(input_pointer_x_norm(), -1.0f);
    EXPECT_FLOAT_EQ(input_pointer_y_norm(), -1.0f);

    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xmotion.type = MotionNotify;
    ev.xmotion.window = g_x11.window;
    ev.xmotion.x = 100;
    ev.xmotion.y = 225;
    ev.xmotion.same_screen = True;
    XSendEvent(p, g_x11.window, False, PointerMotionMask, &ev);
    pump_after(p);
    EXPECT_FLOAT_EQ(input_pointer_x_norm(), 0.25f);
    EXPECT_FLOAT_EQ(input_pointer_y_norm(), 0.75f);

    // A click ends the pump: the key behind it waits for the next pump.
    send_button(p, ButtonPress, 1);
    send_key(p, KeyPress, XK_k, 0, 700);
    pump_after(p);
    EXPECT_EQ(input_left_button(), 1);
    EXPECT_EQ(g_input.pressed['k'], 0);
    pump_after(p);
    EXPECT_EQ(g_input.pressed['k'], 1);
    send_button(p, ButtonRelease, 1);
    send_button(p, ButtonPress, 3);
    pump_after(p);
    EXPECT_EQ(input_left_button(), 0);
    EXPECT_EQ(input_right_button(), 1);

    send_button(p, ButtonPress, 4);
    pump_after(p);
    EXPECT_EQ(input_wheel_up(), 1);
    EXPECT_EQ(input_wheel_down(), 0);
    pump_after(p);
    EXPECT_EQ(input_wheel_up(), 0);
    send_button(p, ButtonPress, 5);
    pump_after(p);
    EXPECT_EQ(input_wheel_down(), 1);
    XCloseDisplay(p);
  });
}


// The window destroyed by another client: size queries give 0, 0, presents
// draw nothing and end normally (also on the present thread with its small
// stack), the errors are counted, and the program hears it as a close
// request, from the error alone or from the pump.
TEST_F(X11Window, WindowDestroyedFromOutsideIsAClosedWindowNotACrash) {
  enum class Notice { Present, AsyncPresent, Pump };
  for (Notice notice : {Notice::Present, Notice::AsyncPresent, Notice::Pump}) {
    SCOPED_TRACE(static_cast<int>(notice));
    run_isolated([notice] {
      g_present.core_count = 8;
      window_open(1024, 512, 32, 1024, 512);
      Display* p = peer();
      ASSERT_NE(p, nullptr);
      auto image = test_image(1024, 512);
      present_frame(image.data());
      input_pump_events();
      EXPECT_EQ(g_x11_errors.count.load(), 0u);
      XDestroyWindow(p, g_x11.window);
      XSync(p, False);
      int w = -1, h = -1;
      for (int n = 0; n < 3; ++n) {
        switch (notice) {
          case Notice::Present:
            present_frame(image.data());
            break;
          case Notice::AsyncPresent:
            present_frame_async(image.data(), 1024, 512);
            present_join_thread();
            break;
          case Notice::Pump:
            XSync(g_x11.events, False);
            input_pump_events();
            break;
        }
      }
      XSync(g_x11.drawing, False);
      EXPECT_EQ(window_closed(), 1);
      EXPECT_EQ(input_quit_requested(), 1);
      window_client_size(&w, &h);
      EXPECT_EQ(w, 0);
      EXPECT_EQ(h, 0);
      if (notice != Notice::Pump) {
        EXPECT_GT(g_x11_errors.count.load(), 0u);
        EXPECT_EQ(g_x11_errors.last_resource.load(), g_x11.window);
      }
      XCloseDisplay(p);
    });
  }
}

// A lost connection (the client killed by another, or the server gone)
// ends the program at once with the message and status 1, from whichever
// thread noticed it, and never by a signal.
TEST_F(X11Window, LostConnectionEndsWithTheMessageAndStatusOne) {
  struct Case {
    const char* what;
    bool async;
  } cases[] = {{"killed, main thread", false}, {"killed, present thread", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int err = memfd_create("stderr", 0);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(err, STDERR_FILENO);
      g_present.core_count = 8;
      window_open(1024, 512, 32, 1024, 512);
      Display* p = peer();
      if (!p) _exit(3);
      auto image = test_image(1024, 512);
      present_frame(image.data());
      XKillClient(p, g_x11.window);
      XSync(p, False);
      for (int n = 0; n < 500; ++n) {
        if (c.async) {
          present_frame_async(image.data(), 1024, 512);
        } else {
          present_frame(image.data());
          input_pump_events();
        }
        usleep(2000);
      }
      _exit(0);  // not reached: the lost connection ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_memfd(err), kX11ConnectionLost);
    close(err);
  }
}

TEST_F(X11Depth16, PresentedFramesAreRgb565) {
  run_isolated([] {
    Display* p = peer();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(DefaultDepth(p, DefaultScreen(p)), 16);
    struct Case {
      int window_w, window_h, frame_w, frame_h, cores;
    } cases[] = {{64, 32, 64, 32, 1}, {64, 32, 32, 16, 1}, {760, 560, 760, 560, 4},
                 {760, 560, 300, 200, 4}};
    for (const Case& c : cases) {
      g_present.core_count = c.cores;
      open_visible(p, c.window_w, c.window_h, c.frame_w, c.frame_h);
      auto image = test_image(c.frame_w, c.frame_h);
      present_frame(image.data());
      expect_window_shows(p, image, c.frame_w, c.frame_h);
    }
    XCloseDisplay(p);
  });
}

// Standard output on a pseudo-terminal that nobody reads, for scenarios
// whose frames go elsewhere.
void stdout_on_a_terminal() { ASSERT_TRUE(terminal_on(STDOUT_FILENO, 80, 24)); }

TEST(NoDisplay, MessageAtEveryAttemptThenFramesGoToTheTerminal) {
  run_isolated([] {
    unsetenv("DISPLAY");
    stdout_on_a_terminal();
    const std::string message = "X11 kapcsolathiba.\n";
    EXPECT_EQ(capture_stderr([] { window_open(640, 480, 32, 64, 48); }), message);
    EXPECT_EQ(capture_stderr([] { window_open(640, 480, 32, 64, 48); }), message);
    EXPECT_EQ(capture_stderr([] { window_toggle_fullscreen(); }), message);
    EXPECT_EQ(g_window.has_window, 0);
    int w = -1, h = -1;
    window_client_size(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    const int before_w = g_framebuffers.width, before_h = g_framebuffers.height;
    window_follow_size();
    EXPECT_EQ(g_framebuffers.width, before_w);
    EXPECT_EQ(g_framebuffers.height, before_h);
    input_pump_events();  // nothing to read, nothing changes
    EXPECT_FLOAT_EQ(input_pointer_x_norm(), -1.0f);

    g_window.frame_width = 64;
    g_window.frame_height = 48;
    auto image = test_image(64, 48);
    auto sync_cells = cells_of(print_to_terminal(80, 24, [&] { present_frame(image.data()); }));
    EXPECT_EQ(sync_cells.size(), 1920u);
    auto async_cells = cells_of(print_to_terminal(80, 24, [&] {
      present_frame_async(image.data(), 64, 48);
      present_join_thread();
    }));
    EXPECT_EQ(async_cells, sync_cells);
  }, true);
}

// Without a display the frames would go to standard output; when that is
// no terminal (a file, a pipe, nothing), whatever standard input is, the
// program says so and ends with status 1 instead of running unseen.
TEST(NoDisplay, AndNoTerminalOnStandardOutputEndsWithStatusOne) {
  enum class Out { File, Closed };
  for (Out out : {Out::File, Out::Closed}) {
    SCOPED_TRACE(out == Out::File ? "a file" : "closed");
    int err = memfd_create("stderr", 0);
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      unsetenv("DISPLAY");
      terminal_on(STDIN_FILENO, 80, 24);
      if (out == Out::File)
        dup2(memfd_create("frames", 0), STDOUT_FILENO);
      else
        close(STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      window_open(640, 480, 32, 64, 48);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_memfd(err), std::string("X11 kapcsolathiba.\n") + kNoDisplayNoTerminal);
    close(err);
  }
}

}  // namespace
