// Program launcher and directory listing. Part of the platform interface;
// the show itself calls neither.
#pragma once

// Runs `program` with `file` as its argument, or, without a program, the
// file itself (as ./file when it exists here, else found on the search path).
// Waits for the program to end when `wait` is non-zero. No shell is involved:
// the file name is passed as one argument whatever characters it holds.
// A null file does nothing.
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
