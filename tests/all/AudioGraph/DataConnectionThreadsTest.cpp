#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "AudioGraph/AudioGraph.h"
#include "DataConnectionNodes.h"
#include "SDKSandbox.h"
#include "Waiting.h"

using namespace orvane;
using namespace graphtest;

// The source emits on its own thread (as the timer and voice-activity nodes
// do on the audio thread) while the control thread removes the connection:
// once removal returns, the action is neither running nor called again.
TEST(DataConnectionThreads, RemovingAConnectionWaitsForADeliveryInProgress) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  ActionNode source("source"), destination("destination");
  destination.onCall = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
  AudioGraph graph("g", OZAnyMap());
  ASSERT_TRUE(graph.addNode(source, false).isSuccess());
  ASSERT_TRUE(graph.addNode(destination, false).isSuccess());

  for (int round = 0; round < 20; ++round) {
    const Result<std::string> id = graph.addConnection("source", "destination", "tick", "setGain");
    ASSERT_TRUE(id.isSuccess());
    const int before = destination.callCount.load();
    std::atomic<long> emissions{0};  // finished emissions
    // Stopped and joined when the round ends, a failed assertion included.
    std::jthread emitter([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        source.emitEvent("tick", OZAny(0.5f));
        emissions.fetch_add(1);
      }
    });
    ASSERT_TRUE(test::waitUntil([&] { return destination.callCount.load() >= before + 2; }));

    ASSERT_TRUE(graph.removeConnection(id.value()).isSuccess());
    EXPECT_FALSE(destination.inside.load());
    const int atRemoval = destination.callCount.load();
    // Two whole emissions that began after the removal returned: neither
    // may reach the action.
    const long emittedAtRemoval = emissions.load();
    ASSERT_TRUE(test::waitUntil([&] { return emissions.load() >= emittedAtRemoval + 3; }));
    emitter.request_stop();
    emitter.join();
    EXPECT_EQ(destination.callCount.load(), atRemoval);
  }
}
