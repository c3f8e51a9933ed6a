// Hotkeys, statistics overlay and loading bar.
#include "vartok_engine/render/hotkeys_stats.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/present.h"
#include "platform/sysinfo.h"
#include "platform/window.h"
#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/layer_pictures.h"
#include "vartok_engine/render/layer_table.h"
#include "vartok_engine/render/layer_text.h"

namespace {

// The statistics switch, toggled by 'i'/'I'; main thread only.
int stats_on = 0;

// Key codes index g_input.pressed directly, so lower and upper case are separate entries and both
// are checked.
constexpr int kKeyF = 'f';
constexpr int kKeyH = 'h', kKeyShiftH = 'H';
constexpr int kKeyI = 'i', kKeyShiftI = 'I';

// The largest saturated rate, "2147483647 fps", is 14 characters plus the terminator, which fills
// the 15 bytes.
constexpr size_t kRateBuffer = 15;
// The resolution line is cut at 64 bytes, leaving room in the 128-byte text for the halfscan
// suffix.
constexpr size_t kResolutionBuffer = 64;
// The processor name is cut to 99 characters through %.*s.
constexpr int kCpuNameMax = 99;

// Ends the process on Esc or a close request: the theme channel is stopped
// and the present thread finished first.
[[noreturn]] void quit_show() {
  audio_play_named("NULL", kAudioMusicChannel, 0);
  // The present thread is joined before std::exit, so it finishes before the process ends.
  present_join_thread();
  std::exit(0);
}

// Text scale of the statistics by the render area's aspect ratio.
float stats_scale(int w, int h) {
  // Wider areas get smaller text. 640x480 (aspect 1.33) gives 0.4, 1920x1080 (1.78) gives 0.3, and
  // only aspects above 2.4 give 0.2. A non-positive height gives 0.3.
  if (h <= 0) return 0.3f;
  const double a = static_cast<double>(w) / h;
  if (a < 0.5) return 1.2f;
  if (a < 0.8) return 0.7f;
  if (a < 1.1) return 0.6f;
  if (a < 1.4) return 0.4f;
  if (a > 2.4) return 0.2f;
  return 0.3f;
}

// One plain rectangle of the loading bar: state settled, visible, untextured, no text.
void bar_rect(uint32_t layer, float x, float y, float w, float h, float c) {
  layer_set_picture_tinted(layer, nullptr, x, y, w, h, c, c, c, 1.0f);
}

}  // namespace

void stats_rate_text(float rate, char* out, size_t size) {
  if (rate > 30) {
    // Rates at or above INT_MAX are saturated before the conversion, which would otherwise be out
    // of range for int.
    const int whole = rate >= static_cast<float>(INT_MAX) ? INT_MAX : static_cast<int>(rate);
    std::snprintf(out, size, "%d fps", whole);
  } else if (rate > 10) {
    std::snprintf(out, size, "%.1f fps", static_cast<double>(rate));
  } else if (rate > 5) {
    std::snprintf(out, size, "%.2f fps", static_cast<double>(rate));
  } else {
    // Rates of 5 and below, including zero, negative rates and NaN, print with six decimals.
    std::snprintf(out, size, "%f fps", static_cast<double>(rate));
  }
}

void stats_draw_overlay_at(int first_layer) {
  const int w = g_framebuffers.width, h = g_framebuffers.height;
  // When long_state is 2, long_fps is shown instead of fps.
  const float rate = frame_timing.long_state == 2 ? frame_timing.long_fps : frame_timing.fps;
  const float s = stats_scale(w, h);
  float x0 = 0.03f, y0 = 0.06f;
  // Margins shrink on larger areas: 400x400 and up use 0.015/0.03, 200x200 and up use 0.02/0.04,
  // and smaller areas use 0.03/0.06.
  if (w >= 400 && h >= 400) {
    x0 = 0.015f;
    y0 = 0.03f;
  } else if (w >= 200 && h >= 200) {
    x0 = 0.02f;
    y0 = 0.04f;
  }
  // The grey lines pass 0.8 * y0 in this argument on areas wider than 1000 and taller than 500.
  // The rate line always passes y0.
  const float z = (w > 1000 && h > 500) ? y0 * 0.8f : y0;
  const uint32_t first = static_cast<uint32_t>(first_layer);

  char rate_text[kRateBuffer];
  stats_rate_text(rate, rate_text, sizeof rate_text);
  // Above 29 the rate is drawn in (0.5, 1, 0.2), from 20 to 29 in (1, 1, 0.2), and below 20 in the
  // default colour.
  float r = 1.0f, g = 0.5f, b = 0.2f;  // below 20
  if (rate > 29) {
    r = 0.5f;
    g = 1.0f;
  } else if (rate >= 20) {
    g = 1.0f;
  }
  layer_set_text(first, rate_text, TEXT_KIND_BOLD, 1, x0, y0, r, g, b, 1.0f, y0, s);

  auto line = [&](uint32_t layer, const char* text, float y) {
    layer_set_text(layer, text, TEXT_KIND_BOLD, 0, x0, y, 0.8f, 0.8f, 0.8f, 1.0f, z, s);
  };
  char text[128];
  std::snprintf(text, kResolutionBuffer, "%dx%d resolution", w, h);
  if (g_effects.half_height != 0) {
    const size_t n = std::strlen(text);
    std::snprintf(text + n, sizeof text - n, " (halfscan)");
  }
  line(first + 1, text, 3 * y0);
  std::snprintf(text, sizeof text, "%.*s", kCpuNameMax, cpu_info.name);
  line(first + 2, text, 4.5f * y0);
  std::snprintf(text, sizeof text, "%d execution core (%d bit)", sysinfo_cpu_count(),
                static_cast<int>(sizeof(void*) * 8));
  line(first + 3, text, 6 * y0);
  std::snprintf(text, sizeof text, "%d poly rendered, %d pre-culled", g_poly_counters.rendered,
                g_poly_counters.culled);
  line(first + 4, text, 7.5f * y0);
}

void stats_draw_overlay() { stats_draw_overlay_at(kStatsFirstLayer); }

void hotkeys_quit_on_request() {
  if (g_input.held[KEYCODE_ESCAPE] != 0 || input_quit_requested() != 0) quit_show();
}

void hotkeys_poll() {
  input_pump_events();
  hotkeys_quit_on_request();
  const unsigned char* pressed = g_input.pressed;
  if (pressed[kKeyF] != 0) window_toggle_fullscreen();
  // 1 - x flips between 0 and 1 only while half_height holds 0 or 1.
  if (pressed[kKeyH] != 0 || pressed[kKeyShiftH] != 0) g_effects.half_height = 1 - g_effects.half_height;
  if (pressed[kKeyI] != 0 || pressed[kKeyShiftI] != 0) stats_on = !stats_on;
  if (stats_on != 0) {
    stats_draw_overlay();
  } else {
    // While the statistics are off, layers 2..7 are cleared on every poll: the five lines plus one
    // more.
    for (int layer = kStatsFirstLayer; layer <= kStatsLastClearedLayer; ++layer)
      layer_clear(static_cast<uint32_t>(layer));
  }
}

void layer_show_loading_bar(int percent) {
  bar_rect(1, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
  bar_rect(2, 0.0f, 0.42f, 1.0f, 0.16f, 1.0f);
  bar_rect(3, 0.0f, 0.44f, 1.0f, 0.12f, 0.0f);
  bar_rect(4, 0.0f, 0.46f, static_cast<float>(percent / 100.0), 0.08f, 1.0f);
  // At 100 the bar is drawn and then hidden at once, and each layer's text is freed. Layers
  // without a record are skipped.
  if (percent != 100) return;
  for (uint32_t layer = 1; layer <= 4; ++layer) {
    LayerRecord* rec = layer_record(layer);
    if (rec == nullptr) continue;
    rec->visible = 0;
    layer_free_text(*rec);
  }
}
