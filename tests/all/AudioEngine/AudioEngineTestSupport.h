#pragma once
// Graphs built by hand for the audio engine tests, and an initialised SDK
// (nodes need one).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "AudioEngine/AudioEngine.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "AudioGraphNodes/SineGenerator/SineGeneratorNode.h"
#include "PulseTestSupport.h"
#include "SDKSandbox.h"

namespace enginetest {

/// A sine node that counts the blocks it produced, so tests can wait for
/// the stream to have run.
struct CountingSineNode : orvane::SineGeneratorNode {
  using orvane::SineGeneratorNode::SineGeneratorNode;
  bool produce(orvane::AudioBus& bus) override {
    blocks.fetch_add(1);
    return orvane::SineGeneratorNode::produce(bus);
  }
  /// Waits (bounded) until `count` blocks have been produced.
  bool waitForBlocks(unsigned count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (blocks.load() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::atomic<unsigned> blocks{0};
};

/// A sine node to the graph's output (no input connected).
struct ToneGraph {
  CountingSineNode sine;  // declared first: the graph borrows it
  orvane::AudioGraph graph{"tone", orvane::OZAnyMap()};
  ToneGraph(float frequency, float amplitude)
      : sine(orvane::OZAnyMap{{"frequency", frequency}, {"amplitude", amplitude}}) {
    EXPECT_TRUE(graph.addNode(sine, false).isSuccess());
    EXPECT_TRUE(graph.connect(sine, 0u, *graph.getAudioNodeByID("outputNode"), 0u).isSuccess());
  }
};

/// The graph's input through a gain node to its output.
struct GainGraph {
  orvane::GainNode gain;
  orvane::AudioGraph graph{"duplex", orvane::OZAnyMap()};
  explicit GainGraph(float linearGain) : gain(orvane::OZAnyMap{{"gain", linearGain}}) {
    EXPECT_TRUE(graph.addNode(gain, false).isSuccess());
    EXPECT_TRUE(graph.connect(*graph.getAudioNodeByID("inputNode"), 0u, gain, 0u).isSuccess());
    EXPECT_TRUE(graph.connect(gain, 0u, *graph.getAudioNodeByID("outputNode"), 0u).isSuccess());
  }
};

inline orvane::SystemAudioDevice deviceNamed(orvane::AudioEngine& engine, const std::string& name) {
  const auto found = pulsetest::findByName(engine.getAudioDevices(), name);
  EXPECT_TRUE(found.has_value()) << name;
  return found.value_or(orvane::SystemAudioDevice());
}

/// An initialised SDK; with `privateServer`, a PulseAudio server of the test
/// alone (for cases that measure sound or unload sinks).
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVANE_REQUIRE_PULSE_SERVER();
    ASSERT_TRUE(sandbox.initialize().isSuccess());
  }
  void usePrivateServer() {
    server.emplace();
    ASSERT_TRUE(server->isReady());
    server->use();
  }
  SDKSandbox sandbox;
  std::optional<pulsetest::PrivatePulseServer> server;
};

}  // namespace enginetest
