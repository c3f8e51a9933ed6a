// Sound rules of the Windows layer: which names play and how, the media
// control command texts and the folders searched for sound files.
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/windows/win_rules.h"

// Path patterns that find_sound tries in order for decoded sounds, each with the name in place of
// %s; when none exists, the last pattern's path is still returned.
const char* const kAudioFileFolders[] = {
    "../DATA/aud/%s",    "DATA/%s",           "data/%s",           "Data/%s",
    "../DATA/AUD/%s",    "../data/aud/%s",    "../Data/aud/%s",    "../Data/Aud/%s",
    "data/aud/%s",       "DATA/aud/%s",       "Data/aud/%s",       "Data/Aud/%s",
    "DATA/AUD/%s",       "data/%s",           "../DATA/engine/%s", "../data/engine/%s",
    "data/engine/%s",    "../DATA/ENGINE/%s", "../Data/Engine/%s", "/Data/Engine/%s",
    "/DATA/Engine/%s",   "/DATA/ENGINE/%s",   "/Data/Engine/%s",
};
// The count follows from the array, so a pattern can be added here alone.
const size_t kAudioFileFolderCount = sizeof kAudioFileFolders / sizeof kAudioFileFolders[0];

// Patterns for media files; find_sound gets no bare-name step for these.
const char* const kAudioMciFolders[] = {
    "../DATA/aud/%s", "DATA/%s", "data/aud/%s", "../Data/engine/%s", "Data/engine/%s",
};
const size_t kAudioMciFolderCount = sizeof kAudioMciFolders / sizeof kAudioMciFolders[0];

// music_mci_open puts these in front of a path it cannot find as given; the first that exists goes
// into the open command.
const char* const kAudioMciPrefixes[] = {
    "..\\DATA\\aud\\", "DATA\\", "..\\DATA\\engine\\", "DATA\\engine\\", "DATA\\aud\\",
};
const size_t kAudioMciPrefixCount = sizeof kAudioMciPrefixes / sizeof kAudioMciPrefixes[0];

namespace {

// Plain substring test, so only the exact case spellings listed match.
bool contains_any(const char* text, std::initializer_list<const char*> parts) {
  for (const char* p : parts)
    if (std::strstr(text, p)) return true;
  return false;
}

}  // namespace

// Callers stop the channel before this check, so a refused name only silences it.
bool audio_name_plays(const char* name) {
  return name && std::strlen(name) > 3 && !std::strstr(name, "STOPSIG");
}

bool audio_name_is_pcm(const char* name) {
  return name && contains_any(name, {".ogg", ".wav", ".OGG", ".WAV"});
}

// Order decides: ".ogg" counts as MPEGVideo before the wave test; null makes music_mci_open give
// up.
const char* audio_mci_device_type(const char* name) {
  if (!name) return nullptr;
  if (contains_any(name, {".mp3", ".MP3", ".ogg", ".OGG"})) return "MPEGVideo";
  if (contains_any(name, {".wav", ".WAV"})) return "waveaudio";
  if (contains_any(name, {".mid", ".MID"})) return "sequencer";
  return nullptr;
}

// Letters, digits and underscores only, which keeps spaces and quotes out of the command text.
bool audio_mci_alias_valid(const char* alias) {
  if (!alias || !*alias) return false;
  for (const char* c = alias; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
  return true;
}

// Example: prefix "DATA\", path "a.mp3", type MPEGVideo, alias "3" gives open "DATA\a.mp3" type
// MPEGVideo alias 3.
bool audio_mci_open_command(const char* prefix, const char* path, const char* type,
                            const char* alias, std::string* command) {
  if (!prefix) prefix = "";
  if (!path || !type || !command || std::strchr(prefix, '"') || std::strchr(path, '"') ||
      !audio_mci_alias_valid(alias))
    return false;
  *command = std::string("open \"") + prefix + path + "\" type " + type + " alias " + alias;
  return true;
}

// An empty result is never sent, because mci_send returns -1 for it.
std::string audio_mci_alias_command(const char* verb, const char* alias, const char* tail) {
  if (!verb || !audio_mci_alias_valid(alias)) return {};
  std::string command = std::string(verb) + " " + alias;
  if (tail && *tail) command += std::string(" ") + tail;
  return command;
}
