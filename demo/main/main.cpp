// "Quenvari!": the self-running show. Start-up, loading screen and the
// endless show loop live in the demo library.
#include "demo/show.h"

int main() { show_main(); }
