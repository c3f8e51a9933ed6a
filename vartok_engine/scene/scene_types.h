// Records shared by the scene model, the simulation and the renderer.
// All of them are plain data with a fixed layout: other code reads them as
// float or byte arrays, so their sizes are checked below.
#pragma once

#include <cstddef>
#include <cstdint>

// A point or direction: three consecutive floats.
struct Vector3 {
  float x, y, z;
};

// A 3D vector in double precision (the velocity record of an object).
struct Vector3d {
  double x, y, z;
};

// A colour, four floats 0..1 (1 = full intensity).
struct Rgba {
  float r, g, b, a;
};

// One triangle: vertices T1, T2, T3, 9 consecutive floats.
struct Triangle {
  Vector3 p[3];
};

// Texture coordinates of one triangle: u, v of each of its three vertices.
struct TriangleUv {
  float uv[6];
};

// Vertex colours of one triangle: r, g, b, a of each of its three vertices.
struct TriangleColors {
  Rgba c[3];
};

// Per-part change byte, consumed by the renderer's transform stage.
using PartDirty = uint8_t;
enum : uint8_t {
  PART_CLEAN = 0,    // nothing to recompute
  PART_CHANGED = 1,  // geometry, visibility, rotation, scale, pose or enabled state changed
  PART_MOVED = 2,    // only the position (or collision mode) changed; the live box is already shifted
};

// An axis-aligned box: floats lo (min x, y, z) and hi (max x, y, z), and the
// derived integers: ilo = lo truncated toward zero, ihi = hi truncated toward
// zero plus 1.
struct PartBounds {
  float lo[3];
  float hi[3];
  int64_t ilo[3];
  int64_t ihi[3];
};

// The pose binding cache of a part of a rigged object: an 8-byte header
// (byte 0 rig kind, byte 1 clip; byte 0 = SKIN_CACHE_STALE asks for a
// rebuild) followed by 8 bytes per vertex; allocated with 16 + 24 x triangles
// bytes.
using SkinCache = uint8_t;
constexpr uint8_t SKIN_CACHE_STALE = 255;
constexpr size_t skin_cache_bytes(int64_t triangles) { return 16 + 24 * static_cast<size_t>(triangles); }

// Offset and scale applied to a figure's pose tables when they are built.
struct PoseOffsetScale {
  float offset_x, offset_y, offset_z;
  float scale_x, scale_y, scale_z;
};

// One joint point of a figure pose: position and radius.
struct PosePoint {
  float x, y, z, radius;
};

constexpr int POSE_CHAINS = 8;
constexpr int POSE_POINTS_PER_CHAIN = 8;

// A whole figure pose: 8 chains of 8 points, chain-major (point j of chain i
// is entry 8 i + j).
struct PoseTable {
  PosePoint p[POSE_CHAINS * POSE_POINTS_PER_CHAIN];
};

// One queued target of an object moving along waypoints. The 3D flag is
// stored as flag + 0.0001 and read back by truncation.
struct Waypoint {
  float x, y, z, heading, speed, anim_rate, turn_rate, flag3d;
};

// One particle: position, colour, age in seconds, own velocity, and what
// its random numbers are drawn from: its key (set at the system's creation)
// and the number of its births so far.
struct Particle {
  float x, y, z;
  float r, g, b;
  float age;
  float vx, vy, vz;
  uint32_t key;
  uint32_t births;
};

// The rasteriser's projection: scale x (0 reads as 1.0), scale y (0 reads as
// 0.5625) and the perspective factor k of the divisor |k depth| + 1.
struct Projection {
  float scale_x;
  float scale_y;
  float perspective;
};

static_assert(sizeof(Vector3) == 12);
static_assert(sizeof(Vector3d) == 24);
static_assert(sizeof(Rgba) == 16);
static_assert(sizeof(Triangle) == 36);
static_assert(sizeof(TriangleUv) == 24);
static_assert(sizeof(TriangleColors) == 48);
static_assert(sizeof(PartBounds) == 72);
static_assert(sizeof(PoseOffsetScale) == 24);
static_assert(sizeof(PoseTable) == 1024);
static_assert(sizeof(Waypoint) == 32);
static_assert(sizeof(Particle) == 48);
static_assert(sizeof(Projection) == 12);
