// Free-slot allocation, model names, triangle clean-up and object cloning.
#include "vartok_engine/scene/object_ids.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "vartok_engine/scene/asset_files.h"
#include "vartok_engine/scene/object_table.h"

ObjAllocState g_obj_alloc{1, 1, 0};

namespace {

// Model file extensions cut from names, in the order they are looked for.
constexpr const char* kModelExtensions[] = {".glm", ".obj", ".3ds", ".GLM", ".OBJ", ".3DS"};

bool slot_is_free(int s) {
  return g_objects.model_name[s] == nullptr && g_objects.has_geometry[s] == 0;
}

// First free slot in [from, capacity), or 0.
int find_free_slot(int64_t from) {
  if (from < 1) from = 1;
  for (int64_t s = from; s < g_objects.capacity; s++) {
    if (slot_is_free(static_cast<int>(s))) return static_cast<int>(s);
  }
  return 0;
}

void cut_at(std::string& s, const char* what) {
  const size_t at = s.find(what);
  if (at != std::string::npos) s.resize(at);
}

void cut_model_extensions(std::string& s) {
  for (const char* ext : kModelExtensions) cut_at(s, ext);
}

void cut_line_ends(std::string& s) {
  cut_at(s, "\r");
  cut_at(s, "\n");
}

void lower_case(std::string& s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void strip_folder(std::string& s) {
  file_path_strip_folder(s.data());
  s.resize(std::strlen(s.c_str()));
}

// The three per-triangle arrays being cleaned.
struct Soup {
  float* pos;
  float* uv;
  float* col;
};

bool same_vertex(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

bool near_vertex(const double* m, const float* a) {
  for (int k = 0; k < 3; k++) {
    if (std::fabs(m[k] - static_cast<double>(a[k])) > 0.00015) return false;
  }
  return true;
}

// On one axis, all three vertices of u lie above hi or all below lo.
bool outside_box(const float* u, const float* lo, const float* hi) {
  for (int k = 0; k < 3; k++) {
    if (u[k] > hi[k] && u[3 + k] > hi[k] && u[6 + k] > hi[k]) return true;
    if (u[k] < lo[k] && u[3 + k] < lo[k] && u[6 + k] < lo[k]) return true;
  }
  return false;
}

// Rewrites triangle ti as (D of ti, R of ui, E of ti), moving each vertex's
// own position, uv and colour along.
void rewrite_merged(Soup& s, size_t ti, int d, size_t ui, int r, int e) {
  float pos[9], uv[6], col[12];
  const int src_tri[3] = {0, 1, 0};  // 0 = from ti, 1 = from ui
  const int src_vert[3] = {d, r, e};
  for (int v = 0; v < 3; v++) {
    const size_t t = src_tri[v] == 0 ? ti : ui;
    const int sv = src_vert[v];
    std::memcpy(pos + 3 * v, s.pos + 9 * t + 3 * sv, 3 * sizeof(float));
    if (s.uv) std::memcpy(uv + 2 * v, s.uv + 6 * t + 2 * sv, 2 * sizeof(float));
    if (s.col) std::memcpy(col + 4 * v, s.col + 12 * t + 4 * sv, 4 * sizeof(float));
  }
  std::memcpy(s.pos + 9 * ti, pos, sizeof(pos));
  if (s.uv) std::memcpy(s.uv + 6 * ti, uv, sizeof(uv));
  if (s.col) std::memcpy(s.col + 12 * ti, col, sizeof(col));
}

// The vertex orders in which absorbs compares two triangles.
constexpr int kAbsorbOrders[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}};

// Whether triangle ui duplicates triangle ti or joins it (then ti is
// rewritten); either way ui is to be removed.
bool absorbs(Soup& s, size_t ti, size_t ui) {
  for (const auto& to : kAbsorbOrders) {
    const float* t = s.pos + 9 * ti;
    const float* a = t + 3 * to[0];
    const float* b = t + 3 * to[1];
    const float* d = t + 3 * to[2];
    for (const auto& uo : kAbsorbOrders) {
      const float* u = s.pos + 9 * ui;
      if (!same_vertex(u + 3 * uo[0], a) || !same_vertex(u + 3 * uo[1], b)) continue;
      const float* r = u + 3 * uo[2];
      if (same_vertex(r, d)) return true;
      double m[3];
      for (int k = 0; k < 3; k++) m[k] = (static_cast<double>(d[k]) + static_cast<double>(r[k])) / 2.0;
      if (near_vertex(m, a)) {
        rewrite_merged(s, ti, to[2], ui, uo[2], to[1]);
        return true;
      }
      if (near_vertex(m, b)) {
        rewrite_merged(s, ti, to[2], ui, uo[2], to[0]);
        return true;
      }
    }
  }
  return false;
}

// The box of a triangle's three vertices.
void triangle_box(const float* t, float* lo, float* hi) {
  for (int k = 0; k < 3; k++) {
    lo[k] = std::fmin(t[k], std::fmin(t[3 + k], t[6 + k]));
    hi[k] = std::fmax(t[k], std::fmax(t[3 + k], t[6 + k]));
  }
}

// Moves the kept triangles down over the removed ones, in order, in all
// arrays; returns how many are kept.
size_t pack_kept(Soup& s, const std::vector<uint8_t>& kept) {
  size_t to = 0;
  for (size_t from = 0; from < kept.size(); from++) {
    if (!kept[from]) continue;
    if (to != from) {
      std::memmove(s.pos + 9 * to, s.pos + 9 * from, 9 * sizeof(float));
      if (s.uv) std::memmove(s.uv + 6 * to, s.uv + 6 * from, 6 * sizeof(float));
      if (s.col) std::memmove(s.col + 12 * to, s.col + 12 * from, 12 * sizeof(float));
    }
    to += 1;
  }
  return to;
}

constexpr size_t kNoTriangle = ~size_t{0};

// Counts of the triangles still there, by position (a Fenwick tree).
class AliveCounts {
 public:
  explicit AliveCounts(size_t n) : tree_(n + 1, 0) {
    for (size_t i = 1; i <= n; i++) {
      tree_[i] += 1;
      const size_t up = i + (i & (~i + 1));
      if (up <= n) tree_[up] += tree_[i];
    }
  }
  // How many of the triangles 0..i-1 are still there.
  int64_t before(size_t i) const {
    int64_t sum = 0;
    for (; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }
  void remove(size_t i) {
    for (size_t k = i + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] -= 1;
  }

 private:
  std::vector<int64_t> tree_;
};

// For every pair of vertex values, the triangles (added in falling order)
// that have it as one of their corner pairs: the first two corners of each
// order absorbs compares in (T's (a, b) against U's (uo[0], uo[1])). Values
// compare as floats do: -0 equals 0, and a vertex with a NaN equals nothing,
// so a pair holding one is never listed.
class PairLists {
 public:
  static constexpr size_t kNoList = ~size_t{0};
  explicit PairLists(size_t n) : where_(3 * n, kNoEntry) { index_.reserve(3 * n); }

  // Lists triangle i (lower than every triangle listed so far) under its
  // corner pairs.
  void add(size_t i, const float* tri) {
    Key k[3];
    bool has[3];
    for (int c = 0; c < 3; c++) {
      has[c] = key_of(tri + 3 * kAbsorbOrders[c][0], tri + 3 * kAbsorbOrders[c][1], &k[c]);
      bool again = false;
      for (int d = 0; d < c; d++) again = again || (has[d] && k[d] == k[c]);
      if (has[c] && !again) append(k[c], i, c);
    }
  }
  // Takes triangle i out of its lists.
  void remove(size_t i) {
    for (int side = 0; side < 3; side++) {
      const Entry e = where_[3 * i + side];
      if (e.list == kNoList) continue;
      lists_[e.list].next[static_cast<size_t>(e.at)] = e.at - 1;  // falls through to the next larger triangle
    }
  }
  // A place in the list of one pair: the listed triangle there
  // (kNoTriangle past the end) and its position.
  struct Cursor {
    size_t triangle = kNoTriangle;
    size_t list = kNoList;
    int64_t at = -1;
  };
  // The lowest triangle above `after` listed under the pair (p, q).
  Cursor seek(const float* p, const float* q, size_t after) {
    Key k;
    if (!key_of(p, q, &k)) return Cursor{};
    const auto it = index_.find(k);
    if (it == index_.end()) return Cursor{};
    List& l = lists_[it->second];
    // Positions 0..above-1 hold the triangles above `after`.
    const auto above = std::partition_point(l.tri.begin(), l.tri.end(),
                                            [after](size_t t) { return t > after; }) - l.tri.begin();
    return at(it->second, live_at_or_before(l, static_cast<int64_t>(above) - 1));
  }
  // Moves a cursor to the next larger triangle still listed.
  void step(Cursor& c) {
    if (c.list == kNoList || c.at < 0) return;
    c = at(c.list, live_at_or_before(lists_[c.list], c.at - 1));
  }

 private:
  struct Key {
    uint32_t bits[6];
    bool operator==(const Key& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      uint64_t h = 0;
      for (uint32_t b : k.bits) h = (h ^ b) * 0x9E3779B97F4A7C15ull;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  // One pair's triangles in falling order; next[p] leads from
  // position p toward position 0 (larger triangles) past removed ones.
  struct List {
    std::vector<size_t> tri;
    std::vector<int64_t> next;
  };
  struct Entry {
    size_t list;
    int64_t at;
  };
  static constexpr Entry kNoEntry{kNoList, 0};

  static bool key_of(const float* p, const float* q, Key* k) {
    for (int c = 0; c < 6; c++) {
      const float v = c < 3 ? p[c] : q[c - 3];
      if (std::isnan(v)) return false;
      const float f = v == 0.0f ? 0.0f : v;
      std::memcpy(&k->bits[c], &f, sizeof f);
    }
    return true;
  }
  void append(const Key& k, size_t i, int side) {
    const auto [it, fresh] = index_.try_emplace(k, lists_.size());
    if (fresh) lists_.emplace_back();
    List& l = lists_[it->second];
    const int64_t position = static_cast<int64_t>(l.tri.size());
    l.tri.push_back(i);
    l.next.push_back(position);
    where_[3 * i + side] = Entry{it->second, position};
  }
  // Position of the nearest triangle still listed at or before position p
  // (toward larger triangles), or -1; shortens the paths it walks.
  static int64_t live_at_or_before(List& l, int64_t p) {
    int64_t root = p;
    while (root >= 0 && l.next[static_cast<size_t>(root)] != root) root = l.next[static_cast<size_t>(root)];
    while (p >= 0 && l.next[static_cast<size_t>(p)] != p) {
      const int64_t up = l.next[static_cast<size_t>(p)];
      l.next[static_cast<size_t>(p)] = root;
      p = up;
    }
    return root;
  }
  Cursor at(size_t list, int64_t position) const {
    if (position < 0) return Cursor{};
    return Cursor{lists_[list].tri[static_cast<size_t>(position)], list, position};
  }

  std::unordered_map<Key, size_t, KeyHash> index_;
  std::vector<List> lists_;
  std::vector<Entry> where_;  // per triangle and corner pair: its list and position
};

// Shrinks an array to n elements; a failed shrink keeps the larger block.
template <class T>
void shrink_to(T*& a, size_t n) {
  if (!a || n == 0) return;
  void* p = std::realloc(a, n * sizeof(T));
  if (p) a = static_cast<T*>(p);
}

bool part_in_table(int slot, int part) {
  const ObjectTable& t = g_objects;
  return slot >= 0 && slot < t.capacity && part >= 0 && part < t.part_capacity[slot];
}

}  // namespace

int obj_set_alloc_hint(int slot) {
  g_obj_alloc.hint = slot <= 0 ? 1 : slot;
  if (g_obj_alloc.scan < g_obj_alloc.hint) g_obj_alloc.scan = g_obj_alloc.hint;
  return 1;
}

int obj_alloc_id() {
  ObjAllocState& st = g_obj_alloc;
  st.calls += 1;
  if (st.calls > OBJ_ALLOC_RESTART_CALLS) {
    st.calls = 0;
    st.scan = st.hint;
  }
  if (st.scan < 1) st.scan = 1;
  if (st.scan + 1 < OBJ_MAX_SLOTS) obj_ensure_capacity(static_cast<int>(st.scan + 1), 0);
  int s = find_free_slot(st.scan);
  if (s == 0 && g_objects.capacity < OBJ_MAX_SLOTS) {
    obj_ensure_capacity(g_objects.capacity, 0);
    s = find_free_slot(st.scan);
  }
  if (s != 0) st.scan = static_cast<int64_t>(s) + 1;
  return s;
}

void obj_set_model_name(int slot, const char* name) {
  if (slot < 1 || !name || !name[0]) return;
  if (!obj_ensure_capacity(slot, 0)) return;
  std::string s(name);
  cut_model_extensions(s);
  cut_line_ends(s);
  lower_case(s);
  strip_folder(s);
  char*& stored = g_objects.model_name[slot];
  if (stored && std::strlen(stored) >= s.size()) {
    std::memcpy(stored, s.c_str(), s.size() + 1);
    return;
  }
  char* fresh = static_cast<char*>(std::malloc(s.size() + 2));
  if (!fresh) return;  // the old name stays
  std::memcpy(fresh, s.c_str(), s.size() + 1);
  std::free(stored);
  stored = fresh;
}

int obj_find_by_model_name(const char* name) {
  if (!name || !name[0]) return 0;
  std::string s(name);
  strip_folder(s);
  cut_model_extensions(s);
  cut_line_ends(s);
  if (s.empty()) return 0;
  lower_case(s);
  for (int slot = 1; slot < g_objects.capacity; slot++) {
    const char* m = g_objects.model_name[slot];
    if (m && s == m) return slot;
  }
  return 0;
}

int obj_find_by_model_name_checked(const char* name) {
  if (g_objects.capacity == 0 || !name) return 0;
  return obj_find_by_model_name(name);
}

int64_t mesh_remove_duplicate_triangles(float* positions, float* uvs, float* colors, int64_t n,
                                        int64_t window) {
  if (!positions || n < 9 || n % 9 != 0) return n;
  if (window <= 0) window = MESH_DEDUP_WINDOW;
  Soup s{positions, uvs, colors};
  const size_t count = static_cast<size_t>(n / 9);
  // Window in whole triangles: of the triangles after T that are still
  // there, T looks at the first reach - 1 it keeps (a triangle it removes
  // lets the next one in).
  const int64_t reach = window / 9 + (window % 9 != 0 ? 1 : 0);
  // A triangle U can only be absorbed by T when one of U's corner pairs
  // equals one of T's (see absorbs), so T visits only the later triangles
  // that share such a pair with it, in order, and counts the ones between
  // through a tree of the triangles still there.
  PairLists lists(count);
  AliveCounts alive(count);
  std::vector<uint8_t> kept(count, 1);
  for (size_t ti = count; ti-- > 0;) {
    float lo[3], hi[3];
    triangle_box(s.pos + 9 * ti, lo, hi);
    const int64_t alive_to_t = alive.before(ti + 1);
    // One cursor per corner pair of T, at the lowest listed triangle above
    // the last one visited.
    PairLists::Cursor at[3];
    const auto seek = [&](size_t after) {
      const float* t = s.pos + 9 * ti;
      for (int c = 0; c < 3; c++) at[c] = lists.seek(t + 3 * kAbsorbOrders[c][0], t + 3 * kAbsorbOrders[c][1], after);
    };
    seek(ti);
    for (;;) {
      const size_t ui = std::min({at[0].triangle, at[1].triangle, at[2].triangle});
      if (ui == kNoTriangle) break;
      // Triangles still there strictly between T and U.
      if (alive.before(ui) - alive_to_t >= reach - 1) break;
      if (!outside_box(s.pos + 9 * ui, lo, hi) && absorbs(s, ti, ui)) {
        kept[ui] = 0;
        alive.remove(ui);
        lists.remove(ui);
        seek(ui);  // T may have new vertices
        continue;
      }
      for (PairLists::Cursor& c : at)
        if (c.triangle == ui) lists.step(c);
    }
    // T's vertices are final now: it may be absorbed by the triangles before it.
    lists.add(ti, s.pos + 9 * ti);
  }
  return static_cast<int64_t>(pack_kept(s, kept)) * 9;
}

void obj_compact_part(int slot, int part) {
  if (!part_in_table(slot, part)) return;
  ObjectTable& t = g_objects;
  Triangle*& local = t.local_tris[slot][part];
  const int64_t before = t.tri_count[slot][part];
  if (!local || before <= 0) return;
  float* uv = t.uvs[slot][part] ? t.uvs[slot][part][0].uv : nullptr;
  float* col = t.vertex_colors[slot][part] ? &t.vertex_colors[slot][part][0].c[0].r : nullptr;
  int64_t floats = before * 9;
  for (int pass = 0; pass < 2; pass++)
    floats = mesh_remove_duplicate_triangles(&local[0].p[0].x, uv, col, floats, MESH_COMPACT_WINDOW);
  const int64_t after = floats / 9;
  const size_t n = static_cast<size_t>(after);
  shrink_to(local, n);
  shrink_to(t.world_tris[slot][part], n);
  shrink_to(t.uvs[slot][part], n);
  shrink_to(t.vertex_colors[slot][part], n);
  // The world copy is indexed like the local one again; the transform stage
  // rewrites it when the part is next marked.
  if (t.world_tris[slot][part]) std::memcpy(t.world_tris[slot][part], local, n * sizeof(Triangle));
  if (SkinCache*& cache = t.skin_cache[slot][part]) {
    shrink_to(cache, skin_cache_bytes(after));
    cache[0] = SKIN_CACHE_STALE;
  }
  t.tri_count[slot][part] = after;
  t.tri_capacity[slot][part] = after;
}

void obj_clone(int source, int destination) {
  if (source == destination) return;
  if (!obj_ensure_capacity(source, 0) || !obj_ensure_capacity(destination, 0)) return;
  ObjectTable& t = g_objects;
  const int s = source, d = destination;
  obj_reset(d);
  if (!t.has_geometry[s]) return;

  const int64_t parts = t.part_count[s];
  if (parts > 0 && !obj_ensure_capacity(d, parts - 1)) return;
  for (int64_t j = 0; j < parts && j < t.part_capacity[s]; j++) {
    const int i = static_cast<int>(j);
    if (t.world_tris[s][j]) {
      if (t.compact_pending[s][j]) {
        t.compact_pending[s][j] = 0;
        obj_compact_part(s, i);
        t.dirty[s][j] = PART_CHANGED;  // its triangles moved
      }
      const int64_t n = t.tri_count[s][j];
      if (n > 0) {
        const Triangle* tris = t.local_tris[s][j] ? t.local_tris[s][j] : t.world_tris[s][j];
        const float* uv = t.uvs[s][j] ? t.uvs[s][j][0].uv : nullptr;
        const float* col = t.vertex_colors[s][j] ? &t.vertex_colors[s][j][0].c[0].r : nullptr;
        obj_set_part_geometry(d, i, &tris[0].p[0].x, uv, col, static_cast<int>(t.texture[s][j]), n);
        t.tri_count[d][j] = n;
        t.tri_capacity[d][j] = n;
      }
    }
    t.enabled[d][j] = t.enabled[s][j];
    t.light_mode[d][j] = t.light_mode[s][j];
    int8_t mode = t.collide_mode[s][j];
    if (mode < 0) mode = static_cast<int8_t>(mode + 10);
    else if (mode > 9) mode = static_cast<int8_t>(mode - 10);
    t.collide_mode[d][j] = mode;
    t.collide_response[d][j] = t.collide_response[s][j];
    t.part_color[d][j] = t.part_color[s][j];
    t.light_cast[d][j] = t.light_cast[s][j];
    t.light_receive[d][j] = t.light_receive[s][j];
    if (t.enabled[s][j] || t.visible[s] || t.visible[d]) t.dirty[d][j] = PART_CHANGED;

    SkinCache*& dst_cache = t.skin_cache[d][j];
    const SkinCache* src_cache = t.skin_cache[s][j];
    if (src_cache) {
      const int64_t n = t.tri_count[s][j] > 0 ? t.tri_count[s][j] : 0;
      void* p = std::realloc(dst_cache, skin_cache_bytes(n));
      if (p) {
        dst_cache = static_cast<SkinCache*>(p);
        std::memcpy(dst_cache, src_cache, 8 + 24 * static_cast<size_t>(n));
      }
    } else {
      std::free(dst_cache);
      dst_cache = nullptr;
    }
  }

  t.physics[d] = t.physics[s];
  t.visible[d] = t.visible[s];
  if (t.color[s] && t.color[d]) *t.color[d] = *t.color[s];
  t.dynamic[d] = t.dynamic[s];
  t.pos_x[d] = t.pos_x[s];
  t.pos_y[d] = t.pos_y[s];
  t.pos_z[d] = t.pos_z[s];
  t.rot_x[d] = t.rot_x[s];
  t.rot_y[d] = t.rot_y[s];
  t.rot_z[d] = t.rot_z[s];
  t.scale_x[d] = t.scale_x[s];
  t.scale_y[d] = t.scale_y[s];
  t.scale_z[d] = t.scale_z[s];
  t.rig_kind[d] = t.rig_kind[s];
  t.clip[d] = t.clip[s];
  t.speed_factor[d] = t.speed_factor[s];
  t.clip_time[d] = t.clip_time[s];
  t.half_rate[d] = t.half_rate[s];
  t.span_limit[d] = t.span_limit[s];
  if (t.rest_pose[s]) {
    if (!t.rest_pose[d]) t.rest_pose[d] = static_cast<PoseTable*>(std::malloc(sizeof(PoseTable)));
    if (t.rest_pose[d]) *t.rest_pose[d] = *t.rest_pose[s];
  }
}

void obj_clone_checked(int source, int destination) {
  if (source < 1 || destination < 1 || source == destination) return;
  obj_clone(source, destination);
}
