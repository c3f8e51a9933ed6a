// Controls of the stand-ins in stubs_for_animation.cpp (temporary).
#pragma once

#include <cstdint>

struct SimStubs {
  int compactions = 0;
  int last_compacted_slot = 0, last_compacted_part = -1;
  int boxes_built = 0;
  float last_box_size = 0;
  int phys_steps = 0;
  const char* last_texture_name = nullptr;
  int texture_slot = 7;
};

extern SimStubs g_sim_stubs;

// Points the animated list at the test's own array.
void sim_stubs_set_animated(const int32_t* list, int count);
