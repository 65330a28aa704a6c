// What a synchronized player's "load" holds: the whole sound as floats at
// the graph's rate, and no more once loaded; while loading, the sound at its
// own rate besides (the file's bytes go before the conversion starts).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include "AllocationCounting.h"
#include "AudioBuffer/AudioBuffer.h"
#include "AudioGraphNodes/SynchronizedAudioPlayer/SynchronizedAudioPlayerNode.h"
#include "Codecs/AudioEncoder.h"
#include "SDKSandbox.h"

using namespace orvane;
using orvane::test::AllocationCount;

TEST(SynchronizedAudioPlayerMemory, ALoadHoldsTheConvertedSoundOnly) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  // 50 s of stereo at 44.1 kHz, played in a graph at 48 kHz (the node's rate
  // before any negotiation).
  constexpr std::uint32_t kFileRate = 44100, kGraphRate = 48000, kChannels = 2, kSeconds = 50;
  const std::string path = sandbox.at("output/sound.wav");
  {
    std::vector<float> samples(static_cast<std::size_t>(kFileRate) * kSeconds * kChannels);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(0.001f * static_cast<float>(i));
    AudioBuffer<float> buffer(kChannels, kFileRate * kSeconds, kFileRate, samples.data());
    const std::vector<std::uint8_t> wav = AudioEncoder::encode(buffer, Codec::WAV);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<long>(wav.size()));
  }
  constexpr long long kDecodedBytes = 4LL * kFileRate * kSeconds * kChannels;
  constexpr long long kSoundBytes = 4LL * kGraphRate * kSeconds * kChannels;

  SynchronizedAudioPlayerNode node;
  AllocationCount::resetPeak();
  const long long before = AllocationCount::liveBytes.load();
  const Result<OZAny> loaded = node.callAction("load", OZAnyMap{{"audioFilePath", path}, {"codec", "wav"}});
  const long long held = AllocationCount::liveBytes.load() - before;
  const long long peak = AllocationCount::peakBytes.load() - before;

  ASSERT_TRUE(loaded.isSuccess()) << loaded.error();
  EXPECT_NEAR(OZAny::convert<double>(node.getValue("duration").value()), kSeconds * 1000.0, 1.0);
  // The rate converter's own stores (about 1 MB) and a few frames.
  constexpr long long kSlack = 2 << 20;
  EXPECT_LE(held, kSoundBytes + kSlack) << "held " << static_cast<double>(held) / kSoundBytes << " times the sound";
  EXPECT_LE(peak, kDecodedBytes + kSoundBytes + kSlack)
      << "peaked at " << static_cast<double>(peak) / kSoundBytes << " times the sound";
}
