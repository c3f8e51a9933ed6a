// Vector and angle math.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vartok_engine/scene/vec_math.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(VecMath, LookAtAngles) {
  struct Case {
    float bx, by, bz;
    float pitch, yaw;
  };
  const Case cases[] = {
      {0, 0, 5, 0, 0},
      {5, 0, 0, 0, 90},
      {0, 0, -5, 0, 180},
      {-5, 0, 0, 0, 270},
      {1, 0, 1, 0, 44.97717f},   // 180 / 3.14, not 180 / pi
      {-1, 0, 1, 0, 315.02283f},
      {1, 0, -1, 0, 135.02283f},
      {-1, 0, -1, 0, 224.97717f},
      {0, -1, 1, 45.02283f, 0},
      {0, 1, 1, 314.97717f, 0},
      {0, 5, 0, 270, 0},
      {0, -5, 0, 90, 0},
      {0, 0, 0, 0, 0},
      {1e-5f, 0, -3, 0, 180},    // within 2e-5 of the z axis
  };
  for (const Case& c : cases) {
    float pitch = -1, yaw = -1, roll = -1;
    math_look_at_angles(&pitch, &yaw, &roll, 0, 0, 0, c.bx, c.by, c.bz);
    EXPECT_NEAR(pitch, c.pitch, 1e-4) << c.bx << "," << c.by << "," << c.bz;
    EXPECT_NEAR(yaw, c.yaw, 1e-4) << c.bx << "," << c.by << "," << c.bz;
    EXPECT_EQ(roll, 0.0f);
  }
  // From a point other than the origin.
  float pitch, yaw, roll;
  math_look_at_angles(&pitch, &yaw, &roll, 10, 2, 10, 15, 2, 10);
  EXPECT_FLOAT_EQ(yaw, 90.0f);
  EXPECT_FLOAT_EQ(pitch, 0.0f);
}

TEST(VecMath, LookAtDirectionMatchesRotation) {
  // Turning (0, 0, 1) by the pitch and yaw (order 0) points back at the target.
  const float targets[][3] = {{3, -2, 4}, {-1, 1, 2}, {2, 0.5f, -7}, {-4, -4, -1}};
  for (const auto& b : targets) {
    float pitch, yaw, roll;
    math_look_at_angles(&pitch, &yaw, &roll, 0, 0, 0, b[0], b[1], b[2]);
    float x = 0, y = 0, z = 1;
    math_rotate_point(&x, &y, &z, 0, pitch, yaw, roll);
    const float len = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    EXPECT_NEAR(x, b[0] / len, 2e-3);
    EXPECT_NEAR(y, b[1] / len, 2e-3);
    EXPECT_NEAR(z, b[2] / len, 2e-3);
  }
}

TEST(VecMath, RotatePointAxisOrders) {
  // (1, 0, 0) turned by 90 degrees about every axis, in each order.
  struct Case {
    int order;
    float x, y, z;
  };
  const Case cases[] = {
      {0, 0, 0, -1}, {1, -1, 0, 0}, {2, 0, 0, 1}, {3, 0, 1, 0},
      {4, 0, 1, 0},  {5, 1, 0, 0},  {6, 1, 0, 0}, {-1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    float x = 1, y = 0, z = 0;
    math_rotate_point(&x, &y, &z, c.order, 90, 90, 90);
    EXPECT_NEAR(x, c.x, 1e-6) << "order " << c.order;
    EXPECT_NEAR(y, c.y, 1e-6) << "order " << c.order;
    EXPECT_NEAR(z, c.z, 1e-6) << "order " << c.order;
  }
  // The sign conventions, one axis at a time.
  float x = 0, y = 0, z = 1;
  math_rotate_point(&x, &y, &z, 0, 90, 0, 0);
  EXPECT_EQ(x, 0.0f);
  EXPECT_FLOAT_EQ(y, -1.0f);
  EXPECT_NEAR(z, -4.4e-8, 1e-8);
  x = 0, y = 0, z = 1;
  math_rotate_point(&x, &y, &z, 0, 0, 90, 0);
  EXPECT_FLOAT_EQ(x, 1.0f);  // yaw 90 faces +x
  x = 1, y = 0, z = 0;
  math_rotate_point(&x, &y, &z, 0, 0, 0, 90);
  EXPECT_FLOAT_EQ(y, 1.0f);
}

TEST(VecMath, RotatePointSkipsOnlyExactZeros) {
  float x = 1, y = 2, z = 3;
  math_rotate_point(&x, &y, &z, 0, 0, -0.0f, 0);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 2.0f);
  EXPECT_EQ(z, 3.0f);
  math_rotate_point(&x, &y, &z, 0, kNaN, 0, 0);  // applied: y and z become NaN
  EXPECT_EQ(x, 1.0f);
  EXPECT_TRUE(std::isnan(y));
  EXPECT_TRUE(std::isnan(z));
}

TEST(VecMath, RotateAboutPivotAndOffset) {
  float x = 6, y = 5, z = 5;
  math_rotate_point_about(&x, &y, &z, 0, 0, 90, 0, 5, 5, 5);
  EXPECT_NEAR(x, 5, 1e-6);
  EXPECT_NEAR(y, 5, 1e-6);
  EXPECT_NEAR(z, 4, 1e-6);

  Vector3 out{};
  math_rotate_offset(&out, 1, 0, 5, 5, 5, 0, 90, 0);
  EXPECT_NEAR(out.x, 5, 1e-6);
  EXPECT_NEAR(out.y, 5, 1e-6);
  EXPECT_NEAR(out.z, 4, 1e-6);
  math_rotate_offset(&out, 0, 2, 1, 1, 1, 90, 0, 0);
  EXPECT_NEAR(out.x, 1, 1e-6);
  EXPECT_NEAR(out.y, 1, 1e-6);
  EXPECT_NEAR(out.z, 3, 1e-6);
}

TEST(VecMath, MovePointForward) {
  float x = 1, y = 1, z = 1;
  math_move_point_forward(&x, &y, &z, 0, 0, 90, 0, 2);
  EXPECT_NEAR(x, 3, 1e-6);
  EXPECT_NEAR(y, 1, 1e-6);
  EXPECT_NEAR(z, 1, 1e-6);
  math_move_point_forward(&x, &y, &z, 7, 0, 90, 0, 2);  // unknown order: along +z
  EXPECT_NEAR(z, 3, 1e-6);
}

TEST(VecMath, AngleDiff) {
  struct Case {
    float a, b, diff;
  };
  const Case cases[] = {
      {170, -170, 20},  {-170, 170, -20}, {0, 540, 180},   {0, -540, -180},
      {0, 180, 180},    {0, -180, -180},  {10, 30, 20},    {0, 720, 0},
      {0, 900, 180},    {0, -900, -180},  {0, 190, -170},  {0, -190, 170},
      {-3600, 3610, 10},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(math_angle_diff(c.a, c.b), c.diff) << c.a << "," << c.b;
  // Huge and infinite angles end at once.
  const float huge = math_angle_diff(0, 1e30f);
  EXPECT_GE(huge, -180.0f);
  EXPECT_LE(huge, 180.0f);
  EXPECT_TRUE(std::isnan(math_angle_diff(-3e38f, 3e38f)));  // b - a overflows to inf
  EXPECT_TRUE(std::isnan(math_angle_diff(0, kInf)));
  EXPECT_TRUE(std::isnan(math_angle_diff(kInf, 0)));
  EXPECT_TRUE(std::isnan(math_angle_diff(0, kNaN)));
}

TEST(VecMath, VectorOperations) {
  Vector3 v{3, 0, 4};
  math_normalize_vec3(&v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
  Vector3 zero{0, 0, 0};
  math_normalize_vec3(&zero);
  EXPECT_TRUE(std::isnan(zero.x));

  const Vector3 a{1, 2, 3}, b{4, -5, 6};
  EXPECT_FLOAT_EQ(math_dot(&a, &b), 12.0f);

  // Reflection off the floor, written over its input.
  Vector3 r{1, -1, 0};
  const Vector3 up{0, 1, 0};
  math_reflect(&r, &r, &up);
  EXPECT_FLOAT_EQ(r.x, 1);
  EXPECT_FLOAT_EQ(r.y, 1);

  // Refraction: straight through at eta 1; total internal reflection writes nothing.
  Vector3 in{0, -1, 0}, out{9, 9, 9};
  const Vector3 n{0, 1, 0};
  math_refract(&in, &out, &n, 1.0f);
  EXPECT_FLOAT_EQ(out.x, 0);
  EXPECT_FLOAT_EQ(out.y, -1);
  const Vector3 grazing{0.99f, -0.141f, 0};
  Vector3 untouched{9, 9, 9};
  math_refract(&grazing, &untouched, &n, 1.5f);
  EXPECT_EQ(untouched.x, 9.0f);
  EXPECT_EQ(untouched.y, 9.0f);
  EXPECT_EQ(untouched.z, 9.0f);
  Vector3 same{0.6f, -0.8f, 0};
  math_refract(&same, &same, &n, 0.5f);  // result over its input
  EXPECT_NEAR(same.x, 0.3f, 1e-6);
  EXPECT_NEAR(same.x * same.x + same.y * same.y, 1.0f, 1e-5);

  EXPECT_FLOAT_EQ(math_sqrt(2.25f), 1.5f);
}

TEST(VecMath, DistancesToLinesAndSegments) {
  const Vector3 a{0, 0, 0}, b{2, 0, 0}, p{5, 3, 4};
  EXPECT_FLOAT_EQ(math_point_line_distance(&a, &b, &p), 5.0f);  // the line is infinite
  EXPECT_EQ(math_point_near_line(&a, &b, &p, 25.5f), 1);         // r is a squared radius
  EXPECT_EQ(math_point_near_line(&a, &b, &p, 25.0f), 0);

  struct Case {
    float px, py;
    float distance;
  };
  const float sa[2] = {0, 0}, sb[2] = {4, 0};
  const Case cases[] = {{2, 3, 3}, {-3, 4, 5}, {7, 4, 5}, {4, 0, 0}};
  for (const Case& c : cases) {
    const float pt[2] = {c.px, c.py};
    EXPECT_FLOAT_EQ(math_point_segment_distance_2d(sa, sb, pt), c.distance) << c.px << "," << c.py;
    EXPECT_EQ(math_point_near_segment_2d(sa, sb, pt, c.distance * c.distance + 0.01f), 1);
    EXPECT_EQ(math_point_near_segment_2d(sa, sb, pt, c.distance * c.distance), 0);
  }
  // Only x and y are read: a third float is not needed.
  const float s3a[3] = {0, 0, 100}, s3p[3] = {0, 1, -100};
  EXPECT_FLOAT_EQ(math_point_segment_distance_2d(s3a, sb, s3p), 1.0f);
}

TEST(VecMath, PointInTriangle) {
  const float tri[9] = {0, 0, 0, 4, 0, 0, 0, 4, 0};
  struct Case {
    Vector3 p;
    int inside;
  };
  const Case cases[] = {
      {{1, 1, 0}, 1},     {{1, 1, 7}, 1},     // judged by its projection
      {{2, 2, 0}, 1},     {{2.00003f, 2.00003f, 0}, 1},  // on the hypotenuse, within tolerance
      {{3, 3, 0}, 0},     {{-0.0001f, 1, 0}, 0},
      {{-0.00001f, 1, 0}, 1},
      {{0, 0, 0}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(math_point_in_triangle(tri, &c.p), c.inside) << c.p.x << "," << c.p.y << "," << c.p.z;
  const float degenerate[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  const Vector3 on{1, 1, 1};
  EXPECT_EQ(math_point_in_triangle(degenerate, &on), 0);
}

TEST(VecMath, PointInQuad) {
  struct Case {
    float px, py;
    int result;
  };
  const Case cases[] = {
      {0.75f, 0.25f, 2}, {0.25f, 0.75f, 1}, {0.5f, 0.5f, 2}, {2, 2, 0},
      {1.00001f, 0.5f, 2}, {-0.5f, 0.5f, 0}, {0, 1, 1}, {1, 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(math_point_in_quad_2d(0, 0, 1, 0, 1, 1, 0, 1, c.px, c.py), c.result) << c.px << "," << c.py;
    EXPECT_EQ(math_point_in_quad(0, 0, 1, 0, 1, 1, 0, 1, c.px, c.py), c.result) << c.px << "," << c.py;
  }
}

TEST(VecMath, Remap) {
  EXPECT_EQ(math_remap(2, 2, 10, 5), 0.0f);
  EXPECT_FLOAT_EQ(math_remap(0, 10, 100, 5), 50.0f);
  EXPECT_FLOAT_EQ(math_remap(0, 10, 100, 15), 150.0f);  // not clamped
  EXPECT_FLOAT_EQ(math_remap(10, 0, 1, 2.5f), 0.75f);
}

// A view at the origin looking along +z on a 200 x 100 frame. Every box is
// tested through a view worked out once as well, which must answer the same.
struct View {
  Projection proj{0.5f, 0.25f, 2.0f};
  int band = 0, bands = 1;
  float vx = 0, vy = 0, vz = 0, pitch = 0, yaw = 0, roll = 0, ox = 0, oy = 0;
  int operator()(float x0, float y0, float z0, float x1, float y1, float z1) const {
    const int once = math_box_in_view(&proj, 200, 100, band, bands, vx, vy, vz, pitch, yaw, roll, x0, y0,
                                      z0, x1, y1, z1, ox, oy);
    MathBoxView view;
    math_box_view_init(&view, &proj, 200, 100, vx, vy, vz, pitch, yaw, roll, ox, oy);
    EXPECT_EQ(math_box_view_test(view, band, bands, x0, y0, z0, x1, y1, z1), once);
    return once;
  }
};

TEST(VecMath, BoxInView) {
  View v;
  struct Case {
    const char* what;
    float x0, y0, z0, x1, y1, z1;
    int result;
  };
  const Case cases[] = {
      {"ahead", -0.5f, -0.5f, 10, 0.5f, 0.5f, 11, 1},
      {"behind", -0.5f, -0.5f, -11, 0.5f, 0.5f, -10, 0},
      {"far left", -1000, -0.1f, 10, -990, 0.1f, 11, 0},
      {"far right", 990, -0.1f, 10, 1000, 0.1f, 11, 0},
      {"spanning left to right", -1000, -0.1f, 10, 1000, 0.1f, 11, 1},
      {"far above", -0.5f, 100, 10, 0.5f, 101, 11, 0},
      {"view inside", -1, -1, -1, 1, 1, 1, 1},
      {"partly behind", -0.5f, -0.5f, -5, 0.5f, 0.5f, 5, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(v(c.x0, c.y0, c.z0, c.x1, c.y1, c.z1), c.result) << c.what;

  // The inside test comes before any projection: a broken projection does
  // not matter then.
  View broken;
  broken.proj = Projection{kNaN, kNaN, kNaN};
  EXPECT_EQ(broken(-1, -1, -1, 1, 1, 1), 1);

  // Turning around brings the box behind into view.
  View turned;
  turned.yaw = 180;
  EXPECT_EQ(turned(-0.5f, -0.5f, -11, 0.5f, 0.5f, -10), 1);
  EXPECT_EQ(turned(-0.5f, -0.5f, 10, 0.5f, 0.5f, 11), 0);

  // A screen-centre offset can push a box off the frame.
  View shifted;
  shifted.ox = 2;
  EXPECT_EQ(shifted(0.2f, -0.1f, 10, 0.3f, 0.1f, 11), 0);
}

TEST(VecMath, BoxInViewBandRows) {
  // A box above the centre line (y is negated toward the screen) projects
  // into rows 27..33: band 0 of 2 (rows 0..50) sees it, band 1 does not.
  View v;
  v.bands = 2;
  v.band = 0;
  EXPECT_EQ(v(-0.5f, 1, 10, 0.5f, 1.2f, 11), 1);
  v.band = 1;
  EXPECT_EQ(v(-0.5f, 1, 10, 0.5f, 1.2f, 11), 0);
  // The same box seen from far away: the box is not near the view point.
  View far_view = v;
  far_view.vx = -50;
  far_view.vz = -1000;
  EXPECT_EQ(far_view(-50.5f, 1, 10, -49.5f, 1.2f, 11), 0);
  far_view.band = 0;
  EXPECT_EQ(far_view(-50.5f, 1, 10, -49.5f, 1.2f, 11), 1);
  // The last band reaches the bottom row even when rows do not divide evenly.
  View three;
  three.bands = 3;
  three.band = 2;
  EXPECT_EQ(three(-0.5f, -1.2f, 10, 0.5f, -1.1f, 11), 1);
}

TEST(VecMath, ParseFloat) {
  struct Case {
    const char* text;
    float value;
  };
  const Case cases[] = {
      {"-1.5e2", -150},  {"abc", 0},      {"x-y3", -3},    {"12.", 12},
      {".5", 0.5f},      {"1e", 1},       {"2.5E-1", 0.25f}, {"1-2", 1},
      {"", 0},           {"  42 ", 42},   {"3e+2", 300},   {"--7", -7},
      {"1.25e1x", 12.5f}, {"0.001", 0.001f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(math_parse_float(c.text), c.value) << '"' << c.text << '"';
  EXPECT_TRUE(std::signbit(math_parse_float("-")));  // 0 times the sign
}

TEST(VecMath, ParseFloatCapsItsExponent) {
  // These would run the scaling loop for billions of steps, or overflow the
  // exponent, without the cap.
  EXPECT_EQ(math_parse_float("1e99999999999999999999"), kInf);
  EXPECT_EQ(math_parse_float("-1e2147483648"), -kInf);
  EXPECT_EQ(math_parse_float("1e-99999999999999999999"), 0.0f);
  EXPECT_EQ(math_parse_float("0e99999999"), 0.0f);
  // A long fraction followed by a large exponent still reads right.
  const std::string long_fraction = "0." + std::string(3000, '0') + "1e3001";
  EXPECT_FLOAT_EQ(math_parse_float(long_fraction.c_str()), 1.0f);
  const std::string many_digits = std::string(100, '9');
  EXPECT_EQ(math_parse_float(many_digits.c_str()), kInf);
}

TEST(VecMath, TextLengths) {
  EXPECT_EQ(math_text_length(""), 0);
  EXPECT_EQ(math_text_length("quenvari"), 8);
  const unsigned char utf16[] = {'a', 0, 0, 'b', 'c', 0, 0, 0, 'x', 0};
  EXPECT_EQ(math_text16_length_bytes(utf16), 6);  // the zero at offset 1..2 is not aligned
  const uint16_t empty[] = {0};
  EXPECT_EQ(math_text16_length_bytes(empty), 0);
}

}  // namespace
