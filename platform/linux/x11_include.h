// Xlib headers for the Linux layer. Xlib's own KeyCode (a byte) is renamed to
// X11KeyCode here so that it does not collide with the engine's KeyCode.
#pragma once
#define KeyCode X11KeyCode
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef KeyCode
