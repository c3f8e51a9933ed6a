// Finding asset files on disk: case-tolerant opening, the asset folder search,
// whole-file reading and two in-place path editors.
#pragma once

#include <cstdio>

// Opens only regular files (a FIFO, device or folder is refused without
// blocking); mode as for fopen. Every open of this module goes through it.
FILE* file_open_regular(const char* path, const char* mode);

// Retries an open after rewriting the letter case of known path words and of
// the last path component; callers try the path unchanged first.
FILE* file_open_case_variants(const char* path, const char* mode);

// fopen of the path, then for read modes the case variants; null for null
// arguments. On failure errno tells why (ENOENT when nothing exists).
FILE* file_open_with_fallback(const char* path, const char* mode);

// 1 when the path opens for reading (directly or through a case variant).
int file_exists(const char* path);

// Size in bytes of the file opened in binary mode; -1 when it does not open.
long file_size_binary(const char* path);

// Size in bytes of the file opened in text mode; -1 when it does not open.
long file_size_text(const char* path);

// The whole file in a new malloc'd buffer followed by two zero bytes; null
// for a missing, empty or unreadable file. Free with free().
char* file_read_all(const char* path, int binary);

// Cuts the path behind its last separator ('/', '\\' or ':'), keeping it.
void file_path_keep_folder(char* path);

// Removes everything up to and including the last separator.
void file_path_strip_folder(char* path);

// Longest result asset_resolve_path writes, including the terminating zero.
constexpr int ASSET_PATH_MAX = 7998;

// Finds an existing file for a name (itself, /media drive mapping, base name,
// data folders); 1 and the path written to result (when non-null, at least
// ASSET_PATH_MAX bytes), or 0 leaving result untouched, with errno telling
// why: ENOENT when no candidate exists, else why one that exists did not
// open (EACCES, EMFILE ...).
int asset_resolve_path(const char* name, char* result);

// Resolves the name and opens the result; read modes only.
FILE* asset_open_resolved(const char* name, const char* mode);

// Opens the name as it stands (with case variants), else resolved; read modes
// only. On failure errno tells why, as for asset_resolve_path.
FILE* asset_open(const char* name, const char* mode);
