// Platform-neutral part of the launcher: freeing a directory list.
#include "platform/launcher.h"

#include <cstdlib>

void dir_list_free(char** list, int count) {
  if (!list) return;
  for (int i = 0; i < count; ++i) std::free(list[i]);
  std::free(list);
}
