// The control side moves the selection of bus select and bus switch nodes
// while the audio thread runs blocks through them. The selection is one
// atomic read once per block, so this must be free of data races (checked
// under ThreadSanitizer) and every block must come whole from one input (or
// go whole to one output), never part from one and part from another.

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "AudioGraphNodes/BusSelect/BusSelectNode.h"
#include "AudioGraphNodes/BusSwitch/BusSwitchNode.h"
#include "NodeTestBuses.h"
#include "SDKSandbox.h"

using namespace orvane;
using test::TestBuses;

TEST(RoutingNodesThreadsTest, SelectionChangesApplyToWholeBlocks) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  BusSelectNode select(OZAnyMap{{"numberOfInputs", 3}});
  BusSwitchNode busSwitch(OZAnyMap{{"numberOfOutputs", 3}});
  constexpr unsigned frames = 512;
  TestBuses inputs({1, 1, 1}, frames), selected({1}, frames), switched({1, 1, 1}, frames);
  inputs.fill([](unsigned bus, unsigned, unsigned) { return static_cast<float>(bus + 1); });
  // Stopped and joined when the test leaves, a failed assertion included.
  std::jthread control([&](std::stop_token stop) {
    for (int i = 0; !stop.stop_requested(); ++i) {
      (void)select.setValue("selectedBus", i % 3);
      (void)busSwitch.setValue("selectedBusIndex", (i + 1) % 3);
      std::this_thread::yield();
    }
  });

  for (int block = 0; block < 2000; ++block) {
    ASSERT_TRUE(select.process(inputs.list, selected.list));
    ASSERT_TRUE(busSwitch.process(selected.list, switched.list));
    const float first = selected.at(0, 0, 0);
    unsigned carrier = 0;
    while (carrier < 2 && switched.at(carrier, 0, 0) == 0.0f) ++carrier;
    for (unsigned f = 0; f < frames; ++f) {
      ASSERT_EQ(selected.at(0, 0, f), first) << "block " << block;
      for (unsigned bus = 0; bus < 3; ++bus)
        ASSERT_EQ(switched.at(bus, 0, f), bus == carrier ? first : 0.0f) << "block " << block << " bus " << bus;
    }
  }
}
