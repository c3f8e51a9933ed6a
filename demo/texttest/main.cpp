// quenvari-texttest: the text test loop of the show's code as a program of
// its own. Esc ends it.
#include "demo/side_loops.h"

int main() { demo_text_test_main(); }
