// The animation stage: once per 3D frame, for every object of the animated
// list, part compaction, path motion, keyframe stepping, pose update and
// particle simulation, cut into bands that run on job threads.
#pragma once

#include "platform/job_threads.h"

// The animation stage for one band; bands < 2 means the whole list on the
// calling thread. Run by the frame driver between the active-list build and
// the physics passes.
void anim_run_stage(int band, int bands);
// Before a stage of two bands or more (anim_run_stage or the split stage):
// moves (compaction, path, keyframes, pose) the particle systems of the
// animated list on the calling thread. Every band reborns particles at their
// system's position, so a system is moved before any band steps it; the
// bands of such a stage leave these moves to this call. Nothing for bands < 2.
void anim_move_emitters(int bands);
// The animation stage on more threads than it has bands: every thread
// first runs the moves (all of anim_run_stage but the particles' squares and
// colours) of the bands no other thread has taken, its own band first, then
// waits until all bands are moved and builds its part of the squares
// (anim_build_particles). anim_split_stage_prepare(bands) sets the band
// count and must precede each stage's anim_run_split_stage(k, threads)
// calls, k = 0..threads-1, which run on threads of their own, or in
// increasing k on one thread. They leave what anim_run_stage of every band
// leaves.
void anim_split_stage_prepare(int bands);
void anim_run_split_stage(int thread, int threads);
// The squares and colours of the particle systems of the animated list, for
// one part of `parts` (< 2: all), after their moves.
void anim_build_particles(int part, int parts);
// The animation stage for one object alone (object 0: anim_run_stage): path
// step, keyframe step and particle step, with a time step of 1 s when
// unit_step is non-zero. Used to run particle systems ahead.
void anim_run_stage_ex(int unit_step, int object, int band, int bands);
// `steps` calls of anim_run_stage_ex(1, object, 0, 0) with the same result,
// but the particle squares are built by the last step only.
void anim_run_ahead(int object, int steps);

// Thread routines for job slots 1, 2 and 3: routine k runs the band given by
// entry k of the band table. Entry 0 is null (band 0 runs on the driver).
extern const ThreadRoutine anim_stage_job[4];
