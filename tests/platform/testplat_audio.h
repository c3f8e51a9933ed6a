// Test-platform sound output: no device; every channel records what was
// last started on it so engine tests can check what the show plays. A named
// sound counts as started only when a file of that name opens from the
// working folder; its name is recorded either way.
#pragma once

// The test platform keeps the Linux form of the channel table.
#include "platform/linux/audio_alsa.h"

#include <string>
#include <vector>

struct TestAudioChannel {
  bool playing = false;        // started and not stopped since
  int loop = 0;                // loop flag of the last start or request
  std::string name;            // last name asked for (found or not), else empty
  std::vector<short> samples;  // samples of the last buffer start, else empty
  int starts = 0;              // number of starts
  int stops = 0;               // number of stops of a playing channel
};

// What a channel recorded; channels outside 0..63 give an empty record.
// Called by tests after the engine played sounds.
const TestAudioChannel& testplat_audio_channel(int channel);

// Forgets everything recorded. Called by tests before they play.
void testplat_audio_reset();
