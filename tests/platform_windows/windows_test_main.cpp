// Entry of the Windows test programs. Started with VARTOK_ECHO_ARGS_TO in
// its environment, the program instead writes its arguments into that file,
// one per line, and ends: the launcher tests start it as the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (const char* out = std::getenv("VARTOK_ECHO_ARGS_TO")) {
    FILE* f = std::fopen(out, "wb");
    if (!f) return 2;
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
