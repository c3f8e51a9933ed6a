// Pictures on overlay layers, the frame echo and simple input widgets: small
// operations on top of the layer table for productions that build their own
// 2D controls. Main thread, between frames.
#pragma once

#include <cstdint>

// Shows a picture file (loaded into the texture table on first use, never
// enlarged) on a layer at x, y with the given size, in white; a null name
// shows a plain white rectangle. The layer's text is dropped.
void layer_set_picture(uint32_t layer, const char* name, float x, float y, float width,
                       float height);
// The same in the given colour.
void layer_set_picture_tinted(uint32_t layer, const char* name, float x, float y, float width,
                              float height, float r, float g, float b, float a);
// The same for one item of a layer (a negative layer or item does nothing);
// the picture is enlarged on first load as the texture upscale count says.
void layer_item_set_picture(int32_t layer, int32_t item, const char* name, float x, float y,
                            float width, float height, float r, float g, float b, float a);

// The frame echo: at most once per interval it captures the last rendered
// frame into a texture and shows it on layer `first`, while layers
// first + 1 .. first + count - 1 take the previous contents of the layer
// before them, grown by `growth` around the screen centre and fainter (fade
// mode != 0 gives fixed alphas by position). Safe to call every frame. The
// run is cut where it would pass the layer limit.
void layer_echo_frame(int first, int count, int fade_mode, float interval, float growth);

// 1 when the mouse pointer lies strictly inside the layer's rectangle, else
// 0 (also for a layer beyond the table).
int layer_hit_test(uint32_t layer);

// A slider over the rectangle left..right x top..bottom with values
// 0..steps (growing rightward, or upward when vertical): a pointer strictly
// inside sets the value from its position; the value is kept within
// 0..steps and the knob position (x, or y when vertical) written from it.
// With steps <= 0 the value is 0 and the knob at the start. 1 when the
// pointer was inside, else 0; the mouse buttons play no part.
int layer_slider_value(uint8_t vertical, int steps, int* value, float* knob, float pointer_x,
                       float pointer_y, float left, float top, float right, float bottom);

// Appends the characters pressed this frame to a text of at most `maximum`
// characters (0 means 256; the buffer holds maximum + 1 bytes), consuming
// the keys it takes; BackSpace removes the last character. Restricted
// input takes only 0-9, a-z (capitals folded), '_' and '{'.
void text_input_append(char* buffer, int maximum, int restricted);
// A one-line text field: Left and Right move the cursor, the characters
// pressed this frame are inserted at it while the text and its terminator
// fit into `size` bytes, BackSpace and Delete remove around it; the cursor
// stays within the text. A non-null display buffer (size bytes) receives
// the text with a blinking cursor mark.
void text_field_edit(char* buffer, int* cursor, int size, int restricted, char* display);
