// libFuzzer target: arbitrary text through the JSON bridge of OZAnyMap (see
// JsonFuzzTargets.h). Deep nesting, invalid UTF-8 and huge numbers come from
// the seeds and their mutations.
#include "JsonFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvane::fuzzing::requireNoBrokenRule(orvane::fuzzing::checkJsonBridge(data, size));
  return 0;
}
