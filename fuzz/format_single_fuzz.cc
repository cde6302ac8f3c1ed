// Fuzz target: FormatSingle on arbitrary 4-byte floats (NaN, infinities,
// subnormals and negative zero included); the checks are in
// format_single_check.h. Inputs shorter than 4 bytes are zero-extended.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format_single_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  std::memcpy(bytes, data, size < 4 ? size : 4);
  float value;
  std::memcpy(&value, bytes, 4);
  gumbit::fuzz::CheckFormatSingle(value);
  return 0;
}
