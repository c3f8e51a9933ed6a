// Procedural meshes: strips, grids, boxes, quads, spheres, rings, discs and
// cylinder walls, each built as a triangle list and copied into one part of
// an object (part 0 unless a part is given). Nothing is built for slot < 1,
// a negative part or a count that makes no triangles.
//
// Flat shapes lie in the x/y plane at z = 0, centred, with u growing with x
// and v falling from 1 at the lowest row to 0 at the highest. Round shapes
// lie in the x/y plane (x = r sin a, y = r cos a) with thickness along z.
#pragma once

// Flat ring of 16 whole-degree steps, radii 0.3 and 0.27, thickness 0.05;
// no uvs.
void mesh_build_ring(int slot);
// UV sphere of segments x segments quads (at least 3) with radii sx, sy, sz.
void mesh_build_sphere(int slot, int segments, int texture, float sx, float sy, float sz);
// The same sphere with u by mode: 0 around, 1 mirrored halves, 2 projected
// along x; other modes give u = 0.
void mesh_build_sphere_uv_mode(int slot, int segments, int texture, int uv_mode, float sx, float sy,
                               float sz);
// w x h plane of `rows` full-width cells.
void mesh_build_plane_rows(int slot, int part, int rows, float w, float h);
// w x h plane of `rows` rows of 10 cells.
void mesh_build_plane_rows_10cols(int slot, int part, int rows, float w, float h);
// w x h plane of `columns` full-height cells.
void mesh_build_plane_columns(int slot, int part, int columns, float w, float h);
// w x h plane of nx x ny cells.
void mesh_build_plane_grid(int slot, int part, int nx, int ny, float w, float h);
// w x h plane of n x n cells; with the base flag it stands on y = 0.
void mesh_build_square_grid(int slot, int texture, int n, int base, float w, float h);
// 12-triangle box of sx x sy x sz centred on the origin, template uvs.
void mesh_build_box(int slot, int texture, float sx, float sy, float sz);
void mesh_build_box_untextured(int slot, float sx, float sy, float sz);
// Box whose top and bottom faces are sized separately (a frustum).
void mesh_build_tapered_box(int slot, int texture, float top_sx, float top_sy, float top_sz,
                            float bottom_sx, float bottom_sy, float bottom_sz);
// Upright w x h quad at z = 0 standing on y = 0, centred on x.
void mesh_build_quad(int slot, int texture, float w, float h);
// The quad standing on y = 0 (base set) or centred on y too.
void mesh_build_quad_base_aligned(int slot, int texture, int base, float w, float h);
// 0.2-unit box of five single-cell faces (parts 0, 1, 2, 4, 5; bottom open).
void mesh_build_small_box(int slot);
// Unit box of five grid faces: front/back c1 x c2, top c1 x c3, sides
// c2 x c3; merge != 0 joins them into part 0.
void mesh_build_box_grids_unit(int slot, int c1, int c2, int c3, int merge);
// sx x sy x sz box: front, back (c1 rows) and top (c2 rows) of 10-cell rows,
// sides c1 x c2 grids; bottom open.
void mesh_build_box_row_strips(int slot, int c1, int c2, int merge, float sx, float sy, float sz);
// sx x sy x sz box: front and back of c1 columns, top a c1 x c2 grid, sides
// c2 rows; bottom open.
void mesh_build_box_column_strips(int slot, int c1, int c2, int merge, float sx, float sy, float sz);
// Wall around z zigzagging between radius r1 and r2 (a tube for r1 = r2).
void mesh_build_cylinder_wall(int slot, int part, int segments, float r1, float r2, float height);
// Disc or annulus; with a thickness it gets a bottom face and rims.
void mesh_build_disc(int slot, int part, int segments, float outer_radius, float inner_radius,
                     float thickness);

// Faces of a box of faces and where each flat face goes.
enum BoxFace : int {
  BOX_FACE_FRONT = 0,   // (x, y, -D/2)
  BOX_FACE_TOP = 1,     // (x, H/2, y)
  BOX_FACE_BACK = 2,    // (x, y, +D/2)
  BOX_FACE_BOTTOM = 3,  // (x, -H/2, y)
  BOX_FACE_LEFT = 4,    // (-W/2, x, y)
  BOX_FACE_RIGHT = 5,   // (+W/2, x, y)
};
// Builds an nx x ny plane grid of w x h as face `face` (also its part number)
// of a W x H x D box of faces. Used by the box builders here and in the
// compound meshes.
void mesh_build_grid_face(int slot, int face, int nx, int ny, float w, float h, float W, float H,
                          float D);
