// Test-platform sound output: records plays per channel instead of playing.
#include <cstdio>
#include <cstring>

#include "platform/audio.h"
#include "tests/platform/testplat_audio.h"

// Channel activity flags shared with the engine: test_audio_start sets a channel's flag to 1 and
// test_audio_stop sets it to 0.
SoundChannelTable audio_channels;

namespace {

TestAudioChannel test_audio_table[kAudioChannelCount];

// The unsigned cast turns negative channels into huge values, so this one comparison rejects -1 as
// well as indexes past the end.
bool test_audio_valid(int channel) { return unsigned(channel) < unsigned(kAudioChannelCount); }

void test_audio_stop(int channel) {
  TestAudioChannel& c = test_audio_table[channel];
  // Stops count only for a playing channel, so stopping an idle channel adds nothing.
  if (c.playing) ++c.stops;
  c.playing = false;
  audio_channels.active[channel] = 0;
}

void test_audio_start(int channel, int loop, const char* name, const short* samples, int length) {
  TestAudioChannel& c = test_audio_table[channel];
  c.playing = true;
  c.loop = loop;
  c.name = name ? name : "";
  // Length is in bytes, two per sample: a length of 8 copies 4 samples.
  if (samples)
    c.samples.assign(samples, samples + length / 2);
  else
    c.samples.clear();
  ++c.starts;
  audio_channels.active[channel] = 1;
}

// A named request: recorded always, started only when the file opens.
void test_audio_request(int channel, int loop, const char* name) {
  // Only whether the name opens from the working folder is tested; a missing file keeps the name
  // and loop but changes neither starts nor playing.
  FILE* f = fopen(name, "r");
  if (f) {
    fclose(f);
    test_audio_start(channel, loop, name, nullptr, 0);
    return;
  }
  test_audio_table[channel].name = name;
  test_audio_table[channel].loop = loop;
}

}  // namespace

const TestAudioChannel& testplat_audio_channel(int channel) {
  static const TestAudioChannel none;
  return test_audio_valid(channel) ? test_audio_table[channel] : none;
}

void testplat_audio_reset() {
  for (int c = 0; c < kAudioChannelCount; ++c) test_audio_table[c] = TestAudioChannel();
  audio_channels = SoundChannelTable();
}

int audio_start_channel(const short* samples, int length, int loop, int channel) {
  // Bad input returns 0 before any record changes.
  if (!samples || length <= 0 || !test_audio_valid(channel)) return 0;
  test_audio_start(channel, loop, nullptr, samples, length);
  return 1;
}

void audio_stop_channel(int channel) {
  // Only playing is cleared here: no stop is counted and the active flag is untouched.
  if (test_audio_valid(channel)) test_audio_table[channel].playing = false;
}

void audio_play_buffer(const short* samples, int channel, int loop, int length) {
  if (!test_audio_valid(channel)) return;
  test_audio_stop(channel);
  if (samples && length > 0) test_audio_start(channel, loop, nullptr, samples, length);
}

void audio_play_named(const char* name, int channel, int loop) {
  // Only the low byte selects the channel, so 259 addresses channel 3.
  channel &= 0xff;
  if (!test_audio_valid(channel)) return;
  test_audio_stop(channel);
  // The stop comes first, so a null name, one of three characters or fewer, or one containing
  // "STOPSIG" acts as a stop alone.
  if (!name || strlen(name) <= 3 || strstr(name, "STOPSIG")) return;
  test_audio_request(channel, loop & 0xff, name);
}

void music_play_theme() {
  test_audio_stop(kAudioMusicChannel);
  test_audio_request(kAudioMusicChannel, 0, kAudioThemeName);
}
