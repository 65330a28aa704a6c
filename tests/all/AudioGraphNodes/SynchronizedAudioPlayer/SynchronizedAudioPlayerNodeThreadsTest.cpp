// Loads while blocks run, under ThreadSanitizer: the control thread swaps
// two sounds in and out and changes the settings while an audio thread
// plays; every output sample is silence or one of the two sounds.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <stop_token>
#include <thread>
#include <vector>

#include "AudioGraphNodes/SynchronizedAudioPlayer/SynchronizedAudioPlayerNode.h"
#include "Codecs/WavEncoder.h"
#include "InitializedSDKTest.h"
#include "TestAudioBlock.h"
#include "Waiting.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

using SynchronizedAudioPlayerNodeThreadsTest = orvane::test::InitializedSDKTest;

namespace {

/// One second of a constant at 48 kHz, mono, 16-bit.
std::string constantWav(const std::string& path, float value) {
  const std::vector<float> samples(48000, value);
  const std::vector<std::uint8_t> bytes = WavEncoder::encode(samples, 48000, 1);
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

}  // namespace

TEST_F(SynchronizedAudioPlayerNodeThreadsTest, LoadsWhileBlocksRun) {
  const std::string a = constantWav(sandbox.at("a.wav"), 0.25f), b = constantWav(sandbox.at("b.wav"), -0.5f);
  SynchronizedAudioPlayerNode node;
  std::atomic<std::uint64_t> blocks{0};
  std::atomic<int> strays{0};
  std::atomic<int> heard{0};

  // Stopped and joined when the test leaves, a failed assertion included.
  std::jthread audio([&](std::stop_token stop) {
    TestAudioBlock playhead(1, 256), out(2, 256);
    AudioBus in = playhead.bus(), outBus = out.bus();
    while (!stop.stop_requested()) {
      const std::uint64_t block = blocks.load();
      playhead.fill([&](std::uint32_t, std::uint32_t f) { return static_cast<float>((block * 256 + f) % 40000); });
      node.process(in, outBus);
      for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t f = 0; f < 256; ++f) {
          const float s = out.at(c, f);
          if (s != 0.0f && std::abs(s - 0.25f) > 1e-3f && std::abs(s + 0.5f) > 1e-3f) strays.fetch_add(1);
          if (s != 0.0f) heard.fetch_add(1);
        }
      blocks.fetch_add(1);
    }
  });

  for (int load = 0; load < 60; ++load) {
    ASSERT_TRUE(node.callAction("load", OZAnyMap{{"audioFilePath", load % 2 == 0 ? a : b}, {"codec", "wav"}})
                    .isSuccess());
    ASSERT_TRUE(node.setValue("repeat", load % 3 == 0).isSuccess());
    ASSERT_TRUE(node.setValue("offset", 0.001 * (load % 4)).isSuccess());
    (void)node.getValue("duration");
    const std::uint64_t target = blocks.load() + 3;
    ASSERT_TRUE(test::waitUntil([&] { return blocks.load() >= target; }));
  }
  audio.request_stop();
  audio.join();
  EXPECT_EQ(strays.load(), 0);
  EXPECT_GT(heard.load(), 0) << "the sounds never played: nothing was checked";
}
