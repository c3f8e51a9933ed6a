// Program launcher and directory listing. Part of the platform interface;
// the show itself calls neither.
#pragma once

#include <cstddef>

// Runs `program` with `file` as its argument, or, without a program, the
// file itself (as ./file when it exists here, else found on the search path;
// a name with its folder as it is named).
// Waits for the program to end when `wait` is non-zero. No shell is involved:
// the file name is passed as one argument whatever characters it holds.
// A null file does nothing.
// On Windows the search looks here first, then in the system's folders and
// those of the search path, trying .com, .exe, .bat and .cmd for a name
// without an extension in each folder before the next. A batch file gets a
// command line quoted for the command interpreter. Any other file (one
// opened by its file type) runs nothing when given an argument, or when its
// path holds one of the interpreter's operators, escapes or variables.
void program_launch(const char *file, const char *program, int wait);

// Lists the entries of `folder` ("." when null or empty) except "." and "..",
// in the order the system reports them; folders get a trailing separator
// ('/' on Linux, '\' on Windows). Writes
// the entry count to *count and returns a heap array of heap strings (slots
// beyond the count are null), or null with *count 0 for an unreadable or
// empty folder or a null count pointer.
char **dir_list(const char *folder, int *count);

// Frees a list made by dir_list: each non-null entry among the first count,
// then the array. A null list does nothing. Shared by all platform layers.
void dir_list_free(char **list, int count);

// Grows a listing array of `capacity` entries to grown + 1 entries, every
// new one null, and sets capacity to `grown` (the extra entry keeps a full
// list null-ended). False, with the list and capacity unchanged, when the
// memory is not there. Shared by the platform layers' dir_list.
bool dir_list_grow(char **&list, size_t &capacity, size_t grown);
