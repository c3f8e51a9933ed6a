// Sound output on Windows: each of the 64 channels plays its own copy of a
// decoded sound on a waveOut device of its own with one prepared header;
// other sound files (MP3, MIDI) go to the media control interface under the
// channel number as alias.
#include "platform/windows/audio_waveout.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/windows/win_rules.h"
#include "platform/windows/win_services.h"
#include "vartok_engine/brelnik/sound_decode.h"
#include "vartok_engine/scene/asset_files.h"

SoundChannelTable audio_channels;

namespace {

// The theme in the form the Windows build names it.
constexpr const char kThemeFile[] = "data\\theme.ogg";
// Candidate paths are cut to this many bytes with their terminating zero.
constexpr size_t kAudioPathMax = 1023;
constexpr long double kServiceInterval = 0.02L;

bool channel_valid(int channel) {
  return static_cast<unsigned>(channel) < static_cast<unsigned>(kAudioChannelCount);
}

SoundChannel& channel_at(int channel) { return audio_channels.channel[channel]; }

std::string alias_of(int channel) { return std::to_string(channel); }

int mci_send(const std::string& command) {
  if (command.empty()) return -1;
  return static_cast<int>(mciSendStringA(command.c_str(), nullptr, 0, nullptr));
}

// A sound that still played when another was started on its channel: it
// plays on on its own device until it ends or the channel is stopped.
struct EarlierSound {
  HWAVEOUT device;
  short* buffer;
  WAVEHDR* header;
};

std::vector<EarlierSound> earlier_sounds[kAudioChannelCount];

// Closes a device. The samples (and the header) may be freed afterwards
// only when the device gave the header back: true then.
bool close_device(HWAVEOUT device, WAVEHDR* header) {
  if (!device) return true;
  bool released = waveOutReset(device) == MMSYSERR_NOERROR;
  if (header && (header->dwFlags & WHDR_PREPARED))
    released = waveOutUnprepareHeader(device, header, sizeof *header) == MMSYSERR_NOERROR;
  if (waveOutClose(device) == MMSYSERR_NOERROR) released = true;
  return released;
}

// Closes a channel's device; see close_device. The header stays with the
// channel, cleared, when it was given back (a header the device did not
// give back is left to it).
bool close_device(SoundChannel& c) {
  const bool released = close_device(c.device, c.header);
  c.device = nullptr;
  if (c.header) {
    if (released) *c.header = WAVEHDR{};
    else c.header = nullptr;
  }
  return released;
}

// Whether a device still plays its header: releasing it is refused then.
bool still_playing(HWAVEOUT device, WAVEHDR* header) {
  return device && header &&
         waveOutUnprepareHeader(device, header, sizeof *header) == WAVERR_STILLPLAYING;
}

// Ends the earlier sounds of a channel: all of them when `all`, else those
// that have finished. Samples a device did not give back are left to it.
void end_earlier_sounds(int channel, bool all) {
  auto& sounds = earlier_sounds[channel];
  for (size_t i = 0; i < sounds.size();) {
    EarlierSound& e = sounds[i];
    if (!all && still_playing(e.device, e.header)) {
      ++i;
      continue;
    }
    if (close_device(e.device, e.header)) {
      std::free(e.buffer);
      delete e.header;
    }
    sounds.erase(sounds.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Stops the channel's PCM sounds, the earlier ones too, and frees the
// samples whenever it holds some, whether a device was ever opened for
// them or not. Samples that a device did not give back are left to it
// rather than freed under it.
void stop_pcm(int channel) {
  end_earlier_sounds(channel, true);
  SoundChannel& c = channel_at(channel);
  if (close_device(c)) std::free(c.buffer);
  c.buffer = nullptr;
  c.length = 0;
  c.loop = 0;
}

// Stops whatever the channel holds: the media alias and the PCM sounds.
void stop_all(int channel) {
  SoundChannel& c = channel_at(channel);
  if (c.kind == SoundKind::kMedia) mci_send(audio_mci_alias_command("close", alias_of(channel).c_str()));
  stop_pcm(channel);
  c.kind = SoundKind::kNothing;
}

// Makes room for a new sound on a channel without stopping the one there:
// a sound that still plays goes on as an earlier sound of the channel, one
// that has ended is released.
void set_aside(int channel) {
  end_earlier_sounds(channel, false);
  SoundChannel& c = channel_at(channel);
  if (still_playing(c.device, c.header)) {
    earlier_sounds[channel].push_back({c.device, c.buffer, c.header});
    c.device = nullptr;
    c.buffer = nullptr;
    c.header = nullptr;
  } else if (close_device(c)) {
    std::free(c.buffer);
  }
  c.buffer = nullptr;
  c.length = 0;
  c.loop = 0;
}

// Hands samples to a stopped channel (which owns them from now on) and plays them.
int hold_and_play(int channel, short* samples, int length, int loop) {
  SoundChannel& c = channel_at(channel);
  c.buffer = samples;
  c.length = length;
  c.loop = loop & 0xFF;
  return audio_device_play(channel);
}

// A copy of the caller's samples for a channel; null when there is none.
short* copy_samples(const short* samples, int length) {
  if (!samples || length <= 0) return nullptr;
  auto* copy = static_cast<short*>(std::malloc(static_cast<size_t>(length)));
  if (copy) std::memcpy(copy, samples, static_cast<size_t>(length));
  return copy;
}

// The first existing file among name, its bare file name and the folders
// (with the name); the last folder's path when none exists.
std::string find_sound(const char* name, const char* const* folders, size_t count, bool bare) {
  if (file_exists(name)) return name;
  char candidate[kAudioPathMax];
  if (bare) {
    std::snprintf(candidate, sizeof candidate, "%s", name);
    file_path_strip_folder(candidate);
    if (file_exists(candidate)) return candidate;
  }
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(candidate, sizeof candidate, folders[i], name);
    if (file_exists(candidate) || i + 1 == count) return candidate;
  }
  return name;
}

// The decoded sound file that audio_play_file plays for a name.
std::string find_pcm_sound(const char* name) {
  return find_sound(name, kAudioFileFolders, kAudioFileFolderCount, true);
}

}  // namespace

int audio_device_play(int channel) {
  if (!channel_valid(channel)) return -1;
  SoundChannel& c = channel_at(channel);
  if (c.length < 1 || !c.buffer) return -1;
  // A device still open from an earlier play of the same samples goes first.
  close_device(c);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.nAvgBytesPerSec = 176400;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  if (!c.header) c.header = new (std::nothrow) WAVEHDR{};
  if (!c.header) return -2;
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
    return -2;
  WAVEHDR& header = *c.header;
  header = WAVEHDR{};
  header.lpData = reinterpret_cast<LPSTR>(c.buffer);
  header.dwBufferLength = static_cast<DWORD>(c.length);
  if (waveOutPrepareHeader(device, &header, sizeof header) != MMSYSERR_NOERROR) {
    waveOutClose(device);
    header = WAVEHDR{};
    return -2;
  }
  c.device = device;
  if (waveOutWrite(device, &header, sizeof header) != MMSYSERR_NOERROR) {
    close_device(c);
    return -2;
  }
  // Refused while the sound plays; the header is released at the stop.
  return static_cast<int>(waveOutUnprepareHeader(device, &header, sizeof header));
}

int audio_start_channel(const short* samples, int length, int loop, int channel) {
  if (!channel_valid(channel) || !samples || length <= 0) return 0;
  // What plays there plays on, on its own device, until it ends or the
  // channel is stopped.
  set_aside(channel);
  short* copy = copy_samples(samples, length);
  if (!copy) return 0;
  const int played = hold_and_play(channel, copy, length, loop);
  return played == -1 || played == -2 ? 0 : 1;
}

int audio_channel_busy(int channel) {
  if (!channel_valid(channel)) return 0;
  SoundChannel& c = channel_at(channel);
  end_earlier_sounds(channel, false);
  if (!c.buffer || c.length <= 0 || !c.device) return 0;
  if (still_playing(c.device, c.header)) return 1;
  close_device(c);
  return 0;
}

void audio_stop_channel(int channel) {
  if (channel_valid(channel)) stop_all(channel);
}

void audio_play_file(const char* name, int channel, int loop) {
  channel &= 0xFF;
  if (!channel_valid(channel)) return;
  stop_pcm(channel);
  if (!audio_name_plays(name)) return;
  const std::string path = find_pcm_sound(name);
  int length = 0;
  short* samples = sound_load_file(path.c_str(), &length);
  if (!samples) return;
  if (length <= 0) {
    std::free(samples);
    return;
  }
  hold_and_play(channel, samples, length, loop);
}

void audio_play_named(const char* name, int channel, int loop) {
  channel &= 0xFF;
  if (!channel_valid(channel)) return;
  stop_all(channel);
  if (!audio_name_plays(name)) return;
  char path[kAudioPathMax];
  std::snprintf(path, sizeof path, "%s", name);
  if (!file_exists(path)) file_path_strip_folder(path);
  SoundChannel& c = channel_at(channel);
  if (audio_name_is_pcm(path)) {
    c.kind = SoundKind::kPcm;
    audio_play_file(path, channel, loop);
    return;
  }
  const std::string media = find_sound(path, kAudioMciFolders, kAudioMciFolderCount, false);
  const std::string alias = alias_of(channel);
  if (!music_mci_open(media.c_str(), alias.c_str())) return;
  c.kind = SoundKind::kMedia;
  if (loop == 0) music_mci_play(alias.c_str());
  else if (loop == 1) music_mci_play_repeat(alias.c_str());
}

void audio_play_named_guarded(const char* name, int channel, int loop) {
  if (channel < kAudioChannelCount) audio_play_named(name, channel, loop);
}

void audio_play_buffer(const short* samples, int channel, int loop, int length) {
  channel &= 0xFF;
  if (!channel_valid(channel)) return;
  stop_all(channel);
  short* copy = copy_samples(samples, length);
  if (!copy) return;
  channel_at(channel).kind = SoundKind::kPcm;
  hold_and_play(channel, copy, length, loop);
}

// The theme found as audio_play_named finds it, decoded once and kept: each
// pass starts it without decoding it again. The channel plays a copy.
void music_play_theme() {
  stop_all(kAudioMusicChannel);
  char name[kAudioPathMax];
  std::snprintf(name, sizeof name, "%s", kThemeFile);
  if (!file_exists(name)) file_path_strip_folder(name);
  const PcmSound theme = sound_load_kept(find_pcm_sound(name).c_str());
  if (!theme.samples) return;
  channel_at(kAudioMusicChannel).kind = SoundKind::kPcm;
  audio_start_channel(theme.samples, theme.length, 0, kAudioMusicChannel);
}

int music_mci_open(const char* path, const char* alias) {
  if (!path) return 0;
  std::string prefix;
  bool found = file_exists(path);
  for (size_t i = 0; !found && i < kAudioMciPrefixCount; ++i) {
    prefix = kAudioMciPrefixes[i];
    found = file_exists((prefix + path).c_str());
  }
  if (!found) return 0;
  const char* type = audio_mci_device_type(path);
  std::string command;
  if (!type || !audio_mci_open_command(prefix.c_str(), path, type, alias, &command)) return 0;
  return mci_send(command) == 0 ? 1 : 0;
}

int music_mci_play(const char* alias) { return mci_send(audio_mci_alias_command("play", alias)); }

int music_mci_play_repeat(const char* alias) {
  return mci_send(audio_mci_alias_command("play", alias, "repeat"));
}

void audio_service_tick() {
  static long double last = 0;
  const long double now = clock_now();
  if (now - last < kServiceInterval) return;
  for (int channel = 0; channel < kAudioChannelCount; ++channel) {
    end_earlier_sounds(channel, false);
    SoundChannel& c = channel_at(channel);
    if (c.kind == SoundKind::kNothing || !c.buffer || c.length <= 0) continue;
    if (audio_channel_busy(channel)) continue;
    if (c.loop) audio_device_play(channel);
  }
  last = now;
}
