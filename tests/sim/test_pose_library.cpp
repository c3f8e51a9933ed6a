// The clip table and the pose library against their reference values.
#include <gtest/gtest.h>

#include "vartok_engine/sim/anim_keyframes.h"

namespace {

// One expected row of the clip table: rig kind, clip number, playback rate, frame count and loop
// flag.
struct ClipCase {
  int rig, clip;
  float rate;
  int frames;
  int loops;
};

// Every clip of both rigs, plus clip numbers and rig kinds outside the table.
const ClipCase kClipCases[] = {
    {1, 0, 1.0f, 4, 1},  {1, 1, 0.8f, 4, 1},  {1, 2, 1.5f, 1, 0},  {1, 3, 1.0f, 1, 0},
    {1, 4, 4.0f, 3, 1},  {1, 5, 0.0f, 0, 0},  {1, 6, 0.0f, 0, 0},  {1, 7, 3.0f, 2, 1},
    {1, 8, 0.7f, 2, 1},  {1, 9, 3.0f, 4, 0},  {1, 10, 1.0f, 1, 0}, {1, 11, 0.8f, 3, 1},
    {2, 0, 1.0f, 4, 1},  {2, 1, 0.8f, 4, 1},  {2, 2, 1.5f, 1, 0},  {2, 3, 1.0f, 1, 0},
    {2, 4, 4.0f, 3, 1},  {2, 5, 0.0f, 0, 0},  {2, 6, 0.0f, 0, 0},  {2, 7, 3.0f, 2, 1},
    {2, 8, 0.7f, 2, 1},  {2, 9, 3.0f, 4, 0},  {2, 10, 0.0f, 0, 0}, {2, 11, 0.0f, 0, 0},
    {1, 12, 0, 0, 0},    {1, -1, 0, 0, 0},    {2, 12, 0, 0, 0},    {0, 0, 0, 0, 0},
    {3, 0, 0, 0, 0},     {-1, 1, 0, 0, 0},
};

// Rows outside the table (clip 12 or -1, rig 0, 3 or -1) expect 0 for rate, frames and loops. So
// out-of-range lookups must fall back to zeros instead of reading past the table.
TEST(ClipTable, RatesFramesAndLoops) {
  for (const ClipCase& c : kClipCases) {
    SCOPED_TRACE(testing::Message() << "rig " << c.rig << " clip " << c.clip);
    EXPECT_EQ(anim_clip_speed(c.rig, c.clip), c.rate);
    EXPECT_EQ(anim_clip_frame_count(c.rig, c.clip), c.frames);
    EXPECT_EQ(anim_clip_loops(c.rig, c.clip), c.loops);
  }
}

// The masks hold one loop bit per clip, with clip n at bit n. They give a second, independent form
// of the loop flags in kClipCases. Rig 2 is checked only through clip 8.
TEST(ClipTable, LoopFlagsAreTheBitsOfTheMasks) {
  for (int clip = 0; clip < 12; clip++) {
    EXPECT_EQ(anim_clip_loops(1, clip), (0x993 >> clip) & 1) << clip;
    if (clip <= 8) {
      EXPECT_EQ(anim_clip_loops(2, clip), (0x193 >> clip) & 1) << clip;
    }
  }
}

// One expected pose entry: rig, clip, keyframe, chain and point, then the point's coordinates and
// radius.
struct EntryCase {
  int rig, clip, key, chain, point;
  float x, y, z, radius;
};

// Rest poses in full, then sample entries of every clip and keyframe: points
// that change, points that stay as in keyframe 0, and the empty entries.
const EntryCase kEntries[] = {
    // rig 1 rest pose
    {1, 0, 0, 0, 0, 0.101f, 0.4f, 0, 0.1f},   {1, 0, 0, 0, 1, 0.101f, 0.25f, 0, 0.1f},
    {1, 0, 0, 0, 2, 0.101f, 0, 0, 0.1f},      {1, 0, 0, 1, 0, -0.101f, 0.4f, 0, 0.1f},
    {1, 0, 0, 1, 1, -0.101f, 0.25f, 0, 0.1f}, {1, 0, 0, 1, 2, -0.101f, 0, 0, 0.1f},
    {1, 0, 0, 2, 0, 0.151f, 0.8f, 0, 0.09f},  {1, 0, 0, 2, 1, 0.181f, 0.65f, 0, 0.09f},
    {1, 0, 0, 2, 2, 0.221f, 0.5f, 0, 0.09f},  {1, 0, 0, 3, 0, -0.151f, 0.8f, 0, 0.09f},
    {1, 0, 0, 3, 1, -0.181f, 0.65f, 0, 0.09f}, {1, 0, 0, 3, 2, -0.221f, 0.5f, 0, 0.09f},
    {1, 0, 0, 4, 0, 0, 1, 0, 1},              {1, 0, 0, 4, 1, 0, 0, 0, 1},
    {1, 0, 0, 4, 2, 0, 0, 0, 0},              {1, 0, 0, 5, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 3, 0, 0, 0, 0},              {1, 0, 0, 7, 7, 0, 0, 0, 0},
    // rig 2 rest pose
    {2, 0, 0, 0, 0, 0.131f, 0.4f, 0.15f, 0.13f},   {2, 0, 0, 0, 2, 0.131f, 0, 0.15f, 0.13f},
    {2, 0, 0, 1, 1, -0.131f, 0.25f, 0.15f, 0.13f}, {2, 0, 0, 2, 0, 0.131f, 0.4f, -0.15f, 0.13f},
    {2, 0, 0, 3, 2, -0.131f, 0, -0.15f, 0.13f},    {2, 0, 0, 4, 0, 0, 0.5f, 1, 0.5f},
    {2, 0, 0, 4, 1, 0, 0.5f, -1, 0.5f},            {2, 0, 0, 4, 2, 0, 0, 0, 0},
    // rig 1 clip 0
    {1, 0, 1, 0, 2, 0.101f, 0.15f, 0.2f, 0.1f},  {1, 0, 1, 4, 1, 0, -0.05f, 0, 1},
    {1, 0, 1, 0, 0, 0.101f, 0.4f, 0, 0.1f},      {1, 0, 2, 1, 2, -0.101f, 0.15f, 0, 0.1f},
    {1, 0, 2, 0, 1, 0.101f, 0.25f, 0, 0.1f},     {1, 0, 3, 3, 2, -0.221f, 0.5f, -0.1f, 0.09f},
    {1, 0, 3, 1, 1, -0.101f, 0.25f, 0.1f, 0.1f}, {1, 0, 4, 4, 0, 0, 1, 0, 1},
    {1, 0, 5, 0, 0, 0, 0, 0, 0},
    // rig 1 clip 1
    {1, 1, 0, 2, 2, 0.221f, 0.5f, 0, 0.09f},     {1, 1, 1, 1, 1, -0.095f, 0.243f, 0, 0.1f},
    {1, 1, 2, 4, 0, 0, 1, 0.015f, 1},            {1, 1, 3, 1, 1, -0.109f, 0.243f, 0, 0.1f},
    {1, 1, 3, 4, 0, 0, 1, -0.005f, 1},           {1, 1, 4, 4, 0, 0, 1, 0.005f, 1},
    {1, 1, 4, 0, 1, 0.101f, 0.25f, 0, 0.1f},
    // rig 1 clip 2
    {1, 2, 1, 1, 0, -0.101f, 0.48f, 0, 0.1f},    {1, 2, 1, 1, 2, -0.101f, 0.44f, -0.05f, 0.1f},
    {1, 2, 1, 4, 1, 0, -0.4f, -0.2f, 1},         {1, 2, 1, 0, 0, 0.101f, 0.4f, 0, 0.1f},
    {1, 2, 2, 0, 0, 0, 0, 0, 0},
    // rig 1 clip 3
    {1, 3, 1, 0, 1, 0.101f, 0.2f, 0.2f, 0.1f},   {1, 3, 1, 0, 0, 0.101f, 0.4f, 0, 0.1f},
    {1, 3, 1, 2, 1, 0, 0, 0, 0.09f},             {1, 3, 1, 4, 0, 0, 0, 0, 1},
    {1, 3, 1, 1, 2, 0, 0, 0, 0.1f},
    // rig 1 clip 4: keyframe 0 has a three-point trunk
    {1, 4, 0, 4, 0, 0, 1, 0, 1},                 {1, 4, 0, 4, 1, 0, 0.5f, 0, 1},
    {1, 4, 0, 4, 2, 0, 0, 0, 1},                 {1, 4, 0, 0, 0, 0.101f, 0.4f, 0, 0.1f},
    {1, 4, 1, 3, 2, -0.181f, 0.55f, -0.05f, 0.09f}, {1, 4, 1, 4, 1, 0, 0.45f, 0, 1},
    {1, 4, 1, 4, 2, 0, 0, 0, 1},                 {1, 4, 2, 4, 1, 0, 0.35f, -0.15f, 1},
    {1, 4, 2, 1, 0, -0.101f, 0.4f, 0, 0.1f},     {1, 4, 3, 4, 1, 0, 0.5f, 0, 1},
    // rig 1 clips 5 and 6: rest pose, then zeros
    {1, 5, 0, 2, 1, 0.181f, 0.65f, 0, 0.09f},    {1, 5, 1, 2, 1, 0, 0, 0, 0},
    {1, 6, 0, 4, 0, 0, 1, 0, 1},                 {1, 6, 1, 4, 0, 0, 0, 0, 0},
    // rig 1 clip 7
    {1, 7, 1, 2, 2, 0.221f, 0.125f, 0, 0.09f},   {1, 7, 1, 4, 0, -0.1f, 1.15f, 0, 1},
    {1, 7, 1, 0, 2, 0.101f, 0, 0, 0.1f},         {1, 7, 2, 4, 0, 0, 1, 0, 1},
    // rig 1 clip 8: keyframe 0 against the rest pose
    {1, 8, 0, 2, 1, 0.181f, 0.7f, 0.025f, 0.09f}, {1, 8, 0, 3, 2, -0.221f, 0.6f, 0.1f, 0.09f},
    {1, 8, 0, 2, 0, 0.151f, 0.8f, 0, 0.09f},     {1, 8, 1, 3, 2, -0.221f, 0.7f, 0.1f, 0.09f},
    {1, 8, 1, 4, 0, 0, 0.95f, 0.1f, 1},          {1, 8, 2, 2, 1, 0.181f, 0.7f, 0.025f, 0.09f},
    // rig 1 clip 9
    {1, 9, 1, 2, 2, 0.221f, 0.7f, -0.15f, 0.09f}, {1, 9, 2, 2, 2, 0.221f, 1, 0.3f, 0.09f},
    {1, 9, 2, 0, 1, 0.101f, 0.25f, 0, 0.1f},     {1, 9, 3, 4, 0, 0, 1.35f, 0, 1},
    {1, 9, 4, 3, 1, -0.181f, 0.7f, 0.025f, 0.09f}, {1, 9, 4, 4, 0, 0, 1, 0, 1},
    // rig 1 clip 10
    {1, 10, 0, 0, 0, 0.101f, 0.4f, 0, 0.1f},     {1, 10, 1, 0, 0, 0.101f, 0.6f, 0, 0.1f},
    {1, 10, 1, 3, 2, -0.221f, 0.55f, 0.2f, 0.09f}, {1, 10, 1, 4, 1, 0, -0.2f, -0.2f, 1},
    {1, 10, 1, 2, 1, 0.181f, 0.65f, 0, 0.09f},
    // rig 1 clip 11: keyframe 0 against the rest pose
    {1, 11, 0, 0, 1, 0.095f, 0.59f, 0.2f, 0.1f}, {1, 11, 0, 4, 0, 0, 1, 0, 1},
    {1, 11, 1, 1, 1, -0.101f, 0.585f, 0.25f, 0.1f}, {1, 11, 1, 0, 1, 0.095f, 0.59f, 0.2f, 0.1f},
    {1, 11, 2, 3, 2, -0.21f, 0.5f, 0.2f, 0.09f}, {1, 11, 2, 4, 0, 0, 1.005f, 0.005f, 1},
    {1, 11, 3, 1, 2, -0.101f, 0.25f, 0.2f, 0.1f},
    // rig 2 clip 0
    {2, 0, 1, 0, 2, 0.131f, 0.15f, 0.45f, 0.13f}, {2, 0, 1, 4, 1, 0, 0.4f, -1, 0.5f},
    {2, 0, 2, 3, 2, -0.131f, 0.15f, -0.15f, 0.13f}, {2, 0, 2, 0, 2, 0.131f, 0, 0.15f, 0.13f},
    {2, 0, 3, 1, 2, -0.131f, 0.15f, 0.35f, 0.13f}, {2, 0, 3, 4, 0, 0, 0.4f, 1, 0.5f},
    {2, 0, 4, 4, 0, 0, 0.5f, 1, 0.5f},
    // rig 2 other clips: rest pose at keyframe 0, zeros after it
    {2, 1, 0, 4, 1, 0, 0.5f, -1, 0.5f},          {2, 1, 1, 4, 1, 0, 0, 0, 0},
    {2, 4, 0, 0, 0, 0.131f, 0.4f, 0.15f, 0.13f}, {2, 4, 2, 0, 0, 0, 0, 0, 0},
    {2, 9, 3, 2, 1, 0, 0, 0, 0},                 {2, 11, 0, 3, 0, -0.131f, 0.4f, -0.15f, 0.13f},
    // outside the library
    {0, 0, 0, 0, 0, 0, 0, 0, 0},                 {3, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 12, 0, 0, 0, 0, 0, 0, 0},                {1, 0, -1, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, -1, 0, 0, 0, 0, 0},                {1, 0, 0, 8, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 8, 0, 0, 0, 0},
};

TEST(PoseLibrary, EntriesMatchTheReferenceTables) {
  for (const EntryCase& e : kEntries) {
    SCOPED_TRACE(testing::Message() << "rig " << e.rig << " clip " << e.clip << " key " << e.key << " point "
                                    << e.chain << "." << e.point);
    // Each field is prefilled with 9, so an entry the call fails to write stands out from a
    // written 0.
    PosePoint p{9, 9, 9, 9};
    anim_pose_entry(&p, e.rig, e.clip, e.key, e.chain, e.point);
    EXPECT_EQ(p.x, e.x);
    EXPECT_EQ(p.y, e.y);
    EXPECT_EQ(p.z, e.z);
    // The radius is compared only at keyframe 0 or when the expected entry is all zeros. Radii of
    // later keyframes are therefore not pinned by this table.
    if (e.key == 0 || (e.x == 0 && e.y == 0 && e.z == 0 && e.radius == 0)) {
      EXPECT_EQ(p.radius, e.radius);
    }
  }
}

// Every keyframe that is read lies inside the library: chains 5..7 are empty,
// and each present chain has its points within one figure height.
TEST(PoseLibrary, EveryReadKeyframeIsBounded) {
  // The key runs through frame_count inclusive, so the keyframe at that index is read as well. A
  // clip with 0 frames reads keyframe 0 only; rig 1 clip 0 reads keyframes 0 to 4.
  for (int rig = 1; rig <= 2; rig++)
    for (int clip = 0; clip < 12; clip++)
      for (int key = 0; key <= anim_clip_frame_count(rig, clip); key++)
        for (int c = 0; c < 8; c++)
          for (int p = 0; p < 8; p++) {
            PosePoint e;
            anim_pose_entry(&e, rig, clip, key, c, p);
            // Chains 5 to 7 and points 3 to 7 exist in the index space but must read as zero in x
            // and radius.
            if (c >= 5 || p >= 3) {
              EXPECT_EQ(e.x, 0);
              EXPECT_EQ(e.radius, 0);
            }
            EXPECT_LE(std::abs(e.x), 1.0f);
            // The y bound is looser than the others because rig 1 clip 9 keyframe 3 lifts chain 4
            // point 0 to 1.35.
            EXPECT_LE(std::abs(e.y), 1.35f);
            EXPECT_LE(std::abs(e.z), 1.0f);
          }
}

// A null output must be ignored without writing, so the test passes just by returning.
TEST(PoseLibrary, NullOutputIsIgnored) { anim_pose_entry(nullptr, 1, 0, 0, 0, 0); }

}  // namespace
