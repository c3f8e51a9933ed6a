// Platform-neutral part of the launcher: growing and freeing a directory
// list.
#include "platform/launcher.h"

#include <cstdlib>

void dir_list_free(char** list, int count) {
  if (!list) return;
  for (int i = 0; i < count; ++i) std::free(list[i]);
  std::free(list);
}

bool dir_list_grow(char**& list, size_t& capacity, size_t grown) {
  auto** bigger = static_cast<char**>(std::realloc(list, (grown + 1) * sizeof(char*)));
  if (!bigger) return false;
  for (size_t i = capacity; i <= grown; ++i) bigger[i] = nullptr;
  list = bigger;
  capacity = grown;
  return true;
}
