// Sound output: 64 numbered channels (0..63) that each play one decoded
// sound (interleaved 16-bit stereo at 44100 Hz), once or repeating.
#pragma once

inline constexpr int kAudioChannelCount = 64;

// The channel the show plays its theme music on.
inline constexpr int kAudioMusicChannel = 1;

// The theme file, searched in the sound folders.
inline constexpr const char kAudioThemeName[] = "data/theme.ogg";

// The channel table; each platform layer has its own form of it (its sound
// header), read by that layer's tests.
struct SoundChannelTable;

// Starts samples (byte length, 4 bytes per frame) on a channel (0..63)
// without stopping what plays there: an earlier sound plays on until it
// ends or the channel is stopped. 1 when started, 0 otherwise (also for a
// channel outside 0..63). Called by the other play functions after they
// have stopped the channel.
int audio_start_channel(const short* samples, int length, int loop, int channel);

// Stops whatever plays on a channel (0..63), the sounds started over by
// audio_start_channel too, leaving its active flag alone. The show does not
// call it; tests use it to end a looping channel.
void audio_stop_channel(int channel);

// Stops a channel and plays a decoded buffer on it; the caller keeps and
// frees its buffer. The channel counts modulo 256 (its low byte); 64..255
// do nothing. Called by code that builds its own sound in memory.
void audio_play_buffer(const short* samples, int channel, int loop, int length);

// Stops a channel, then finds the named sound file in the sound folders,
// decodes it and plays it there. The channel counts modulo 256 as in
// audio_play_buffer. Called by the show and by the hotkey
// handling (with "NULL" on channel 1 to stop the music before exiting).
void audio_play_named(const char* name, int channel, int loop);

// Stops channel 1 and starts the theme on it once. Called at start-up before
// each pass of the show.
void music_play_theme();
