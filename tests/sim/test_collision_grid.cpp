// Collision grid: sizing, rebuild rule, cell mapping and border cells,
// insert and remove per band, cell growth, and the change test.
#include <cmath>
#include <vector>

#include "tests/sim/sim_fixture.h"

namespace {

// Slots whose physics flag is set and whose part counts add up to `parts`
// (the sizing counts only part counts).
void physics_objects_with_parts(int64_t parts) {
  // Fills slots from 1 upward with at most 5000 parts each, so 12000 parts take slots 1 to 3
  // (5000, 5000, 2000); zero parts touches no slot.
  int slot = 1;
  while (parts > 0) {
    const int64_t here = parts < 5000 ? parts : 5000;
    obj_ensure_capacity(slot, 0);
    g_objects.physics[slot] = 1;
    g_objects.part_count[slot] = here;
    parts -= here;
    slot++;
  }
}

// Zeroes every part count so the next case counts only its own parts; the physics flags left set
// then add nothing.
void forget_part_counts() {
  for (int s = 0; s < g_objects.capacity; s++) g_objects.part_count[s] = 0;
}

// Cells holding at least one entry.
std::vector<int64_t> occupied_cells() {
  // Scans every one of the n³ cells in index order, so the result is ascending and compares
  // directly against expected lists.
  std::vector<int64_t> cells;
  const int64_t n = g_collision_grid.cells_per_side;
  for (int64_t c = 0; c < n * n * n; c++)
    if (g_collision_grid.cell_counts[c] > 0) cells.push_back(c);
  return cells;
}

TEST_F(SimTest, GridSizeFollowsThePartCount) {
  struct Case {
    int64_t parts;
    int64_t n;
  };
  // Each pair pins an edge where the size steps, for example 20 parts give 4 cells per side but 21
  // give 14.
  const Case cases[] = {{0, 2},   {6, 2},    {7, 3},     {10, 3},          {11, 4},          {20, 4},
                        {21, 14}, {81, 14},  {82, 16},   {100, 17},        {153 * 153 - 1, 159},
                        {153 * 153, 160}};
  for (const Case& c : cases) {
    wipe_collision_grid();
    collide_grid_resize(c.parts);
    EXPECT_EQ(g_collision_grid.cells_per_side, c.n) << "given " << c.parts;
    if (c.parts > 20000) continue;  // counting stops early; covered below
    wipe_collision_grid();
    physics_objects_with_parts(c.parts);
    // Passing -1 makes the resize count the part counts of the physics objects itself instead of
    // taking a given total.
    collide_grid_resize(-1);
    EXPECT_EQ(g_collision_grid.cells_per_side, c.n) << "counted " << c.parts;
    forget_part_counts();
  }
}

TEST_F(SimTest, GridSizeCountsObjectsWithThePhysicsFlagOnlyAndLargeTablesByCapacity) {
  physics_objects_with_parts(10);
  obj_ensure_capacity(10, 0);
  g_objects.part_count[10] = 50;  // no physics flag
  collide_grid_resize(-1);
  EXPECT_EQ(g_collision_grid.cells_per_side, 3);
  forget_part_counts();

  wipe_collision_grid();
  // Raising the count past 20000 makes the sizing go by table capacity; the capacity is restored
  // right after the call so nothing else reads the table with the raised count.
  obj_ensure_capacity(20001, 0);
  const int32_t capacity = g_objects.capacity;
  g_objects.capacity = 20002;
  collide_grid_resize(-1);
  g_objects.capacity = capacity;
  EXPECT_EQ(g_collision_grid.cells_per_side, 148);
}

TEST_F(SimTest, GridRebuildsOnlyWhenTheSizeMovesByMoreThanTwo) {
  struct Case {
    int64_t from, to, n;
    bool rebuilt;
  };
  // A rebuild happens only when the new size differs by more than two: 3 to 4 and 2 to 4 keep the
  // old grid, while 4 to 14 rebuilds.
  for (const Case& c : {Case{10, 11, 3, false}, Case{20, 21, 14, true}, Case{6, 20, 2, false}}) {
    wipe_collision_grid();
    const int32_t box[6] = {0, 0, 0, 10, 10, 10};
    std::memcpy(g_scene_box, box, sizeof(box));
    collide_grid_resize(c.from);
    // Clearing the flag and then changing the scene box lets the checks tell a rebuild apart,
    // since only a rebuild copies the new box (its x maximum becomes 99).
    g_collision_grid.rebuilt = 0;
    g_scene_box[3] = 99;  // the grid box stays until a rebuild
    collide_grid_resize(c.to);
    EXPECT_EQ(g_collision_grid.cells_per_side, c.n) << c.from << " to " << c.to;
    EXPECT_EQ(g_collision_grid.rebuilt, c.rebuilt ? 1 : 0);
    EXPECT_EQ(g_collision_grid.box[3], c.rebuilt ? 99.0f : 10.0f);
  }
  // A rebuilt flag still set rebuilds at the same size.
  collide_grid_resize(21);
  EXPECT_EQ(g_collision_grid.rebuilt, 1);
}

TEST_F(SimTest, CellMappingSendsOutsideCoordinatesToBorderCells) {
  const int32_t box[6] = {0, 5, -4, 10, 5, 4};  // zero size on y
  std::memcpy(g_scene_box, box, sizeof(box));
  collide_grid_resize(21);  // 14 cells
  struct Case {
    int axis;
    float v;
    int64_t cell;
  };
  // With 14 cells over 0..10 each is 10/14 wide, so 4.99 falls in cell 6; z spans -4..4, putting 0
  // in cell 7. Values below the range, NaN and -infinity go to cell 0, and values at or past the
  // top go to 13. On the zero-size y axis, 5 and below give 0 and above gives 13.
  const Case cases[] = {{0, -3, 0},  {0, 0, 0},    {0, 4.99f, 6}, {0, 10, 13},  {0, 11, 13},
                        {1, 4, 0},   {1, 5, 0},    {1, 6, 13},    {2, -4, 0},   {2, 0, 7},
                        {2, NAN, 0}, {0, INFINITY, 13}, {0, -INFINITY, 0}};
  for (const Case& c : cases) EXPECT_EQ(collide_grid_cell(c.axis, c.v), c.cell) << c.axis << " " << c.v;
}

class GridCells : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    const int32_t box[6] = {0, 0, 0, 10, 10, 10};
    std::memcpy(g_scene_box, box, sizeof(box));
    // 21 parts size the grid at 14 cells per side, as the sizing table shows.
    collide_grid_resize(21);  // 14 cells of 10/14
  }
};

TEST_F(GridCells, PartBelowTheGridOnEveryAxisIsInCellZeroOnly) {
  const float b[6] = {-5, -5, -5, -4, -4, -4};
  add_box_object(1, b, 1, 1);
  collide_grid_insert_part(1, 0, 0, 0);
  EXPECT_EQ(occupied_cells(), std::vector<int64_t>{0});
  const float far[6] = {20, 20, 20, 21, 21, 21};
  add_box_object(2, far, 1, 1);
  collide_grid_insert_part(2, 0, 0, 0);
  EXPECT_EQ(occupied_cells(), (std::vector<int64_t>{0, 14 * 14 * 14 - 1}));
}

TEST_F(GridCells, RemovingTheLastEntryFreesTheCellAndInsertGrowsInSteps) {
  // The box lies wholly within the first cell, which ends at 10/14.
  const float b[6] = {0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f};
  add_box_object(1, b, 1, 1);
  collide_grid_insert_part(1, 0, 0, 0);
  EXPECT_EQ(g_collision_grid.cell_capacities[0], 3);
  collide_grid_remove_part(1, 0, 0, 0);
  EXPECT_EQ(g_collision_grid.cell_counts[0], 0);
  EXPECT_EQ(g_collision_grid.cell_capacities[0], 0);
  EXPECT_EQ(g_collision_grid.cell_objects[0], nullptr);
  EXPECT_EQ(g_collision_grid.cell_parts[0], nullptr);

  // Capacity after each insert into one cell: steps of 3, then 9.
  const int64_t expected[] = {3, 3, 5, 5, 7, 7, 9, 9, 17, 17, 17};
  for (int s = 1; s <= 11; s++) {
    add_box_object(s, b, 1, 1);
    collide_grid_insert_part(s, 0, 0, 0);
    EXPECT_EQ(g_collision_grid.cell_counts[0], s);
    EXPECT_EQ(g_collision_grid.cell_capacities[0], expected[s - 1]) << s;
  }
  // Swap removal keeps the other entries.
  collide_grid_remove_part(4, 0, 0, 0);
  // Slot 4 sat at index 3; the last entry (11) moved into its place and the rest kept their order.
  std::vector<int> left(g_collision_grid.cell_objects[0], g_collision_grid.cell_objects[0] + g_collision_grid.cell_counts[0]);
  EXPECT_EQ(left, (std::vector<int>{1, 2, 3, 11, 5, 6, 7, 8, 9, 10}));
}

TEST_F(GridCells, PartWithAZeroBoxIsNeitherInsertedNorRemoved) {
  const float b[6] = {0, 0, 0, 0, 0, 0};
  add_box_object(1, b, 1, 1);
  collide_grid_insert_part(1, 0, 0, 0);
  EXPECT_TRUE(occupied_cells().empty());
  // An entry put there by hand stays through a removal of the zero box.
  const float real[6] = {0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f};
  set_part_boxes(1, 0, real, false);
  collide_grid_insert_part(1, 0, 0, 0);
  // Zeroing the live box after the insert makes the removal see a zero box and skip, so the entry
  // stays in cell 0.
  g_objects.live_bounds[1][0] = PartBounds{};
  collide_grid_remove_part(1, 0, 0, 0);
  EXPECT_EQ(occupied_cells(), std::vector<int64_t>{0});
}

TEST_F(GridCells, CollisionModeZeroAndInvalidIdsAreSkipped) {
  const float b[6] = {1, 1, 1, 2, 2, 2};
  // Each following call is a no-op: a part without collision, a part index the object lacks, an
  // unknown object and an all-ids removal.
  add_box_object(1, b, 0, 0);
  collide_grid_insert_part(1, 0, 0, 0);
  collide_grid_insert_part(1, 5, 0, 0);
  collide_grid_insert_part(77, 0, 0, 0);
  collide_grid_remove_part(77, 3, 0, 0);
  collide_grid_remove_part(-1, -1, 0, 0);
  EXPECT_TRUE(occupied_cells().empty());
}

TEST_F(GridCells, BandsSplitTheCellsWithoutOverlap) {
  const float b[6] = {1, 1, 1, 6, 6, 6};
  add_box_object(1, b, 1, 1);
  collide_grid_insert_part(-1, -1, 0, 0);  // no physics list yet: nothing
  EXPECT_TRUE(occupied_cells().empty());
  phys_build_active_lists(1);
  // With ids -1, -1 the insert takes every part in the physics list; the box 1..6 spans cells 1 to
  // 8 on each axis, 512 in all.
  collide_grid_insert_part(-1, -1, 0, 0);
  const std::vector<int64_t> all = occupied_cells();
  EXPECT_EQ(all.size(), 8u * 8u * 8u);
  // One removal takes the part out of all its cells, so the later calls in the loop find nothing
  // to remove.
  for (int64_t c : all) collide_grid_remove_part(1, 0, 0, 0), (void)c;
  EXPECT_TRUE(occupied_cells().empty());
  // Three bands together cover the same cells as one full insert, each cell exactly once.
  for (int band = 0; band < 3; band++) collide_grid_insert_part(-1, -1, band, 3);
  EXPECT_EQ(occupied_cells(), all);
  for (int64_t c : all) EXPECT_EQ(g_collision_grid.cell_counts[c], 1);
  // Removing band 1 of 3 clears only cells whose index is 1 modulo 3.
  collide_grid_remove_part(1, 0, 1, 3);
  for (int64_t c : occupied_cells()) EXPECT_NE(c % 3, 1);
}

TEST_F(GridCells, ChangeTestComparesCellRangesOfTheBoxes) {
  const float b[6] = {1, 1, 1, 2, 2, 2};
  add_box_object(1, b, 1, 1);
  EXPECT_EQ(collide_grid_part_changed(1, 0), 0);
  // Older box in another cell.
  set_box(&g_objects.previous_bounds[1][0], 5, 1, 1, 6, 2, 2);
  EXPECT_EQ(collide_grid_part_changed(1, 0), 1);
  // Moved within its cells.
  set_box(&g_objects.previous_bounds[1][0], 1.01f, 1, 1, 2.01f, 2, 2);
  EXPECT_EQ(collide_grid_part_changed(1, 0), 0);
  g_objects.world_bounds[1][0] = PartBounds{};
  EXPECT_EQ(collide_grid_part_changed(1, 0), 1);
  EXPECT_EQ(collide_grid_part_changed(1, 9), 0);
  // Without a grid no part is reported as changed.
  wipe_collision_grid();
  set_box(&g_objects.world_bounds[1][0], 1, 1, 1, 2, 2, 2);
  EXPECT_EQ(collide_grid_part_changed(1, 0), 0);
}

// A part whose grid entries outlive it (cleared, or its object reset) is
// skipped by the physics step and the follow-up scan.
TEST_F(GridCells, StaleEntriesOfClearedOrResetPartsAreNotRead) {
  const float b[6] = {1, 1, 1, 2, 2, 2};
  add_box_object(1, b, 1, 1);
  add_box_part(1, 1, b, 1, 1);
  add_box_object(2, b, 1, 1);
  add_box_part(2, 1, b, 1, 1);
  const float mover[6] = {1.5f, 1, 1, 2.5f, 2, 2};
  add_box_object(3, mover, 1, 1);
  phys_build_active_lists(1);
  collide_grid_insert_part(-1, -1, 0, 0);
  // Clearing the flag keeps the step from rebuilding the grid, so the entries of the cleared and
  // reset parts stay in their cells.
  g_collision_grid.rebuilt = 0;
  obj_clear_part(1, 1);
  obj_reset(2);
  obj_clear_part(1, 0);
  phys_set_velocity(3, 1, 0, 0);
  // The mover overlaps the stale entries' boxes; moving past 1.5 shows the step did not collide
  // with them.
  EXPECT_EQ(phys_step(0, 0, 0, 3, -1, 0), 0);
  EXPECT_GT(g_objects.pos_x[3], 1.5f);
}

}  // namespace
