// Sound channels of the Windows layer under Wine: with a (null) sound
// device, and with none at all (the AudioWithoutDevice cases run only in
// the test entry that switches Wine's sound driver off).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/windows/audio_waveout.h"
#include "platform/windows/win_services.h"
#include "vartok_engine/brelnik/sound_decode.h"

#include <psapi.h>

namespace {

// Reads the shared channel table directly, so the tests see what the audio calls left behind; a
// reference taken here also shows later changes to that slot.
const SoundChannel& channel(int c) { return audio_channels.channel[c]; }

// One second of a quiet square wave, 16-bit stereo.
std::vector<short> tone() {
  // 44100 stereo frames of two shorts each: 88200 samples, which is 176400 bytes.
  std::vector<short> s(44100 * 2);
  // The sign flips every 200 samples: indices 0 to 199 are -800 and 200 to 399 are 800. That is
  // why the first sample a channel copies must be -800.
  for (size_t i = 0; i < s.size(); ++i) s[i] = (i / 200) % 2 ? 800 : -800;
  return s;
}

// The byte length as the int the audio calls take; for tone() this is 176400.
int tone_bytes(const std::vector<short>& s) { return static_cast<int>(s.size() * sizeof(short)); }

// Works in the stand-in media folder, which holds data\theme.ogg.
class InMediaFolder {
 public:
  // The old folder is saved before switching, so the destructor goes back to it even when the
  // switch failed and ok() is false.
  InMediaFolder() {
    GetCurrentDirectoryA(sizeof old_, old_);
    ok_ = SetCurrentDirectoryA(VARTOK_TEST_MEDIA);
  }
  ~InMediaFolder() { SetCurrentDirectoryA(old_); }
  bool ok() const { return ok_; }

 private:
  char old_[MAX_PATH] = {};
  bool ok_ = false;
};

size_t private_bytes() {
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  // The extended counters carry PrivateUsage; the call takes the base struct pointer, so the cast
  // is needed. On failure the zeroed struct gives 0.
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc);
  return pmc.PrivateUsage;
}

// Only the variable's presence counts, so even an empty value selects the no-device cases.
bool without_device() { return std::getenv("VARTOK_NO_SOUND_DEVICE") != nullptr; }

}  // namespace

class AudioWithDevice : public testing::Test {
 protected:
  void SetUp() override {
    if (without_device()) GTEST_SKIP() << "run with a sound device only";
  }
};

TEST_F(AudioWithDevice, AChannelPlaysItsOwnCopyUntilStopped) {
  auto samples = tone();
  // Argument order here is samples, bytes, 0, channel; a result of 1 means a device opened.
  ASSERT_EQ(audio_start_channel(samples.data(), tone_bytes(samples), 0, 3), 1);
  const SoundChannel& c = channel(3);
  ASSERT_NE(c.device, nullptr) << "the null device opens";
  ASSERT_NE(c.buffer, nullptr);
  EXPECT_NE(c.buffer, samples.data());
  EXPECT_EQ(c.length, tone_bytes(samples));
  // The caller's samples may go at once.
  samples.assign(samples.size(), 0x7777);
  EXPECT_EQ(c.buffer[0], -800);

  audio_stop_channel(3);
  EXPECT_EQ(c.device, nullptr);
  EXPECT_EQ(c.buffer, nullptr);
  EXPECT_EQ(c.length, 0);
}

TEST_F(AudioWithDevice, ASecondSoundOnAChannelReplacesTheFirst) {
  const auto samples = tone();
  // audio_play_buffer takes the channel before the byte count, unlike audio_start_channel.
  audio_play_buffer(samples.data(), 7, 0, tone_bytes(samples));
  const HWAVEOUT first = channel(7).device;
  ASSERT_NE(first, nullptr);
  // Half the tone is 88200 bytes; the channel now holds only this second sound.
  audio_play_buffer(samples.data(), 7, 0, tone_bytes(samples) / 2);
  EXPECT_NE(channel(7).device, nullptr);
  EXPECT_EQ(channel(7).length, tone_bytes(samples) / 2);
  EXPECT_EQ(channel(7).kind, SoundKind::kPcm);
  // A device holds at most the one sound: no other device stays open on it.
  audio_play_named("NULL", 7, 0);
  EXPECT_EQ(channel(7).device, nullptr);
  EXPECT_EQ(channel(7).buffer, nullptr);
  EXPECT_EQ(channel(7).kind, SoundKind::kNothing);
}

// A device that is still open answers a position query; a closed one does
// not know its handle any more.
bool device_open(HWAVEOUT device) {
  MMTIME position{};
  position.wType = TIME_BYTES;
  return waveOutGetPosition(device, &position, sizeof position) == MMSYSERR_NOERROR;
}

TEST_F(AudioWithDevice, AStartLeavesThePlayingSoundAndAStopEndsBoth) {
  const auto samples = tone();
  ASSERT_EQ(audio_start_channel(samples.data(), tone_bytes(samples), 0, 4), 1);
  const HWAVEOUT first = channel(4).device;
  const short* first_samples = channel(4).buffer;
  ASSERT_NE(first, nullptr);
  // A second start on a busy channel opens a new device and leaves the first one playing.
  // device_open(first) checks that, and the stop must close both.
  ASSERT_EQ(audio_start_channel(samples.data(), tone_bytes(samples) / 2, 0, 4), 1);
  EXPECT_NE(channel(4).device, first);
  EXPECT_NE(channel(4).buffer, first_samples);
  EXPECT_EQ(channel(4).length, tone_bytes(samples) / 2);
  EXPECT_TRUE(device_open(first)) << "the first sound plays on";
  audio_stop_channel(4);
  EXPECT_FALSE(device_open(first)) << "the stop ends the first sound too";
  EXPECT_EQ(channel(4).device, nullptr);
  EXPECT_EQ(channel(4).buffer, nullptr);
}

TEST_F(AudioWithDevice, PlayBufferTakesTheChannelsLowByte) {
  const auto samples = tone();
  // 256 + 6 is 262, whose low byte selects channel 6.
  audio_play_buffer(samples.data(), 256 + 6, 0, tone_bytes(samples));
  EXPECT_NE(channel(6).buffer, nullptr);
  EXPECT_EQ(channel(6).kind, SoundKind::kPcm);
  // A null buffer with zero length empties the channel and closes its device.
  audio_play_buffer(nullptr, 256 + 6, 0, 0);
  EXPECT_EQ(channel(6).buffer, nullptr);
  EXPECT_EQ(channel(6).device, nullptr);
}

TEST_F(AudioWithDevice, TheThemeStartsOnChannelOneAndNullStopsIt) {
  InMediaFolder here;
  ASSERT_TRUE(here.ok());
  music_play_theme();
  const SoundChannel& c = channel(kAudioMusicChannel);
  EXPECT_EQ(c.kind, SoundKind::kPcm);
  ASSERT_NE(c.buffer, nullptr) << "data\\theme.ogg decoded";
  EXPECT_GT(c.length, 44100 * 4);
  EXPECT_NE(c.device, nullptr);
  // 99 lies at or above 64, so it is reported as not busy.
  EXPECT_EQ(audio_channel_busy(99), 0);
  audio_play_named("NULL", kAudioMusicChannel, 0);
  EXPECT_EQ(c.buffer, nullptr);
  EXPECT_EQ(c.device, nullptr);

  // The channel number counts modulo 256; 64 and above are ignored.
  audio_play_named("data\\theme.ogg", 256 + 5, 0);
  EXPECT_NE(channel(5).buffer, nullptr);
  audio_stop_channel(5);
  const auto samples = tone();
  // Channel 64, and 320 (64 plus 256), both fall outside the table, so afterwards every channel
  // must still be empty.
  audio_play_buffer(samples.data(), 64, 0, tone_bytes(samples));
  audio_play_named_guarded("data\\theme.ogg", 64 + 256, 0);
  for (int ch = 0; ch < kAudioChannelCount; ++ch) EXPECT_EQ(channel(ch).buffer, nullptr) << ch;
}

TEST_F(AudioWithDevice, EveryPassPlaysItsOwnCopyOfTheKeptTheme) {
  InMediaFolder here;
  ASSERT_TRUE(here.ok());
  const SoundChannel& c = channel(kAudioMusicChannel);
  music_play_theme();
  // The kept copy is the decoded theme held between plays. Its pointer must stay the same on every
  // pass, while the channel gets a fresh copy each time.
  const PcmSound kept = sound_load_kept("data\\theme.ogg");
  ASSERT_NE(kept.samples, nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_NE(c.buffer, nullptr);
    EXPECT_NE(c.buffer, kept.samples) << "the channel frees what it plays";
    ASSERT_EQ(c.length, kept.length);
    EXPECT_EQ(std::memcmp(c.buffer, kept.samples, static_cast<size_t>(kept.length)), 0);
    // Stopping the channel leaves the kept theme for the next pass.
    audio_play_named("NULL", kAudioMusicChannel, 0);
    EXPECT_EQ(c.buffer, nullptr);
    music_play_theme();
    EXPECT_EQ(sound_load_kept("data\\theme.ogg").samples, kept.samples) << "the kept theme stays";
  }
  audio_stop_channel(kAudioMusicChannel);
}

TEST_F(AudioWithDevice, MediaFilesThatDoNotOpenLeaveTheChannelEmpty) {
  InMediaFolder here;
  ASSERT_TRUE(here.ok());
  // Missing, not a media file, a quote in the name: nothing opens.
  {
    // The temporary stream is closed at the end of this block, before the player tries to open the
    // file.
    std::ofstream("broken.mid") << "not a MIDI file";
  }
  for (const char* name : {"missing.mp3", "notes.txt", "broken.mid", "a\"b.mid"}) {
    SCOPED_TRACE(name);
    audio_play_named(name, 9, 1);
    EXPECT_EQ(channel(9).kind, SoundKind::kNothing);
  }
  // Both open calls must report 0 when nothing opens; a play command that is not a valid word must
  // report nonzero.
  EXPECT_EQ(music_mci_open("missing.mp3", "9"), 0);
  EXPECT_EQ(music_mci_open("broken.mid", "9 wait"), 0);
  EXPECT_NE(music_mci_play("not a word"), 0);
  std::remove("broken.mid");
}

class AudioWithoutDevice : public testing::Test {
 protected:
  void SetUp() override {
    if (!without_device()) GTEST_SKIP() << "run by the entry without a sound device";
  }
};

TEST_F(AudioWithoutDevice, TheChannelKeepsTheSoundUntilStoppedAndThenFreesIt) {
  const auto samples = tone();
  // Without a device the start reports 0, yet the channel still keeps its copy of the sound until
  // it is stopped.
  EXPECT_EQ(audio_start_channel(samples.data(), tone_bytes(samples), 0, 2), 0) << "nothing plays";
  EXPECT_EQ(channel(2).device, nullptr);
  EXPECT_NE(channel(2).buffer, nullptr);
  audio_stop_channel(2);
  EXPECT_EQ(channel(2).buffer, nullptr);
  // -1 means the channel holds nothing to play; -2 means it holds a sound but no device opens.
  EXPECT_EQ(audio_device_play(2), -1) << "nothing to play";
  audio_play_buffer(samples.data(), 2, 0, tone_bytes(samples));
  EXPECT_EQ(audio_device_play(2), -2) << "no device opens";
  audio_play_named("NULL", 2, 0);
  EXPECT_EQ(channel(2).buffer, nullptr);
}

TEST_F(AudioWithoutDevice, RestartingTheThemeDoesNotGrowTheProcess) {
  InMediaFolder here;
  ASSERT_TRUE(here.ok());
  music_play_theme();
  // The theme's length in bytes on the music channel, used as the unit for growth.
  const size_t theme = static_cast<size_t>(channel(kAudioMusicChannel).length);
  ASSERT_GT(theme, 0u);
  const size_t before = private_bytes();
  constexpr int kPasses = 6;
  for (int i = 0; i < kPasses; ++i) music_play_theme();
  // Six restarts that each kept a copy would grow the process by 6 × theme bytes. The limit of 3 ×
  // theme leaves room for allocator slack but not for such a leak.
  EXPECT_LT(private_bytes(), before + 3 * theme) << "each pass would keep " << theme << " bytes";
  audio_play_named("NULL", kAudioMusicChannel, 0);
  EXPECT_EQ(channel(kAudioMusicChannel).buffer, nullptr);
}
