// The test platform's sound recorder follows the channel rules of the real
// sound output, so engine tests can rely on what it reports.
#include <gtest/gtest.h>

#include "platform/audio.h"
#include "tests/platform/testplat_audio.h"

TEST(AudioRecorder, ChannelRules) {
  testplat_audio_reset();
  const short samples[6] = {1, -1, 2, -2, 3, -3};

  audio_play_buffer(samples, 4, 1, sizeof samples);
  const TestAudioChannel& four = testplat_audio_channel(4);
  EXPECT_TRUE(four.playing);
  EXPECT_EQ(four.loop, 1);
  EXPECT_EQ(four.samples, std::vector<short>(samples, samples + 6));
  EXPECT_EQ(audio_channels.active[4], 1);

  // Stop-only names stop the channel; the channel is taken as its low byte.
  for (const char* name : {"NULL", "abc", "boomSTOPSIG"}) {
    SCOPED_TRACE(name);
    audio_play_buffer(samples, 4, 1, sizeof samples);
    audio_play_named(name, 256 + 4, 0);
    EXPECT_FALSE(four.playing);
    EXPECT_EQ(audio_channels.active[4], 0);
  }

  // Out-of-range channels and empty buffers play nothing.
  audio_play_buffer(samples, 64, 0, sizeof samples);
  audio_play_named("data/boom.wav", 64, 0);
  EXPECT_EQ(audio_start_channel(samples, 0, 0, 5), 0);
  EXPECT_FALSE(testplat_audio_channel(5).playing);
  EXPECT_FALSE(testplat_audio_channel(64).playing);

  // The theme is asked for on channel 1 without looping; with no such file
  // here it is recorded but does not play.
  music_play_theme();
  EXPECT_EQ(testplat_audio_channel(1).name, kAudioThemeName);
  EXPECT_EQ(testplat_audio_channel(1).loop, 0);
  EXPECT_FALSE(testplat_audio_channel(1).playing);
}
