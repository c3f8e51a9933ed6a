// Threads on Windows: every thread starts through a trampoline that calls
// the routine with its argument; the job slots' threads are never joined.
#include "platform/job_threads.h"

#include <cstdlib>

#include "platform/windows/win32_state.h"
#include "platform/windows/win_services.h"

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

int thread_start_detached(ThreadRoutine entry, void* argument, size_t stack_size) {
  HANDLE thread = win32_start_thread(entry, argument, stack_size);
  if (!thread) return 0;
  CloseHandle(thread);
  return 1;
}

// CreateThread takes any stack size (it rounds it up).
int thread_check_stack_size(size_t) { return 0; }

// No fork on Windows.
void thread_on_fork_child(void (*)()) {}

int thread_random_seed() { return std::rand() ^ static_cast<int>(GetCurrentThreadId()); }
