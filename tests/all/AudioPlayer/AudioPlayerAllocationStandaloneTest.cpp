// Once warmed up, a player's blocks allocate nothing, whatever its source and
// whether it converts rates or channels; nor does the player node's produce.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounting.h"
#include "AudioGraphNodes/AudioPlayer/AudioPlayerNode.h"
#include "AudioPlayer/AudioPlayer.h"
#include "AudioPlayer/Sources/AudioPlayerBufferQueueSource.h"
#include "AudioPlayer/Sources/AudioPlayerFileSource.h"
#include "InitializedSDKTest.h"
#include "../AudioGraphNodes/NodeTestBuses.h"
#include "PlayerTestSupport.h"

using namespace orvane;
using test::AllocationCount;

namespace {

using AudioPlayerAllocationTest = test::InitializedSDKTest;

// What the blocks allocate on this thread, the audio thread: a streamed
// source's reader thread reads ahead meanwhile, and its allocations are its
// own (when it runs moves with the machine's load).
long allocationsOver(unsigned blocks, const std::function<void()>& block) {
  for (int warmUp = 0; warmUp < 4; ++warmUp) block();
  AllocationCount::startOnThisThread();
  for (unsigned b = 0; b < blocks; ++b) block();
  return AllocationCount::stopOnThisThread();
}

}  // namespace

TEST_F(AudioPlayerAllocationTest, PlayerBlocksAllocateNothing) {
  codectest::ScratchDirectory dir;
  const std::string file = dir.path("ramp.wav");
  codectest::writeBytes(file, playertest::rampWav(48000 * 3, 48000, 2));
  std::vector<float> queued = playertest::rampSamples(48000, 1);
  AudioBuffer<float> queuedBuffer(1, 48000, 44100, queued.data());

  struct Case {
    std::string what;
    std::function<void(AudioPlayer&)> setUp;
    unsigned channels, rate;
  };
  AudioPlayerBufferQueueSource queue(44100, 1);
  const std::vector<Case> cases{
      {"memory, 44100 -> 48000, stereo to mono",
       [](AudioPlayer& p) { p.load(playertest::rampWav(44100, 44100, 2), Codec::WAV); }, 1, 48000},
      {"memory, looping, mono to stereo",
       [](AudioPlayer& p) {
         p.setLoopingEnabled(true);
         p.load(playertest::rampWav(1000, 48000, 1), Codec::WAV);
       },
       2, 48000},
      {"streamed file at its own rate", [&](AudioPlayer& p) { p.stream(file, Codec::WAV); }, 2, 48000},
      {"buffer queue, 44100 -> 16000",
       [&](AudioPlayer& p) {
         queue.enqueue(queuedBuffer);
         p.setSource(queue);
       },
       2, 16000},
  };
  std::vector<float> out(512 * 2);
  for (const Case& c : cases) {
    AudioPlayer player;
    c.setUp(player);
    player.play();
    EXPECT_EQ(allocationsOver(40, [&] { player.process(out.data(), 512, c.channels, c.rate); }), 0) << c.what;
  }
}

TEST_F(AudioPlayerAllocationTest, NodeProduceAllocatesNothing) {
  std::vector<float> samples = playertest::rampSamples(48000, 1);
  AudioPlayerNode node;
  ASSERT_TRUE(node.load(AudioBuffer<float>(1, 48000, 22050, samples.data()), true));
  node.play();
  test::SampleBlock block(2, 480);
  AudioBus bus(&block.buffer);
  EXPECT_EQ(allocationsOver(40, [&] { node.produce(bus); }), 0);
}
