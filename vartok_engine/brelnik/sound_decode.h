// Sound-file decoding: WAV and Ogg Vorbis files decoded whole into one
// format, interleaved signed 16-bit little-endian stereo at 44100 Hz.
#pragma once

#include <cstddef>
#include <cstdint>

// A decoded sound: a malloc'd buffer of interleaved 16-bit samples, left then
// right, at 44100 Hz, and its length in bytes (4 bytes per stereo frame).
struct PcmSound {
  short* samples;
  int32_t length;
};

// Largest decoded or intermediate buffer the converters produce, in bytes;
// anything longer is refused so lengths always fit a signed 32-bit int.
inline constexpr size_t kSoundMaxBytes = size_t(1) << 30;

// Sample rates both readers accept.
inline constexpr int kSoundRates[] = {5500, 11025, 22050, 44100, 48000};

// Decodes a .wav or .ogg file by name (lower-case ending); null on any
// failure. Called by the platform sound output when a sound is played.
short* sound_load_file(const char* path, int* out_length);

// sound_load_file for a sound played again and again (the theme restarts at
// every pass of the show): the decoded samples are kept, and a later call
// for the same path whose file still holds the same bytes returns them
// without decoding again. One sound is kept; a call for another path or a
// changed file decodes that one and frees the samples kept before. The
// samples belong to this module and stay valid until the next call; samples
// null on any failure. Called from the main thread only.
PcmSound sound_load_kept(const char* path);

// Decodes a WAV file; null on failure. Called by sound_load_file.
short* sound_load_wav(const char* path, int* out_length);

// Decodes an Ogg Vorbis file; null on failure. Called by sound_load_file.
short* sound_load_ogg(const char* path, int* out_length);

// Decodes WAV file contents held in memory: a RIFF WAVE file of at least 256
// bytes whose "fmt " and "data" chunks are found by walking its chunks,
// with 8- or 16-bit integer samples at one of kSoundRates; samples null on
// failure. Called by sound_load_wav and by tests.
PcmSound sound_decode_wav_memory(const unsigned char* data, size_t size);

// Decodes Ogg Vorbis file contents held in memory; samples null on failure.
// Called by sound_load_ogg and by tests.
PcmSound sound_decode_ogg_memory(const unsigned char* data, size_t size);

// Widens unsigned 8-bit samples to signed 16-bit; new malloc'd buffer and
// its length in *out_length, or null. Called by the WAV reader.
short* sound_8bit_to_16bit(const unsigned char* samples, size_t length, size_t* out_length);

// Duplicates every mono value into a left and right value; new buffer or
// null. Called by both readers for one-channel sounds.
short* sound_mono_to_stereo(const short* samples, size_t length, size_t* out_length);

// Repeats every stereo frame once (doubles the rate); new buffer or null.
// Called by both readers for 5500, 11025 and 22050 Hz sounds.
short* sound_double_rate(const short* samples, size_t length, size_t* out_length);

// Stretches 5500 Hz stereo to 11025 Hz; new buffer or null. Called by both
// readers for 5500 Hz sounds.
short* sound_resample_5500_to_11025(const short* samples, size_t length, size_t* out_length);

// Reduces 48000 Hz stereo to 44100 Hz; new buffer or null. Called by both
// readers for 48000 Hz sounds.
short* sound_resample_48000_to_44100(const short* samples, size_t length, size_t* out_length);

// Fades the first and last 1024 values in and out, in place, for sounds of
// more than 4096 values. Called by both readers as their last step.
void sound_fade_in_out(short* samples, size_t length);
