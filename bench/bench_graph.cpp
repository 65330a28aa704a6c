// Block processing cost of the audio graph against the same work done by
// hand.
//
// Chains of 1, 8 and 64 gain nodes (input node → gains → output node) process
// stereo and mono blocks of 64 and 512 frames. The baseline calls the same gain kernel
// directly on preallocated planar buffers, one per connection as in the graph
// (the caller's input copied into the first, each gain from one buffer into
// the next, the last copied into the caller's output), so the ratio is the
// graph's own overhead: the per-node virtual calls, the bus lists and the
// boundary nodes. Printed per configuration: graph and direct nanoseconds per
// block, the ratio graph / direct measured in the same run, and the graph's
// own cost per node and block: (graph - direct) / (gains + 2 boundary nodes).
//
// Run: scripts/bench (or build/bench/bench/bench_graph after it built).

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "AudioData.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"
#include "BenchTiming.h"
#include "Logging/Logger.h"
#include "SDK/OrvaneSDK.h"

namespace {

using namespace orvane;

constexpr std::uint32_t kRate = 48000;

// The kernel both contenders run.
void gainKernel(const float* input, float* output, std::uint32_t frames, float gain) {
  for (std::uint32_t f = 0; f < frames; ++f) output[f] = input[f] * gain;
}

struct BenchGain : SingleBusAudioProcessorNode {
  float gain = 0.999f;
  bool setBusFormat(AudioBusFormat& input, AudioBusFormat& output) override {
    return AudioBusFormat::matchBusFormats(input, output);
  }
  bool process(AudioBus& input, AudioBus& output) override {
    AudioBuffer<float>* out = output.getBuffer();
    const AudioBuffer<float>* in = input.getBuffer();
    if (out == nullptr) return false;
    if (in == nullptr) {
      out->clear();
      return true;
    }
    for (std::uint32_t c = 0; c < out->getNumberOfChannels(); ++c)
      gainKernel(in->getReadPointer(c), out->getWritePointer(c), out->getNumberOfFrames(), gain);
    return true;
  }
};

void copyPlanar(float* const* from, float* const* to, std::uint32_t channels, std::uint32_t frames) {
  for (std::uint32_t c = 0; c < channels; ++c) std::memcpy(to[c], from[c], frames * sizeof(float));
}

/// Prints one configuration and returns the graph's own cost per node and block, in ns.
double run(std::uint32_t kChannels, unsigned chainLength, std::uint32_t frames) {
  AudioGraph graph(kChannels, frames, 0, frames);
  std::vector<std::unique_ptr<BenchGain>> gains;
  for (unsigned i = 0; i < chainLength; ++i) {
    gains.push_back(std::make_unique<BenchGain>());
    graph.addNode(*gains.back(), false);
  }
  graph.connect(*graph.getAudioNodeByID("inputNode"), std::nullopt, *gains.front(), std::nullopt);
  for (unsigned i = 1; i < chainLength; ++i) graph.connect(*gains[i - 1], *gains[i]);
  graph.connect(*gains.back(), std::nullopt, *graph.getAudioNodeByID("outputNode"), std::nullopt);
  graph.start();

  buffer::AudioData<float> inputStore(kChannels, frames), outputStore(kChannels, frames);
  for (std::uint32_t c = 0; c < kChannels; ++c)
    for (std::uint32_t f = 0; f < frames; ++f) inputStore.getBuffers()[c][f] = 0.25f;
  AudioBuffer<float> input(kChannels, frames, false, kRate, inputStore.getBuffers());
  AudioBuffer<float> output(kChannels, frames, false, kRate, outputStore.getBuffers());
  if (!graph.processBuffer(&input, &output)) std::printf("  (graph refused the block)\n");

  // One buffer per connection: chainLength + 1.
  std::vector<std::unique_ptr<buffer::AudioData<float>>> stores;
  for (unsigned i = 0; i <= chainLength; ++i) stores.push_back(std::make_unique<buffer::AudioData<float>>(kChannels, frames));
  const auto direct = [&] {
    copyPlanar(inputStore.getBuffers(), stores[0]->getBuffers(), kChannels, frames);
    for (unsigned i = 0; i < chainLength; ++i)
      for (std::uint32_t c = 0; c < kChannels; ++c)
        gainKernel(stores[i]->getBuffers()[c], stores[i + 1]->getBuffers()[c], frames, gains[i]->gain);
    copyPlanar(stores[chainLength]->getBuffers(), outputStore.getBuffers(), kChannels, frames);
    bench::doNotOptimize(outputStore.getBuffer());
  };
  const auto viaGraph = [&] {
    graph.processBuffer(&input, &output);
    bench::doNotOptimize(outputStore.getBuffer());
  };
  const auto [directNs, graphNs] = bench::timeAgainst(direct, viaGraph);
  char name[64];
  std::snprintf(name, sizeof name, "%s, %2u gains, %3u frames (graph / direct)", kChannels == 1 ? "mono  " : "stereo",
                chainLength, frames);
  bench::report(name, {directNs, graphNs});
  const double perNode = (graphNs - directNs) / (chainLength + 2);
  std::printf("  %-40s %13.1f ns of graph cost per node per block (%u nodes)\n", "", perNode, chainLength + 2);
  graph.stop();
  return perNode;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/orvane-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  orvane::Logger::setLogLevel(orvane::LogLevel::error);
  if (orvane::OrvaneSDK::getInstance()->initialize(orvane::OZAnyMap{{"tempDirPath", std::string(pattern)}}).isError()) return 1;

  bench::printHeader("Audio graph block processing: gain chains, stereo and mono");
  double worstPerNode = 0;
  for (const std::uint32_t channels : {2u, 1u})
    for (const unsigned chainLength : {1u, 8u, 64u})
      for (const std::uint32_t frames : {64u, 512u}) {
        const double perNode = run(channels, chainLength, frames);
        if (chainLength == 64 && frames == 64) worstPerNode = std::max(worstPerNode, perNode);
      }
  std::printf("  targets: 64 gains within 1.3x of direct at 512 frames, within 2x at 64 frames, mono and stereo;\n"
              "           graph cost under 10 ns per node per block (64 gains at 64 frames, where the blocks' own work\n"
              "           does not drown it; worst: %.1f ns)\n", worstPerNode);

  std::filesystem::remove_all(pattern);
  return 0;
}
