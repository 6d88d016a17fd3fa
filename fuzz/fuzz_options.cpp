// libFuzzer entry of the options target; what the input means is described in AppFuzzTargets.h.
#include "AppFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return corvina::fuzz::FuzzOptions(data, size);
}
