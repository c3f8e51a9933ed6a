// State and helpers that the window, presentation, input and sound files of
// the Windows layer share with each other (and with their tests). Nothing
// outside the layer sees the window handle or the recreation flag.
#pragma once
#include "platform/windows/win32_include.h"

#include <atomic>

#include "platform/job_threads.h"

// The output window of the Windows layer. The handle is read by the present
// thread while the main thread may re-create the window only after joining
// it, so the handle is atomic; the recreation flag is read by the window
// procedure on the main thread.
struct Win32Window {
  std::atomic<HWND> handle{nullptr};
  std::atomic<int> recreating{0};
};

extern Win32Window g_win32;

// The window procedure of the class "ZOVEvoz".
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Presents an RGB24 frame of the given size in the window, scaled to the
// drawing area. split: the conversion may use a second thread and the call
// runs on a thread other than the window's, which must not call UpdateWindow.
void present_image(const uint8_t* pixels, int width, int height, int split);

// Starts routine(argument) on a thread of its own (present, conversion
// helper, job bands) through a trampoline of the thread entry's own
// signature; a stack size of 0 takes the default. Returns the thread handle,
// or null when the thread could not start (the routine has not run then).
HANDLE win32_start_thread(ThreadRoutine routine, void* argument, size_t stack_size);

// Waits for a thread started by win32_start_thread and closes its handle.
void win32_join_thread(HANDLE thread);
