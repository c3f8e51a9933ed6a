// Height-grid terrain: an object's grid of columns x rows square cells in its
// local x-z plane, with a height and a colour per vertex and optional holes
// (the grid_* fields of the object table), and its meshing into chunk parts.
//
// Vertex (x, z) lies at (x * cell size, height, z * cell size); heights and
// colours are indexed z * (columns + 1) + x, holes z * columns + x.
#pragma once

#include <cstdint>

// Resets the object and, for columns > 0 and rows > 0, makes it a grid
// without heights, colours or holes. Nothing for slot < 1.
void terrain_create(int slot, int columns, int rows, int default_texture, float cell_size,
                    float u_per_cell, float v_per_cell);
// Columns or rows of the grid; 0 for a slot outside 1..capacity-1 or an
// object that is not a grid.
int terrain_get_columns(int slot);
int terrain_get_rows(int slot);

// Height of vertex (x, z), 0 <= x <= columns, 0 <= z <= rows; the height
// array is created (all 0) on first use. Out-of-range calls do nothing.
void terrain_set_height(int slot, int x, int z, float height);
void terrain_set_height_checked(int slot, int x, int z, float height);
// Colour of vertex (x, z); the colour array is created (all 1.0) on first use.
void terrain_set_vertex_color(int slot, int x, int z, float r, float g, float b, float a);
void terrain_set_vertex_color_checked(int slot, int x, int z, float r, float g, float b, float a);
// Reads the colour of vertex (x, z) into the non-null outputs (each first
// set to 1.0); 1 when read, 0 without a grid, a colour array or a valid vertex.
int terrain_get_vertex_color(int slot, int x, int z, float* r, float* g, float* b, float* a);

// Makes cell (x, z) a hole (flag != 0) or solid. Filling a cell outside the
// grid grows the grid to include it (new cells are holes, new vertices flat
// and white) and moves the object so the old cells keep their place. Returns
// 1 when the mask changed or the grid grew, else 0.
int terrain_set_hole(int slot, int x, int z, int hole);

// Chunk edge (cells per chunk side) for a grid of n = columns x rows cells.
int terrain_chunk_edge(int64_t cells);

// Rebuilds the object's parts from its grid: one part per chunk, unchanged
// chunks left untouched. Nothing for a slot outside 1..capacity-1 or an
// object that is not a grid.
void terrain_build_mesh(int slot);
// The same with a chosen chunk edge (< 1: from the grid size) and, for
// distance > 0.001, cells farther than distance from the camera on x or z
// left out.
void terrain_build_mesh_culled(int slot, int chunk_edge, float distance);

// Makes the object a grid of the pictures' size (texture slots; the colour
// picture decides the size when it exists, a height picture of another size
// is ignored) and sets its heights and vertex colours. Rows are read
// bottom-up when flip is set. Does not build the mesh. Nothing for slot < 1.
void terrain_build_from_images(int slot, int color_texture, int default_texture, int height_texture,
                               float cell_size, float u_per_cell, float v_per_cell, int flip,
                               int unused, float height_scale);
// terrain_build_from_images for slot > 0.
void terrain_build_from_images_checked(int slot, int color_texture, int default_texture,
                                       int height_texture, float cell_size, float u_per_cell,
                                       float v_per_cell, int flip, int unused, float height_scale);
