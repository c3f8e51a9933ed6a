// Job threads: two fixed tables of thread slots, the band table shared by all
// job drivers, and a helper that runs one band family.
//
// A job driver writes the band table entries of its job, starts the wrappers
// of bands 1..n-1 in their slots, runs band 0 itself and joins the slots
// before its next step. There is no queue: each slot has at most one job at a
// time. A slot keeps its thread parked between jobs, so that a start wakes it
// and a join waits for it to finish its routine; the thread of a slot is made
// on the slot's first start and made again when the job-thread stack size
// changed. Slots 1..1023 are usable, slot 0 never.
#pragma once

#include <cstddef>
#include <cstdint>

// One entry of the band table: the band a wrapper runs and of how many.
struct JobBand {
  int64_t band;   // band index, 0..count-1
  int64_t count;  // band count; 0 or 1 means all of the work
};

// Entries 0..31 belong to the drivers on the main thread, 33..48 to the 2D
// build that runs beside the 3D frame (its band 0 is entry 33).
inline constexpr int JOB_BAND_ENTRIES = 64;
inline constexpr int JOB_BAND_2D_BASE = 33;

// Slot numbers used by the frame: the frame clear and the 2D build.
inline constexpr int JOB_SLOT_FRAME_CLEAR = 31;
inline constexpr int JOB_SLOT_2D_BUILD = 32;

inline constexpr int THREAD_SLOT_COUNT = 1024;

// Stack size of job threads once the frame buffers exist (128 KB).
inline constexpr size_t JOB_STACK_SIZE = 131072;

// The band table. Written by a driver before it starts its threads; the
// wrapper started in slot k reads entry k while the job runs.
extern JobBand job_band[JOB_BAND_ENTRIES];

// A thread routine: receives a null argument and returns 0.
using ThreadRoutine = void* (*)(void*);

// The slot tables. A slot holds the handle of the worker that runs its job
// from the start until the join, 0 when empty.
struct ThreadSlotTable {
  uintptr_t* job;     // THREAD_SLOT_COUNT job slots
  uintptr_t* aux;     // THREAD_SLOT_COUNT auxiliary slots
  int attrs_set;      // 1 once thread_set_stack_size configured job threads
  size_t stack_size;  // stack size of job threads while attrs_set (0 = system default)
};

// Process-wide slot tables; created by thread_tables_init, live for the process.
extern ThreadSlotTable thread_slots;

// Creates both slot tables when they do not exist yet; every thread_ function
// calls it first, start-up may call it early. Shared by all platform layers.
void thread_tables_init();

// 1 when slot is a usable slot number (1..1023); used by the thread_ functions.
int thread_slot_valid(int slot);

// Starts routine(nullptr) on the thread of job slot `slot`, with the job-thread
// stack size when set, and records it in the slot. Returns 1, or 0 for a slot
// outside 1..1023. When the slot has no thread and none can be created the
// routine runs on the calling thread before this returns and the slot stays
// empty. A slot started again before its join gets a thread of its own for
// the new routine while the earlier one runs to its end unjoined. Called by
// job drivers.
int thread_start_job(int slot, ThreadRoutine routine);

// Waits until the routine recorded in job slot `slot` has returned and
// empties the slot. Returns 1 when a routine was joined, 0 for an empty slot
// (or a slot outside 1..1023). Called by job drivers after running band 0.
int thread_join_slot(int slot);

// Runs on the calling thread the routine of job slot `slot` when the slot's
// worker has not begun it yet; the slot's join then returns at once. Returns
// 1 when it ran the routine here, 0 otherwise (begun, done, empty slot, or a
// slot outside 1..1023). For a driver whose own band is done: a band whose
// thread sleeps or has no processor then costs it nothing more.
int thread_take_back_job(int slot);

// thread_join_slot that returns 0 for a slot outside 1..1023.
int thread_join_slot_checked(int slot);

// As thread_start_job, in the auxiliary table and with default attributes.
// Part of the platform interface; nothing in the show calls it.
int thread_start_aux(int slot, ThreadRoutine routine);

// Waits for the auxiliary slot's thread and empties it; 0 for a slot outside
// 1..1023 or an empty slot, else 1. Nothing in the show calls it.
int thread_join_aux(int slot);

// Sets the stack size of later job threads and marks the job-thread
// attributes as set. Returns 0 when the size was accepted. Called by
// framebuffer_set_size with JOB_STACK_SIZE each time it allocates buffers;
// slot threads of another stack size are replaced at their next start.
int thread_set_stack_size(size_t bytes);

// Per platform layer, the primitives under the slot threads; the neutral
// job-thread code calls them, never the other way round.
//
// Starts entry(argument) on a new
// thread that is never joined, with the given stack size (0 = the system's
// default). Returns 1 when the thread started, 0 when not (entry has not
// run then).
int thread_start_detached(ThreadRoutine entry, void* argument, size_t stack_size);

// 0 when job threads can be started with this stack size, else an error
// number. Used by thread_set_stack_size.
int thread_check_stack_size(size_t bytes);
// Has handler run in every forked child (nothing where there is no fork).
// thread_tables_init installs thread_workers_after_fork with it.
void thread_on_fork_child(void (*handler)());

// Forgets the slot threads and empties both slot tables, for a forked child,
// which has none of its parent's threads: the next start in a slot makes a
// new thread. Runs in every forked child (thread_on_fork_child).
void thread_workers_after_fork();

// The work of one band of a family: band index and band count (0 or 1 = all).
using JobBandWorker = void (*)(int band, int count);

// Runs `worker` over `bands` bands: with fewer than 2 bands calls worker(0, 0)
// on the calling thread; otherwise writes job_band[base + k] = {k, bands},
// starts bands 1..bands-1 in job slots base + k, runs band 0 on the calling
// thread, then runs there as well the bands whose threads have not begun yet,
// and joins the slots in increasing order before returning. The band
// count is cut so that base + bands - 1 stays inside the band table. Base 0
// for the drivers on the main thread, JOB_BAND_2D_BASE for the 2D build.
// Called by the stage drivers of the engine; the family's parameters go into
// its own shared variables before the call.
void job_run_bands(int base, int bands, JobBandWorker worker);
