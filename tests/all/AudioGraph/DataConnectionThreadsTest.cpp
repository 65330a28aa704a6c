#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "AudioGraph/AudioGraph.h"
#include "DataConnectionNodes.h"
#include "SDKSandbox.h"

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
    std::atomic<bool> stop{false};
    std::atomic<long> emissions{0};  // finished emissions
    std::thread emitter([&] {
      while (!stop.load()) {
        source.emitEvent("tick", OZAny(0.5f));
        emissions.fetch_add(1);
      }
    });
    while (destination.callCount.load() < before + 2) std::this_thread::yield();

    ASSERT_TRUE(graph.removeConnection(id.value()).isSuccess());
    EXPECT_FALSE(destination.inside.load());
    const int atRemoval = destination.callCount.load();
    // Two whole emissions that began after the removal returned: neither
    // may reach the action.
    const long emittedAtRemoval = emissions.load();
    while (emissions.load() < emittedAtRemoval + 3) std::this_thread::yield();
    stop = true;
    emitter.join();
    EXPECT_EQ(destination.callCount.load(), atRemoval);
  }
}
