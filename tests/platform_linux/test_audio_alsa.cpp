// Sound output through the real ALSA path, into a "file" PCM that stands in
// for the sound card: the bytes that reach it are the bytes that played.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/linux/audio_alsa.h"
#include "tests/fixtures/ci_skip.h"
#include "tests/platform_linux/capture.h"
#include "tests/fixtures/sound_files.h"
#include "vartok_engine/brelnik/sound_decode.h"

namespace {

using namespace sound_fixtures;

// One ALSA configuration for the whole program (ALSA reads it once per
// process): the default device writes raw frames to a sink file and throws
// them away behind it.
class AlsaFileSink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    if (dir->path.empty()) return;
    sink = dir->track("sink.raw");
    std::string conf = "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + sink +
                       "\"\n  format \"raw\"\n}\n";
    config = dir->write("asound.conf", Bytes(conf.begin(), conf.end()));
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    const short probe[4] = {1, 2, 3, 4};
    usable = audio_device_play(probe, sizeof probe, 0) == 0 && read_file(sink).size() == 8;
  }
  static void TearDownTestSuite() {
    unsetenv("ALSA_CONFIG_PATH");
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    if (!usable) SKIP_UNLESS_CI("ALSA cannot be pointed at a file sink here");
  }

  // Waits (reaping) until the channel's child has ended by itself.
  static bool wait_child_ended(int channel) {
    for (int i = 0; i < 30000; ++i) {
      audio_reap_ended();
      if (audio_channels.pid[channel] == 0) return true;
      usleep(1000);
    }
    return false;
  }

  // Waits until the sink holds at least `bytes` bytes.
  static bool wait_sink_size(size_t bytes) {
    for (int i = 0; i < 30000; ++i) {
      struct stat st;
      if (stat(sink.c_str(), &st) == 0 && size_t(st.st_size) >= bytes) return true;
      usleep(1000);
    }
    return false;
  }

  // True when the child is gone and reaped: it is no longer a child of this
  // process, neither running nor a zombie.
  static bool reaped(pid_t pid) {
    errno = 0;
    return pid > 0 && waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
  }

  // True when no channel records a child.
  static bool no_channel_children() {
    for (int c = 0; c < kAudioChannelCount; ++c)
      if (audio_channels.pid[c] != 0) return false;
    return true;
  }

  static Bytes pattern(size_t bytes) {
    Bytes b(bytes);
    for (size_t i = 0; i < bytes; ++i) b[i] = (unsigned char)(i * 7 + i / 251);
    return b;
  }

  static TempDir* dir;
  static std::string sink, config;
  static bool usable;
};

TempDir* AlsaFileSink::dir = nullptr;
std::string AlsaFileSink::sink, AlsaFileSink::config;
bool AlsaFileSink::usable = false;

// Whole frames reach the device, in chunks of at most 88200 frames, and a
// trailing partial frame is dropped.
TEST_F(AlsaFileSink, DeviceGetsEveryWholeFrame) {
  struct Case {
    size_t bytes, expected;
  };
  const Case cases[] = {{352804, 352804}, {352800, 352800}, {10, 8}, {4, 4}, {3, 0}, {705603, 705600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Bytes data = pattern(c.bytes + 1);
    unlink(sink.c_str());
    ASSERT_EQ(audio_device_play(reinterpret_cast<const short*>(data.data()), int(c.bytes), 0), 0);
    Bytes got = read_file(sink);
    ASSERT_EQ(got.size(), c.expected);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
  }
  EXPECT_EQ(audio_device_play(nullptr, 100, 0), 0);
}

// A sound played by name on a channel reaches the device byte for byte as
// decoded; the child ends by itself and is reaped.
TEST_F(AlsaFileSink, NamedSoundReachesTheDevice) {
  Bytes data;
  for (int i = 0; i < 9000; ++i) data.push_back((unsigned char)(128 + 100 * ((i / 20) % 2 ? 1 : -1)));
  std::string wav = dir->write("blip.wav", make_wav(1, 22050, 8, data));
  int length = 0;
  Samples decoded(sound_load_file(wav.c_str(), &length));
  ASSERT_NE(decoded, nullptr);

  unlink(sink.c_str());
  audio_play_named(wav.c_str(), 3, 0);
  const pid_t child = audio_channels.pid[3];
  ASSERT_GT(child, 0);
  EXPECT_EQ(audio_channels.active[3], 1);
  ASSERT_TRUE(wait_child_ended(3));
  EXPECT_TRUE(reaped(child));
  EXPECT_EQ(audio_channels.active[3], 1);  // ended by itself, not stopped

  Bytes got = read_file(sink);
  ASSERT_EQ(got.size(), size_t(length));
  EXPECT_EQ(memcmp(got.data(), decoded.get(), got.size()), 0);

  // The channel is taken as its low byte: 256 + 2 plays on channel 2.
  unlink(sink.c_str());
  audio_play_named(wav.c_str(), 256 + 2, 0);
  ASSERT_GT(audio_channels.pid[2], 0);
  ASSERT_TRUE(wait_child_ended(2));
  EXPECT_EQ(read_file(sink).size(), size_t(length));
}

// A looping channel repeats its sound until it is stopped; stopping kills and
// reaps the child, so nothing writes afterwards and no zombie is left.
TEST_F(AlsaFileSink, LoopingChannelStopsOnStop) {
  Bytes data = pattern(4000);
  unlink(sink.c_str());
  audio_play_buffer(reinterpret_cast<const short*>(data.data()), 5, 1, int(data.size()));
  const pid_t child = audio_channels.pid[5];
  ASSERT_GT(child, 0);
  ASSERT_TRUE(wait_sink_size(3 * data.size()));
  audio_stop_channel(5);
  EXPECT_EQ(audio_channels.pid[5], 0);
  EXPECT_TRUE(reaped(child));

  Bytes got = read_file(sink);
  ASSERT_GE(got.size(), 3 * data.size());
  for (size_t i = 0; i < 3 * data.size(); ++i) ASSERT_EQ(got[i], data[i % data.size()]) << i;
  struct stat st;
  ASSERT_EQ(stat(sink.c_str(), &st), 0);
  EXPECT_EQ(size_t(st.st_size), got.size());  // the killed child wrote no more
}

// A start on a busy channel leaves the sound there playing (two looping
// children now); a stop of the channel ends both, and no child is left
// behind that nothing could stop.
TEST_F(AlsaFileSink, AStartLeavesThePlayingSoundAndAStopEndsBoth) {
  Bytes data = pattern(4000);
  const short* samples = reinterpret_cast<const short*>(data.data());
  ASSERT_EQ(audio_start_channel(samples, int(data.size()), 1, 6), 1);
  const pid_t first = audio_channels.pid[6];
  ASSERT_EQ(audio_start_channel(samples, int(data.size()), 1, 6), 1);
  const pid_t second = audio_channels.pid[6];
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_NE(first, second);
  usleep(50000);
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first sound still plays";
  audio_stop_channel(6);
  EXPECT_TRUE(reaped(first));
  EXPECT_TRUE(reaped(second));
  EXPECT_EQ(audio_channels.pid[6], 0);
}

// audio_play_buffer counts the channel modulo 256, as audio_play_named does.
TEST_F(AlsaFileSink, PlayBufferTakesTheChannelsLowByte) {
  Bytes data = pattern(4000);
  audio_play_buffer(reinterpret_cast<const short*>(data.data()), 256 + 3, 1, int(data.size()));
  const pid_t child = audio_channels.pid[3];
  EXPECT_GT(child, 0);
  audio_play_buffer(nullptr, 256 + 3, 0, 0);  // stops channel 3
  EXPECT_TRUE(reaped(child));
  EXPECT_TRUE(no_channel_children());
}

// "NULL", names of three characters and names holding STOPSIG only stop the
// channel; channels 64 and above are left alone.
TEST_F(AlsaFileSink, StopOnlyNamesAndOutOfRangeChannels) {
  Bytes data = pattern(4000);
  const short* samples = reinterpret_cast<const short*>(data.data());
  for (const char* name : {"NULL", "abc", "x/STOPSIG/theme.ogg"}) {
    SCOPED_TRACE(name);
    audio_play_buffer(samples, 1, 1, int(data.size()));
    const pid_t child = audio_channels.pid[1];
    ASSERT_GT(child, 0);
    audio_play_named(name, 1, 0);
    EXPECT_EQ(audio_channels.pid[1], 0);
    EXPECT_EQ(audio_channels.active[1], 0);
    EXPECT_TRUE(reaped(child));
  }

  std::string wav = dir->write("tick.wav", make_wav(2, 44100, 16, pattern(2000)));
  audio_play_named(wav.c_str(), 64, 0);
  audio_play_named(wav.c_str(), 64 + 256, 0);
  audio_play_buffer(samples, 64, 0, int(data.size()));
  EXPECT_EQ(audio_start_channel(samples, int(data.size()), 0, 64), 0);
  EXPECT_EQ(audio_start_channel(samples, 0, 0, 4), 0);
  EXPECT_EQ(audio_start_channel(nullptr, 100, 0, 4), 0);
  EXPECT_TRUE(no_channel_children());
}

// The theme is found through the sound folders from the working folder and
// plays once on channel 1; a missing theme leaves the channel silent.
TEST_F(AlsaFileSink, ThemePlaysOnChannelOne) {
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  std::string work = dir->mkdir("work");
  ASSERT_EQ(chdir(work.c_str()), 0);
  music_play_theme();
  EXPECT_EQ(audio_channels.pid[1], 0);

  dir->mkdir("work/data");
  Bytes ogg = make_ogg(2, 44100, 6000, [](long f, int c) { return c ? 0.2f : float(f % 50) / 100.0f; });
  dir->write("work/data/theme.ogg", ogg);
  unlink(sink.c_str());
  music_play_theme();
  ASSERT_EQ(chdir(old_cwd), 0);
  const pid_t child = audio_channels.pid[1];
  ASSERT_GT(child, 0);
  ASSERT_TRUE(wait_child_ended(1));
  EXPECT_EQ(read_file(sink).size(), 6000u * 4);
  EXPECT_TRUE(reaped(child));
}

// A theme that cannot be played says why on standard error, once per
// reason, and the channel stays silent; a good theme says nothing.
TEST_F(AlsaFileSink, ThemeThatCannotPlaySaysWhy) {
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  std::string work = dir->mkdir("said");
  ASSERT_EQ(chdir(work.c_str()), 0);
  const std::string missing = "The theme data/theme.ogg cannot be played: not found.\n";
  EXPECT_EQ(capture_stderr([] { music_play_theme(); }), missing);
  EXPECT_EQ(capture_stderr([] { music_play_theme(); }), "") << "the same reason is said once";
  dir->mkdir("said/data");
  dir->write("said/data/theme.ogg", Bytes{'O', 'g', 'g', 'S', 0, 1, 2, 3});
  EXPECT_EQ(capture_stderr([] { music_play_theme(); }),
            "The theme data/theme.ogg cannot be played: it does not decode (damaged, or not enough memory).\n");
  EXPECT_EQ(audio_channels.pid[1], 0);
  Bytes ogg = make_ogg(2, 44100, 600, [](long f, int) { return float(f % 50) / 100.0f; });
  dir->write("said/data/theme.ogg", ogg);
  EXPECT_EQ(capture_stderr([] { music_play_theme(); }), "");
  ASSERT_EQ(chdir(old_cwd), 0);
  EXPECT_GT(audio_channels.pid[1], 0);
  ASSERT_TRUE(wait_child_ended(1));
}

// A sound whose file name differs from the request only in letter case, and
// one under "data" asked for as "DATA", are found through the case variants
// of the asset helpers and play byte for byte as decoded.
TEST_F(AlsaFileSink, SoundFoundThroughCaseVariantPlays) {
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  std::string work = dir->mkdir("cased");
  dir->mkdir("cased/data");
  Bytes data;
  for (int i = 0; i < 6000; ++i) data.push_back((unsigned char)(128 + 90 * ((i / 30) % 2 ? 1 : -1)));
  std::string wav = dir->write("cased/data/zap.wav", make_wav(1, 22050, 8, data));
  int length = 0;
  Samples decoded(sound_load_file(wav.c_str(), &length));
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(chdir(work.c_str()), 0);

  for (const char* name : {"data/ZAP.wav", "DATA/zap.wav", "ZAP.wav"}) {
    SCOPED_TRACE(name);
    unlink(sink.c_str());
    audio_play_named(name, 4, 0);
    const pid_t child = audio_channels.pid[4];
    ASSERT_GT(child, 0);
    ASSERT_TRUE(wait_child_ended(4));
    EXPECT_TRUE(reaped(child));
    Bytes got = read_file(sink);
    ASSERT_EQ(got.size(), size_t(length));
    EXPECT_EQ(memcmp(got.data(), decoded.get(), got.size()), 0);
  }
  ASSERT_EQ(chdir(old_cwd), 0);
}

// The search takes the first existing candidate: the name, its bare file
// name, then the sound folders combined with the name as given.
TEST_F(AlsaFileSink, SoundSearchOrder) {
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  std::string work = dir->mkdir("search");
  dir->mkdir("search/data");
  dir->mkdir("search/data/aud");
  ASSERT_EQ(chdir(work.c_str()), 0);
  char path[1023];
  EXPECT_EQ(audio_find_sound("far/away/boom.wav", path, sizeof path), 0);
  dir->write("search/data/aud/boom.wav", Bytes(10, 0));
  // "data/aud/%s" combines with the name as given, so only the bare name finds it.
  EXPECT_EQ(audio_find_sound("boom.wav", path, sizeof path), 1);
  EXPECT_STREQ(path, "data/aud/boom.wav");
  EXPECT_EQ(audio_find_sound("far/boom.wav", path, sizeof path), 0);
  dir->write("search/boom.wav", Bytes(10, 0));
  EXPECT_EQ(audio_find_sound("far/boom.wav", path, sizeof path), 1);
  EXPECT_STREQ(path, "boom.wav");
  ASSERT_EQ(chdir(old_cwd), 0);
}

}  // namespace
