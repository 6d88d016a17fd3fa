// libFuzzer entry of the reflow target; what the input means is described in AppFuzzTargets.h.
#include "AppFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return corvina::fuzz::FuzzReflow(data, size);
}
