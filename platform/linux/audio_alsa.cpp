// Sound output through ALSA: every playing channel is a child process that
// owns a copy of the decoded samples and streams them to the device.
#include "platform/linux/audio_alsa.h"

#include <alsa/asoundlib.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/audio.h"
#include "vartok_engine/brelnik/sound_decode.h"
#include "vartok_engine/scene/asset_files.h"

SoundChannelTable audio_channels;

namespace {

// Frames handed to the device per write: two seconds at 44100 Hz.
constexpr snd_pcm_uframes_t kAudioChunkFrames = 88200;
constexpr int kAudioFrameBytes = 4;
// Candidate paths are cut to 1022 characters.
constexpr size_t kAudioPathMax = 1023;

// Sound folders, tried in this order after the name itself and its bare
// file name; each combines with the name as given.
constexpr const char* kAudioFolders[] = {
    "../DATA/aud/%s", "../DATA/AUD/%s",    "../data/aud/%s",    "data/%s",
    "Data/%s",        "DATA/%s",           "../Data/aud/%s",    "../Data/Aud/%s",
    "data/aud/%s",    "DATA/aud/%s",       "Data/aud/%s",       "Data/Aud/%s",
    "DATA/AUD/%s",    "data/%s",           "../DATA/engine/%s", "../data/engine/%s",
    "data/engine/%s", "../DATA/ENGINE/%s", "../Data/Engine/%s", "/Data/Engine/%s",
    "/DATA/Engine/%s", "/DATA/ENGINE/%s",  "/Data/Engine/%s",
};

bool audio_exit_hook_set = false;

bool audio_channel_valid(int channel) { return unsigned(channel) < unsigned(kAudioChannelCount); }

// Children of a channel that still played when another sound was started
// there: they play on until they end or the channel is stopped.
std::vector<pid_t> audio_earlier_children[kAudioChannelCount];

// Kills a child and reaps it. A recorded id always belongs to a child not
// yet reaped (a zombie keeps its id), so the signal never reaches a reused
// id; a child someone else already reaped is only forgotten.
void audio_kill_pid(pid_t pid) {
  if (pid <= 0) return;
  pid_t state;
  do {
    state = waitpid(pid, nullptr, WNOHANG);
  } while (state < 0 && errno == EINTR);
  if (state == 0) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// Kills the channel's children, its earlier ones too.
void audio_kill_child(int channel) {
  for (pid_t pid : audio_earlier_children[channel]) audio_kill_pid(pid);
  audio_earlier_children[channel].clear();
  audio_kill_pid(audio_channels.pid[channel]);
  audio_channels.pid[channel] = 0;
}

// Whether a child has ended (and is reaped now) or is gone.
bool audio_child_ended(pid_t pid) {
  pid_t r;
  do {
    r = waitpid(pid, nullptr, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r == pid || (r < 0 && errno == ECHILD);
}

// Stops a channel the way the play functions do: kill its child when it is
// active and mark it stopped.
void audio_stop_active(int channel) {
  if (!audio_channels.active[channel]) return;
  audio_kill_child(channel);
  audio_channels.active[channel] = 0;
}

void audio_stop_all() {
  for (int c = 0; c < kAudioChannelCount; ++c) audio_kill_child(c);
}

// The library's own error printer would write to standard error for every
// failed attempt (a machine without a sound card); the show writes no log.
static void audio_alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_t* audio_device_open() {
  snd_lib_error_set_handler(audio_alsa_quiet);
  static const char* const kDevices[] = {"default", "default",    "default",    "plughw:0,0",
                                         "plughw:0,0", "plughw:0,0", "default"};
  for (const char* name : kDevices) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, 0) == 0 && pcm) return pcm;
  }
  return nullptr;
}

bool audio_device_configure(snd_pcm_t* pcm) {
  snd_pcm_hw_params_t* hw = nullptr;
  if (snd_pcm_hw_params_malloc(&hw) < 0) return false;
  unsigned rate = 44100;
  bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
            snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) >= 0 &&
            snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) >= 0 &&
            snd_pcm_hw_params_set_channels(pcm, hw, 2) >= 0 &&
            snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) >= 0;
  if (ok) {
    // Devices without limits of their own (software sinks) would otherwise
    // get a buffer of hundreds of megabytes and one-frame periods; a device
    // that refuses these keeps its own choice.
    unsigned buffer_us = 500000, period_us = 125000;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_us, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_us, nullptr);
    ok = snd_pcm_hw_params(pcm, hw) >= 0;
  }
  snd_pcm_hw_params_free(hw);
  return ok && snd_pcm_prepare(pcm) >= 0;
}

// Writes every frame, recovering from underruns; false when the device
// cannot go on.
bool audio_device_write(snd_pcm_t* pcm, const char* data, snd_pcm_uframes_t frames) {
  while (frames > 0) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm, data, frames);
    if (n < 0) {
      if (snd_pcm_recover(pcm, int(n), 1) < 0) return false;
      continue;
    }
    data += size_t(n) * kAudioFrameBytes;
    frames -= snd_pcm_uframes_t(n);
  }
  return true;
}

// Decodes a found sound file and starts it on the channel; the decoded
// buffer is freed once the child has its copy.
void audio_play_file(const char* path, int channel, int loop) {
  int length = 0;
  short* samples = sound_load_file(path, &length);
  if (!samples) return;
  audio_start_channel(samples, length, loop, channel);
  free(samples);
}

}  // namespace

void audio_reap_ended() {
  for (int c = 0; c < kAudioChannelCount; ++c) {
    auto& earlier = audio_earlier_children[c];
    earlier.erase(std::remove_if(earlier.begin(), earlier.end(), audio_child_ended), earlier.end());
    pid_t pid = audio_channels.pid[c];
    if (pid > 0 && audio_child_ended(pid)) audio_channels.pid[c] = 0;
  }
}

int audio_device_play(const short* samples, int length, int loop) {
  if (!samples || length <= 0) return 0;
  snd_pcm_t* pcm = audio_device_open();
  if (!pcm) return -1;
  if (!audio_device_configure(pcm)) {
    snd_pcm_close(pcm);
    return -1;
  }
  const char* bytes = reinterpret_cast<const char*>(samples);
  size_t total = size_t(length);
  bool ok = true;
  do {
    size_t offset = 0;
    while (ok && offset < total) {
      size_t frames = (total - offset) / kAudioFrameBytes;
      if (frames > kAudioChunkFrames) frames = kAudioChunkFrames;
      if (frames == 0) break;  // only a partial frame is left
      ok = audio_device_write(pcm, bytes + offset, snd_pcm_uframes_t(frames));
      offset += frames * kAudioFrameBytes;
    }
  } while (ok && loop);
  if (ok) snd_pcm_drain(pcm);
  snd_pcm_close(pcm);
  return ok ? 0 : -1;
}

void audio_child_main(const short* samples, int length, int loop) {
  while (audio_device_play(samples, length, loop) == 0 && loop) {
  }
  _exit(0);
}

int audio_start_channel(const short* samples, int length, int loop, int channel) {
  if (!samples || length <= 0 || !audio_channel_valid(channel)) return 0;
  if (!audio_exit_hook_set) {
    audio_exit_hook_set = true;
    atexit(audio_stop_all);
  }
  audio_reap_ended();
  // What plays on the channel plays on; a stop of the channel ends it too.
  const pid_t playing = audio_channels.pid[channel];
  if (playing > 0) {
    audio_earlier_children[channel].push_back(playing);
    audio_channels.pid[channel] = 0;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // The child dies with the parent, also when the parent ended already.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    audio_child_main(samples, length, loop);
  }
  if (pid < 0) {
    audio_channels.pid[channel] = 0;
    audio_channels.active[channel] = 0;
    return 0;
  }
  audio_channels.pid[channel] = pid;
  audio_channels.active[channel] = 1;
  return 1;
}

void audio_stop_channel(int channel) {
  if (!audio_channel_valid(channel)) return;
  audio_kill_child(channel);
  audio_reap_ended();
}

void audio_play_buffer(const short* samples, int channel, int loop, int length) {
  channel &= 0xff;
  if (!audio_channel_valid(channel)) return;
  audio_stop_active(channel);
  if (!samples || length <= 0) return;
  audio_start_channel(samples, length, loop, channel);
}

int audio_find_sound(const char* name, char* path, size_t size) {
  if (!name || !path || size == 0) return 0;
  char candidate[kAudioPathMax];
  auto take = [&](const char* c) {
    if (!file_exists(c)) return false;
    snprintf(path, size, "%s", c);
    return true;
  };
  snprintf(candidate, sizeof candidate, "%s", name);
  if (take(candidate)) return 1;
  // The name without its folder part.
  file_path_strip_folder(candidate);
  if (strcmp(candidate, name) != 0 && take(candidate)) return 1;
  for (const char* folder : kAudioFolders) {
    snprintf(candidate, sizeof candidate, folder, name);
    if (take(candidate)) return 1;
  }
  return 0;
}

void audio_play_named(const char* name, int channel, int loop) {
  channel &= 0xff;
  if (!audio_channel_valid(channel)) return;
  audio_stop_active(channel);
  audio_reap_ended();
  if (!name || strlen(name) <= 3 || strstr(name, "STOPSIG")) return;
  char path[kAudioPathMax];
  if (!audio_find_sound(name, path, sizeof path)) return;
  audio_play_file(path, channel, loop & 0xff);
}

namespace {

// Says on standard error why the theme does not play, once for each new
// reason (the theme restarts every pass); the show goes on without it.
void theme_problem(const char* why) {
  static const char* said = nullptr;
  if (said == why) return;
  said = why;
  fprintf(stderr, "The theme %s cannot be played: %s.\n", kAudioThemeName, why);
}

}  // namespace

void music_play_theme() {
  audio_stop_active(kAudioMusicChannel);
  audio_reap_ended();
  char path[kAudioPathMax];
  if (!audio_find_sound(kAudioThemeName, path, sizeof path)) {
    theme_problem("not found");
    return;
  }
  // The theme is decoded once and kept: each pass starts it without the
  // freeze of decoding it again. The channel's child copies the samples.
  const PcmSound theme = sound_load_kept(path);
  if (!theme.samples)
    theme_problem("it does not decode (damaged, or not enough memory)");
  else if (!audio_start_channel(theme.samples, theme.length, 0, kAudioMusicChannel))
    theme_problem("no sound process could be started");
}
