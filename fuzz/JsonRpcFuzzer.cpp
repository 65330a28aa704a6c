// libFuzzer target: one command text into OrvaneJSONRPC::processCommand, on an
// SDK sandboxed by the harness (see JsonFuzzTargets.h).
#include "JsonFuzzTargets.h"

namespace {

orvane::fuzzing::JsonRpcHarness* harness = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Never deleted: the SDK object and the store keep pointing into it.
  harness = new orvane::fuzzing::JsonRpcHarness();
  std::atexit([] { harness->removeSandbox(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orvane::fuzzing::JsonRpcHarness::Outcome outcome = harness->check(data, size);
  if (outcome.rejected) return -1;  // not kept in the corpus either
  orvane::fuzzing::requireNoBrokenRule(outcome.problem);
  return 0;
}
