// Pictures turned into solid, rigged figures.
//
// picmesh_build projects a picture (and an optional "_backside" picture)
// into a 25-cell cubic voxel grid, removes the background by a colour flood
// fill, measures the silhouette (feet, legs, neck, arms, head), extrudes
// depth out of the flat slice, hollows the block to its shell and turns
// every triple of mutually adjacent shell cells into a textured triangle.
// The result becomes parts 0 (front picture) and 1 (back picture) of an
// object with a rig kind and, for figures, a rest pose fitted to the
// picture's legs and arms.
//
// All state is module state reused by the next build: the builder is not
// reentrant and runs on the loading thread only.
#pragma once

#include <cstdint>

// Cells per axis of the voxel grid, and the slice that receives the front
// picture (the back picture goes to the slice behind it).
constexpr int PICMESH_N = 25;
constexpr int PICMESH_M = PICMESH_N / 2;
// Cells of the grid (the buffers hold (N+2)^3 cells; only N^3 are used).
constexpr int PICMESH_CELLS = PICMESH_N * PICMESH_N * PICMESH_N;
constexpr int PICMESH_BUFFER_CELLS = (PICMESH_N + 2) * (PICMESH_N + 2) * (PICMESH_N + 2);
// Head mask: 32 rows of 256 flags, flag (x, y) at y * 256 + x.
constexpr int PICMESH_HEAD_MASK_BYTES = 8192;

// Name modes: figure, animal ("animal_" in the name), raw ("raw_" wins).
enum PicmeshMode : int { PICMESH_FIGURE = 0, PICMESH_ANIMAL = 1, PICMESH_RAW = 2 };

// The voxel grid: cell (x, y, z) at z*N*N + y*N + x; x the picture column,
// y the row from the bottom, z the depth slice (0 front-most). A cell is
// occupied when its alpha is not 0.
struct VoxelGrid {
  uint8_t* cells;     // R, G, B, A per cell; null until the first build
  uint8_t* shell;     // 1 = first or last cell of a run along some axis
  uint8_t* snapshot;  // copy of cells taken before hollowing
};

// A picture copy: RGBA rows from the bottom (row 0 = lowest), tightly packed.
struct PicmeshPicture {
  uint8_t* px;  // null = absent
  int w, h;
};

// Silhouette features; floats are fractions of N unless stated.
struct PicmeshFeatures {
  int top_row;            // highest solid row of the centre column; 23 when none
  float bottom_level;     // (bottom row - 0.5) / N; kept when the slice is empty
  float foot_limit;       // bottom level + 0.1; kept likewise
  float neck_high, neck_low;
  float left_leg, right_leg;  // columns either side of the leg gap; 0 = no gap
  int mid_row;
  float hand_a_x, hand_a_y, hand_b_x, hand_b_y;  // A left (smaller x), B right
  float elbow_a_x, elbow_a_y, elbow_b_x, elbow_b_y;
  float ramp_start;  // 0.07 figure, 0.1 otherwise
  int foot_rule, neck_rule;
};

// One growing triangle list of the surface step.
struct PicmeshList {
  float* positions;  // 9 floats per triangle
  float* uvs;        // 6 floats per triangle
  int64_t count;     // floats in positions
  int64_t capacity;  // floats positions can hold
};

// Module state of the builder.
struct PicmeshState {
  VoxelGrid grid;
  PicmeshPicture front, back;
  uint8_t* back_flag;   // non-null and 1 while a back picture is in use
  int mode;             // PicmeshMode
  uint8_t* head_mask;   // PICMESH_HEAD_MASK_BYTES, or null
  int front_slot, back_slot;  // texture slots; back 0 = none
  float aspect;         // width / height of the last picture copied
  PicmeshList front_list, rear_list;
};

extern PicmeshState g_picmesh;
extern PicmeshFeatures g_picmesh_features;

// --- Voxel steps, in the order picmesh_build runs them. The band pairs
// split a pass into interleaved rows (slices for hollowing); (0, 0) is one
// band. The projection, extrusion, leg split, shell and hollowing steps do
// nothing without a front copy.

// Fills the middle slice from the front copy.
void picmesh_project_front(int band, int bands);
// Fills the slice behind the middle from the back copy.
void picmesh_project_back(int band, int bands);
// Colour flood fill from cell (x, y) of the middle slice (slab 0) or the
// slice behind it (slab != 0): clears alpha of every connected cell whose
// colour differs by less than 10 per channel from its neighbour.
void picmesh_flood_clear(int64_t x, int64_t y, int slab);
// The flood fill for x >= 0 and y >= 0 (result 0), else 1 and nothing.
int picmesh_flood_clear_checked(int64_t x, int64_t y, int slab);
// Runs the flood fill from every opaque border cell of a slab.
void picmesh_clear_background(int slab);
// Measures g_picmesh_features and builds a new head mask.
void picmesh_analyse_silhouette();
// Extrudes the projected slice(s) toward the front and the back.
void picmesh_extrude(int band, int bands);
// Empties the lower middle slice so an animal's legs stand apart.
void picmesh_split_animal_legs();
// (Re)allocates and fills the shell marks.
void picmesh_mark_shell();
// Empties every occupied cell without a shell mark.
void picmesh_hollow(int band, int bands);

// --- Surface and object.

// Fills the front and rear lists from the hollowed grid, places the
// vertices and shifts the hand and elbow features with them.
void picmesh_build_surface();
// Builds a solid rigged object from a picture file into the slot; 1 when
// the front picture was there (also for an empty picture), 0 on failure.
// Called at load time by the show's set-up and by model_load_file.
int picmesh_build(int slot, const char* name);
