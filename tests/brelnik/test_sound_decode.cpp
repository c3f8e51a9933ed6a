// Sound-file decoding: WAV header handling, format conversion to 16-bit
// stereo at 44100 Hz, the fade, Ogg Vorbis and the dispatch by file name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/fixtures/sound_files.h"
#include "vartok_engine/brelnik/sound_decode.h"

namespace {

using namespace sound_fixtures;

// The samples of a decoded sound as a vector, freeing the decoder's buffer.
std::vector<short> take(PcmSound pcm) {
  Samples owner(pcm.samples);
  if (!pcm.samples) return {};
  return std::vector<short>(pcm.samples, pcm.samples + pcm.length / 2);
}

// 16-bit stereo frames with a constant left and right value.
Bytes stereo16(size_t frames, short left, short right) {
  Bytes d(frames * 4);
  for (size_t f = 0; f < frames; ++f) {
    put16(d, 4 * f, unsigned(uint16_t(left)));
    put16(d, 4 * f + 2, unsigned(uint16_t(right)));
  }
  return d;
}

// 8-bit stereo frames with constant unsigned left and right bytes.
Bytes stereo8(size_t frames, unsigned char left, unsigned char right) {
  Bytes d(frames * 2);
  for (size_t f = 0; f < frames; ++f) {
    d[2 * f] = left;
    d[2 * f + 1] = right;
  }
  return d;
}

double rms(const std::vector<short>& v, int channel, size_t from, size_t to) {
  double sum = 0;
  size_t n = 0;
  for (size_t f = from; f < to && 2 * f + 1 < v.size(); ++f, ++n) {
    double x = v[2 * f + size_t(channel)];
    sum += x * x;
  }
  return n ? std::sqrt(sum / double(n)) : 0.0;
}

}  // namespace

// The lengths and rejections of WAV files of every width, layout and rate.
TEST(SoundDecode, WavLengthsAndRejections) {
  struct Case {
    const char* what;
    unsigned channels;
    unsigned long rate;
    unsigned bits;
    size_t data_bytes;
    long expected;  // decoded byte length, -1 = rejected
    WavShape shape = {};
    const char* tag = nullptr;  // replaces "RIFF" ... "WAVE" ... "data" tags when set
  };
  const Case cases[] = {
      {"16-bit stereo 44100 keeps its bytes", 2, 44100, 16, 20000, 20000},
      {"8-bit mono 22050: widen, stereo, double", 1, 22050, 8, 1000, 8000},
      {"16-bit stereo 48000 reduced", 2, 48000, 16, 96000, 88200},
      {"16-bit stereo 5500 stretched, doubled twice", 2, 5500, 16, 1100, 8820},
      {"16-bit mono 11025 doubled twice", 1, 11025, 16, 1000, 8000},
      {"8-bit stereo 11025", 2, 11025, 8, 500, 4000},
      {"16-bit mono 44100", 1, 44100, 16, 3000, 6000},
      {"8-bit mono 48000", 1, 48000, 8, 1200, 4410},
      {"six channels read as stereo", 6, 44100, 16, 1200, 1200},
      {"smallest accepted file", 2, 44100, 16, 112, 112},
      {"255-byte file", 2, 44100, 16, 111, -1},
      {"24-bit", 2, 44100, 24, 3000, -1},
      {"32-bit", 2, 44100, 32, 3000, -1},
      {"4-bit", 1, 44100, 4, 3000, -1},
      {"32000 Hz", 2, 32000, 16, 3000, -1},
      {"8000 Hz", 1, 8000, 8, 3000, -1},
      {"rate with the high bit set", 2, 0x8000ac44ul, 16, 3000, -1},
      // The samples are where the data chunk says, whatever comes before.
      {"data right after the format chunk", 2, 44100, 16, 20000, 20000, {.data_at = 44}},
      {"data after a LIST chunk at byte 142", 2, 44100, 16, 20000, 20000, {.data_at = 142}},
      {"an odd-sized chunk and its pad byte before the data", 2, 44100, 16, 20000, 20000, {.odd_filler = true}},
      {"extensible format chunk", 2, 44100, 16, 20000, 20000, {.extensible = true}},
      {"smallest file with data at byte 44", 2, 44100, 16, 212, 212, {.data_at = 44}},
      {"255-byte file with data at byte 44", 2, 44100, 16, 211, -1, {.data_at = 44}},
      {"mu-law samples", 1, 22050, 8, 3000, -1, {.format = 7}},
      {"extensible float samples", 2, 44100, 16, 3000, -1, {.extensible = true, .format = 3}},
      {"no RIFF tag", 2, 44100, 16, 3000, -1, {}, "RIFX"},
      {"no data chunk", 2, 44100, 16, 3000, -1, {}, "dat_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = make_wav(c.channels, c.rate, c.bits, Bytes(c.data_bytes, 0x80), c.shape);
    if (c.tag) memcpy(file.data() + (c.tag[0] == 'R' ? 0 : c.shape.data_at - 8), c.tag, 4);
    PcmSound pcm = sound_decode_wav_memory(file.data(), file.size());
    Samples owner(pcm.samples);
    if (c.expected < 0) {
      EXPECT_EQ(pcm.samples, nullptr);
    } else {
      ASSERT_NE(pcm.samples, nullptr);
      EXPECT_EQ(pcm.length, c.expected);
    }
  }
}

// Files cut anywhere in or before the header are rejected without reading
// past their end (the sanitizer build checks the reads).
TEST(SoundDecode, TruncatedWavIsRejected) {
  Bytes full = make_wav(2, 44100, 16, stereo16(100, 1, 2));
  for (size_t size : {size_t(0), size_t(1), size_t(22), size_t(23), size_t(27), size_t(35),
                      size_t(143), size_t(144), size_t(200), size_t(255)}) {
    SCOPED_TRACE(size);
    // A separate heap copy of exactly `size` bytes so any over-read is caught.
    std::unique_ptr<unsigned char[]> cut(new unsigned char[size ? size : 1]);
    memcpy(cut.get(), full.data(), size);
    PcmSound pcm = sound_decode_wav_memory(cut.get(), size);
    EXPECT_EQ(pcm.samples, nullptr);
    free(pcm.samples);
  }
  EXPECT_EQ(sound_decode_wav_memory(nullptr, 1000).samples, nullptr);
}

// A stereo file whose left and right differ keeps them apart at every rate
// and width, wherever its data chunk starts; 8-bit silence (128) decodes to
// zero.
TEST(SoundDecode, StereoChannelsStayApartAtEveryRate) {
  const unsigned long rates[] = {5500, 11025, 22050, 44100, 48000};
  for (size_t data_at : {size_t(144), size_t(44), size_t(142)}) {
    for (unsigned bits : {8u, 16u}) {
      for (unsigned long rate : rates) {
        SCOPED_TRACE("bits " + std::to_string(bits) + " rate " + std::to_string(rate) + " data at " +
                     std::to_string(data_at));
        const size_t frames = 6000;
        Bytes data = bits == 16 ? stereo16(frames, 12000, -7000) : stereo8(frames, 200, 56);
        const short left = bits == 16 ? 12000 : (200 - 128) * 127;
        const short right = bits == 16 ? -7000 : (56 - 128) * 127;
        Bytes file = make_wav(2, rate, bits, data, {.data_at = data_at});
        std::vector<short> v = take(sound_decode_wav_memory(file.data(), file.size()));
        ASSERT_GT(v.size(), 2 * 4096u);
        // Every frame of the file, no more and no fewer, wherever it starts.
        Bytes reference = make_wav(2, rate, bits, data);
        EXPECT_EQ(v.size(), take(sound_decode_wav_memory(reference.data(), reference.size())).size());
        const size_t out_frames = v.size() / 2;
        // Outside the faded ends every frame is exactly (left, right).
        for (size_t f = 512; f + 512 < out_frames; ++f) {
          ASSERT_EQ(v[2 * f], left) << "frame " << f;
          ASSERT_EQ(v[2 * f + 1], right) << "frame " << f;
        }
        // Inside the fades the values only shrink towards zero.
        for (size_t f = 0; f < out_frames; ++f) {
          ASSERT_TRUE(v[2 * f] >= 0 && v[2 * f] <= left) << "frame " << f;
          ASSERT_TRUE(v[2 * f + 1] <= 0 && v[2 * f + 1] >= right) << "frame " << f;
        }
      }
    }
  }
  Bytes silence = make_wav(1, 44100, 8, Bytes(5000, 128));
  for (short s : take(sound_decode_wav_memory(silence.data(), silence.size()))) ASSERT_EQ(s, 0);
}

// 16-bit stereo at 44100 Hz: the bytes from offset 144 on, faded in over the
// first 1024 values and out over the last 1024.
TEST(SoundDecode, FadeAtBothEnds) {
  const size_t frames = 5000;
  Bytes data(frames * 4);
  for (size_t i = 0; i < frames * 2; ++i) put16(data, 2 * i, unsigned(uint16_t(short(20000 - int(i % 997) * 40))));
  Bytes file = make_wav(2, 44100, 16, data);
  std::vector<short> v = take(sound_decode_wav_memory(file.data(), file.size()));
  ASSERT_EQ(v.size(), frames * 2);
  const size_t n = v.size();
  auto in = [&](size_t i) { return short(uint16_t(data[2 * i] | data[2 * i + 1] << 8)); };
  for (size_t i = 0; i < n; ++i) {
    int expect = in(i);
    if (i < 1024) expect = expect * int(i) / 1024;
    if (i >= n - 1024) expect = expect * int(1024 - (i - (n - 1024))) / 1024;
    ASSERT_EQ(v[i], expect) << "value " << i;
  }
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[n - 1], in(n - 1) / 1024);

  // At 4096 values and below nothing is faded.
  std::vector<short> small(4096, 3000);
  sound_fade_in_out(small.data(), small.size() * 2);
  for (short s : small) ASSERT_EQ(s, 3000);
}

// Long 5500 Hz sounds: the stretch writes up to three frames per input
// frame, so its buffer must be sized for what it writes, not just twice the
// input (which overflows from about ten seconds on).
TEST(SoundDecode, Long5500HzFileStaysInsideItsBuffers) {
  for (size_t seconds : {size_t(1), size_t(12), size_t(30)}) {
    SCOPED_TRACE(seconds);
    const size_t bytes = seconds * 5500 * 4;
    Bytes file = make_wav(2, 5500, 16, stereo16(bytes / 4, 1000, -1000));
    PcmSound pcm = sound_decode_wav_memory(file.data(), file.size());
    Samples owner(pcm.samples);
    ASSERT_NE(pcm.samples, nullptr);
    size_t first = size_t(float(double(bytes) * 11025.0 / 5500.0));
    EXPECT_EQ(size_t(pcm.length), first * 4);
    const size_t mid = size_t(pcm.length) / 4 / 2;
    EXPECT_EQ(pcm.samples[2 * mid], 1000);
    EXPECT_EQ(pcm.samples[2 * mid + 1], -1000);
  }
}

// Converters on their own: new lengths by the documented rules, including
// lengths that are not whole frames.
TEST(SoundDecode, ConverterLengths) {
  struct Case {
    const char* what;
    short* (*convert)(const short*, size_t, size_t*);
    size_t in, out;
  };
  const Case cases[] = {
      {"mono to stereo", sound_mono_to_stereo, 1000, 2000},
      {"mono to stereo, odd", sound_mono_to_stereo, 7, 14},
      {"double rate", sound_double_rate, 2205, 4410},
      {"5500 to 11025", sound_resample_5500_to_11025, 1100, 2205},
      {"5500 to 11025, 3 bytes", sound_resample_5500_to_11025, 3, 6},
      {"48000 to 44100", sound_resample_48000_to_44100, 96000, 88200},
      {"48000 to 44100, 2 bytes", sound_resample_48000_to_44100, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<short> in(c.in / 2 + 1, 5);
    size_t out_length = 0;
    Samples out(c.convert(in.data(), c.in, &out_length));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out_length, c.out);
  }
  size_t out_length = 0;
  const unsigned char bytes[] = {0, 128, 255};
  Samples wide(sound_8bit_to_16bit(bytes, 3, &out_length));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(out_length, 6u);
  EXPECT_EQ(wide.get()[0], -128 * 127);
  EXPECT_EQ(wide.get()[1], 0);
  EXPECT_EQ(wide.get()[2], 127 * 127);
  EXPECT_EQ(sound_double_rate(nullptr, 100, &out_length), nullptr);
  std::vector<short> some(64, 1);
  EXPECT_EQ(sound_double_rate(some.data(), kSoundMaxBytes, &out_length), nullptr);
  EXPECT_EQ(sound_resample_5500_to_11025(some.data(), kSoundMaxBytes, &out_length), nullptr);
}

// Generated Ogg Vorbis streams decode to their length in the common format,
// with left and right intact; unsupported rates and non-Vorbis data give null.
TEST(SoundDecode, OggVorbisStreams) {
  struct Case {
    int channels;
    long rate;
    long frames;
    double factor;  // output frames per input frame
  };
  const Case cases[] = {
      {2, 44100, 20000, 1.0}, {1, 22050, 10000, 2.0}, {2, 11025, 6000, 4.0}, {1, 44100, 9000, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("channels " + std::to_string(c.channels) + " rate " + std::to_string(c.rate));
    // Left a tone, right silent (mono: the tone on both).
    Bytes ogg = make_ogg(c.channels, c.rate, c.frames, [&](long f, int ch) {
      return ch == 0 ? float(0.5 * std::sin(double(f) * 2 * M_PI * 440.0 / double(c.rate))) : 0.0f;
    });
    ASSERT_FALSE(ogg.empty());
    std::vector<short> v = take(sound_decode_ogg_memory(ogg.data(), ogg.size()));
    ASSERT_EQ(v.size() / 2, size_t(double(c.frames) * c.factor));
    const size_t frames = v.size() / 2;
    double left = rms(v, 0, 1024, frames - 1024), right = rms(v, 1, 1024, frames - 1024);
    EXPECT_GT(left, 5000.0);
    if (c.channels == 2)
      EXPECT_LT(right, 200.0);
    else
      EXPECT_NEAR(right, left, 1.0);
    EXPECT_EQ(v[0], 0);  // faded in
  }
  Bytes odd_rate = make_ogg(2, 32000, 8000, [](long, int) { return 0.1f; });
  ASSERT_FALSE(odd_rate.empty());
  EXPECT_EQ(sound_decode_ogg_memory(odd_rate.data(), odd_rate.size()).samples, nullptr);
  Bytes junk(4000, 0x5a);
  EXPECT_EQ(sound_decode_ogg_memory(junk.data(), junk.size()).samples, nullptr);
  EXPECT_EQ(sound_decode_ogg_memory(nullptr, 0).samples, nullptr);
}

// Files by name: dispatch on the last three characters, lower case only;
// names of five characters or less give null.
TEST(SoundDecode, LoadFileByName) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  Bytes wav = make_wav(1, 22050, 8, Bytes(1000, 100));
  Bytes ogg = make_ogg(2, 44100, 5000, [](long f, int) { return float(f % 100) / 200.0f; });
  std::string wav_path = dir.write("beep.wav", wav);
  std::string upper_path = dir.write("beep.WAV", wav);
  std::string ogg_path = dir.write("tune.ogg", ogg);
  std::string dotless_path = dir.write("tuneogg", ogg);
  std::string mislabeled = dir.write("beep_wav_as.ogg", wav);

  int length = -1;
  Samples a(sound_load_file(wav_path.c_str(), &length));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(length, 8000);

  length = -1;
  Samples b(sound_load_file(ogg_path.c_str(), &length));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(length, 5000 * 4);

  length = -1;
  Samples c(sound_load_file(dotless_path.c_str(), &length));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(length, 5000 * 4);

  EXPECT_EQ(sound_load_file(upper_path.c_str(), &length), nullptr);
  EXPECT_EQ(sound_load_file(mislabeled.c_str(), &length), nullptr);
  EXPECT_EQ(sound_load_file((dir.path + "/missing.wav").c_str(), &length), nullptr);
  EXPECT_EQ(sound_load_file("x.ogg", &length), nullptr);
  EXPECT_EQ(sound_load_file("", &length), nullptr);
  EXPECT_EQ(sound_load_file(nullptr, &length), nullptr);
  EXPECT_EQ(sound_load_file((dir.path + "/beep.mp3").c_str(), &length), nullptr);
}

// Sound files open like every other asset: a path whose file name differs
// only in letter case is found through the case variants, and anything but a
// regular file (a FIFO, a folder) gives null without blocking.
TEST(SoundDecode, FilesOpenThroughTheAssetHelpers) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  Bytes wav = make_wav(1, 22050, 8, Bytes(1000, 100));
  Bytes ogg = make_ogg(1, 22050, 3000, [](long f, int) { return float(f % 64) / 128.0f; });
  dir.write("boom.wav", wav);
  dir.write("hum.ogg", ogg);

  struct Case {
    const char* asked;
    int length;
  };
  const Case cases[] = {{"BOOM.wav", 8000}, {"Boom.wav", 8000}, {"HUM.ogg", 3000 * 2 * 2 * 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    int length = -1;
    Samples s(sound_load_file((dir.path + "/" + c.asked).c_str(), &length));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(length, c.length);
  }

  std::string fifo = dir.track("pipe.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  dir.mkdir("folder.ogg");
  int length = -1;
  EXPECT_EQ(sound_load_file(fifo.c_str(), &length), nullptr);
  EXPECT_EQ(sound_load_file((dir.path + "/folder.ogg").c_str(), &length), nullptr);
  EXPECT_EQ(length, -1);
}

// A sound asked for again is not decoded again while its file holds the same
// bytes: the kept samples come back (the same buffer) and equal a fresh
// decode. A changed file, another path or a file that no longer decodes
// gives what a fresh decode of it gives.
TEST(SoundDecode, KeptSoundDecodesOnceAndFollowsItsFile) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  Bytes ogg = make_ogg(2, 44100, 5000, [](long f, int c) { return c ? 0.1f : float(f % 100) / 200.0f; });
  const std::string theme = dir.write("theme.ogg", ogg);
  const std::string other = dir.write("other.wav", make_wav(1, 22050, 8, Bytes(1000, 100)));

  const PcmSound first = sound_load_kept(theme.c_str());
  ASSERT_NE(first.samples, nullptr);
  int length = -1;
  const std::vector<short> fresh = take(PcmSound{sound_load_file(theme.c_str(), &length), length});
  ASSERT_EQ(first.length, length);
  EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), first.samples));

  const PcmSound again = sound_load_kept(theme.c_str());
  EXPECT_EQ(again.samples, first.samples);
  EXPECT_EQ(again.length, first.length);

  // Other bytes under the same path: decoded anew.
  Bytes changed = make_ogg(2, 44100, 5000, [](long f, int) { return float(f % 37) / 80.0f; });
  dir.write("theme.ogg", changed);
  const PcmSound after_change = sound_load_kept(theme.c_str());
  ASSERT_NE(after_change.samples, nullptr);
  length = -1;
  const std::vector<short> fresh_changed = take(PcmSound{sound_load_file(theme.c_str(), &length), length});
  ASSERT_EQ(after_change.length, length);
  EXPECT_TRUE(std::equal(fresh_changed.begin(), fresh_changed.end(), after_change.samples));
  EXPECT_NE(fresh_changed, fresh);

  const PcmSound wav = sound_load_kept(other.c_str());
  ASSERT_NE(wav.samples, nullptr);
  EXPECT_EQ(wav.length, 8000);

  // A file that no longer decodes, a missing one and other names give nothing.
  dir.write("other.wav", Bytes(10, 1));
  EXPECT_EQ(sound_load_kept(other.c_str()).samples, nullptr);
  EXPECT_EQ(sound_load_kept((dir.path + "/missing.ogg").c_str()).samples, nullptr);
  EXPECT_EQ(sound_load_kept((dir.path + "/beep.mp3").c_str()).samples, nullptr);
  EXPECT_EQ(sound_load_kept(nullptr).samples, nullptr);
  // The theme decodes again after the other file replaced it.
  const PcmSound back = sound_load_kept(theme.c_str());
  ASSERT_NE(back.samples, nullptr);
  EXPECT_TRUE(std::equal(fresh_changed.begin(), fresh_changed.end(), back.samples));
}
