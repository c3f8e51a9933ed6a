// Operations that the Windows layer offers beyond the platform interface:
// registry reads, a thread seed, the sound channels' device and media
// control operations. Nothing in the show calls them; tests do.
#pragma once

#include <cstdint>

// Copies a text value under HKEY_LOCAL_MACHINE into buffer (length bytes,
// always terminated; empty when it cannot be read). Nothing unless every
// pointer is set and length > 2.
void sysinfo_registry_string(const char* subkey, const char* value, char* buffer, int length);

// A 32-bit value under HKEY_LOCAL_MACHINE; 0 when it cannot be read.
uint32_t sysinfo_registry_dword(const char* subkey, const char* value);

// A seed that differs between threads: rand() XOR the thread id.
int thread_random_seed();

// Plays the sound held by a channel on a newly opened device: -1 when the
// channel holds nothing, -2 when no device opens, else the result of
// releasing the playing header (non-zero while it plays). The sound stays
// the channel's until it is stopped or replaced.
int audio_device_play(int channel);

// 1 while a channel's sound still plays; else closes its device and 0.
int audio_channel_busy(int channel);

// Stops a channel, then finds, decodes and plays a PCM sound file on it.
void audio_play_file(const char* name, int channel, int loop);

// audio_play_named for channel numbers below 64 only.
void audio_play_named_guarded(const char* name, int channel, int loop);

// Opens a media file under an alias through the media control interface,
// with the first folder prefix under which it exists; 1 when opened.
int music_mci_open(const char* path, const char* alias);

// Plays an opened alias once or repeating; the media control result (0 =
// success).
int music_mci_play(const char* alias);
int music_mci_play_repeat(const char* alias);

// Restarts the looping PCM channels whose sound has ended and releases the
// devices of the others; acts at most every 0.02 s.
void audio_service_tick();
