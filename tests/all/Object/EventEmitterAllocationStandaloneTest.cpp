// Emission runs on the audio thread for some nodes: once the listener table
// has not changed since the previous emission, emitting must not allocate.
// This executable counts calls of the global allocation functions.

#include <gtest/gtest.h>

#include <string>

#include "AllocationCounting.h"
#include "Object/EventEmitter.h"

using namespace orvane;

TEST(EventEmitterAllocation, EmissionWithAnUnchangedTableDoesNotAllocate) {
  EventEmitter emitter;
  int heard = 0;
  emitter.addEventListener("tick", [&heard](const std::string&, const OZAny&) { ++heard; });
  emitter.addEventListener("tick", [&heard](const std::string&, const OZAny&) { ++heard; });
  emitter.addEventListener("*", [&heard](const std::string&, const OZAny&) { ++heard; });
  const std::string tick = "tick";
  const std::string other = "other";
  const OZAny data(1.5f);
  emitter.emitEvent(tick, data);  // first use of this thread's bookkeeping

  test::AllocationCount::start();
  for (int i = 0; i < 100; ++i) {
    emitter.emitEvent(tick, data);
    emitter.emitEvent(other, data);
  }
  EXPECT_EQ(test::AllocationCount::stop(), 0);
  EXPECT_EQ(heard, 3 + 100 * 4);
}
