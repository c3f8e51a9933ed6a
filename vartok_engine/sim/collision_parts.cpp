// Part-versus-part collision: pushes a moving part out of another part along
// the axis of least penetration, stops or bounces the velocities, lifts a
// part onto height-grid terrain, and checks afterwards that the push has not
// driven the part into a third part.
#include <cmath>

#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/vec_math.h"
#include "vartok_engine/sim/collision.h"
#include "vartok_engine/sim/physics.h"

namespace {

// An axis whose push in B is at or below this size counts as not significant when the single push
// axis is chosen.
constexpr double kFaceReach = 1e-5f;            // 9.999999747378752e-06
// Every push and a_prime component is multiplied by this factor, which is just above 1, so the
// part is moved slightly past the measured face distance.
constexpr double kOverPush = 1.0000009536743164;
// Response 2 multiplies a velocity component by this, so the component reverses and keeps about 70
// percent of its size: 2.0 becomes about -1.4.
constexpr double kBounce = -0.7f;               // -0.699999988079071
// A normalized motion component below this means the part moves more than half along the negative
// axis. It selects the far face when S spans both faces of O on that axis.
constexpr float kMotionThreshold = -0.5f;
// Size of the clear-pair memory in scan_overlap. Clear pairs found after it is full are not
// remembered and may be tested again.
constexpr int kClearPairs = 63;

// This is an open test: an endpoint of either interval must lie strictly inside the other.
// Touching intervals such as [0,1] and [1,2] give false. Equal intervals give false too unless
// identical_counts is set.
bool axis_overlaps(float lo1, float hi1, float lo2, float hi2, bool identical_counts) {
  if (identical_counts && lo1 == lo2 && hi1 == hi2) return true;
  return (lo2 < lo1 && lo1 < hi2) || (lo2 < hi1 && hi1 < hi2) || (lo1 < lo2 && lo2 < hi1) ||
         (lo1 < hi2 && hi2 < hi1);
}

// Boxes use the layout lo x, y, z then hi x, y, z, and all three axes must overlap.
bool boxes_overlap(const float a[6], const float b[6], bool identical_counts) {
  for (int i = 0; i < 3; i++)
    if (!axis_overlaps(a[i], a[i + 3], b[i], b[i + 3], identical_counts)) return false;
  return true;
}

// Copies a box into the six-float lo/hi layout that boxes_overlap expects.
void box_floats(const PartBounds& b, float out[6]) {
  for (int i = 0; i < 3; i++) {
    out[i] = b.lo[i];
    out[i + 3] = b.hi[i];
  }
}

// Loops stop at the smaller of the part count and the part capacity.
int64_t part_limit(int o) {
  const ObjectTable& t = g_objects;
  return t.part_count[o] < t.part_capacity[o] ? t.part_count[o] : t.part_capacity[o];
}

// Moves an object by d: its position once, the current box of every part,
// and marks enabled clean parts as moved when the object has its transformed
// triangle arrays and is visible.
void move_object(int o, const double d[3]) {
  ObjectTable& t = g_objects;
  // The position shifts once per object, while the box of each part shifts individually below.
  phys_shift_position(o, d);
  const bool mark = t.world_tris[o] != nullptr && t.visible[o] != 0;
  for (int64_t p = 0; p < part_limit(o); p++) {
    phys_shift_box(t.live_bounds[o][p], d);
    if (mark && t.enabled[o][p] != 0) phys_mark_moved(t.dirty[o][p]);
  }
}

// Response 1 stops each moving velocity component along which `stop` is
// non-zero; response 2 bounces each along which `bounce` is non-zero.
void respond_velocity(int o, int response, const double stop[3], const double bounce[3]) {
  // An object without a velocity record keeps its motion untouched.
  Vector3d* v = g_objects.velocity[o];
  if (v == nullptr) return;
  double* c[3] = {&v->x, &v->y, &v->z};
  for (int i = 0; i < 3; i++) {
    const double value = phys_load(*c[i]);
    if (value == 0) continue;
    // collide_part_pair passes a_prime as stop and push as bounce. Response 1 therefore zeroes the
    // components where a_prime is non-zero, and response 2 reverses the components where the
    // chosen push is non-zero.
    if (response == 1 && stop[i] != 0) phys_store(*c[i], 0.0);
    if (response == 2 && bounce[i] != 0) phys_store(*c[i], value * kBounce);
  }
}

// The part (x, xp) overlaps some third part in the cells of its current box.
// Pairs found clear are remembered (up to 63) so that a neighbour spanning
// several cells is tested once.
bool scan_overlap(int x, int xp) {
  ObjectTable& t = g_objects;
  const CollisionGrid& g = g_collision_grid;
  // The box is read once. Its float copy xf drives both the cell range and the float overlap test.
  const PartBounds xb = phys_load_box(t.live_bounds[x][xp]);
  float xf[6];
  box_floats(xb, xf);
  int64_t lo[3], hi[3];
  collide_grid_cell_range(xf, lo, hi);
  int32_t clear_objects[kClearPairs], clear_parts[kClearPairs];
  int clear = 0;
  const int64_t n = g.cells_per_side;
  for (int64_t cz = lo[2]; cz <= hi[2]; cz++)
    for (int64_t cy = lo[1]; cy <= hi[1]; cy++)
      for (int64_t cx = lo[0]; cx <= hi[0]; cx++) {
        // Cells are stored flat with x fastest: with 8 cells per side, cell (1,2,3) has index
        // (3*8+2)*8+1 = 209.
        const int64_t c = (cz * n + cy) * n + cx;
        for (int64_t i = 0; i < g.cell_counts[c]; i++) {
          const int32_t o2 = g.cell_objects[c][i], p2 = g.cell_parts[c][i];
          // Parts of x itself are never counted as third parts.
          if (o2 == x || !collide_part_valid(o2, p2)) continue;
          if (t.has_geometry[o2] == 0 || t.tri_count[o2][p2] <= 0) continue;
          bool known = false;
          for (int k = 0; k < clear && !known; k++) known = clear_objects[k] == o2 && clear_parts[k] == p2;
          if (known) continue;
          const PartBounds ob = phys_load_box(t.live_bounds[o2][p2]);
          bool hit = true;
          // The integer bounds must overlap or touch on every axis before the finer test runs.
          for (int a = 0; a < 3 && hit; a++) hit = xb.ilo[a] <= ob.ihi[a] && ob.ilo[a] <= xb.ihi[a];
          if (hit) {
            // For a height-grid neighbour the terrain crossing test replaces the box test.
            if (t.grid_columns[o2] != 0) {
              hit = collide_terrain_crosses(o2, x, xp, 0, nullptr) == 1;
            } else {
              float of[6];
              box_floats(ob, of);
              // An open test, so a box that only touches x's face, or equals it exactly, is not an
              // overlap.
              hit = boxes_overlap(xf, of, false);
            }
          }
          if (hit) return true;
          // Any pair that fails a test, including the integer prefilter, is remembered as clear.
          if (clear < kClearPairs) {
            clear_objects[clear] = o2;
            clear_parts[clear] = p2;
            clear++;
          }
        }
      }
  return false;
}

// Checks the pushed part(s) against third parts and, when a push drove one
// into something, tries single-axis pushes instead (attempts 0 to 3).
void follow_up(int object, int part, int other, int other_part, int r, int q, const double push[3],
               const double a_prime[3]) {
  // Among the single-axis attempts that left a part clear, this keeps the axis with the smallest
  // absolute a_prime component.
  int retained_axis = -1;
  double retained = 0;
  for (int attempt = 0; attempt < 4; attempt++) {
    bool side0_overlap = false;
    for (int side = 0; side < 2; side++) {
      // Side 0 is the pushed object and runs only when r is non-zero. Side 1 is the other part and
      // runs only when q is non-zero, and is skipped once side 0 still overlaps.
      if (side == 0 && r == 0) continue;
      if (side == 1 && (q == 0 || (r != 0 && side0_overlap))) continue;
      const int x = side == 0 ? object : other;
      const int xp = side == 0 ? part : other_part;
      const double s = side == 0 ? 1.0 : -1.0;
      const bool overlap = scan_overlap(x, xp);
      if (side == 0) side0_overlap = overlap;
      // On attempt 0, a clear result ends all follow-up work at once.
      if (attempt == 0 && !overlap) return;
      if (attempt > 0 && !overlap) {
        const int axis = attempt - 1;
        const double tried = a_prime[axis];
        if (retained_axis < 0 || std::fabs(tried) < std::fabs(retained)) {
          retained_axis = axis;
          retained = tried;
        }
      }
      double d[3] = {0, 0, 0};
      if (attempt == 0) {
        // The other side moved by -push, so s flips every sign. Worked example with push (0,0.5,0)
        // and a_prime (0.2,0.5,-0.3): d is (0.2,-0.5,0), so the net shift from before the
        // collision becomes (0.2,0,0), the x move alone.
        for (int i = 0; i < 3; i++) d[i] = -s * push[i];
        d[0] += s * a_prime[0];
      } else if (attempt < 3) {
        // Attempt 1 trades the x move for the y move, and attempt 2 trades y for z. Continuing the
        // example, attempt 1 leaves a net shift of (0,0.5,0).
        d[attempt - 1] -= s * a_prime[attempt - 1];
        d[attempt] += s * a_prime[attempt];
      } else {
        // Attempt 3 undoes the z move. It then applies the retained clear axis or, if no attempt
        // left the part clear, restores the original push.
        d[2] -= s * a_prime[2];
        if (retained_axis >= 0) {
          d[retained_axis] += s * retained;
        } else {
          for (int i = 0; i < 3; i++) d[i] += s * push[i];
        }
      }
      move_object(x, d);
    }
  }
}

// The other object is a height grid: lift the part onto the terrain.
int terrain_case(int object, int part, int other, int r) {
  ObjectTable& t = g_objects;
  float h = 0;
  // With no crossing, nothing moves and 0 is returned.
  if (collide_terrain_crosses(other, object, part, 0, &h) == 0) return 0;
  // Responses other than 1 report the contact but leave the part and its velocity alone.
  if (r != 1) return 1;
  if (Vector3d* v = t.velocity[object]) phys_store(v->y, 0.0);
  // Lifts the part by the terrain height minus its current bottom: a bottom at 2.0 over terrain at
  // 2.5 moves up by 0.5.
  const double d[3] = {0, static_cast<double>(h - phys_load(t.live_bounds[object][part].lo[1])), 0};
  move_object(object, d);
  return 1;
}

}  // namespace

int collide_boxes_overlap(float a0, float a1, float a2, float a3, float a4, float a5, float b0,
                          float b1, float b2, float b3, float b4, float b5) {
  // identical_counts is set, so equal boxes count as overlapping, but boxes that only share a face
  // do not.
  const float a[6] = {a0, a1, a2, a3, a4, a5}, b[6] = {b0, b1, b2, b3, b4, b5};
  return boxes_overlap(a, b, true) ? 1 : 0;
}

int collide_part_pair(int object, int part, int other, int other_part, int respond, int push_other) {
  // Both parts must pass collide_part_valid before anything is read.
  if (!collide_part_valid(object, part) || !collide_part_valid(other, other_part)) return 0;
  ObjectTable& t = g_objects;
  // A height-grid object is never resolved as the moving part.
  if (t.grid_columns[object] != 0) return 0;
  // With neither response asked for, a valid pair reports 1 without any overlap test.
  if (respond == 0 && push_other == 0) return 1;
  // Response codes come from each part's own table, and 0 means that side is not moved.
  const int r = respond != 0 ? t.collide_response[object][part] : 0;
  const int q = push_other != 0 ? t.collide_response[other][other_part] : 0;
  // A height-grid other takes the terrain path, which returns before any box push.
  if (t.grid_columns[other] != 0) return terrain_case(object, part, other, r);

  float S[6], O[6];
  box_floats(phys_load_box(t.live_bounds[object][part]), S);
  box_floats(phys_load_box(t.live_bounds[other][other_part]), O);

  double A[3], B[3];
  bool motion_ready = false;
  Vector3 m{0, 0, 0};
  for (int a = 0; a < 3; a++) {
    float face[6];
    // face is O flattened onto its min plane on axis a, then onto its max plane. min_in and max_in
    // tell which of O's faces S crosses.
    for (int i = 0; i < 6; i++) face[i] = O[i];
    face[a + 3] = O[a];
    const bool min_in = boxes_overlap(S, face, true);
    face[a] = face[a + 3] = O[a + 3];
    const bool max_in = boxes_overlap(S, face, true);
    // d1 moves S so its max meets O's min, and d2 moves S so its min meets O's max. For S x [1,3]
    // and O x [2,5], d1 is -1 and d2 is 4.
    const double d1 = static_cast<double>(O[a] - S[a + 3]);
    const double d2 = static_cast<double>(O[a + 3] - S[a]);
    // Crossing only one face pushes out through that face. Crossing neither leaves the axis with
    // no push.
    if (min_in && !max_in) {
      A[a] = B[a] = d1;
    } else if (max_in && !min_in) {
      A[a] = B[a] = d2;
    } else if (!min_in) {
      A[a] = B[a] = 0;
    } else {
      // Both faces are crossed, so the direction of motion decides. It is taken from the previous
      // to the current world lower corner and computed at most once per call.
      if (!motion_ready) {
        const PartBounds& tr = t.world_bounds[object][part];
        const PartBounds& older = t.previous_bounds[object][part];
        m = Vector3{tr.lo[0] - older.lo[0], tr.lo[1] - older.lo[1], tr.lo[2] - older.lo[2]};
        math_normalize_vec3(&m);
        motion_ready = true;
      }
      const float ma = a == 0 ? m.x : (a == 1 ? m.y : m.z);
      // Moving clearly negative pushes back out through the max face, and A takes the shorter of
      // the two distances. Otherwise there is no push along this axis.
      if (ma < kMotionThreshold) {
        B[a] = d2;
        A[a] = std::fabs(d2) < std::fabs(d1) ? d2 : d1;
      } else {
        A[a] = d1;
        B[a] = 0;
      }
    }
  }

  int significant = 0, smallest = -1;
  // Counts the axes with a significant push and finds the one with the smallest push.
  for (int a = 0; a < 3; a++) {
    if (!(std::fabs(B[a]) > kFaceReach)) continue;
    significant++;
    if (smallest < 0 || std::fabs(B[a]) < std::fabs(B[smallest])) smallest = a;
  }
  double push[3], a_prime[3];
  for (int a = 0; a < 3; a++) {
    double b = B[a];
    // With two or more significant axes only the smallest survives: B (0.4,-0.1,2) gives a push
    // only along y.
    if (significant >= 2 && std::fabs(b) > kFaceReach && a != smallest) b = 0;
    push[a] = b * kOverPush;
    a_prime[a] = A[a] * kOverPush;
  }
  // When both sides respond, each moves half the distance, in opposite directions.
  if (r != 0 && q != 0) {
    for (int a = 0; a < 3; a++) {
      push[a] *= 0.5;
      a_prime[a] *= 0.5;
    }
  }
  if (r != 0) {
    respond_velocity(object, r, a_prime, push);
    move_object(object, push);
  }
  if (q != 0) {
    // The other part gets the same stop and bounce masks but moves by the negated push.
    respond_velocity(other, q, a_prime, push);
    const double back[3] = {-push[0], -push[1], -push[2]};
    move_object(other, back);
  }
  // The third-part check runs only when something moved and the collision grid is ready.
  if ((r != 0 || q != 0) && collide_grid_ready() != 0)
    follow_up(object, part, other, other_part, r, q, push, a_prime);
  // Any valid non-terrain pair with a response requested returns 1, whether or not an axis
  // produced a push.
  return 1;
}
