// The Windows form of the sound channel table: per channel a waveOut device
// with one prepared header over the channel's own copy of the samples, or a
// media control alias.
#pragma once
#include "platform/windows/win32_include.h"

#include <mmsystem.h>

#include "platform/audio.h"

// What a channel holds.
enum class SoundKind : unsigned char { kNothing = 0, kPcm = 1, kMedia = 2 };

struct SoundChannel {
  HWAVEOUT device = nullptr;   // open device while the sound plays or until released
  short* buffer = nullptr;     // the channel's samples, owned by the channel
  int length = 0;              // bytes in the buffer; <= 0 = nothing to play
  int loop = 0;                // loop request stored with the sound (0..255)
  WAVEHDR* header = nullptr;   // the one header over the buffer, owned by the
                               // channel; kept at its place while a device has it
  SoundKind kind = SoundKind::kNothing;
};

struct SoundChannelTable {
  SoundChannel channel[kAudioChannelCount];
};

// The process-wide channel table; owned by the layer, read by tests.
extern SoundChannelTable audio_channels;
