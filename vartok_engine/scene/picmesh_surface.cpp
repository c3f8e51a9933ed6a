// The surface half of the picture-to-mesh builder: triangles over the hollow
// shell, their placement, the hand-over to the object, the rig kind, the
// rest pose fitted to the picture, and the texture clean-up afterwards.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "vartok_engine/scene/image_io.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/picmesh.h"
#include "vartok_engine/scene/scene_types.h"
#include "vartok_engine/scene/texture_registry.h"
#include "vartok_engine/scene/texture_table.h"
#include "vartok_engine/scene/pose_library.h"

namespace {

constexpr int N = PICMESH_N;
constexpr int M = PICMESH_M;

inline int cell_index(int x, int y, int z) { return z * N * N + y * N + x; }
inline bool occupied_at(const uint8_t* cells, int x, int y, int z) { return cells[4 * cell_index(x, y, z) + 3] != 0; }

// --- Triangle lists ---------------------------------------------------------

void list_free(PicmeshList& l) {
  std::free(l.positions);
  std::free(l.uvs);
  l = PicmeshList{};
}

// Room for one more triangle: capacity 2 * count + 8192 floats once the
// count comes within 1023 of it. False when memory runs out.
bool list_reserve(PicmeshList& l) {
  if (l.count + 1023 < l.capacity) return true;
  const int64_t cap = 2 * l.count + 8192;
  float* p = (float*)std::realloc(l.positions, (size_t)cap * sizeof(float));
  if (!p) return false;
  l.positions = p;
  float* u = (float*)std::realloc(l.uvs, (size_t)cap * 24 / 9);
  if (!u) return false;
  l.uvs = u;
  l.capacity = cap;
  return true;
}

// Moves a vertex's u outward across the masked head area of its row.
float stretch_u(float u, int x, int y, bool leftward) {
  const uint8_t* mask = g_picmesh.head_mask;
  const uint8_t* snap = g_picmesh.grid.snapshot;
  if (!mask || !snap || y >= 32 || !mask[y * 256 + x]) return u;
  auto masked = [&](int cx) { return occupied_at(snap, cx, y, M) && mask[y * 256 + cx] != 0; };
  if (leftward) {
    for (int cx = x - 1; cx >= 0 && masked(cx); --cx) u -= 1.0f / N;
    if (u < 0) u = 0;
  } else {
    for (int cx = x + 1; cx < N && masked(cx); ++cx) u += 1.0f / N;
  }
  return u;
}

// --- Picture fetching ---------------------------------------------------------

// The registry's name for a slot while it is being refreshed: one no picture
// of the show uses.
std::string temporary_name(const char* name) {
  std::string s(name);
  const size_t dot = s.rfind('.');
  if (dot != std::string::npos && dot >= 1) return s.substr(0, dot - 1) + "cacheWtest2_$$$" + s.substr(dot);
  return "cacheWtest2_$$$$" + s;
}

// The picture as a texture slot, always a fresh copy from the file: a slot
// already named so is refreshed in place (unless its memory is adopted).
int fetch_fresh(const char* name) {
  const int saved_upscale = tex_get_upscale_count();
  tex_set_upscale_count(0);
  int s = tex_find_by_name(name);
  if (s == 0) {
    s = tex_get_or_load(name);
  } else if (tex_slot(s) && tex_slot(s)->ownership != TEX_OWN_ADOPTED) {
    tex_ensure_capacity(s);
    tex_set_name(s, temporary_name(name).c_str());
    const int s2 = tex_get_or_load(name);
    if (s2 != 0) {
      const TextureSlot* fresh = tex_slot(s2);
      if (fresh && fresh->pixels && fresh->width > 0 && fresh->height > 0) {
        const size_t bytes = (size_t)fresh->width * fresh->height * fresh->bpp;
        const size_t room = (size_t)(fresh->width + 1) * (fresh->height + 1) * fresh->bpp + 16;
        uint8_t* px = (uint8_t*)std::malloc(room);
        if (px) {
          std::memcpy(px, fresh->pixels, bytes);
          tex_store_loaded(s, px, fresh->width, fresh->height, fresh->bpp);
        } else {
          tex_free_pixels(s);
        }
      } else {
        // The file is gone: the slot keeps no stale picture.
        tex_free_pixels(s);
      }
      if (s2 > 0 && s2 < tex_capacity()) tex_free_slot(s2);
    }
    tex_ensure_capacity(s);
    tex_set_name(s, name);
  }
  tex_set_upscale_count(saved_upscale);
  return s;
}

// The back picture's name ("_backside" before the first picture ending
// found), or empty when the name has none of the endings.
std::string back_name(const char* name) {
  std::string s(name);
  for (const char* ending : {".jpg", ".JPG", ".jpeg", ".JPEG", ".png", ".PNG", ".bmp", ".BMP", ".tga", ".TGA"}) {
    const size_t at = s.find(ending);
    if (at != std::string::npos) return s.insert(at, "_backside");
  }
  return {};
}

bool usable_slot(int s) { return s >= 1 && s < tex_capacity(); }

// Copies a texture (rows already flipped to bottom-up) into a picture copy
// with room for (w + pad) x (h + pad) pixels; 3-byte pixels get alpha 255.
bool copy_picture(PicmeshPicture& pic, int slot, int pad) {
  std::free(pic.px);
  pic = PicmeshPicture{};
  const TextureSlot* t = tex_slot(slot);
  const int w = (int)t->width, h = (int)t->height, b = t->bpp;
  pic.px = (uint8_t*)std::calloc((size_t)(w + pad) * (h + pad), 4);
  if (!pic.px) return false;
  pic.w = w;
  pic.h = h;
  for (size_t i = 0; i < (size_t)w * h; ++i) {
    const uint8_t* src = t->pixels + i * b;
    uint8_t* dst = pic.px + i * 4;
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = b == 4 ? src[3] : 255;
  }
  return true;
}

// Flips a texture's own pixels upside down in place.
void flip_texture(int slot) {
  TextureSlot* t = tex_slot(slot);
  if (t && t->pixels && t->bpp && t->width && t->height)
    image_flip_vertical(t->pixels, (unsigned)t->width, (unsigned)t->height, (unsigned)t->bpp);
}

// A texture with a usable picture of at least one pixel.
bool has_picture(int slot) {
  const TextureSlot* t = tex_slot(slot);
  return t && t->pixels && t->width > 0 && t->height > 0 && (t->bpp == 3 || t->bpp == 4);
}

// Blackens the texture's transparent pixels away from a 2-pixel border
// (alpha from the picture copy), then flips it back upright.
void darken_and_restore(int slot, const PicmeshPicture& pic) {
  TextureSlot* t = tex_slot(slot);
  if (!t || !t->pixels) return;
  const long w = t->width, h = t->height;
  const int b = t->bpp;
  if (pic.px && pic.w == w && pic.h == h)
    for (long y = 2; y <= h - 3; ++y)
      for (long x = 2; x <= w - 3; ++x) {
        if (pic.px[4 * (y * w + x) + 3] > 249) continue;
        uint8_t* p = t->pixels + (y * w + x) * b;
        p[0] = p[1] = p[2] = 0;
        if (b == 4) p[3] = 255;
      }
  flip_texture(slot);
}

// --- Rest pose ----------------------------------------------------------------

// Moves the legs and arms of a figure's rest pose onto the picture.
void fit_point(PosePoint& p, const PosePoint& previous, int chain, int point) {
  const PicmeshFeatures& f = g_picmesh_features;
  const float left = f.left_leg, right = f.right_leg;
  if (chain == 1 && point == 1 && left != 0) p.x = 0.5f * previous.x + 0.5f * (left - 0.5f - 0.051f);
  if (chain == 1 && point == 2 && left != 0) p.x = left - 0.5f - 0.051f;
  if (chain == 0 && point == 1 && right != 0) p.x = 0.5f * previous.x + 0.5f * (right + 0.051f - 0.5f);
  if (chain == 0 && point == 2 && right != 0) p.x = right + 0.051f - 0.5f;
  if (chain == 2 || chain == 3) {
    const bool b = chain == 2;
    const float hand_x = b ? f.hand_b_x : f.hand_a_x, hand_y = b ? f.hand_b_y : f.hand_a_y;
    const float elbow_x = b ? f.elbow_b_x : f.elbow_a_x, elbow_y = b ? f.elbow_b_y : f.elbow_a_y;
    if (point == 0 && hand_y > 0.8f) p.y = p.y * 1.05f;
    if (point == 1 && hand_y != 0) {
      p.x = elbow_x - 0.5f;
      p.y = elbow_y;
    }
    if (point == 2 && hand_y != 0) {
      p.x = hand_x - 0.5f;
      p.y = hand_y;
    }
  }
}

// Builds a figure's rest pose from keyframe 0 of its clip in the pose
// library, then scales and fits it to the picture.
void build_figure_rest_pose(int slot) {
  ObjectTable& t = g_objects;
  if (t.rest_pose[slot]) return;
  PoseTable* pose = (PoseTable*)std::calloc(1, sizeof(PoseTable));
  if (!pose) return;
  const PoseOffsetScale* os = t.pose_offset_scale[slot];
  for (int c = 0; c < POSE_CHAINS; ++c)
    for (int p = 0; p < POSE_POINTS_PER_CHAIN; ++p) {
      PosePoint& e = pose->p[c * POSE_POINTS_PER_CHAIN + p];
      anim_pose_entry(&e, t.rig_kind[slot], t.clip[slot], 0, c, p);
      if (e.radius <= 0) continue;
      if (os) {
        e.x = e.x * os->scale_x + os->offset_x;
        e.y = e.y * os->scale_y + os->offset_y;
        e.z = e.z * os->scale_z + os->offset_z;
      }
      const PosePoint previous = p > 0 ? pose->p[c * POSE_POINTS_PER_CHAIN + p - 1] : PosePoint{0, 0, 0, 0};
      fit_point(e, previous, c, p);
    }
  t.rest_pose[slot] = pose;
}

void hand_over(int slot, int part, const PicmeshList& l, int texture) {
  if (!l.positions || l.count < 9) return;
  obj_set_part_geometry(slot, part, l.positions, l.uvs, nullptr, texture, l.count / 9);
  if (part < g_objects.part_capacity[slot]) g_objects.compact_pending[slot][part] = 1;
}

}  // namespace

// Every unordered triple of mutually adjacent shell cells becomes one
// triangle, its corners in cell-index order. Cells are visited in index
// order (z, then y, then x) and each neighbourhood in the same order, so a
// triple is met first as (lowest, middle, highest); taking only that
// occurrence gives exactly the triangles, order and lists of a search for
// earlier copies, without the search.
void picmesh_build_surface() {
  PicmeshState& st = g_picmesh;
  list_free(st.front_list);
  list_free(st.rear_list);
  const uint8_t* cells = st.grid.cells;
  if (!cells) return;
  const bool back = st.back_flag != nullptr;

  struct Cell {
    int x, y, z, index;
  };
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        if (!occupied_at(cells, x, y, z)) continue;
        // Occupied neighbours after K in index order.
        Cell nb[26];
        int n = 0;
        const int k_index = cell_index(x, y, z);
        for (int z2 = z - 1; z2 <= z + 1; ++z2)
          for (int y2 = y - 1; y2 <= y + 1; ++y2)
            for (int x2 = x - 1; x2 <= x + 1; ++x2) {
              if (x2 < 0 || y2 < 0 || z2 < 0 || x2 >= N || y2 >= N || z2 >= N) continue;
              const int i = cell_index(x2, y2, z2);
              if (i <= k_index || !occupied_at(cells, x2, y2, z2)) continue;
              nb[n++] = {x2, y2, z2, i};
            }
        if (n < 2) continue;
        PicmeshList& list = (back && z > M) ? st.rear_list : st.front_list;
        for (int a = 0; a < n; ++a)
          for (int b = a + 1; b < n; ++b) {
            const Cell& P = nb[a];
            const Cell& Q = nb[b];
            if (std::abs(Q.x - P.x) > 1 || std::abs(Q.y - P.y) > 1 || std::abs(Q.z - P.z) > 1) continue;
            if (!list_reserve(list)) return;
            float* pos = list.positions + list.count;
            float* uv = list.uvs + list.count / 9 * 6;
            const Cell corners[3] = {{x, y, z, k_index}, P, Q};
            for (int v = 0; v < 3; ++v) {
              pos[3 * v + 0] = (float)corners[v].x / N;
              pos[3 * v + 1] = (float)corners[v].y / N;
              pos[3 * v + 2] = -(float)corners[v].z / N;
              uv[2 * v + 0] = (float)corners[v].x / N;
              uv[2 * v + 1] = (float)corners[v].y / N;
            }
            if (z > M)
              for (int v = 2; v >= 0; --v) uv[2 * v] = stretch_u(uv[2 * v], corners[v].x, corners[v].y, x < M);
            list.count += 9;
          }
      }

  // Placement: centred, scaled to the picture's aspect, standing on y = 0.
  const float c = st.mode == PICMESH_FIGURE ? 0.5f : 0.5f - 0.5f / N;
  float min_y = 9999;
  for (PicmeshList* l : {&st.front_list, &st.rear_list})
    for (int64_t i = 0; i < l->count; i += 3) {
      float* v = l->positions + i;
      v[0] = (v[0] - c) * st.aspect;
      v[2] = (v[2] + 0.5f) * 0.65f;
      if (v[1] < min_y) min_y = v[1];
    }
  if (st.front_list.count + st.rear_list.count > 0) {
    for (PicmeshList* l : {&st.front_list, &st.rear_list})
      for (int64_t i = 0; i < l->count; i += 3) l->positions[i + 1] -= min_y;
    PicmeshFeatures& f = g_picmesh_features;
    f.hand_a_y -= min_y;
    f.hand_b_y -= min_y;
    f.elbow_a_y -= min_y;
    f.elbow_b_y -= min_y;
  }
  for (PicmeshList* l : {&st.front_list, &st.rear_list}) {
    for (int64_t i = 1; i < l->count / 9 * 6; i += 2) l->uvs[i] = 1 - l->uvs[i];
    if (st.mode == PICMESH_ANIMAL)
      for (int64_t i = 0; i < l->count; i += 3) {
        float* v = l->positions + i;
        const float x = v[0], z = v[2];
        v[0] = -z;
        v[2] = -x;
      }
  }
}

int picmesh_build(int slot, const char* name) {
  PicmeshState& st = g_picmesh;
  ObjectTable& t = g_objects;
  if (!name) return 0;
  if (slot >= 1 && slot < t.capacity) obj_reset(slot);

  if (!st.grid.cells) {
    st.grid.cells = (uint8_t*)std::malloc((size_t)PICMESH_BUFFER_CELLS * 4);
    if (!st.grid.cells) return 0;
  }
  std::memset(st.grid.cells, 0, (size_t)PICMESH_BUFFER_CELLS * 4);
  st.mode = std::strstr(name, "raw_") ? PICMESH_RAW : std::strstr(name, "animal_") ? PICMESH_ANIMAL : PICMESH_FIGURE;

  // Front picture.
  st.front_slot = fetch_fresh(name);
  if (!usable_slot(st.front_slot)) return 0;
  if (!has_picture(st.front_slot)) {
    tex_free_slot(st.front_slot);
    return 0;
  }
  flip_texture(st.front_slot);
  if (!copy_picture(st.front, st.front_slot, 1)) return 0;
  st.aspect = (float)st.front.w / (float)st.front.h;

  // Optional back picture.
  const std::string back = back_name(name);
  st.back_slot = back.empty() ? 0 : fetch_fresh(back.c_str());
  if (usable_slot(st.back_slot) && !has_picture(st.back_slot)) {
    tex_free_slot(st.back_slot);
    st.back_slot = 0;
  }
  if (usable_slot(st.back_slot)) {
    if (!st.back_flag) {
      st.back_flag = (uint8_t*)std::malloc(1);
      if (!st.back_flag) return 0;
    }
    *st.back_flag = 1;
    flip_texture(st.back_slot);
    if (!copy_picture(st.back, st.back_slot, 2)) return 0;
    st.aspect = (float)st.back.w / (float)st.back.h;
    picmesh_project_front(0, 0);
    picmesh_project_back(0, 0);
    picmesh_clear_background(0);
    picmesh_clear_background(1);
  } else {
    std::free(st.back.px);
    st.back = PicmeshPicture{};
    std::free(st.back_flag);
    st.back_flag = nullptr;
    picmesh_project_front(0, 0);
    picmesh_clear_background(0);
    st.back_slot = 0;
  }

  // Voxel steps.
  picmesh_analyse_silhouette();
  picmesh_extrude(0, 0);
  if (st.mode == PICMESH_ANIMAL) picmesh_split_animal_legs();
  picmesh_mark_shell();
  std::free(st.grid.snapshot);
  st.grid.snapshot = (uint8_t*)std::malloc((size_t)PICMESH_BUFFER_CELLS * 4);
  if (st.grid.snapshot) std::memcpy(st.grid.snapshot, st.grid.cells, (size_t)PICMESH_BUFFER_CELLS * 4);
  picmesh_hollow(0, 0);

  picmesh_build_surface();
  std::free(st.head_mask);
  st.head_mask = nullptr;

  // Hand-over.
  if (slot >= 1) {
    hand_over(slot, 0, st.front_list, st.front_slot);
    hand_over(slot, 1, st.rear_list, st.back_slot);
  }

  // Rig and pose.
  PicmeshFeatures& f = g_picmesh_features;
  const int rig = st.mode == PICMESH_RAW ? 0 : st.mode == PICMESH_FIGURE ? 1 : 2;
  const bool in_table = slot >= 1 && slot < t.capacity;
  if (in_table) {
    t.rig_kind[slot] = rig;
    t.clip[slot] = 0;
  }
  if (f.left_leg != 0 || f.right_leg != 0)
    for (int i = 0; i < 1000 && f.right_leg - f.left_leg < 0.1f; ++i) {
      f.right_leg += 0.001f;
      f.left_leg -= 0.001f;
    }
  if (in_table && rig == 1) {
    obj_set_pose_offset_scale(slot, 0, 0, 0, 1, (float)f.top_row / N - f.foot_limit, 1);
    build_figure_rest_pose(slot);
  } else if (in_table && rig == 2) {
    const float spread = std::fabs(f.left_leg - f.right_leg);
    const float s = spread < 0.3f ? 0.99999905f : spread * 3.33333f;
    obj_set_pose_offset_scale(slot, 0, 0, -((f.left_leg + f.right_leg) / 2 - 0.5f), 1,
                              (float)f.top_row / N - f.foot_limit, s);
  }

  list_free(st.front_list);
  list_free(st.rear_list);
  std::free(st.grid.cells);
  st.grid.cells = nullptr;
  std::free(st.grid.shell);
  st.grid.shell = nullptr;
  std::free(st.grid.snapshot);
  st.grid.snapshot = nullptr;

  // The textures: transparent pixels blackened, upright again, enlarged.
  darken_and_restore(st.front_slot, st.front);
  if (st.back_slot) darken_and_restore(st.back_slot, st.back);
  const int upscale = tex_get_upscale_count();
  for (int i = 0; i < upscale && st.front_slot < tex_capacity(); ++i) tex_double_size(st.front_slot);
  if (st.back_slot)
    for (int i = 0; i < upscale && st.back_slot < tex_capacity(); ++i) tex_double_size(st.back_slot);
  return 1;
}
