// A secondary output without a device: the feed (producer) and render
// (consumer) sides driven by hand, as the two stream threads would.

#include "AudioEngine/SecondaryOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "RecordingLogDestination.h"
#include "PulseTestSupport.h"
#include "SignalAnalysis.h"

using namespace orvane;

namespace {

SystemAudioDevice device(uint32_t channels) {
  SystemAudioDevice d;
  d.id = 3;
  d.name = "Test sink";
  d.outputChannels = channels;
  return d;
}

/// Planar channels with pointer arrays, each channel c holding value + c
/// (or a sine when `frequency` is set).
struct Planes {
  std::vector<std::vector<float>> data;
  std::vector<float*> pointers;
  Planes(uint32_t channels, uint32_t frames, float value = 0.0f) : data(channels, std::vector<float>(frames)) {
    for (uint32_t c = 0; c < channels; ++c) {
      std::fill(data[c].begin(), data[c].end(), value == 0.0f ? 0.0f : value + static_cast<float>(c));
      pointers.push_back(data[c].data());
    }
  }
  float* const* get() { return pointers.data(); }
};

/// Renders `frames` per block from the output until `total` frames were
/// rendered; returns channel `channel`.
std::vector<float> drain(SecondaryOutput& output, uint32_t channels, uint32_t frames, uint32_t total, uint32_t channel) {
  std::vector<float> heard;
  while (heard.size() < total) {
    Planes block(channels, frames, 99.0f);  // stale garbage the render must overwrite
    output.render(block.get(), channels, frames);
    heard.insert(heard.end(), block.data[channel].begin(), block.data[channel].end());
  }
  return heard;
}

}  // namespace

TEST(SecondaryOutput, PartialBlockPlaysWhatIsQueuedThenZerosWithOneUnderrunWarning) {
  LogRecorder log(LogLevel::debug);
  SecondaryOutput output(1, device(2), 2, 4800);
  ASSERT_TRUE(output.beginPlayback(48000, 48000).isSuccess());
  EXPECT_FALSE(output.isResampling());
  Planes fed(2, 1024 + 300, 0.5f);
  output.feed(fed.get(), 2, 1024 + 300, 48000);

  Planes block(2, 512, 99.0f);
  for (int i = 0; i < 3; ++i) output.render(block.get(), 2, 512);  // 512, 512, then 300 of 512
  for (uint32_t c = 0; c < 2; ++c) {
    for (uint32_t f = 0; f < 512; ++f) ASSERT_EQ(block.data[c][f], f < 300 ? 0.5f + c : 0.0f) << c << " " << f;
  }
  EXPECT_EQ(log.countContaining(LogLevel::warning, "[AudioEngine] Secondary output 1 underrun: 300/512 frames available"), 1);

  // Dry: silence without a warning, and playback waits for two blocks again.
  output.render(block.get(), 2, 512);
  Planes little(2, 600, 0.25f);
  output.feed(little.get(), 2, 600, 48000);
  output.render(block.get(), 2, 512);
  EXPECT_EQ(block.data[0][0], 0.0f);
  EXPECT_EQ(log.countContaining(LogLevel::warning, "underrun"), 1);
}

TEST(SecondaryOutput, FullRingKeepsWhatFitsAndWarnsOnceASecond) {
  LogRecorder log(LogLevel::debug);
  SecondaryOutput output(7, device(1), 1, 1000);
  ASSERT_TRUE(output.beginPlayback(48000, 48000).isSuccess());
  Planes first(1, 800, 0.5f);
  Planes second(1, 500, 0.75f);
  output.feed(first.get(), 1, 800, 48000);
  output.feed(second.get(), 1, 500, 48000);  // 200 fit
  output.feed(second.get(), 1, 500, 48000);  // none fit; warning suppressed
  EXPECT_EQ(log.countContaining(LogLevel::warning, "[AudioEngine] Secondary output 7 overflow: dropping 300 frames"), 1);
  EXPECT_EQ(log.countContaining(LogLevel::warning, "overflow"), 1);

  const std::vector<float> heard = drain(output, 1, 500, 1000, 0);
  EXPECT_EQ(heard[799], 0.5f);
  EXPECT_EQ(heard[800], 0.75f);
  EXPECT_EQ(heard[999], 0.75f);
}

TEST(SecondaryOutput, ChannelCountsThatDifferGetSilenceNeverGarbage) {
  struct Case {
    uint32_t outputChannels;  // the secondary output's
    uint32_t fedChannels;     // the primary block's
    uint32_t deviceChannels;  // what the device callback asks for
  };
  for (const Case& c : {Case{4, 2, 4}, Case{2, 2, 6}, Case{2, 4, 1}, Case{3, 1, 3}}) {
    SecondaryOutput output(1, device(8), c.outputChannels, 4800);
    ASSERT_TRUE(output.beginPlayback(44100, 44100).isSuccess());
    Planes fed(c.fedChannels, 1000, 1.0f);
    output.feed(fed.get(), c.fedChannels, 1000, 44100);
    Planes block(c.deviceChannels, 400, 99.0f);
    output.render(block.get(), c.deviceChannels, 400);
    for (uint32_t ch = 0; ch < c.deviceChannels; ++ch) {
      const bool carried = ch < c.outputChannels && ch < c.fedChannels;
      EXPECT_EQ(block.data[ch][123], carried ? 1.0f + ch : 0.0f)
          << c.outputChannels << "/" << c.fedChannels << "/" << c.deviceChannels << " channel " << ch;
    }
  }
}

TEST(SecondaryOutput, StoppedOutputRendersSilenceAndIgnoresTheFeed) {
  SecondaryOutput output(1, device(2), 2, 4800);
  Planes fed(2, 1000, 1.0f);
  output.feed(fed.get(), 2, 1000, 48000);  // not running: dropped
  ASSERT_TRUE(output.beginPlayback(48000, 48000).isSuccess());
  EXPECT_EQ(drain(output, 2, 256, 256, 1), std::vector<float>(256, 0.0f));

  output.feed(fed.get(), 2, 1000, 48000);
  output.endPlayback();
  output.reset();
  EXPECT_EQ(drain(output, 2, 256, 256, 0), std::vector<float>(256, 0.0f));
  ASSERT_TRUE(output.beginPlayback(48000, 48000).isSuccess());
  EXPECT_EQ(drain(output, 2, 256, 256, 0), std::vector<float>(256, 0.0f));  // the reset emptied the ring
}

TEST(SecondaryOutput, OtherDeviceRateKeepsThePitchForEveryChannelCount) {
  // Converted from the primary rate to the device rate, a 1000 Hz tone must
  // still measure 1000 Hz at the device rate (played unconverted it would
  // read 1000 * device / primary), on every channel.
  struct Case {
    uint32_t channels;
    uint32_t primaryRate;
    uint32_t deviceRate;
  };
  for (const Case& c : {Case{1, 48000, 44100}, Case{2, 48000, 44100}, Case{3, 44100, 48000}, Case{2, 16000, 48000}}) {
    SecondaryOutput output(1, device(c.channels), c.channels, c.deviceRate);
    ASSERT_TRUE(output.beginPlayback(c.primaryRate, c.deviceRate).isSuccess());
    EXPECT_TRUE(output.isResampling());
    const uint32_t block = c.primaryRate / 100;
    std::vector<std::vector<float>> heard(c.channels);
    double phase = 0.0;
    for (int b = 0; b < 50; ++b) {  // half a second, fed and drained block by block
      Planes fed(c.channels, block);
      for (uint32_t f = 0; f < block; ++f, phase += 1000.0 / c.primaryRate) {
        for (uint32_t ch = 0; ch < c.channels; ++ch) {
          fed.data[ch][f] = static_cast<float>((0.2 + 0.1 * ch) * std::sin(6.283185307179586 * phase));
        }
      }
      output.feed(fed.get(), c.channels, block, c.primaryRate);
      Planes played(c.channels, c.deviceRate / 100);
      output.render(played.get(), c.channels, c.deviceRate / 100);
      for (uint32_t ch = 0; ch < c.channels; ++ch) heard[ch].insert(heard[ch].end(), played.data[ch].begin(), played.data[ch].end());
    }
    for (uint32_t ch = 0; ch < c.channels; ++ch) {
      const std::vector<float> settled(heard[ch].begin() + c.deviceRate / 10, heard[ch].end());
      EXPECT_NEAR(test::measureFrequency(settled, c.deviceRate), 1000.0, 2.0)
          << c.channels << " channels " << c.primaryRate << "->" << c.deviceRate << " channel " << ch;
      EXPECT_NEAR(test::rootMeanSquare(settled), (0.2 + 0.1 * ch) / std::sqrt(2.0), 0.01) << ch;
    }
  }
}

TEST(SecondaryOutput, RatesTheConverterRefusesLeaveTheOutputStopped) {
  SecondaryOutput output(1, device(2), 2, 4800);
  const Result<void> began = output.beginPlayback(1000, 384000);  // beyond 1:256
  ASSERT_TRUE(began.isError());
  EXPECT_NE(began.error().find("Could not convert from 1000 to 384000 Hz"), std::string::npos) << began.error();
  EXPECT_FALSE(output.isRunning());
}

TEST(SecondaryOutput, RingHoldsSeveralBlocksWhenABlockSizeIsSet) {
  struct Case {
    uint32_t primaryRate, deviceRate, blockSize, frames;
  };
  for (const Case& c : {
           Case{48000, 44100, 0, 48000},       // one second at the higher rate
           Case{0, 0, 0, 48000},               // unknown rates count as 48000
           Case{44100, 96000, 0, 96000},
           Case{48000, 44100, 256, 4800},      // 100 ms beat 4 blocks of 256
           Case{48000, 48000, 4096, 16384},    // 4 blocks beat 100 ms
           Case{48000, 4000000000u, 0, 384000},  // a host-given rate cannot size a huge ring
           Case{48000, 48000, 4000000000u, 384000},
       }) {
    EXPECT_EQ(AudioEngine::ringCapacityFrames(c.primaryRate, c.deviceRate, c.blockSize), c.frames)
        << c.primaryRate << " " << c.deviceRate << " " << c.blockSize;
  }
}
