// Vector and angle math: small pure functions shared by the object
// transform, model readers, collision, animation, camera, player control and
// the renderer.
//
// Conventions: world y is up; with all angles 0 a viewer faces +z, +x is to
// the right. Angle x is pitch (positive looks down), y is yaw (0 faces +z,
// 90 faces +x), z is roll. Angles are degrees, converted to radians in double
// precision and then to float before sine and cosine.
//
// Rotation about one axis by a (c = cos a, s = sin a):
//   X: y' = y c - z s, z' = y s + z c
//   Y: x' = x c + z s, z' = z c - x s
//   Z: x' = x c - y s, y' = x s + y c
#pragma once

#include "vartok_engine/scene/scene_types.h"

constexpr double MATH_DEG_TO_RAD = 0.017453292519943295;
// The one way back to degrees, 180 / 3.14 (not 180 / pi).
constexpr float MATH_LOOK_AT_RAD_TO_DEG = 57.32484f;

// Degrees to radians: the product in double, then float.
inline float math_deg_to_rad(float degrees) { return static_cast<float>(degrees * MATH_DEG_TO_RAD); }

// Writes pitch, yaw and roll (degrees, roll 0) that turn a viewer at A toward B.
void math_look_at_angles(float* pitch, float* yaw, float* roll, float ax, float ay, float az,
                         float bx, float by, float bz);
// Rotates a point about the origin in place. Order codes: 0 XYZ, 1 YXZ,
// 2 ZYX, 3 YZX, 4 XZY, 5 ZXY, anything else leaves it. Zero angles are skipped.
void math_rotate_point(float* x, float* y, float* z, int order, float ax, float ay, float az);
// math_rotate_point about a pivot.
void math_rotate_point_about(float* x, float* y, float* z, int order, float ax, float ay, float az,
                             float px, float py, float pz);
// Writes the point (px + dx, py + dy, pz) rotated about the pivot in order X, Y, Z.
void math_rotate_offset(Vector3* out, float dx, float dy, float px, float py, float pz, float ax,
                        float ay, float az);
// Moves a point by d along (0, 0, 1) turned by the angles in the given order.
void math_move_point_forward(float* x, float* y, float* z, int order, float ax, float ay, float az,
                             float d);
// b - a brought into -180..180 (both ends kept). Non-finite input gives NaN.
float math_angle_diff(float a, float b);
// Scales v to unit length in place (the zero vector becomes NaN).
void math_normalize_vec3(Vector3* v);
// Dot product.
float math_dot(const Vector3* a, const Vector3* b);
// r = v - 2 (v.n) n; r may be v.
void math_reflect(const Vector3* v, Vector3* r, const Vector3* n);
// Refraction of v at normal n with ratio eta; writes nothing on total
// internal reflection. r may be v.
void math_refract(const Vector3* v, Vector3* r, const Vector3* n, float eta);
// Distance from P to the infinite line through A and B.
float math_point_line_distance(const Vector3* a, const Vector3* b, const Vector3* p);
// 1 when r (a squared radius) exceeds the squared distance of P from line AB.
int math_point_near_line(const Vector3* a, const Vector3* b, const Vector3* p, float r);
// Distance in x, y from P to segment AB (each pointer to at least 2 floats).
float math_point_segment_distance_2d(const float* a, const float* b, const float* p);
// 1 when r exceeds the squared 2D distance of P from segment AB.
int math_point_near_segment_2d(const float* a, const float* b, const float* p, float r);
// 1 when P (projected onto the plane) lies in the triangle (9 floats), with
// a tolerance of 2e-5.
int math_point_in_triangle(const float* tri, const Vector3* p);
// In the plane: 2 when P is in triangle (P1, P2, P3), else 1 when in
// (P4, P1, P3), else 0.
int math_point_in_quad_2d(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4, float px, float py);
// As math_point_in_quad_2d, the second triangle tested through math_point_in_triangle.
int math_point_in_quad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                       float y4, float px, float py);
// (v - lo) / (hi - lo) x scale, unclamped; 0 when hi == lo.
float math_remap(float lo, float hi, float scale, float v);
// 1 when the box may reach the screen rows of the band, 0 when it certainly
// does not. The view point and angles are the rasteriser's (y and yaw negated
// by the caller).
int math_box_in_view(const Projection* proj, int width, int height, int band, int bands, float vx,
                     float vy, float vz, float pitch, float yaw, float roll, float x0, float y0,
                     float z0, float x1, float y1, float z1, float ox, float oy);
// The view of math_box_in_view with its sines, cosines and scales worked out
// once, for testing many boxes against one camera: math_box_view_test gives
// what math_box_in_view gives for the same view and box.
struct MathBoxView {
  float vx, vy, vz;
  float sx, sy, k;
  float w, cx, cy, fx, fy;
  float sp, cp, syaw, cyaw, sr, cr;
  int height;
};
void math_box_view_init(MathBoxView* view, const Projection* proj, int width, int height, float vx,
                        float vy, float vz, float pitch, float yaw, float roll, float ox, float oy);
int math_box_view_test(const MathBoxView& view, int band, int bands, float x0, float y0, float z0,
                       float x1, float y1, float z1);
// Reads a number from text: skips other characters, '-' makes it negative,
// optional fraction and exponent. The exponent is capped.
float math_parse_float(const char* text);
// Square root.
float math_sqrt(float x);
// Bytes before the first zero byte.
int math_text_length(const char* text);
// Bytes before the first zero 16-bit unit (even offsets only).
int math_text16_length_bytes(const void* text);
