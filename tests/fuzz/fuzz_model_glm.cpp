// libFuzzer entry point: arbitrary bytes read as a .glm text model; the table it
// leaves must be consistent, and is emptied for the next input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/scene/model_table_check.h"
#include "vartok_engine/scene/model_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  model_parse_glm(data, size);
  if (!model_test::model_table_touch()) std::abort();
  model_test::model_table_free_used();
  return 0;
}
