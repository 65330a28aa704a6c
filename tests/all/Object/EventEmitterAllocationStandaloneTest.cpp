// Emission runs on the audio thread for some nodes: once the listener table
// has not changed since the previous emission, emitting must not allocate.
// This executable counts calls of the global allocation functions.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

// Many subscribers on one event: adding or removing one must not copy the
// others (which made 200000 subscriptions take seconds each way). The memory
// held while 100 are added and 100 removed stays near what the 100 records
// themselves take, far below one copy of the 10000 already there.
TEST(EventEmitterAllocation, AddingOrRemovingOneOfManyListenersCopiesNoneOfTheOthers) {
  EventEmitter emitter;
  const auto listener = [](const std::string&, const OZAny&) {};
  for (int i = 0; i < 10000; ++i) emitter.addEventListener("tick", listener);

  test::AllocationCount::resetPeak();
  const long long before = test::AllocationCount::liveBytes.load();
  std::vector<uint32_t> added;
  for (int i = 0; i < 100; ++i) added.push_back(emitter.addEventListener("tick", listener));
  for (uint32_t id : added) ASSERT_TRUE(emitter.removeEventListener(id));
  for (uint32_t id = 1; id <= 100; ++id) ASSERT_TRUE(emitter.removeEventListener(id));
  const long long peak = test::AllocationCount::peakBytes.load() - before;
  EXPECT_LT(peak, 32 * 1024) << "one copy of the table alone is 80 kB";
}
