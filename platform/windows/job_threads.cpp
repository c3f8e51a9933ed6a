// Job threads on Windows threads: the slots hold thread handles; every
// thread starts through a trampoline that calls the routine with its
// argument, and a band whose thread cannot start runs on the caller.
#include "platform/job_threads.h"

#include <cstdlib>

#include "platform/windows/win32_state.h"
#include "platform/windows/win_services.h"

static_assert(sizeof(HANDLE) <= sizeof(uintptr_t), "a slot holds a thread handle");

namespace {

// What a new thread runs; allocated by the starter, freed by the thread.
struct ThreadStart {
  ThreadRoutine routine;
  void* argument;
};

DWORD WINAPI thread_trampoline(LPVOID parameter) {
  const ThreadStart start = *static_cast<ThreadStart*>(parameter);
  std::free(parameter);
  start.routine(start.argument);
  return 0;
}

// Starts a job routine in a slot of a table; when the thread cannot start,
// the routine runs here and the slot stays empty.
void start_in(uintptr_t* table, int slot, ThreadRoutine routine, size_t stack_size) {
  table[slot] = 0;
  if (!routine) return;
  HANDLE thread = win32_start_thread(routine, nullptr, stack_size);
  if (!thread) routine(nullptr);
  table[slot] = reinterpret_cast<uintptr_t>(thread);
}

int join_in(uintptr_t* table, int slot) {
  const uintptr_t handle = table[slot];
  if (handle == 0) return 0;
  win32_join_thread(reinterpret_cast<HANDLE>(handle));
  table[slot] = 0;
  return 1;
}

}  // namespace

HANDLE win32_start_thread(ThreadRoutine routine, void* argument, size_t stack_size) {
  if (!routine) return nullptr;
  auto* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
  if (!start) return nullptr;
  *start = ThreadStart{routine, argument};
  HANDLE thread = CreateThread(nullptr, stack_size, thread_trampoline, start, 0, nullptr);
  if (!thread) std::free(start);
  return thread;
}

void win32_join_thread(HANDLE thread) {
  if (!thread) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

int thread_start_job(int slot, ThreadRoutine routine) {
  if (!thread_slot_valid(slot)) return 0;
  thread_tables_init();
  start_in(thread_slots.job, slot, routine, thread_slots.attrs_set ? thread_slots.stack_size : 0);
  return 1;
}

int thread_join_slot(int slot) {
  // Checked as well: an out-of-range slot would index outside the table.
  if (!thread_slot_valid(slot)) return 0;
  thread_tables_init();
  return join_in(thread_slots.job, slot);
}

int thread_join_slot_checked(int slot) { return thread_join_slot(slot); }

int thread_start_aux(int slot, ThreadRoutine routine) {
  if (!thread_slot_valid(slot)) return 0;
  thread_tables_init();
  start_in(thread_slots.aux, slot, routine, 0);
  return 1;
}

int thread_join_aux(int slot) {
  if (!thread_slot_valid(slot)) return 0;
  thread_tables_init();
  return join_in(thread_slots.aux, slot);
}

int thread_set_stack_size(size_t bytes) {
  thread_tables_init();
  thread_slots.stack_size = bytes;
  thread_slots.attrs_set = 1;
  return 0;
}

int thread_random_seed() { return std::rand() ^ static_cast<int>(GetCurrentThreadId()); }
