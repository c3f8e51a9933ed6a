// Vector and angle math.
#include "vartok_engine/scene/vec_math.h"

#include <cmath>
#include <cstdint>

namespace {

// Direction differences at or below this count as zero, so the axis cases below are used instead
// of an atan of a huge ratio.
constexpr float kLookAtEpsilon = 2e-5f;
// The weights may fall this far below 0 and still count as inside, so points on or just outside an
// edge are accepted.
constexpr float kTriangleTolerance = 2e-5f;
// Decimal exponents beyond this change nothing any more (every float is
// already infinite or zero), so longer runs of the scaling loop are cut.
constexpr int64_t kParseExponentCap = 1000;
// Fraction digits stop lowering the exponent at this count, and exponent digits stop accumulating
// once the value reaches it, so e * 10 cannot overflow int64 on long digit runs. The digits are
// still consumed.
constexpr int64_t kParseExponentDigitsCap = 100000;

// The early return on a zero angle leaves the point exactly as it was, so an infinite coordinate
// is not turned into NaN by a multiply with sin 0.
void rotate_x(float* y, float* z, float angle) {
  if (angle == 0) return;
  const float r = math_deg_to_rad(angle);
  const float c = std::cos(r), s = std::sin(r);
  // Both new values are computed from the old pair before either is stored, because each output
  // needs both inputs.
  const float ny = *y * c - *z * s;
  const float nz = *y * s + *z * c;
  *y = ny;
  *z = nz;
}

void rotate_y(float* x, float* z, float angle) {
  if (angle == 0) return;
  const float r = math_deg_to_rad(angle);
  const float c = std::cos(r), s = std::sin(r);
  const float nx = *x * c + *z * s;
  const float nz = *z * c - *x * s;
  *x = nx;
  *z = nz;
}

void rotate_z(float* x, float* y, float angle) {
  if (angle == 0) return;
  const float r = math_deg_to_rad(angle);
  const float c = std::cos(r), s = std::sin(r);
  const float nx = *x * c - *y * s;
  const float ny = *x * s + *y * c;
  *x = nx;
  *y = ny;
}

// Plain ASCII range check, independent of locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Barycentric test of the plane rule on x, y: T1, T2, T3 and P as 2D points.
int point_in_triangle_2d(float t1x, float t1y, float t2x, float t2y, float t3x, float t3y, float px,
                         float py) {
  // u is the weight along T1->T3 and v the weight along T1->T2. For T1 (0,0), T2 (1,0), T3 (0,1)
  // and P (0.25,0.25) this gives u = v = 0.25, sum 0.5, so the result is inside. The negated
  // comparisons also reject NaN weights.
  const float e3x = t3x - t1x, e3y = t3y - t1y;
  const float e2x = t2x - t1x, e2y = t2y - t1y;
  const float wx = px - t1x, wy = py - t1y;
  const float d33 = e3x * e3x + e3y * e3y;
  const float d32 = e3x * e2x + e3y * e2y;
  const float d3w = e3x * wx + e3y * wy;
  const float d22 = e2x * e2x + e2y * e2y;
  const float d2w = e2x * wx + e2y * wy;
  const float inv = 1.0f / (d33 * d22 - d32 * d32);
  const float u = (d22 * d3w - d32 * d2w) * inv;
  if (!(u >= -kTriangleTolerance)) return 0;
  const float v = (d33 * d2w - d32 * d3w) * inv;
  if (!(v >= -kTriangleTolerance)) return 0;
  return u + v <= 1.00002f ? 1 : 0;
}

}  // namespace

// Yaw comes from the horizontal direction A->B and pitch from the height difference over the
// horizontal distance. For A at the origin and B (1,0,1), h = atan(1) * 57.32484 ≈ 45.02, so yaw ≈
// 44.98 rather than exactly 45.
void math_look_at_angles(float* pitch, float* yaw, float* roll, float ax, float ay, float az,
                         float bx, float by, float bz) {
  const float dx = bx - ax;
  const float dz = bz - az;
  float yaw_v;
  if (std::fabs(dx) <= kLookAtEpsilon) {
    // Straight ahead or behind along z: yaw 0 when B is not behind A, else 180.
    yaw_v = bz >= az ? 0.0f : 180.0f;
  } else {
    const float h = std::atan(std::fabs(dz) / std::fabs(dx)) * MATH_LOOK_AT_RAD_TO_DEG;
    if (dz > 0) {
      yaw_v = dx >= 0 ? 90 - h : 270 + h;
    } else if (dz < 0) {
      yaw_v = dx >= 0 ? 90 + h : 270 - h;
    } else {
      yaw_v = dx > 0 ? 90.0f : 270.0f;
    }
  }
  const float hx = ax - bx, hz = az - bz;
  const float d = std::sqrt(hx * hx + 0.0f + hz * hz);
  float pitch_v;
  // With no horizontal distance, B directly above gives 270 (looking up, since positive pitch
  // looks down) and directly below gives 90. Equal points give 0.
  if (d <= kLookAtEpsilon) {
    pitch_v = by > ay ? 270.0f : (by < ay ? 90.0f : 0.0f);
  } else {
    const float p = std::atan(std::fabs(by - ay) / d) * MATH_LOOK_AT_RAD_TO_DEG;
    // Looking up is written as 360 - p, keeping pitch in 0..360 rather than negative.
    pitch_v = by > ay ? 360 - p : (by < ay ? p : 0.0f);
  }
  *yaw = yaw_v;
  *roll = 0;
  *pitch = pitch_v;
}

// Each single-axis turn acts on the already turned point. In order 0 the Y turn rotates the result
// of the X turn.
void math_rotate_point(float* x, float* y, float* z, int order, float ax, float ay, float az) {
  switch (order) {
    case 0: rotate_x(y, z, ax); rotate_y(x, z, ay); rotate_z(x, y, az); break;
    case 1: rotate_y(x, z, ay); rotate_x(y, z, ax); rotate_z(x, y, az); break;
    case 2: rotate_z(x, y, az); rotate_y(x, z, ay); rotate_x(y, z, ax); break;
    case 3: rotate_y(x, z, ay); rotate_z(x, y, az); rotate_x(y, z, ax); break;
    case 4: rotate_x(y, z, ax); rotate_z(x, y, az); rotate_y(x, z, ay); break;
    case 5: rotate_z(x, y, az); rotate_x(y, z, ax); rotate_y(x, z, ay); break;
    default: break;
  }
}

// The pivot is subtracted first so the rotation is about P, then added back.
void math_rotate_point_about(float* x, float* y, float* z, int order, float ax, float ay, float az,
                             float px, float py, float pz) {
  *x -= px;
  *y -= py;
  *z -= pz;
  math_rotate_point(x, y, z, order, ax, ay, az);
  *x += px;
  *y += py;
  *z += pz;
}

void math_rotate_offset(Vector3* out, float dx, float dy, float px, float py, float pz, float ax,
                        float ay, float az) {
  // The offset is recovered as (px + dx) - px, so it carries the float rounding of the absolute
  // point. For px = 1e8 and dx = 1 it becomes 0, because 1e8 + 1 rounds to 1e8. The rotation order
  // is fixed at 0 (XYZ).
  float x = (px + dx) - px;
  float y = (py + dy) - py;
  float z = 0;
  math_rotate_point(&x, &y, &z, 0, ax, ay, az);
  out->x = x + px;
  out->y = y + py;
  out->z = z + pz;
}

void math_move_point_forward(float* x, float* y, float* z, int order, float ax, float ay, float az,
                             float d) {
  // The unit +z vector turned by the angles is the forward direction. With all angles 0 the point
  // moves d along +z.
  float vx = 0, vy = 0, vz = 1;
  math_rotate_point(&vx, &vy, &vz, order, ax, ay, az);
  *x += d * vx;
  *y += d * vy;
  *z += d * vz;
}

// For a = 0 and b = 200: d = 200, fmod leaves 200, then subtracting 360 gives -160. For a = 0 and
// b = -540: fmod gives -180, which is kept. For a = 10 and b = 370: fmod gives 0.
float math_angle_diff(float a, float b) {
  float d = b - a;
  // fmod instead of repeated steps of 360: huge differences would never
  // change under float subtraction, and infinite ones never end.
  if (d > 180) {
    d = std::fmod(d, 360.0f);
    if (d > 180) d -= 360;
  } else if (d < -180) {
    d = std::fmod(d, 360.0f);
    if (d < -180) d += 360;
  }
  return d;
}

void math_normalize_vec3(Vector3* v) {
  const float f = 1.0f / std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  v->x *= f;
  v->y *= f;
  v->z *= f;
}

float math_dot(const Vector3* a, const Vector3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

void math_reflect(const Vector3* v, Vector3* r, const Vector3* n) {
  // Input copies let r alias v or n without the first component write corrupting later ones.
  const Vector3 in = *v;
  const Vector3 normal = *n;
  const float k = 2 * math_dot(&in, &normal);
  r->x = in.x - k * normal.x;
  r->y = in.y - k * normal.y;
  r->z = in.z - k * normal.z;
}

// When k < 0, r keeps its old contents. For v (0,0,-1), n (0,0,1) and eta 1: c = -1, k = 1, f = 0,
// so r = v.
void math_refract(const Vector3* v, Vector3* r, const Vector3* n, float eta) {
  const Vector3 in = *v;
  const Vector3 normal = *n;
  const float c = math_dot(&normal, &in);
  const float k = 1 - eta * eta * (1 - c * c);
  if (k < 0) return;
  const float f = eta * c + std::sqrt(k);
  r->x = eta * in.x - f * normal.x;
  r->y = eta * in.y - f * normal.y;
  r->z = eta * in.z - f * normal.z;
}

// The length of the cross product of AB and AP, divided by |AB|, is the parallelogram height. When
// A equals B both are 0 and the result is NaN.
float math_point_line_distance(const Vector3* a, const Vector3* b, const Vector3* p) {
  const float ux = b->x - a->x, uy = b->y - a->y, uz = b->z - a->z;
  const float wx = p->x - a->x, wy = p->y - a->y, wz = p->z - a->z;
  const float cx = uy * wz - uz * wy;
  const float cy = uz * wx - ux * wz;
  const float cz = ux * wy - uy * wx;
  return std::sqrt(cx * cx + cy * cy + cz * cz) / std::sqrt(ux * ux + uy * uy + uz * uz);
}

int math_point_near_line(const Vector3* a, const Vector3* b, const Vector3* p, float r) {
  const float d = math_point_line_distance(a, b, p);
  // r is compared with the squared distance: r = 4 accepts points strictly closer than 2.
  return r > d * d ? 1 : 0;
}

float math_point_segment_distance_2d(const float* a, const float* b, const float* p) {
  const float ux = b[0] - a[0], uy = b[1] - a[1];
  const float wx = p[0] - a[0], wy = p[1] - a[1];
  // t is the projection of P onto AB as a fraction of the segment. Clamping it to 0..1 picks the
  // nearest endpoint when P lies beyond A or B.
  float t = (wx * ux + wy * uy) / (ux * ux + uy * uy);
  if (t > 1) t = 1;
  if (t < 0) t = 0;
  const float dx = p[0] - (a[0] + t * ux);
  const float dy = p[1] - (a[1] + t * uy);
  return std::sqrt(dx * dx + dy * dy);
}

int math_point_near_segment_2d(const float* a, const float* b, const float* p, float r) {
  const float d = math_point_segment_distance_2d(a, b, p);
  return r > d * d ? 1 : 0;
}

int math_point_in_triangle(const float* tri, const Vector3* p) {
  const float e3x = tri[6] - tri[0], e3y = tri[7] - tri[1], e3z = tri[8] - tri[2];
  const float e2x = tri[3] - tri[0], e2y = tri[4] - tri[1], e2z = tri[5] - tri[2];
  const float wx = p->x - tri[0], wy = p->y - tri[1], wz = p->z - tri[2];
  const float d33 = e3x * e3x + e3y * e3y + e3z * e3z;
  const float d32 = e3x * e2x + e3y * e2y + e3z * e2z;
  const float d3w = e3x * wx + e3y * wy + e3z * wz;
  const float d22 = e2x * e2x + e2y * e2y + e2z * e2z;
  const float d2w = e2x * wx + e2y * wy + e2z * wz;
  // The weights are taken from dot products in the triangle's own plane, so a point off the plane
  // is judged by its projection.
  const float inv = 1.0f / (d33 * d22 - d32 * d32);
  const float u = (d22 * d3w - d32 * d2w) * inv;
  if (!(u >= -kTriangleTolerance)) return 0;
  const float v = (d33 * d2w - d32 * d3w) * inv;
  if (!(v >= -kTriangleTolerance)) return 0;
  return u + v <= 1.00002f ? 1 : 0;
}

int math_point_in_quad_2d(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4, float px, float py) {
  // The quad is split along the diagonal P1-P3. A point on that diagonal matches the first
  // triangle and gets 2.
  if (point_in_triangle_2d(x1, y1, x2, y2, x3, y3, px, py)) return 2;
  if (point_in_triangle_2d(x4, y4, x1, y1, x3, y3, px, py)) return 1;
  return 0;
}

int math_point_in_quad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       float px, float py) {
  if (point_in_triangle_2d(x1, y1, x2, y2, x3, y3, px, py)) return 2;
  // The second triangle is laid in the z = 0 plane so the 3D test reduces to the plane.
  const float tri[9] = {x4, y4, 0, x1, y1, 0, x3, y3, 0};
  const Vector3 p{px, py, 0};
  if (math_point_in_triangle(tri, &p)) return 1;
  return 0;
}

float math_remap(float lo, float hi, float scale, float v) {
  const float range = hi - lo;
  // For lo 10, hi 20, scale 100 and v 25 the result is 150; values outside lo..hi are not clamped.
  if (range == 0) return 0;
  const float t = (v - lo) / range;
  return t * scale;
}

void math_box_view_init(MathBoxView* v, const Projection* proj, int width, int height, float vx,
                        float vy, float vz, float pitch, float yaw, float roll, float ox, float oy) {
  v->vx = vx;
  v->vy = vy;
  v->vz = vz;
  // A zero scale in the projection falls back to these defaults.
  v->sx = proj->scale_x == 0 ? 1.0f : proj->scale_x;
  v->sy = proj->scale_y == 0 ? 0.5625f : proj->scale_y;
  v->k = proj->perspective;
  v->height = height;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  v->w = w;
  // The screen centre is shifted by fractions of the size: width 640 with ox 0.1 gives cx 384.
  v->cx = w * 0.5f + w * ox;
  v->cy = h * 0.5f + h * oy;
  v->fx = static_cast<float>(static_cast<double>(width) / v->sx);
  v->fy = static_cast<float>(static_cast<double>(height) / v->sy);
  const float pr = math_deg_to_rad(pitch), yr_ = math_deg_to_rad(yaw), rr = math_deg_to_rad(roll);
  v->sp = std::sin(pr);
  v->cp = std::cos(pr);
  v->syaw = std::sin(yr_);
  v->cyaw = std::cos(yr_);
  v->sr = std::sin(rr);
  v->cr = std::cos(rr);
}

int math_box_view_test(const MathBoxView& v, int band, int bands, float x0, float y0, float z0,
                       float x1, float y1, float z1) {
  const float vx = v.vx, vy = v.vy, vz = v.vz;
  if (x0 <= vx && vx <= x1 && y0 <= vy && vy <= y1 && z0 <= vz && vz <= z1) return 1;
  const int height = v.height;
  int r0 = 0, r1 = height;
  // Each band gets height / bands rows and the last band takes the remainder. Height 100 in 3
  // bands gives rows 0-33, 33-66 and 66-100.
  if (bands > 1) {
    const int rows = height / bands;
    r0 = band * rows;
    r1 = band == bands - 1 ? height : r0 + rows;
  }
  const float w = v.w, cx = v.cx, cy = v.cy, fx = v.fx, fy = v.fy, k = v.k;
  const float sp = v.sp, cp = v.cp, syaw = v.syaw, cyaw = v.cyaw, sr = v.sr, cr = v.cr;

  int front = 0, left = 0, right = 0, above = 0, below = 0;
  // Bits of i pick the corner: 4 selects x1, 2 selects y1, 1 selects z1.
  for (int i = 0; i < 8; i++) {
    const float x = (i & 4) ? x1 : x0;
    const float y = (i & 2) ? y1 : y0;
    const float z = (i & 1) ? z1 : z0;
    // The corner is moved relative to the viewer with y negated, then turned by yaw, pitch and
    // roll into camera space. depth is the distance along the view direction.
    const float dx = x - vx, dz = z - vz, e = -y - vy;
    const float zr = cyaw * dz - syaw * dx;
    const float xr = syaw * dz + cyaw * dx;
    const float depth = cp * zr + sp * e;
    const float yr = cp * e - sp * zr;
    const float px = cr * xr - sr * yr;
    const float py = cr * yr + sr * xr;
    // Corners behind the viewer are skipped and counted in no side.
    if (depth < 0) continue;
    front++;
    float q = std::fabs(k * depth) + 1;
    if (q <= 1e-4f) q = 1e-4f;
    const float sxp = px * fx / q + cx;
    const float syp = py * fy / q + cy;
    bool inside_h;
    // A corner counts as left only while no corner is right, and the reverse. Once both sides are
    // reached, later corners count as horizontally inside.
    if (right == 0 && sxp < 0) {
      left++;
      inside_h = false;
    } else if (left == 0 && sxp > w) {
      right++;
      inside_h = false;
    } else {
      inside_h = true;
    }
    // The vertical check works the same way against the band's rows. A corner inside both ranges
    // proves the box visible at once.
    if (below == 0 && syp < static_cast<float>(r0)) {
      above++;
    } else if (above == 0 && syp > static_cast<float>(r1)) {
      below++;
    } else if (inside_h) {
      return 1;
    }
  }
  // The box is near when it lies within the larger projection scale of the viewer on any one axis.
  // Near boxes are culled only when all 8 corners lie on one side or none is in front. Other boxes
  // are culled when every front corner lies on one side.
  const float m = v.sy > v.sx ? v.sy : v.sx;
  const bool near = (vx + m >= x0 && x1 >= vx - m) || (vy + m >= y0 && y1 >= vy - m) ||
                    (vz + m >= z0 && z1 >= vz - m);
  if (near) {
    if (left > 7 || right > 7 || above > 7 || below > 7 || front == 0) return 0;
  } else {
    if (left >= front || right >= front || above >= front || below >= front) return 0;
  }
  const int sides = (left != 0) + (right != 0) + (above != 0) + (below != 0);
  // The box stays visible when some corner is behind the viewer or the corners are outside on at
  // least two sides.
  return front < 8 || sides >= 2 ? 1 : 0;
}

int math_box_in_view(const Projection* proj, int width, int height, int band, int bands, float vx,
                     float vy, float vz, float pitch, float yaw, float roll, float x0, float y0,
                     float z0, float x1, float y1, float z1, float ox, float oy) {
  // Same inside-box shortcut as the test, so the view setup is skipped in that case.
  if (x0 <= vx && vx <= x1 && y0 <= vy && vy <= y1 && z0 <= vz && vz <= z1) return 1;
  MathBoxView v;
  math_box_view_init(&v, proj, width, height, vx, vy, vz, pitch, yaw, roll, ox, oy);
  return math_box_view_test(v, band, bands, x0, y0, z0, x1, y1, z1);
}

// Characters before the first digit or '.' are skipped. Any '-' among them makes the result
// negative; a second '-' does not flip it back. Text with no digits gives 0. Digits accumulate
// into one float ignoring the dot, and exponent counts the fraction digits. "-1.25e2" gives value
// 125 and exponent -2 + 2 = 0, so the result is -125.
float math_parse_float(const char* text) {
  float sign = 1;
  const char* s = text;
  while (*s && *s != '.' && !is_digit(*s)) {
    if (*s == '-') sign = -1;
    s++;
  }
  if (!*s) return 0 * sign;
  float value = 0;
  while (is_digit(*s)) {
    value = value * 10 + static_cast<float>(*s - '0');
    s++;
  }
  if (!*s) return value * sign;
  int64_t exponent = 0;
  if (*s == '.') {
    s++;
    while (is_digit(*s)) {
      value = value * 10 + static_cast<float>(*s - '0');
      if (exponent > -kParseExponentDigitsCap) exponent--;
      s++;
    }
  }
  if (*s == 'e' || *s == 'E') {
    s++;
    int64_t esign = 1;
    if (*s == '+') {
      s++;
    } else if (*s == '-') {
      esign = -1;
      s++;
    }
    int64_t e = 0;
    while (is_digit(*s)) {
      if (e < kParseExponentDigitsCap) e = e * 10 + (*s - '0');
      s++;
    }
    exponent += esign * e;
  }
  // The exponent is clamped to ±1000 so the scaling loops stay short.
  if (exponent > kParseExponentCap) exponent = kParseExponentCap;
  if (exponent < -kParseExponentCap) exponent = -kParseExponentCap;
  // Each upward step multiplies in double and rounds back to float. Downward steps multiply by the
  // float 0.1, so "1e3" gives 1000.
  for (; exponent > 0; exponent--) value = static_cast<float>(value * 10.0);
  for (; exponent < 0; exponent++) value *= 0.1f;
  return value * sign;
}

float math_sqrt(float x) { return std::sqrt(x); }

// Counting stops at INT32_MAX so n never overflows.
int math_text_length(const char* text) {
  int n = 0;
  while (text[n] != 0 && n < INT32_MAX) n++;
  return n;
}

// Bytes are read in pairs at even offsets, adding 2 per unit. A zero byte pair starting at an odd
// offset does not end the scan. The cap keeps n + 1 within int range.
int math_text16_length_bytes(const void* text) {
  const unsigned char* b = static_cast<const unsigned char*>(text);
  int n = 0;
  while ((b[n] != 0 || b[n + 1] != 0) && n < INT32_MAX - 2) n += 2;
  return n;
}
