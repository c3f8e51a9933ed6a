// Collision: the broad-phase grid over the scene box, the read-only queries
// on part boxes and height-grid terrain, and the part-versus-part test that
// pushes a moving part out of another.
//
// Boxes are the PartBounds of the object table: the current box (shifted by
// every move), the transformed box (from the last transform stage) and the
// older box (the transformed box of the stage before).
#pragma once

#include <cstdint>

#include "vartok_engine/scene/scene_types.h"
#include "vartok_engine/sim/sim_stages.h"

// ---- Broad-phase grid -------------------------------------------------------

// Chooses the cells per side from a part count (-1: count the parts of the
// physics objects) and rebuilds the grid empty when the size moved by more
// than 2, when it is not built or when the rebuilt flag is still set. Called
// by the frame driver once per 3D frame, between stages.
void collide_grid_resize(int64_t parts);
// 1 when the part must be re-entered in the grid (a box all zero, or its cell
// range differs between the current box and its union with the older and
// transformed boxes), else 0. Called by the per-part update stage.
int collide_grid_part_changed(int object, int part);
// Removes the pair from the cells of its current (and transformed) box that
// belong to the band. Called by the per-part update stage.
void collide_grid_remove_part(int object, int part, int band, int bands);
// Adds the pair (object -1: every physics object; part -1: every colliding
// part) to the cells of its box that belong to the band. Called by the
// per-part update stage.
void collide_grid_insert_part(int object, int part, int band, int bands);
// Cell of coordinate v along an axis (0 x, 1 y, 2 z) of the grid box; border
// cells take everything outside. The grid must be built (n >= 1).
int64_t collide_grid_cell(int axis, float v);
// Cell ranges of a box (min x, y, z, max x, y, z) along the three axes.
void collide_grid_cell_range(const float box[6], int64_t lo[3], int64_t hi[3]);
// Frees every cell's arrays and the per-cell tables; the grid is then not
// built (0 cells per side). Used by the rebuild before it reallocates.
void collide_grid_free_cells();
// 1 when the grid has its cell arrays and at least 2 cells per side.
int collide_grid_ready();

// ---- Queries (read only) ----------------------------------------------------

// Height of the height-grid object g under (x, z) into *out (its own y when
// outside); 1 when the point lies over a cell that is not a hole.
int collide_terrain_height(int g, float* out, float x, float z);
// 1 when the terrain of grid g under object o's position, raised by lift,
// lies above the bottom of o's part p and within its vertical sweep
// (collide_height_in_sweep); the raised height goes to *h_out when not null.
int collide_terrain_crosses(int g, int o, int64_t p, float lift, float* h_out);
// The out height of collide_terrain_height; 0 for an invalid or non-grid object.
float collide_terrain_height_at(int object, float x, float z);
// 1 when h lies in the vertical range the part covers now or swept down from
// its older box.
int collide_height_in_sweep(float h, float lo, float hi, float older_lo, float older_hi);
// 1 when the two parts' boxes overlap or touch (the last argument is unused).
int collide_parts_touch(int a, int part_a, int b, int part_b, double unused);
// 1 when the two parts overlap strictly, terrain aware (the last argument is unused).
int collide_parts_overlap(int a, int part_a, int b, int part_b, double unused);
// 1 when a part of a, enlarged by the tolerances, overlaps or touches a part of b.
int collide_objects_near(int a, int b, float tx, float ty, float tz);
// 1 when some part of a overlaps some part of b, terrain aware. Used by ring placement.
int collide_objects_overlap(int a, int b);
// collide_objects_overlap, 0 for a slot that is negative or not below the capacity.
int collide_objects_overlap_checked(int a, int b);
// 1 when the object touches the ground object (ground part -1: any part)
// within the tolerances. Used by the physics resting test.
int collide_object_contact(int object, int ground, int ground_part, float tx, float ty, float tz);

// ---- Part-versus-part -------------------------------------------------------

// 1 when the boxes (min x, y, z, max x, y, z each) overlap on all three axes:
// identical intervals, or an end point strictly inside the other interval.
int collide_boxes_overlap(float a0, float a1, float a2, float a3, float a4, float a5, float b0,
                          float b1, float b2, float b3, float b4, float b5);
// Resolves a candidate pair of the physics step: pushes the part out of the
// other part (and the other back when push_other is set), stops or bounces
// the velocities, lifts onto terrain. 1 for every box pair; 0 only for a
// height-grid object or terrain that is not crossed. The caller holds both
// objects' locks.
int collide_part_pair(int object, int part, int other, int other_part, int respond, int push_other);

// ---- Shared checks ------------------------------------------------------------

// 1 when slot is a table slot and part one of its parts (below both its part
// count and its part capacity): the test made before any per-part read of an
// entry that may be stale.
int collide_part_valid(int object, int64_t part);
// 1 when all six floats of the box are 0 (no bounds yet).
int collide_box_zero(const PartBounds& b);
// Grows box (min x, y, z, max x, y, z) to take in b's floats.
void collide_box_join(float box[6], const PartBounds& b);
