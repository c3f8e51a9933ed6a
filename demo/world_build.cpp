// The world builder.
#include "demo/world.h"

#include <cstdio>
#include <cstdlib>

#include "demo/engine_services.h"
#include "demo/scene_skeleton.h"

namespace {

// A texture by picture name, applied to parts only when its slot is valid.
void set_texture(int object, int part, const char* picture) {
  // tex_get_or_load gives a negative handle when the picture cannot be had; the object then keeps
  // whatever texture it had, so a missing picture never reaches obj_set_part_texture_checked.
  const int texture = tex_get_or_load(picture);
  if (texture >= 0) obj_set_part_texture_checked(object, part, texture);
}

void place(int object, float x, float y, float z) { obj_set_position(object, x, y, z); }

void grey(int object) { obj_set_color(object, 0.4f, 0.4f, 0.4f, 1); }

void build_floor_road_terrain_sky() {
  // Everything placed later on the ground asks world_ground_height, which reads the terrain grid,
  // so this function must run before the wood, the props, the people and the markers.
  mesh_build_box_row_strips(kObjFloor, 1, 6, 0, 10, 1, 6);
  place(kObjFloor, 0, -0.5f, 0);
  // Part -1 is textured before part 1, so part 1 ends with its own picture whatever the first call
  // covered; swapping the two calls changes what part 1 shows.
  set_texture(kObjFloor, -1, "floor2.jpg");
  set_texture(kObjFloor, 1, "floor1.jpg");

  mesh_build_box_column_strips(kObjRoad, 20, 10, 0, 40, 0.1f, 20);
  place(kObjRoad, 0, -1.1f, 0);
  set_texture(kObjRoad, -1, "aszfaltcsik.jpg");
  set_texture(kObjRoad, 1, "aszfalt1.jpg");

  // The terrain pictures keep their size; every picture made afterwards is
  // enlarged once.
  tex_set_upscale_count(0);
  // The three terrain pictures are loaded while the upscale count is 0, so the height map and
  // colour map keep their pixel size when the terrain reads them.
  const int height_map = tex_get_or_load("hmap.png");
  const int cell_texture = tex_get_or_load("fu.jpg");
  const int colour_map = tex_get_or_load("tszin.jpg");
  terrain_build_from_images(kObjTerrain, colour_map, cell_texture, height_map, 1.0f, 0.5f, 0.5f, 0, 0,
                            15);
  tex_set_upscale_count(1);
  // Handle 0 and handles at or beyond tex_capacity() are skipped, so only a loaded cell texture is
  // doubled, and only after the terrain has been built from it.
  if (cell_texture > 0 && cell_texture < tex_capacity()) tex_double_size(cell_texture);
  place(kObjTerrain, -100, -1.15f, -100);
  // The mesh is built after the terrain is placed at (-100, -1.15, -100).
  terrain_build_mesh(kObjTerrain);

  mesh_build_sphere(kObjSky, 16, tex_get_or_load("egbolt1.jpg"), 100, 50, 100);
}

// 300 tree pictures, none in the square around the centre; trees far out
// are wide pictures of a whole wood.
void build_wood() {
  for (int id = kObjTreeFirst; id < kObjTreeFirst + kObjTreeCount; ++id) {
    float x = 0, z = 0, s = 0, g = 0;
    for (;;) {
      // x and z each fall in -100..99; s runs 3, 3.5 … 7.5 and g (the grey level) 0.5 … 0.9.
      x = static_cast<float>(std::rand() % 200 - 100);
      z = static_cast<float>(std::rand() % 200 - 100);
      s = 3 + 0.5f * static_cast<float>(std::rand() % 10);
      g = 0.5f + static_cast<float>(std::rand() % 5) / 10.0f;
      (void)std::rand();
      // Anything outside the ±60 square becomes a wood picture three times as wide as tall, e.g. s
      // = 4 gives 12 by 4.
      if (x < -60 || x > 60 || z < -60 || z > 60) {
        mesh_build_quad(id, tex_get_or_load("erdo0.png"), 3 * s, s);
        break;
      }
      // Positions inside the ±20 square are drawn again, e.g. (10, -5) is rejected while (30, 10)
      // becomes a single tree of size s by s.
      if (x > -20 && x < 20 && z > -20 && z < 20) continue;
      mesh_build_quad(id, tex_get_or_load("fa0.png"), s, s);
      break;
    }
    const float y = world_ground_height(x, z);
    place(id, x, y, z);
    obj_set_color(id, g, g, g, 1);
    float pitch = 0, yaw = 0, roll = 0;
    // The angles aim the picture at (0, y, 0), the centre axis at the tree's own height, so every
    // picture turns towards the middle without tilting up or down.
    math_look_at_angles(&pitch, &yaw, &roll, x, y, z, 0, y, 0);
    obj_set_rotation(id, pitch, yaw, roll);
  }
}

void build_stage() {
  for (int side = 0; side < 2; ++side) {
    // Side 0 is the left (x < 0) with ids 40..46, side 1 the right with ids 50..56: the post, the
    // board above it and five rings.
    const float sign = side == 0 ? -1.0f : 1.0f;
    const int post = side == 0 ? 40 : 50;
    mesh_build_box_untextured(post, 0.1f, 3, 0.1f);
    place(post, 17 * sign, 0.5f, 0);
    grey(post);
    mesh_build_box_untextured(post + 1, 0.05f, 0.7f, 1.4f);
    place(post + 1, 16.975f * sign, 2.3f, 0);
    set_texture(post + 1, -1, "floor1.jpg");
    for (int i = 0; i < 5; ++i) {
      const int ring = post + 2 + i;
      mesh_build_ring(ring);
      // Each ring sits 0.1 lower than the one before; from the second on they shrink by 0.07 per
      // step, e.g. i = 1 gives scale 0.93 and i = 4 gives 0.72.
      place(ring, 16.675f * sign, 2.2f - 0.1f * i, 0);
      obj_set_rotation(ring, 90, 0, 0);
      obj_set_color(ring, 0.6f, 0.5f, 0.2f, 1);
      if (i >= 1) {
        obj_set_span_limit(ring, 1);
        const float scale = 1 - 0.07f * i;
        obj_set_scale(ring, scale, scale, scale);
        obj_set_color(ring, 0.6f, 0.4f, 0.1f, 1);
      }
    }
  }

  struct Step {
    int id;
    float sx, sy, sz, x, y, z;
  };
  // Two flights of three steps at x about ±5.5; each step is 0.4 higher and 0.5 shorter in x than
  // the one below it.
  static constexpr Step kSteps[] = {
      {62, 2, 0.4f, 2, -5.75f, -1.1f, 0}, {63, 1.5f, 0.4f, 2, -5.5f, -0.7f, 0},
      {64, 1, 0.4f, 2, -5.25f, -0.3f, 0}, {65, 2, 0.4f, 2, 5.75f, -1.1f, 0},
      {66, 1.5f, 0.4f, 2, 5.5f, -0.7f, 0}, {67, 1, 0.4f, 2, 5.25f, -0.3f, 0},
  };
  const int plank = tex_get_or_load("gerenda1.jpg");
  for (const Step& s : kSteps) {
    mesh_build_box(s.id, plank, s.sx, s.sy, s.sz);
    place(s.id, s.x, s.y, s.z);
  }
}

void build_props() {
  mesh_build_quad(70, tex_get_or_load("mh2.jpg"), 10, 5);
  place(70, 5, -1.1f, -20);
  for (int id : {71, 72}) {
    mesh_build_box_untextured(id, 0.05f, 6, 0.05f);
    // Id 71 stands at x = 10 and id 72 at x = 0, both tilted 330 degrees about x.
    place(id, id == 71 ? 10.0f : 0.0f, 1.1f, -18.5f);
    obj_set_rotation(id, 330, 0, 0);
    grey(id);
  }
  mesh_build_quad(76, tex_get_or_load("rhaz1.png"), 16, 8);
  place(76, -12, -1.1f, -30);
  obj_set_rotation(76, 0, 30, 0);
  const int crate = tex_get_or_load("box1.jpg");
  mesh_build_box(80, crate, 1, 1, 1);
  place(80, -12, -0.6f, -20);
  obj_set_rotation(80, 0, 60, 0);
  mesh_build_box(81, crate, 1, 1, 1);
  place(81, -7, -0.6f, -15);
  obj_set_rotation(81, 0, 10, 0);
  mesh_build_quad(82, tex_get_or_load("fa1.png"), 3, 6);
  // Both picture trees stand on the terrain height at their own x, z.
  place(82, -2, world_ground_height(-2, -15), -15);
  obj_set_color(82, 0.9f, 0.9f, 0.9f, 1);
  mesh_build_quad(83, tex_get_or_load("fa0.png"), 3, 6);
  place(83, -7, world_ground_height(-7, -24), -24);
  obj_set_color(83, 0.8f, 0.8f, 0.8f, 1);
}

// Two leaf systems, run ahead so that the leaves are already spread over
// their fall when the show starts.
void build_leaves() {
  struct Leaves {
    int id, count;
    float x, y, z;
  };
  static constexpr Leaves kLeaves[] = {{kObjLeavesFirst, 300, 0, 18, -30},
                                       {kObjLeavesFirst + 1, 150, -20, 30, 30}};
  const int leaf = tex_get_or_load("leafs.png");
  for (const Leaves& l : kLeaves) {
    particles_create_ex(l.id, 128, leaf, l.count, 0, l.x, l.y, l.z, 1.0f, 0.05f, 1.0f, 1, 1, 1, 80,
                        0.15f);
    // Leaves move straight down at 1.5 per unit of time; the run-ahead below uses this velocity.
    particles_set_velocity(l.id, 0, -1.5f, 0);
    anim_run_ahead(l.id, 300);
  }
}

void build_lamps() {
  struct Lamp {
    float x, z;
    int pole, cone;
  };
  // Each lamp uses three ids from pole (pole, lamp head, bulb) plus its own cone id from 2000 up.
  static constexpr Lamp kLamps[] = {{-4.8f, 2, 90, 2000}, {-4.8f, -2, 95, 2001},
                                    {4.8f, 2, 100, 2002}, {4.8f, -2, 105, 2003}};
  const int beam = tex_get_or_load("feny1.png");
  for (const Lamp& l : kLamps) {
    const bool left = l.x < 0;
    // Left lamps (x < 0) lean 20 degrees and right ones 340, so both heads and cones lean over the
    // road.
    const float tilt = left ? 20.0f : 340.0f;
    const float sign = left ? -1.0f : 1.0f;
    mesh_build_box_untextured(l.pole, 0.05f, 3, 0.05f);
    place(l.pole, l.x, 1.5f, l.z);
    grey(l.pole);
    mesh_build_small_box(l.pole + 1);
    place(l.pole + 1, l.x, 3, l.z);
    grey(l.pole + 1);
    obj_set_rotation(l.pole + 1, 0, 0, tilt);
    mesh_build_sphere(l.pole + 2, 10, 0, 0.05f, 0.05f, 0.05f);
    // The bulb sits at |x| = 4.77, 0.03 inside the pole at 4.8, under the tilted head.
    place(l.pole + 2, 4.77f * sign, 2.95f, l.z);
    obj_set_color(l.pole + 2, 1, 1, 0, 1);
    mesh_build_tapered_box(l.cone, beam, 0.2f, 4, 0.2f, 3, 4, 3);
    obj_set_rotation(l.cone, 0, 0, tilt);
    place(l.cone, 4 * sign, 1, l.z);
  }
  // The cones get their yellow colour with alpha 0.3 in a second pass, after all four lamps have
  // been built.
  for (const Lamp& l : kLamps) obj_set_color(l.cone, 1, 1, 0.3f, 0.3f);
}

// A picture person: uniform scale 1.65, facing the stage, a frozen pose.
void make_person(int id, const char* picture, float x, float y, float z, int clip, float time) {
  picmesh_build(id, picture);
  obj_set_scale(id, 1.65f, 1.65f, 1.65f);
  obj_set_rotation(id, 0, 180, 0);
  place(id, x, y, z);
  obj_set_anim_clip(id, clip);
  obj_set_anim_time(id, time);
  obj_set_anim_playing(id, 0);
}

// Pictures cycle through npc0.png .. npc10.png; n = 13 gives "npc2.png".
void npc_picture(char* out, size_t size, int n) { std::snprintf(out, size, "npc%d.png", n % 11); }

// Three rows of chairs with a gap around x = 0, some with people on them.
// Returns the number of seated people.
int build_chairs() {
  struct Part {
    float sx, sy, sz, x, y, z;
  };
  // Seat, two tall back legs at z = -0.3, two short front legs at z = 0.3 and the back rest, all
  // in chair-local coordinates.
  static constexpr Part kChairParts[6] = {
      {0.7f, 0.15f, 0.7f, 0, 0.65f, 0},      {0.05f, 1.4f, 0.05f, -0.3f, 0.7f, -0.3f},
      {0.05f, 1.4f, 0.05f, 0.3f, 0.7f, -0.3f}, {0.05f, 0.7f, 0.05f, -0.3f, 0.35f, 0.3f},
      {0.05f, 0.7f, 0.05f, 0.3f, 0.35f, 0.3f}, {0.7f, 0.4f, 0.05f, 0, 1.2f, -0.3f},
  };
  const int wood = tex_get_or_load("box1.jpg");
  float x = -6, z = 6.5f;
  int n = 0;
  for (int i = 0; i < kObjChairCount; ++i) {
    const int b = kObjChairFirst + i;
    // The parts borrow ids b+1..b+6, which are the ids of the next chairs; they are merged into b
    // and reset before the next pass turns b+1 into its own chair, so this order must hold.
    for (int id = b; id <= b + 6; ++id) {
      // Base and parts start from the origin with no rotation and unit scale, so the merged chair
      // keeps the part offsets from kChairParts.
      place(id, 0, 0, 0);
      obj_set_rotation(id, 0, 0, 0);
      obj_set_scale(id, 1, 1, 1);
    }
    for (int k = 0; k < 6; ++k) {
      const Part& p = kChairParts[k];
      mesh_build_box(b + 1 + k, wood, p.sx, p.sy, p.sz);
      place(b + 1 + k, p.x, p.y, p.z);
    }
    for (int k = 1; k <= 6; ++k) obj_merge_baked(b, b + k);
    for (int k = 1; k <= 6; ++k) obj_reset(b + k);

    // x runs -5, -4, -3, -2, then jumps over -1..1 to 2, 3, 4, 5; reaching 6 starts a new row at x
    // = -6 and z 2 further back, so the first row has 8 chairs and each later row 9.
    x += 1;
    if (x > -2 && x < 2) {
      x = 2;
    } else if (x >= 6) {
      x = -6;
      z += 2;
    }
    place(b, x, -1, z);
    obj_set_rotation(b, 0, 180, 0);
    obj_set_scale(b, 0.7f, 0.7f, 0.7f);
    if (obj_has_geometry(b)) obj_merge_parts(b, 0, 0);

    // Chairs 0, 1, 6, 8, 9, 12, 15, 18 … get a person; n counts them and gives both the picture
    // and the id kObjSeatedFirst + n.
    if (i % 6 == 0 || i % 7 == 1 || i % 9 == 0) {
      char picture[32];
      npc_picture(picture, sizeof picture, n);
      const int p = kObjSeatedFirst + n;
      make_person(p, picture, x, -1.3f, z, 11, 1.0f);
      obj_set_anim_half_rate(p, 2);
      ++n;
    }
  }
  return n;
}

void build_standing_people(int seated) {
  static constexpr float kPlaces[6][2] = {{10, 3}, {-8, 8}, {10, 7}, {12, 8}, {-9, 1}, {-12, 3}};
  for (int k = 0; k < 6; ++k) {
    char picture[32];
    npc_picture(picture, sizeof picture, seated + 5 + k);
    // Standing people take the ids right after the seated ones, so the seated count from
    // build_chairs must be passed in; their pictures start five further along the cycle.
    const int id = kObjSeatedFirst + seated + k;
    make_person(id, picture, kPlaces[k][0], -1.2f, kPlaces[k][1], 1, 0.0f);
    // Turning towards (0, -1.3, 0) replaces the 180-degree facing set by make_person.
    obj_look_at(id, 0, -1.3f, 0);
    obj_set_anim_half_rate(id, 2);
  }
}

void build_main_character() {
  make_person(kObjMainCharacter, "sho.png", 6, world_ground_height(6, 13) - 0.65f, 13, 11, 1.0f);
}

void frame_colour(int bicycle, float r, float g, float b) {
  // Part 31 is left out; it keeps the darker grey it gets in build_bicycles.
  for (int part : {28, 29, 30, 32}) obj_set_part_color(bicycle, part, r, g, b, 1);
}

// Bicycle 180 assembled from two spoked wheels and ten boxes, then cloned.
void build_bicycles() {
  const int first = kObjBicycleFirst;
  mesh_build_spoked_wheel(181, 0.0015f);
  place(181, 0, 0.33f, -0.5f);
  obj_set_rotation(181, 0, 90, 0);
  mesh_build_spoked_wheel(182, 0.0025f);
  place(182, 0, 0.33f, 0.5f);
  obj_set_rotation(182, 0, 90, 0);
  struct Bar {
    int id;
    float sx, sy, sz, x, y, z, rx;
  };
  static constexpr Bar kBars[] = {
      {183, 0.05f, 0.05f, 1, 0, 0.33f, 0, 0},          {184, 0.05f, 0.05f, 0.6f, 0, 0.8f, 0, 0},
      {185, 0.03f, 0.8f, 0.03f, 0, 0.7f, -0.3f, 30},   {186, 0.5f, 0.03f, 0.03f, 0, 1, -0.1f, 0},
      {187, 0.03f, 0.6f, 0.03f, 0, 0.6f, 0.2f, 20},    {188, 0.08f, 0.06f, 0.13f, 0, 0.9f, 0.27f, 0},
      {189, 0.03f, 0.12f, 0.03f, -0.035f, 0.4f, 0.1f, 0}, {190, 0.03f, 0.12f, 0.03f, 0.035f, 0.28f, 0.1f, 0},
      {191, 0.1f, 0.03f, 0.1f, -0.085f, 0.45f, 0.1f, 0}, {192, 0.1f, 0.03f, 0.1f, 0.085f, 0.23f, 0.1f, 0},
  };
  for (const Bar& b : kBars) {
    mesh_build_box_untextured(b.id, b.sx, b.sy, b.sz);
    place(b.id, b.x, b.y, b.z);
    if (b.rx != 0) obj_set_rotation(b.id, b.rx, 0, 0);
  }
  // All parts are merged into the first bicycle in its local space and then reset, which frees ids
  // 181..199 for the clones below.
  for (int id = 181; id <= 193; ++id) {
    obj_merge_baked(first, id);
    obj_reset(id);
  }

  obj_set_part_color(first, 1, 0.1f, 0.1f, 0.1f, 1);
  obj_set_part_color(first, 15, 0.1f, 0.1f, 0.1f, 1);
  for (int part = 2; part <= 14; ++part) obj_set_part_color(first, part, 0.4f, 0.4f, 0.4f, 1);
  for (int part = 16; part <= 27; ++part) obj_set_part_color(first, part, 0.4f, 0.4f, 0.4f, 1);
  obj_set_part_color(first, 31, 0.3f, 0.3f, 0.3f, 1);
  obj_set_part_color(first, 33, 0.2f, 0.2f, 0.2f, 1);
  obj_set_part_color(first, 34, 0.4f, 0.4f, 0.4f, 1);
  obj_set_part_color(first, 35, 0.4f, 0.4f, 0.4f, 1);
  obj_set_part_color(first, 36, 0.1f, 0.1f, 0.1f, 1);
  obj_set_part_color(first, 37, 0.1f, 0.1f, 0.1f, 1);
  frame_colour(first, 0.7f, 0.5f, 0);
  place(first, 12, -1.1f, -1);
  obj_set_rotation(first, 0, 45, 0);

  struct Clone {
    int id;
    float rx, ry, rz, x, z, r, g, b;
  };
  // The clone ids are the part ids freed by the reset above; cloning before that loop would
  // overwrite parts still being merged.
  static constexpr Clone kClones[] = {
      {181, 0, 300, 0, -10, -4, 0.2f, 0.2f, 0.4f},
      {182, 0, 0, 340, -6.7f, 10, 0.2f, 0.2f, 0.4f},
      {183, 0, 0, 340, -8.5f, 8, 0.3f, 0.5f, 0.1f},
  };
  for (const Clone& c : kClones) {
    obj_clone(first, c.id);
    obj_set_rotation(c.id, c.rx, c.ry, c.rz);
    place(c.id, c.x, -1.1f, c.z);
    frame_colour(c.id, c.r, c.g, c.b);
  }
  // Clones j = 0..8 stand at z = 14 from x = -8 to -16, j = 9..15 at z = 19 from x = -9 to -15; j
  // = 1 gets frame colour (0.35, 0.3, 0.125).
  for (int j = 0; j < 16; ++j) {
    const int id = 184 + j;
    obj_clone(first, id);
    obj_set_rotation(id, 0, 0, 0);
    if (j <= 8)
      place(id, -8.0f - j, -1.1f, 14);
    else
      place(id, static_cast<float>(-j), -1.1f, 19);
    if (j == 3) continue;  // keeps the colours of the first bicycle
    for (int part = 28; part <= 32; ++part)
      obj_set_part_color(id, part, 0.3f + (j % 6) / 20.0f, 0.1f + (j % 7) / 5.0f,
                         0.1f + (j % 8) / 40.0f, 1);
  }
}

void build_speakers_and_markers() {
  for (int k = 0; k < 2; ++k) {
    const int id = kObjSpeakerBoxFirst + k;
    mesh_build_box_grids_unit(id, 4, 4, 4, 0);
    set_texture(id, -1, "box5.jpg");
    // Box k = 0 stands at x = 4 and k = 1 at x = 1; part 2 gets the speaker picture over the box
    // texture.
    place(id, k == 0 ? 4.0f : 1.0f, 0.5f, -2.5f);
    set_texture(id, 2, "speaker1.png");
  }
  static constexpr float kMarkers[4][2] = {{6.5f, 12.5f}, {5, 13}, {3, 13}, {10, 15}};
  const int pin = tex_get_or_load("pip.png");
  for (int k = 0; k < 4; ++k) {
    const int id = kObjMarkerFirst + k;
    mesh_build_quad(id, pin, 0.25f, 0.5f);
    // Each marker is set on the terrain height at its own x, z.
    place(id, kMarkers[k][0], world_ground_height(kMarkers[k][0], kMarkers[k][1]), kMarkers[k][1]);
  }
}

}  // namespace

float world_ground_height(float x, float z) {
  // Before the terrain grid exists (no columns) or when its id is beyond the table, the ground
  // counts as height 0.
  if (kObjTerrain >= g_objects.capacity || g_objects.grid_columns[kObjTerrain] == 0) return 0;
  float h = 0;
  collide_terrain_height(kObjTerrain, &h, x, z);
  return h;
}

void world_build(int viewer) {
  build_floor_road_terrain_sky();
  // Drawing a frame here shows the loading bar before the next, longer part of the build.
  layer_show_loading_bar(50);
  render_and_present();

  build_wood();
  build_stage();
  build_props();
  build_leaves();
  build_lamps();
  const int seated = build_chairs();
  layer_show_loading_bar(60);
  render_and_present();

  build_standing_people(seated);
  build_main_character();
  build_bicycles();
  build_speakers_and_markers();
  // With viewer 0 the call returns once the world is built; otherwise it never returns and keeps
  // drawing frames under camera control.
  if (viewer == 0) return;

  camera_set_mode(1, 1.0f);
  for (;;) {
    control_camera_step();
    hotkeys_poll();
    window_follow_size();
    render_and_present();
  }
}

void world_set_visible(int visible) {
  // Only the low byte of visible is kept.
  const uint8_t v = static_cast<uint8_t>(visible);
  for (int id = 1; id <= OBJ_HIDE_LAST && id < g_objects.capacity; ++id) {
    if (id >= OBJ_HIDE_SKIP1_FIRST && id <= OBJ_HIDE_SKIP1_LAST) continue;
    if (id >= OBJ_HIDE_SKIP2_FIRST && id <= OBJ_HIDE_SKIP2_LAST) continue;
    // Objects without geometry, or already at the wanted visibility, are left alone, so nothing is
    // marked changed without need.
    if (!obj_has_geometry(id) || g_objects.visible[id] == v) continue;
    // Every part, bounded both by the part count and the part capacity, is marked changed so that
    // it gets redrawn with the new visibility.
    for (int64_t p = 0; p < g_objects.part_count[id] && p < g_objects.part_capacity[id]; ++p)
      g_objects.dirty[id][p] = PART_CHANGED;
    g_objects.visible[id] = v;
  }
}
