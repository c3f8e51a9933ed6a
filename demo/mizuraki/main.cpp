// mizuraki: the walk-around of the second production. The arrow keys (or
// w, a, s, d) steer the first character; Esc ends it.
#include "demo/side_loops.h"

int main() { demo_walkabout(); }
