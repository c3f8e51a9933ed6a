// The per-frame change lists: the parts and lights that changed since the
// last frame, gathered in one pass that also gives lit parts their vertex
// colours, ages the shadow-casting bytes and raises the collision upkeep
// flag. The world transform, the lighting stages and the commit walk them.
#pragma once

#include <cstdint>

// The lists of one walk. The frame's lists are the caller's walk with the
// quarters' lists appended after it.
struct ChangeWalk {
  int32_t part_count;
  int32_t part_capacity;
  int32_t* part_objects;  // object id of each entry
  int32_t* part_parts;    // part index of each entry
  int32_t light_count;
  int32_t light_capacity;
  int32_t* light_ids;
  int32_t work;           // 9 x triangle capacity of the listed parts, until past 34999
};

// The changed-part and changed-light lists of the frame, and the lists of the
// three job quarters (quarters 2, 3 and 4) of a split build.
struct ChangeLists {
  ChangeWalk main;
  ChangeWalk quarter[3];
};

extern ChangeLists g_change_lists;

// Set to 1 by the build when a changed part takes part in collisions; read by
// the shade stage, cleared by the frame driver at the end of every frame.
// Starts at 1.
extern int32_t g_collision_upkeep;

// Builds the changed-part and changed-light lists (split over four threads
// when threads_allowed is non-zero and the table sizes ask for it) and
// returns the work measure. Called once per non-empty frame by the driver.
int render_build_change_lists(int threads_allowed);
// Job entries of quarters 2, 3 and 4 of a split build; each returns null.
void* render_change_quarter2_job(void*);
void* render_change_quarter3_job(void*);
void* render_change_quarter4_job(void*);
// Releases every list array (the next build reallocates them).
void render_free_change_lists();
