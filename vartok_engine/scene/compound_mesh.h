// Compound meshes: parts built on a temporary object, placed with its
// transform and appended to a target with that transform baked in; the
// wheels and the grid-faced box built that way; planar texture coordinates.
#pragma once

// Appends every part of the source to the destination (from the
// destination's part count when it has geometry, else from part 0), baking
// the source's scale, rotation (x, then y, then z) and position into the
// copied vertices. The source is unchanged. Nothing for destination < 1.
void obj_merge_baked(int destination, int source);

// Hub disc of radius r (part 0), rim ring (part 1) and 12 bars of height r
// 15 degrees apart (parts 2..13).
void mesh_build_spoked_wheel(int slot, float r);

// Hub disc, rim disc, up to two zigzag walls, then n >= 2 crossing bars or,
// for n of 0 or 1, a disc closing the wheel between hub and rim.
void mesh_build_wheel(int slot, int wall1_segments, int wall2_segments, int bars, int disc_segments,
                      float rim_outer, float rim_inner, float thickness, float wall1_inner,
                      float unused_f, float wall2_inner, float hub_radius, float wall2_height,
                      float hub_thickness, int unused_i);

// sx x sy x sz box of grid faces: front/back c1 x c2, top (and bottom unless
// open_bottom) c1 x c3, sides c2 x c3; merge joins the faces into part 0.
void mesh_build_box_grids(int slot, int c1, int c2, int c3, int open_bottom, int merge, float sx,
                          float sy, float sz);

// Replaces the uvs of a part (part < 0: every part) by a projection from the
// bounding box: u from x, v from y (mode 0) or z (mode 1); other modes write
// only u. An axis without extent gives 0. Marks nothing.
void obj_generate_planar_uvs(int slot, int part, int mode);
