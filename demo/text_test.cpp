// The text test loop: one line of wavy outlined text in the three styles,
// drawn over 2D-only frames until Esc.
#include "demo/engine_services.h"
#include "demo/show.h"
#include "demo/side_loops.h"

const char kTextTestLine[] = "Teszt szöveg a képernyőn";
const char kTextTestTitle[] = "Quenvari! text test";

namespace {

// The wave phase of a call: a fresh clock reading, 400 degrees per second.
float wave_phase(const TextTestLoop& loop) {
  return static_cast<float>(-(clock_now() - loop.t0) * 400);
}

}  // namespace

TextTestLoop demo_text_test_begin() {
  render_set_no_clear(0);
  return TextTestLoop{static_cast<float>(clock_now())};
}

void demo_text_test_frame(const TextTestLoop& loop) {
  text_wavy_2000(kTextTestLine, 0.3f, 0.4f, 1, 0, 0, 1, 0.1f, 0.4f, 0.014f, wave_phase(loop));
  text_wavy_1500(kTextTestLine, 0.305f, 0.405f, 0, 0, 0.1f, 0.15f, 0.4f, 0.014f, wave_phase(loop));
  text_wavy_1000(kTextTestLine, 0.31f, 0.41f, 0, 0, 0.05f, 0.25f, 0.4f, wave_phase(loop));
  hotkeys_poll();
  window_follow_size();
  int width = 0, height = 0;
  const uint8_t* image = render_overlay_frame(0, &width, &height);
  present_rendered_image(image, width, height);
}

void demo_text_test() {
  const TextTestLoop loop = demo_text_test_begin();
  for (;;) demo_text_test_frame(loop);
}

void demo_text_test_main() {
  show_open_window(kTextTestTitle);
  demo_text_test();
}
