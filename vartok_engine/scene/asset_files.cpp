#include "vartok_engine/scene/asset_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Longest path file_open_case_variants works on (its buffer holds 4096 bytes).
constexpr size_t CASE_VARIANT_PATH_MAX = 4094;
// Longest name the resolver copies.
constexpr size_t RESOLVE_NAME_MAX = 7999;
// file_read_all converts separators within this many leading characters.
constexpr size_t READ_ALL_CONVERT_MAX = 255;

bool is_read_mode(const char* mode) { return mode && mode[0] == 'r'; }

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Replaces the first occurrence of `from` by `to` (same length) in place.
void replace_first(std::string& s, const char* from, const char* to) {
  size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, std::strlen(from), to);
}

void backslashes_to_slashes(std::string& s, size_t limit = std::string::npos) {
  size_t n = s.size() < limit ? s.size() : limit;
  for (size_t i = 0; i < n; ++i)
    if (s[i] == '\\') s[i] = '/';
}

void cut_at_newline(std::string& s) {
  size_t at = s.find('\n');
  if (at != std::string::npos) s.resize(at);
}

std::string strip_folder(std::string s) {
  // The in-place editor works on a NUL-terminated copy.
  file_path_strip_folder(s.data());
  s.resize(std::strlen(s.c_str()));
  return s;
}

bool exists(const std::string& path) { return file_exists(path.c_str()) != 0; }

// The more telling of two failed opens' errors: anything says more than
// that there is no such file.
int telling_error(int kept, int latest) {
  return kept == 0 || kept == ENOENT || kept == ENOTDIR ? latest : kept;
}

long file_size_mode(const char* path, const char* mode) {
  if (!path) return -1;
  FILE* f = file_open_with_fallback(path, mode);
  if (!f) return -1;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  std::fclose(f);
  return size;
}

}  // namespace

FILE* file_open_regular(const char* path, const char* mode) {
  if (!path || !mode || !path[0]) return nullptr;
#ifdef _WIN32
  // Opening cannot hang here on a pipe without a writer; a folder or a
  // device name is refused by the same regular-file check.
  if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') return nullptr;
  FILE* f = std::fopen(path, mode);
  if (!f) return nullptr;
  struct _stat64 st;
  if (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(f);
    return nullptr;
  }
  return f;
#else
  int flags = 0;
  switch (mode[0]) {
    case 'r':
      flags = O_RDONLY;
      break;
    case 'w':
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
    default:
      return nullptr;
  }
  if (std::strchr(mode, '+')) flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
  // Non-blocking so that a FIFO without a writer does not hang the open.
  int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  FILE* f = ::fdopen(fd, mode);
  if (!f) ::close(fd);
  return f;
#endif
}

FILE* file_open_case_variants(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  std::string original(path);
  if (original.size() > CASE_VARIANT_PATH_MAX) return nullptr;

  static const char* const kRewrites[12][2] = {
      {"DATA", "data"},
      {"data", "DATA"},
      {"nfo", "NFO"},
      {"NFO", "nfo"},
      {"RGBA_", "rgba_"},
      {"rgba_", "RGBA_"},
      {"_alphamap", "_ALPHAMAP"},
      {"_ALPHAMAP", "_alphamap"},
      {".GLM", ".glm"},
      {".BMP", ".bmp"},
      {".TGA", ".tga"},
      {".JPG", ".jpg"},
  };
  // Most rewrites leave the path as it was: a path that failed once in
  // this call is not tried again.
  std::vector<std::string> failed;
  auto try_open = [&](const std::string& buf) -> FILE* {
    if (std::find(failed.begin(), failed.end(), buf) != failed.end()) return nullptr;
    if (FILE* f = file_open_regular(buf.c_str(), mode)) return f;
    failed.push_back(buf);
    return nullptr;
  };
  auto run_rewrites = [&](std::string& buf) -> FILE* {
    for (const auto& rw : kRewrites) {
      replace_first(buf, rw[0], rw[1]);
      if (FILE* f = try_open(buf)) return f;
    }
    return nullptr;
  };

  std::string buf = original;
  if (FILE* f = run_rewrites(buf)) return f;

  buf = original;
  size_t sep = buf.find_last_of("/\\");
  if (sep != std::string::npos)
    for (size_t i = sep + 1; i < buf.size(); ++i) buf[i] = (char)std::tolower((unsigned char)buf[i]);
  if (FILE* f = try_open(buf)) return f;

  backslashes_to_slashes(buf);
  if (FILE* f = try_open(buf)) return f;

  return run_rewrites(buf);
}

FILE* file_open_with_fallback(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  if (FILE* f = file_open_regular(path, mode)) return f;
  if (!is_read_mode(mode)) return nullptr;
  // errno tells why the file did not open: a file that exists but did not
  // open says more than the case variants that do not exist.
  const int direct = errno;
  FILE* f = file_open_case_variants(path, mode);
  if (!f) errno = telling_error(direct, errno);
  return f;
}

int file_exists(const char* path) {
  if (!path) return 0;
  FILE* f = file_open_with_fallback(path, "r");
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

long file_size_binary(const char* path) { return file_size_mode(path, "rb"); }

long file_size_text(const char* path) { return file_size_mode(path, "r"); }

char* file_read_all(const char* path, int binary) {
  if (!path) return nullptr;
  std::string p(path);
  backslashes_to_slashes(p, READ_ALL_CONVERT_MAX);
  cut_at_newline(p);
  const char* mode = binary ? "rb" : "r";
  FILE* f = file_open_with_fallback(p.c_str(), mode);
  if (!f) return nullptr;

  long n = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
  std::rewind(f);
  char* buf = nullptr;
  if (n > 0) {
    buf = (char*)std::malloc((size_t)n + 4);
    if (buf) {
      size_t got = std::fread(buf, 1, (size_t)n, f);
      buf[got] = 0;
      buf[got + 1] = 0;
    }
  }
  std::fclose(f);
  return buf;
}

void file_path_keep_folder(char* path) {
  if (!path || !path[0]) return;
  size_t len = std::strlen(path);
  for (size_t i = len; i-- > 0;) {
    char c = path[i];
    if (c != '/' && c != '\\' && c != ':') continue;
    if (i == len - 1) continue;
    path[i + 1] = 0;
    return;
  }
}

void file_path_strip_folder(char* path) {
  if (!path) return;
  size_t len = std::strlen(path);
  if (len < 2 || (!std::strchr(path, '/') && !std::strchr(path, '\\'))) return;
  if (is_separator(path[len - 1])) {
    path[0] = 0;
    return;
  }
  for (size_t i = len - 2; i >= 1; --i) {
    if (is_separator(path[i])) {
      std::memmove(path, path + i + 1, len - i);
      return;
    }
  }
}

int asset_resolve_path(const char* name, char* result) {
  if (!name) return 0;
  std::string n(name);
  // A name longer than the resolver handles is not found (never cut short).
  if (n.size() > RESOLVE_NAME_MAX) return 0;
  backslashes_to_slashes(n);
  cut_at_newline(n);

  // On failure errno tells why, from the most telling candidate: ENOENT
  // when none exists, else why one that exists did not open.
  int error = 0;
  auto found = [&](const std::string& path) {
    if (!exists(path)) {
      error = telling_error(error, errno);
      errno = error;
      return false;
    }
    if (path.size() >= (size_t)ASSET_PATH_MAX) return false;
    if (result) std::memcpy(result, path.c_str(), path.size() + 1);
    return true;
  };

  if (found(n)) return 1;

  std::string drive = n;
  if (n.size() > 3 && n[1] == ':' && n[2] == '/') drive = std::string("/media/") + n[0] + "/" + n.substr(3);
  if (found(drive)) return 1;

  std::string base = strip_folder(n);
  if (found(base)) return 1;

  static const char* const kFolders[] = {
      "../DATA/tex/", "../DATA/glm/", "../DATA/map/", "../DATA/aud/", "../data/tex/", "DATA/TEX/",
      "DATA/ENGINE/", "DATA/engine/", "DATA/tex/",    "Data/Engine/", "Data/Tex/",    "data/engine/",
      "data/tex/",    "data/",        "Data/",        "DATA/",        "Data/Glm/",    "data/glm/",
      "DATA/glm/",    "DATA/GLM/",    "DATA/Aud/",    "data/aud/",    "DATA/aud/",
  };
  for (const char* folder : kFolders)
    if (found(folder + base)) return 1;

  if (found("../DATA/engine/" + n)) return 1;
  return 0;
}

FILE* asset_open_resolved(const char* name, const char* mode) {
  // The asset search only ever reads; a write mode could truncate an asset
  // it happened to find.
  if (!name || !is_read_mode(mode) || std::strchr(mode, '+')) return nullptr;
  char path[ASSET_PATH_MAX + 10];
  if (!asset_resolve_path(name, path)) return nullptr;
  return file_open_with_fallback(path, mode);
}

FILE* asset_open(const char* name, const char* mode) {
  if (!name || !is_read_mode(mode) || std::strchr(mode, '+')) return nullptr;
  if (FILE* f = file_open_with_fallback(name, mode)) return f;
  return asset_open_resolved(name, mode);
}
