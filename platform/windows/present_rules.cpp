// Presentation rules of the Windows layer: the blit-size fix-ups and the
// conversion of one DIB row from the RGB24 frame.
#include "platform/windows/win_rules.h"

// Only the width changes, except for 646x505, which becomes 640x500. 1012 is kept as it is; 646
// becomes 644, 776 becomes 772, and 805 to 808 become 804. Any other width is rounded down to a
// multiple of 4, so 803 becomes 800.
void present_fix_blit_size(int* width, int* height) {
  int& w = *width;
  int& h = *height;
  if (w == 1012) return;
  if (w == 646 && h == 505) {
    w = 640;
    h = 500;
  } else if (w == 646) {
    w = 644;
  } else if (w == 776) {
    w = 772;
  } else if (w >= 805 && w <= 808) {
    w = 804;
  } else if (w % 4 != 0) {
    w -= w % 4;
  }
}

// DIB rows are padded to 4 bytes: a width of 5 gives 15 bytes, stored as 16.
size_t present_dib_stride(int width) {
  if (width <= 0) return 0;
  return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
}

void present_convert_row(const uint8_t* frame, int frame_width, int frame_height, int used_width,
                         int used_height, int row, uint8_t* out) {
  if (!frame || !out || frame_width <= 0 || frame_height <= 0 || used_width <= 0 ||
      used_height <= 0 || row < 0 || row >= used_height)
    return;
  const size_t frame_stride = static_cast<size_t>(frame_width) * 3;
  if (frame_width == used_width && frame_height == used_height) {
    // DIB rows run bottom-up, so DIB row 0 reads the frame's last row. Bytes 0 and 2 swap to turn
    // RGB into the DIB's BGR order.
    const uint8_t* s = frame + frame_stride * static_cast<size_t>(frame_height - 1 - row);
    for (int j = 0; j < used_width; ++j, s += 3, out += 3) {
      out[0] = s[2];
      out[1] = s[1];
      out[2] = s[0];
    }
    return;
  }
  // Nearest-pixel scaling: with a frame height of 480 and a used height of 240, the step is 2, so
  // DIB row 10 reads frame row 20 counted from the bottom.
  const float row_step = static_cast<float>(frame_height) / static_cast<float>(used_height);
  int down = static_cast<int>(row_step * static_cast<float>(row));
  if (down > frame_height - 1) down = frame_height - 1;
  const uint8_t* src = frame + frame_stride * static_cast<size_t>(frame_height - 1 - down);
  const float col_step = static_cast<float>(frame_width) / static_cast<float>(used_width);
  // Columns are truncated from 0.4 onward: with a step of 2, x runs 0.4, 2.4, 4.4 and picks
  // columns 0, 2, 4. The clamps below guard against float drift past the frame's edge.
  float x = 0.4f;
  for (int j = 0; j < used_width; ++j, out += 3) {
    int col = static_cast<int>(x);
    if (col > frame_width - 1) col = frame_width - 1;
    const uint8_t* s = src + 3 * static_cast<size_t>(col);
    out[0] = s[2];
    out[1] = s[1];
    out[2] = s[0];
    x += col_step;
  }
}
