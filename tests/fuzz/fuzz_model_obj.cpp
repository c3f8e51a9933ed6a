// libFuzzer entry point: arbitrary bytes read as a .obj text model (the loader's mode); the table it
// leaves must be consistent, and is emptied for the next input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/scene/model_table_check.h"
#include "vartok_engine/scene/model_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  model_parse_obj(data, size, 0);
  if (!model_test::model_table_touch()) std::abort();
  model_test::model_table_free_used();
  return 0;
}
