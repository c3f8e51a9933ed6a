// Hostile Ogg Vorbis files: headers that lie about their sizes, damaged and
// foreign pages, mangled setup and sound packets, and streams too long to
// decode. Each gives null or a sound in the common format, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/fixtures/sound_files.h"
#include "tests/hostile/ogg_streams.h"
#include "vartok_engine/brelnik/sound_decode.h"

namespace {

using namespace sound_fixtures;
using ogg_streams::Packet;
using ogg_streams::Writer;

constexpr long kRate = 22050;
constexpr long kFrames = 40000;

// A stereo tone at 22050 Hz, and its packets.
const Bytes& tone_file() {
  static const Bytes file = make_ogg(2, kRate, kFrames, [](long f, int ch) {
    return float(0.4 * std::sin(double(f) * (ch ? 0.05 : 0.03)));
  });
  return file;
}

const std::vector<Packet>& tone_packets() {
  static const std::vector<Packet> packets = ogg_streams::split(tone_file());
  return packets;
}

// Bytes of the decoded sound (0 for null), freeing it.
long decoded_bytes(const Bytes& file) {
  PcmSound pcm = sound_decode_ogg_memory(file.data(), file.size());
  Samples owner(pcm.samples);
  return pcm.samples ? long(pcm.length) : 0;
}

// The decoded length of the untouched tone: its frames doubled to 44100 Hz.
constexpr long kToneBytes = kFrames * 2 * 4;

Bytes with_packet(size_t index, const Bytes& replacement) {
  std::vector<Packet> p = tone_packets();
  p[index].data = replacement;
  return ogg_streams::join(p);
}

// A deterministic byte source for the mangling sweeps.
struct Lcg {
  uint32_t s;
  uint32_t next() { return s = s * 1664525u + 1013904223u; }
};

TEST(HostileSound, ToneStreamSplitsAndJoinsIntact) {
  ASSERT_GE(tone_packets().size(), 4u);
  EXPECT_EQ(decoded_bytes(tone_file()), kToneBytes);
  EXPECT_EQ(decoded_bytes(ogg_streams::join(tone_packets())), kToneBytes);
}

// Comment headers whose counts and lengths do not fit their packet are
// refused; honest ones, however many or long their comments, decode.
TEST(HostileSound, CommentHeaderSizes) {
  struct Case {
    const char* name;
    std::function<Writer()> packet;
    bool decodes;
  };
  auto start = [] { return Writer{}.header(3).u32(6).text("vartok"); };
  const Case cases[] = {
      {"three declared, none held", [&] { return start().u32(3).u8(1); }, false},
      {"1000 declared, one held", [&] { return start().u32(1000).u32(2).text("ab").u8(1); }, false},
      {"2^27 declared", [&] { return start().u32(1u << 27).u8(1); }, false},
      {"2^31-1 declared", [&] { return start().u32(0x7fffffffu).u8(1); }, false},
      {"2^32-1 declared", [&] { return start().u32(0xffffffffu).u8(1); }, false},
      {"count at the packet's end", [&] { return start().u32(2).u32(0).u32(0); }, false},
      {"vendor length 2^32-1", [&] { return Writer{}.header(3).u32(0xffffffffu).text("v").u32(0).u8(1); }, false},
      {"vendor one byte past the end", [&] { return Writer{}.header(3).u32(10).fill(5).u32(0).u8(1); }, false},
      {"comment one byte past the end", [&] { return start().u32(1).u32(6).text("x=y").u8(1); }, false},
      {"comment length 2^31", [&] { return start().u32(1).u32(0x80000000u).text("x=y").u8(1); }, false},
      {"no framing byte", [&] { return start().u32(1).u32(3).text("x=y"); }, false},
      {"framing bit clear", [&] { return start().u32(0).u8(0); }, false},
      {"packet type only", [&] { return Writer{}.u8(3); }, false},
      {"no vendor length", [&] { return Writer{}.header(3).u8(1); }, false},
      {"identification type", [&] { return Writer{}.header(1).u32(0).u32(0).u8(1); }, false},
      {"no comments", [&] { return start().u32(0).u8(1); }, true},
      {"2000 comments",
       [&] {
         Writer w = start().u32(2000);
         for (int i = 0; i < 2000; ++i) w.u32(5).text("k=" + std::to_string(100 + i % 900));
         return w.u8(1);
       },
       true},
      {"one comment of 200000 bytes", [&] { return start().u32(1).u32(200000).fill(200000).u8(1); }, true},
      {"empty comments and vendor", [&] { return Writer{}.header(3).u32(0).u32(3).u32(0).u32(0).u32(0).u8(1); }, true},
  };
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = with_packet(1, c.packet().bytes);
    EXPECT_EQ(decoded_bytes(file), c.decodes ? kToneBytes : 0);
    // The same file by name, as the sound output loads it.
    int length = -1;
    Samples s(sound_load_file(dir.write("hostile.ogg", file).c_str(), &length));
    EXPECT_EQ(s != nullptr, c.decodes);
  }
}

// Identification headers the engine cannot play, or that no encoder writes,
// are refused, and so is one whose channel count disagrees with the setup
// header (a damaged header, even at the largest count accepted); a rate that
// disagrees with the packets is taken as the header says. Block sizes that
// disagree with the packets give whatever the decoder makes of them, safely.
TEST(HostileSound, IdentificationHeaders) {
  // The encoder's own block sizes unless a case sets others.
  const unsigned blocks = tone_packets()[0].data[28];
  auto identification = [&](unsigned channels, uint32_t rate, unsigned block_sizes = 0, unsigned framing = 1,
                             uint32_t version = 0) {
    return ogg_streams::identification(channels, rate, block_sizes ? block_sizes : blocks, framing, version);
  };
  struct Case {
    const char* name;
    Bytes packet;
    long expect;  // bytes decoded, 0 for null, -1 either
  };
  Bytes short_packet = identification(2, kRate);
  short_packet.pop_back();
  Bytes long_packet = identification(2, kRate);
  long_packet.push_back(0);
  const Case cases[] = {
      {"as encoded", identification(2, kRate), kToneBytes},
      {"no channels", identification(0, kRate), 0},
      {"nine channels", identification(9, kRate), 0},
      {"255 channels", identification(255, kRate), 0},
      {"rate 0", identification(2, 0), 0},
      {"rate 32000", identification(2, 32000), 0},
      {"rate 2^32-1", identification(2, 0xffffffffu), 0},
      {"block sizes 32", identification(2, kRate, 0x55), 0},
      {"block size 16384", identification(2, kRate, 0xe8), 0},
      {"short block larger", identification(2, kRate, 0x89), 0},
      {"framing bit clear", identification(2, kRate, 0, 0), 0},
      {"version 1", identification(2, kRate, 0, 1, 1), 0},
      {"29 bytes", short_packet, 0},
      {"31 bytes", long_packet, 0},
      {"mono over stereo packets", identification(1, kRate), 0},
      {"eight channels over stereo packets", identification(8, kRate), 0},
      // The tone's 40000 frames converted from 48000 Hz.
      {"48000 Hz over 22050 Hz packets", identification(2, 48000), long(int64_t(kFrames) * 4 * 44100 / 48000)},
      {"block sizes swapped to 8192", identification(2, kRate, 0xdd), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long bytes = decoded_bytes(with_packet(0, c.packet));
    if (c.expect >= 0) {
      EXPECT_EQ(bytes, c.expect);
    }
  }
}

// Streams of up to eight channels decode, every channel kept in its place
// of the interleaved samples (more than two are read as pairs of left and
// right); a ninth channel is more than the reader takes.
TEST(HostileSound, ChannelCountsUpToTheLimit) {
  constexpr int kMostChannels = 8;  // as the README states
  constexpr long kShort = 20000;  // frames at 44100 Hz
  for (int channels : {3, 8, 9}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    // Channel c a tone of amplitude 0.08 (c + 1).
    const Bytes file = make_ogg(channels, 44100, kShort, [](long f, int c) {
      return float(0.08 * (c + 1) * std::sin(double(f) * (0.02 + 0.003 * c)));
    });
    ASSERT_FALSE(file.empty());
    PcmSound pcm = sound_decode_ogg_memory(file.data(), file.size());
    Samples owner(pcm.samples);
    if (channels > kMostChannels) {
      EXPECT_EQ(pcm.samples, nullptr);
      continue;
    }
    ASSERT_NE(pcm.samples, nullptr);
    ASSERT_EQ(long(pcm.length), kShort * channels * 2);
    // Each channel's loudness, away from the fades at both ends.
    const size_t values = size_t(pcm.length) / 2;
    std::vector<double> power(size_t(channels), 0.0);
    for (size_t i = 2048; i + 2048 < values; ++i) power[i % size_t(channels)] += double(pcm.samples[i]) * pcm.samples[i];
    for (int c = 0; c < channels; ++c) {
      const double rms = std::sqrt(power[size_t(c)] / double((values - 4096) / size_t(channels)));
      EXPECT_NEAR(rms, 0.08 * (c + 1) * 32767 / std::sqrt(2.0), 0.1 * 0.08 * (c + 1) * 32767) << "channel " << c;
    }
  }
}

// Setup headers that are missing, cut short, or declare codebooks and
// tables far beyond what the packet holds are refused without the decoder
// growing beyond its own memory block.
TEST(HostileSound, SetupHeaders) {
  // Bits least significant first, as the setup header packs them.
  struct Bits {
    Writer w = Writer{}.header(5);
    uint32_t acc = 0;
    int n = 0;
    Bits& put(uint32_t v, int bits) {
      for (int i = 0; i < bits; ++i) {
        acc |= ((v >> i) & 1u) << n;
        if (++n == 8) {
          w.u8(acc);
          acc = 0;
          n = 0;
        }
      }
      return *this;
    }
    Bytes done() {
      if (n) w.u8(acc);
      return w.bytes;
    }
  };
  // One codebook of 2^24-1 entries of 65535 dimensions, all of length 1.
  Bytes huge_book = Bits{}.put(0, 8).put(0x564342, 24).put(65535, 16).put(0xffffff, 24).put(1, 1).put(0, 5)
                        .put(0xffffff, 24).done();
  // 256 codebooks of 2^20 sparse entries, each entry present with length 31.
  Bits many;
  many.put(255, 8);
  for (int b = 0; b < 4; ++b) {
    many.put(0x564342, 24).put(1, 16).put(1 << 20, 24).put(0, 1).put(1, 1);
    for (int e = 0; e < 64; ++e) many.put(1, 1).put(30, 5);
  }
  Bytes cut = tone_packets()[2].data;
  cut.resize(cut.size() / 2);
  Bytes wrong_type = tone_packets()[2].data;
  wrong_type[0] = 3;

  struct Case {
    const char* name;
    Bytes packet;
  };
  const Case cases[] = {
      {"header only", Writer{}.header(5).bytes},
      {"cut in half", cut},
      {"comment type", wrong_type},
      {"huge codebook", huge_book},
      {"many sparse codebooks", many.done()},
      {"zeros", Writer{}.header(5).fill(4000, 0).bytes},
      {"ones", Writer{}.header(5).fill(4000, 0xff).bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decoded_bytes(with_packet(2, c.packet)), 0);
  }
  // No setup header at all: the sound packets follow the comments.
  std::vector<Packet> missing = tone_packets();
  missing.erase(missing.begin() + 2);
  EXPECT_EQ(decoded_bytes(ogg_streams::join(missing)), 0);

  // Mangled copies of the real setup header: a byte changed, a run zeroed,
  // or the packet cut at some length. The identification header still holds
  // the block sizes and the last page the tone's end, so whatever decodes is
  // no longer than the tone.
  Lcg rng{24};
  const Bytes& setup = tone_packets()[2].data;
  for (int i = 0; i < 150; ++i) {
    Bytes p = setup;
    const size_t at = 7 + rng.next() % (p.size() - 7);
    switch (i % 3) {
      case 0: p[at] = uint8_t(rng.next() >> 24); break;
      case 1: std::fill(p.begin() + long(at), p.begin() + long(std::min(p.size(), at + 16)), 0); break;
      default: p.resize(at); break;
    }
    SCOPED_TRACE("mangled setup " + std::to_string(i));
    const long bytes = decoded_bytes(with_packet(2, p));
    EXPECT_GE(bytes, 0);
    EXPECT_LE(bytes, kToneBytes);
    EXPECT_EQ(bytes % 4, 0);
  }
}

// Damaged pages: a damaged header page refuses the file; a damaged, foreign
// or cut sound page ends the sound there.
TEST(HostileSound, DamagedPages) {
  const Bytes whole = ogg_streams::join(tone_packets());
  const std::vector<size_t> pages = ogg_streams::page_offsets(whole);
  ASSERT_GE(pages.size(), 4u);  // identification, comment + setup, sound pages
  struct Case {
    const char* name;
    std::function<void(Bytes&)> edit;
    int expect;  // 1 whole sound, 0 null, 2 shorter sound
  };
  const size_t last = pages.back();
  const Case cases[] = {
      {"first page checksum", [&](Bytes& b) { b[pages[0] + 22] ^= 1; }, 0},
      {"header page checksum", [&](Bytes& b) { b[pages[1] + 40] ^= 0x10; }, 0},
      {"first page not opening", [&](Bytes& b) { b[pages[0] + 5] = 0; ogg_streams::fix_checksum(b, pages[0]); }, 0},
      {"first page version 1", [&](Bytes& b) { b[pages[0] + 4] = 1; ogg_streams::fix_checksum(b, pages[0]); }, 0},
      {"header page marked continued", [&](Bytes& b) { b[pages[1] + 5] |= 1; ogg_streams::fix_checksum(b, pages[1]); }, 0},
      {"header page of another stream", [&](Bytes& b) { b[pages[1] + 14] ^= 1; ogg_streams::fix_checksum(b, pages[1]); }, 0},
      {"header page closing the stream", [&](Bytes& b) { b[pages[1] + 5] |= 4; ogg_streams::fix_checksum(b, pages[1]); }, 0},
      {"cut inside the headers", [&](Bytes& b) { b.resize(pages[1] + 100); }, 0},
      {"capture pattern broken", [&](Bytes& b) { b[pages[1]] = 'X'; }, 0},
      {"last sound page checksum", [&](Bytes& b) { b[last + 30] ^= 0x40; }, 2},
      {"last sound page cut", [&](Bytes& b) { b.resize(last + 40); }, 2},
      {"last sound page lacing past the end", [&](Bytes& b) { b.resize(last + 27 + b[last + 26]); }, 2},
      {"last page of another stream", [&](Bytes& b) { b[last + 14] ^= 1; ogg_streams::fix_checksum(b, last); }, 2},
      {"last page opening a new stream", [&](Bytes& b) { b[last + 5] |= 2; ogg_streams::fix_checksum(b, last); }, 2},
      {"junk after the last page", [&](Bytes& b) { b.insert(b.end(), 5000, 0xa5); }, 1},
      {"a second stream appended", [&](Bytes& b) { b.insert(b.end(), b.begin(), b.begin() + long(last)); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = whole;
    c.edit(file);
    const long bytes = decoded_bytes(file);
    if (c.expect == 0) {
      EXPECT_EQ(bytes, 0);
    } else if (c.expect == 1) {
      EXPECT_EQ(bytes, kToneBytes);
    } else {
      EXPECT_GT(bytes, 0);
      EXPECT_LT(bytes, kToneBytes);
    }
  }
}

// Sound pages with mangled packet bytes (checksums made right again so the
// decoder reads them) decode safely: the sound up to the damaged page is
// the intact tone's, sample for sample, and no more than one long block
// (1024 frames, 8192 bytes once doubled) is added at the end.
TEST(HostileSound, MangledSoundPackets) {
  const Bytes whole = ogg_streams::join(tone_packets());
  const std::vector<size_t> pages = ogg_streams::page_offsets(whole);
  ASSERT_GE(pages.size(), 3u);
  PcmSound intact_pcm = sound_decode_ogg_memory(whole.data(), whole.size());
  Samples intact_owner(intact_pcm.samples);
  ASSERT_EQ(long(intact_pcm.length), kToneBytes);
  auto granule = [&](size_t page) {
    int64_t g = 0;
    for (int k = 7; k >= 0; --k) g = g << 8 | whole[pages[page] + 6 + size_t(k)];
    return g;
  };
  Lcg rng{7};
  for (int i = 0; i < 120; ++i) {
    Bytes file = whole;
    const size_t index = 2 + rng.next() % (pages.size() - 2);
    const size_t page = pages[index];
    const size_t header = 27 + file[page + 26];
    for (int k = 0; k < 1 + i % 8; ++k) {
      // Body bytes, or (every fourth try) the granule position.
      const size_t at = i % 4 == 3 ? page + 6 + rng.next() % 8 : page + header + rng.next() % 64;
      if (at < file.size()) file[at] = uint8_t(rng.next() >> 24);
    }
    ogg_streams::fix_checksum(file, page);
    SCOPED_TRACE("mangled sound page " + std::to_string(i) + " (page " + std::to_string(index) + ")");
    PcmSound pcm = sound_decode_ogg_memory(file.data(), file.size());
    Samples owner(pcm.samples);
    ASSERT_NE(pcm.samples, nullptr);
    const long bytes = long(pcm.length);
    EXPECT_LE(bytes, kToneBytes + 8192);
    EXPECT_EQ(bytes % 4, 0);
    // Frames of the pages before the damaged one, less the block that
    // overlaps into it, doubled to 44100 Hz; the fade at the end of either
    // sound left out.
    const int64_t before = std::max<int64_t>(0, granule(index - 1) - 1024) * 2 * 4;
    const long same = long(std::min<int64_t>(before, std::min(bytes, kToneBytes) - 2048));
    ASSERT_GE(same, 0);
    EXPECT_EQ(std::memcmp(pcm.samples, intact_pcm.samples, size_t(same)), 0);
  }
}

// A stream of silent packets repeated past the decoded length cap (about six
// minutes) is refused; one within it decodes whole.
TEST(HostileSound, LongStreams) {
  static const Bytes silence = make_ogg(2, 44100, 88200, [](long, int) { return 0.0f; });
  const std::vector<Packet> packets = ogg_streams::split(silence);
  ASSERT_GE(packets.size(), 5u);
  const long long cycle = packets.back().granule;
  ASSERT_EQ(cycle, 88200);
  auto repeated = [&](int times) {
    std::vector<Packet> out(packets.begin(), packets.begin() + 3);
    for (int t = 0; t < times; ++t)
      for (size_t i = 3; i < packets.size(); ++i)
        out.push_back({packets[i].data, packets[i].granule < 0 ? -1 : packets[i].granule + cycle * t});
    return ogg_streams::join(out);
  };
  const Bytes within = repeated(150);  // 300 s
  EXPECT_LT(within.size(), size_t(1) << 20);
  EXPECT_GT(decoded_bytes(within), 150L * 88200 * 4 * 9 / 10);
  const Bytes beyond = repeated(200);  // 400 s
  EXPECT_LT(beyond.size(), size_t(1) << 20);
  EXPECT_EQ(decoded_bytes(beyond), 0);
}

}  // namespace
