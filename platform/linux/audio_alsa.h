// Linux sound output internals: the child process side and the sound-file
// search of the ALSA channels.
#pragma once

#include <cstddef>

#include "platform/audio.h"

// Per channel: the process id of the child playing it (0 = none) and whether
// it was started and not stopped since.
struct SoundChannelTable {
  int pid[kAudioChannelCount];
  int active[kAudioChannelCount];
};

// The process-wide channel table; owned by the platform layer, read by tests.
extern SoundChannelTable audio_channels;

// Plays samples to the ALSA device, repeating while loop is set; 0 after
// playing, -1 when no device opens or accepts the settings. Called in a
// channel's child process (and by tests, in process).
int audio_device_play(const short* samples, int length, int loop);

// Runs a channel's child: plays, repeats while looping, then _exit(0).
// Called right after fork in the child; never returns.
[[noreturn]] void audio_child_main(const short* samples, int length, int loop);

// Finds a sound by name in the sound folders and writes its path (at most
// size - 1 characters); 1 when found. Called by audio_play_named and
// music_play_theme.
int audio_find_sound(const char* name, char* path, size_t size);

// Reaps the children of channels that have ended by themselves and forgets
// their ids. Called by every channel operation and by tests that wait.
void audio_reap_ended();
