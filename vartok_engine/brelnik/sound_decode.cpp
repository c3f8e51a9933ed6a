#include "vartok_engine/brelnik/sound_decode.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include "vartok_engine/brelnik/ogg_check.h"
#include "vartok_engine/scene/asset_files.h"

namespace {

// Every converter output carries 1024 spare bytes behind its data, zeroed,
// so a consumer that rounds a length up never reads uninitialised memory.
constexpr size_t kSpareBytes = 1024;

// Smallest WAV file read.
constexpr size_t kWavMinSize = 256;
// WAV format tags: integer samples, and the extensible form whose sub-format
// starts with the same tag.
constexpr unsigned kWavFormatPcm = 1;
constexpr unsigned kWavFormatExtensible = 0xFFFE;

// The Ogg Vorbis decoder works in one block of memory of its own: the
// codebooks and tables of the setup header (about 200 KB for common encoder
// settings), its decode buffers, and the vendor and comment strings on top.
// It never allocates or frees anything else, so no setup header can make it
// use more memory, and a header it rejects half-read leaves nothing to free.
constexpr size_t kOggDecoderMemory = size_t(4) << 20;
// Longest decoded Ogg Vorbis sound in bytes of the common format (about six
// minutes); a longer stream is refused rather than decoded.
constexpr size_t kOggMaxBytes = size_t(1) << 26;
// Most sample frames one decoded packet delivers (half the largest block).
constexpr size_t kOggPacketFrames = 4096;

short* sound_alloc(size_t bytes) {
  if (bytes > kSoundMaxBytes) return nullptr;
  return static_cast<short*>(calloc(bytes + kSpareBytes, 1));
}

// The output buffer of a step that doubles the byte length; sets the new
// length. Null for null samples or a result beyond the cap.
short* sound_alloc_double(const void* samples, size_t length, size_t* out_length) {
  if (!samples || length > kSoundMaxBytes / 2) return nullptr;
  short* out = sound_alloc(length * 2);
  if (out) *out_length = length * 2;
  return out;
}

bool sound_rate_accepted(long rate) {
  for (int r : kSoundRates)
    if (rate == r) return true;
  return false;
}

unsigned read_le16(const unsigned char* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

unsigned long read_le32(const unsigned char* p) {
  return (unsigned long)p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16 |
         (unsigned long)p[3] << 24;
}

// Rate change by a fixed step: stereo frame f lands on `copies` output
// frames from trunc(f * step) on, later frames overwriting earlier ones. The
// buffer covers both the frames written and the new length.
short* sound_stretch(const short* samples, size_t length, double step, size_t copies,
                     size_t new_length, size_t* out_length) {
  size_t frames = length / 4;
  size_t written = frames ? (size_t(double(frames - 1) * step) + copies) * 4 : 0;
  short* out = sound_alloc(written > new_length ? written : new_length);
  if (!out) return nullptr;
  for (size_t f = 0; f < frames; ++f) {
    size_t k = size_t(double(f) * step);
    for (size_t j = 0; j < copies; ++j) {
      out[2 * (k + j)] = samples[2 * f];
      out[2 * (k + j) + 1] = samples[2 * f + 1];
    }
  }
  *out_length = new_length;
  return out;
}

// Replaces *buf by the result of one conversion step; false (and *buf freed)
// when the step fails.
bool sound_step(short** buf, size_t* length,
                short* (*step)(const short*, size_t, size_t*)) {
  size_t out_length = 0;
  short* out = step(*buf, *length, &out_length);
  free(*buf);
  *buf = out;
  *length = out_length;
  return out != nullptr;
}

// Turns 16-bit samples of the given layout and rate into the decoded format:
// mono to stereo, rate steps to 44100 Hz, then the fade. Takes ownership of
// buf; samples null on failure.
PcmSound sound_finish(short* buf, size_t length, bool mono, long rate) {
  PcmSound none = {nullptr, 0};
  if (mono && !sound_step(&buf, &length, sound_mono_to_stereo)) return none;
  bool ok = true;
  switch (rate) {
    case 5500:
      ok = sound_step(&buf, &length, sound_resample_5500_to_11025) &&
           sound_step(&buf, &length, sound_double_rate) &&
           sound_step(&buf, &length, sound_double_rate);
      break;
    case 11025:
      ok = sound_step(&buf, &length, sound_double_rate) &&
           sound_step(&buf, &length, sound_double_rate);
      break;
    case 22050:
      ok = sound_step(&buf, &length, sound_double_rate);
      break;
    case 48000:
      ok = sound_step(&buf, &length, sound_resample_48000_to_44100);
      break;
    default:
      break;
  }
  if (!ok) return none;
  if (length > kSoundMaxBytes || length > size_t(INT32_MAX)) {
    free(buf);
    return none;
  }
  sound_fade_in_out(buf, length);
  return {buf, int32_t(length)};
}

// Reads a whole file through the asset file helpers (regular files only,
// case variants of the path); null when it cannot be opened, is empty or
// larger than the decoder accepts. The size is measured before and after the
// read and must agree, so a file that changes while it is read is refused.
unsigned char* sound_read_file(const char* path, size_t* size) {
  *size = 0;
  long before = file_size_binary(path);
  if (before <= 0 || size_t(before) > kSoundMaxBytes) return nullptr;
  auto* data = reinterpret_cast<unsigned char*>(file_read_all(path, 1));
  if (!data) return nullptr;
  if (file_size_binary(path) != before) {
    free(data);
    return nullptr;
  }
  *size = size_t(before);
  return data;
}

// Reads a file whole and decodes it with the given reader; the decoded
// buffer or null, its length in *out_length.
short* sound_load_with(const char* path, int* out_length,
                       PcmSound (*decode)(const unsigned char*, size_t)) {
  if (!path) return nullptr;
  size_t size = 0;
  unsigned char* data = sound_read_file(path, &size);
  if (!data) return nullptr;
  PcmSound pcm = decode(data, size);
  free(data);
  if (pcm.samples && out_length) *out_length = pcm.length;
  return pcm.samples;
}

}  // namespace

short* sound_8bit_to_16bit(const unsigned char* samples, size_t length, size_t* out_length) {
  short* out = sound_alloc_double(samples, length, out_length);
  if (!out) return nullptr;
  // 8-bit WAV samples are unsigned with silence at 128.
  for (size_t i = 0; i < length; ++i) out[i] = short((int(samples[i]) - 128) * 127);
  return out;
}

short* sound_mono_to_stereo(const short* samples, size_t length, size_t* out_length) {
  short* out = sound_alloc_double(samples, length, out_length);
  if (!out) return nullptr;
  size_t n = length / 2;
  for (size_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = samples[i];
  return out;
}

short* sound_double_rate(const short* samples, size_t length, size_t* out_length) {
  short* out = sound_alloc_double(samples, length, out_length);
  if (!out) return nullptr;
  size_t frames = length / 4;
  for (size_t f = 0; f < frames; ++f) {
    short l = samples[2 * f], r = samples[2 * f + 1];
    out[4 * f] = out[4 * f + 2] = l;
    out[4 * f + 1] = out[4 * f + 3] = r;
  }
  return out;
}

short* sound_resample_5500_to_11025(const short* samples, size_t length, size_t* out_length) {
  if (!samples || length > kSoundMaxBytes / 3) return nullptr;
  return sound_stretch(samples, length, 2.0045454545454544, 3,
                       size_t(float(double(length) * 11025.0 / 5500.0)), out_length);
}

short* sound_resample_48000_to_44100(const short* samples, size_t length, size_t* out_length) {
  if (!samples || length > kSoundMaxBytes) return nullptr;
  return sound_stretch(samples, length, 0.91875, 2,
                       size_t(float(double(length) * 44100.0 / 48000.0)), out_length);
}

void sound_fade_in_out(short* samples, size_t length) {
  size_t n = length / 2;
  if (!samples || n <= 4096) return;
  for (int i = 0; i < 1024; ++i) samples[i] = short(samples[i] * i / 1024);
  for (int j = 0; j < 1024; ++j) {
    short& v = samples[n - 1024 + size_t(j)];
    v = short(v * (1024 - j) / 1024);
  }
}

namespace {

// Where a WAV file keeps its format and its samples.
struct WavLayout {
  unsigned format = 0, channels = 0, bits = 0;
  unsigned long rate = 0;
  size_t data_at = 0, data_bytes = 0;
};

// Walks the chunks of a RIFF WAVE file (each: a 4-byte id, a 32-bit size,
// the data, a pad byte after an odd size) for the "fmt " and "data" chunks.
// A data chunk whose size runs past the end of the file (as in a file
// written while recording) holds the rest of the file. False when either
// chunk is missing or the format chunk is too short.
bool wav_layout(const unsigned char* data, size_t size, WavLayout* out) {
  if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0) return false;
  bool have_format = false, have_data = false;
  uint64_t at = 12;
  while (at + 8 <= size && !(have_format && have_data)) {
    const unsigned char* head = data + at;
    const uint64_t body = at + 8, length = read_le32(head + 4);
    const uint64_t within = size - body < length ? size - body : length;
    if (memcmp(head, "fmt ", 4) == 0 && !have_format) {
      if (within < 16) return false;
      out->format = read_le16(data + body);
      out->channels = read_le16(data + body + 2);
      out->rate = read_le32(data + body + 4);
      out->bits = read_le16(data + body + 14);
      if (out->format == kWavFormatExtensible && within >= 26) out->format = read_le16(data + body + 24);
      have_format = true;
    } else if (memcmp(head, "data", 4) == 0 && !have_data) {
      out->data_at = size_t(body);
      out->data_bytes = size_t(within);
      have_data = true;
    }
    at = body + length + (length & 1);
  }
  return have_format && have_data;
}

}  // namespace

PcmSound sound_decode_wav_memory(const unsigned char* data, size_t size) {
  PcmSound none = {nullptr, 0};
  WavLayout wav;
  if (!data || size < kWavMinSize || !wav_layout(data, size, &wav)) return none;
  if (wav.format != kWavFormatPcm || (wav.bits != 8 && wav.bits != 16) || wav.rate > LONG_MAX ||
      !sound_rate_accepted(long(wav.rate)))
    return none;
  size_t length = wav.data_bytes;
  if (length == 0 || length > kSoundMaxBytes) return none;
  short* buf = nullptr;
  if (wav.bits == 8) {
    buf = sound_8bit_to_16bit(data + wav.data_at, length, &length);
  } else {
    buf = sound_alloc(length);
    if (buf) memcpy(buf, data + wav.data_at, length);
  }
  if (!buf) return none;
  return sound_finish(buf, length, wav.channels == 1, long(wav.rate));
}

PcmSound sound_decode_ogg_memory(const unsigned char* data, size_t size) {
  PcmSound none = {nullptr, 0};
  OggVorbisLayout layout;
  if (!data || size > size_t(INT_MAX) || !ogg_vorbis_check(data, size, &layout)) return none;
  const size_t memory = kOggDecoderMemory + layout.comment_memory;
  if (memory > size_t(INT_MAX)) return none;
  std::unique_ptr<char, decltype(&free)> arena(static_cast<char*>(calloc(memory, 1)), free);
  if (!arena) return none;
  stb_vorbis_alloc alloc = {arena.get(), int(memory)};
  int error = 0;
  stb_vorbis* v = stb_vorbis_open_memory(data, int(layout.stream_bytes), &error, &alloc);
  if (!v) return none;
  const stb_vorbis_info info = stb_vorbis_get_info(v);
  const size_t channels = size_t(layout.channels);
  const bool mono = channels == 1;
  // Decoded bytes allowed so that the converted sound stays within the cap.
  const size_t max_bytes = kOggMaxBytes / (mono ? 2 : 1) / 44100 * size_t(layout.rate);
  const size_t room = channels * kOggPacketFrames;  // shorts one packet may need
  short* out = nullptr;
  size_t used = 0, capacity = 0;  // in shorts
  bool ok = info.channels == layout.channels && long(info.sample_rate) == layout.rate;
  while (ok) {
    if (capacity - used < room) {
      capacity = capacity ? capacity * 2 : room * 4;
      short* grown = static_cast<short*>(realloc(out, capacity * sizeof(short)));
      if (!grown) {
        ok = false;
        break;
      }
      out = grown;
    }
    const int n = stb_vorbis_get_frame_short_interleaved(v, layout.channels, out + used, int(capacity - used));
    if (n <= 0) break;
    used += size_t(n) * channels;
    ok = used * 2 <= max_bytes;
  }
  stb_vorbis_close(v);
  if (!ok || used == 0) {
    free(out);
    return none;
  }
  return sound_finish(out, used * 2, mono, layout.rate);
}

short* sound_load_wav(const char* path, int* out_length) {
  return sound_load_with(path, out_length, sound_decode_wav_memory);
}

short* sound_load_ogg(const char* path, int* out_length) {
  return sound_load_with(path, out_length, sound_decode_ogg_memory);
}

namespace {

// The reader for a file name by its ending, null for other names.
PcmSound (*decoder_for(const char* path))(const unsigned char*, size_t) {
  if (!path) return nullptr;
  size_t n = strlen(path);
  if (n <= 5) return nullptr;
  const char* end = path + n - 3;
  if (strcmp(end, "wav") == 0) return sound_decode_wav_memory;
  if (strcmp(end, "ogg") == 0) return sound_decode_ogg_memory;
  return nullptr;
}

// The one sound kept by sound_load_kept: its path, the file bytes it was
// decoded from and the decoded samples.
struct KeptSound {
  std::string path;
  unsigned char* file = nullptr;
  size_t file_size = 0;
  PcmSound pcm = {nullptr, 0};
};

KeptSound g_kept;

void kept_forget() {
  free(g_kept.file);
  free(g_kept.pcm.samples);
  g_kept = KeptSound{};
}

}  // namespace

short* sound_load_file(const char* path, int* out_length) {
  const auto decode = decoder_for(path);
  return decode ? sound_load_with(path, out_length, decode) : nullptr;
}

PcmSound sound_load_kept(const char* path) {
  const PcmSound none = {nullptr, 0};
  const auto decode = decoder_for(path);
  if (!decode) return none;
  size_t size = 0;
  unsigned char* data = sound_read_file(path, &size);
  if (!data) return none;
  // Reading and comparing the file costs a few milliseconds; decoding a long
  // Vorbis file takes most of a second.
  if (g_kept.pcm.samples && g_kept.path == path && g_kept.file_size == size &&
      memcmp(g_kept.file, data, size) == 0) {
    free(data);
    return g_kept.pcm;
  }
  kept_forget();
  const PcmSound pcm = decode(data, size);
  if (!pcm.samples) {
    free(data);
    return none;
  }
  g_kept.path = path;
  g_kept.file = data;
  g_kept.file_size = size;
  g_kept.pcm = pcm;
  return pcm;
}
