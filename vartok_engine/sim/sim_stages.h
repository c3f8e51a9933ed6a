// The simulation stages that the renderer's 3D frame runs, and the
// simulation state the frame driver reads and resets between them: the
// active-object lists, the physics pass number and gate counter, and the
// collision grid's rebuilt flag.
#pragma once

#include <cstdint>

// Objects the frame visits: the physics list (objects with the physics flag
// or a part waiting for re-tessellation) and the animated list (particles,
// a rig or a path speed), each with a worker list filled by the second
// thread of a two-thread build. Rebuilt every frame.
struct ActiveLists {
  int32_t* physics;
  int32_t physics_count;
  int32_t physics_capacity;
  int32_t* animated;
  int32_t animated_count;
  int32_t animated_capacity;
  int64_t particle_total;  // particle counts of the animated objects
  int32_t* worker_physics;
  int32_t worker_physics_count;
  int32_t worker_physics_capacity;
  int32_t* worker_animated;
  int32_t worker_animated_count;
  int32_t worker_animated_capacity;
};

// The broad-phase grid: n^3 cells of (object, part) entries over the grid box.
struct CollisionGrid {
  int64_t cells_per_side;  // 0 = not built
  int32_t** cell_objects;
  int32_t** cell_parts;
  int64_t* cell_counts;
  int64_t* cell_capacities;
  float box[6];            // min x, y, z, max x, y, z
  int64_t rebuilt;         // set by a rebuild (starts at 1); cleared by the frame driver
};

extern ActiveLists g_active_lists;
extern CollisionGrid g_collision_grid;
// Physics pass the driver runs now (0, 1 or 2); 0 outside the passes.
extern int32_t g_phys_pass_index;
// Advanced once per 3D frame by the frame driver; the physics step reads it
// for its periodic ground bookkeeping and resets it.
extern int32_t g_phys_gate_counter;

// Rebuilds the active lists on 1 or 2 threads. Called once per 3D frame.
void phys_build_active_lists(int threads);
// Physics step of the band's objects for the published pass; bands < 2 means
// all objects. Returns the last object hit (mode 1: the first candidate).
int phys_step(int band, int bands, int reserved, int object, int part, int mode);
// The animation stage over the animated list; bands < 2 means the whole list.
void anim_run_stage(int band, int bands);
// The animation stage for one object alone (object 0: anim_run_stage).
void anim_run_stage_ex(int unit_step, int object, int band, int bands);
// Chooses the collision grid size (-1: count the parts) and rebuilds it empty
// when needed.
void collide_grid_resize(int64_t parts);
