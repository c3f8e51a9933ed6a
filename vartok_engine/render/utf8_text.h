// UTF-8 decoding and the conversion of UTF-8 text into 16-bit texts (units of
// the Basic Multilingual Plane, stored low byte first, ending in a zero unit)
// for the text layout.
#pragma once

#include <cstdint>

// Decodes the UTF-8 sequence at bytes and writes the number of bytes to step
// over to *out_length (when out_length is not null). An invalid sequence gives
// 32 (one space); a null pointer gives 32 with length 0; a zero byte gives 0.
// Reads the following bytes one at a time and stops at the first that is not
// a continuation byte, so it never reads past a terminating zero byte.
// Called by text_utf8_to_utf16.
int text_utf8_decode_char(const uint8_t* bytes, int* out_length);

// Converts a zero-terminated UTF-8 text into the process-wide conversion
// buffer and returns it: 16-bit units low byte first, ending in a zero unit.
// Code points above 65535 keep their low 16 bits; one whose low 16 bits are 0
// is stored as a space so that it does not end the text. The text ends at a
// zero byte or a sequence that decodes to 0. Returns null for a null text or
// when the buffer cannot be allocated. The result is valid until the next
// call. Called by the text setters and the wavy texts (main thread).
const uint8_t* text_utf8_to_utf16(const char* text);

// Capacity of the conversion buffer in units (0 when it holds no block).
// Read by tests of the buffer's growth and reset.
int text_utf8_buffer_capacity();
