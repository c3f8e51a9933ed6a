// Whole-object services on top of the object table: free-slot allocation,
// model names (so that a model file is loaded once), cleaning a part's
// triangle soup, and copying an object into another slot.
#pragma once

#include <cstdint>

// Side of the picture voxel grid; sets the clean-up windows below.
constexpr int64_t MESH_VOXEL_SIDE = 25;
// Window (in floats) of obj_compact_part: 2500 triangles.
constexpr int64_t MESH_COMPACT_WINDOW = 36 * MESH_VOXEL_SIDE * MESH_VOXEL_SIDE;
// Default window of mesh_remove_duplicate_triangles: 625 triangles.
constexpr int64_t MESH_DEDUP_WINDOW = 9 * MESH_VOXEL_SIDE * MESH_VOXEL_SIDE;
// obj_alloc_id goes back to the hint on the call after this many.
constexpr int32_t OBJ_ALLOC_RESTART_CALLS = 512;

// Allocation state of obj_alloc_id; lives for the process.
struct ObjAllocState {
  int64_t scan;   // where the next free-slot search starts (initial 1)
  int64_t hint;   // where the search restarts periodically (initial 1)
  int32_t calls;  // calls since the last restart (initial 0)
};
extern ObjAllocState g_obj_alloc;

// Sets the restart hint (<= 0 gives 1) and moves the scan position up to it.
// Returns 1. Called by scene set-up before loaders allocate ids.
int obj_set_alloc_hint(int slot);
// A slot without model name and geometry, searched from the scan position
// (growing the table once when none is left); 0 when none is found. Not
// reserved: the caller gives it a name or geometry. Used by the model loader,
// compound-mesh builders and player control.
int obj_alloc_id();

// Stores the normalised model name of a slot (folder, model extension and
// line ends removed, lower case); slot < 1, null and empty names are ignored.
void obj_set_model_name(int slot, const char* name);
// The lowest slot whose model name equals the normalised name, or 0.
int obj_find_by_model_name(const char* name);
// 0 for an empty table or a null name, else obj_find_by_model_name.
int obj_find_by_model_name_checked(const char* name);

// Removes duplicate triangles and re-joins triangle pairs split at an edge
// midpoint, looking window floats ahead of each triangle (0 = default).
// positions hold n floats (9 per triangle); uvs (6 per triangle) and colors
// (12 per triangle) may be null and move with their triangles. Returns the
// new float count; n below 9 or not a multiple of 9 is returned unchanged.
int64_t mesh_remove_duplicate_triangles(float* positions, float* uvs, float* colors, int64_t n,
                                        int64_t window);
// Cleans a part's local triangles twice and shrinks its arrays to the new
// count; the world copy is refreshed from the local one and a pose binding
// cache is marked stale. Run by the animation stage for compact-pending parts.
void obj_compact_part(int slot, int part);

// Resets the destination and makes it a copy of the source: parts with their
// attributes, transform, animation state and rest pose.
void obj_clone(int source, int destination);
// obj_clone for source >= 1, destination >= 1 and source != destination.
void obj_clone_checked(int source, int destination);
