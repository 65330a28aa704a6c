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
  Planes fed(2, 1024, 0.5f);
  Planes more(2, 300, 0.5f);
  output.feed(fed.get(), 2, 1024, 48000);

  Planes block(2, 512, 99.0f);
  output.render(block.get(), 2, 512);  // primed at two blocks: 512
  output.feed(more.get(), 2, 300, 48000);
  for (int i = 0; i < 2; ++i) output.render(block.get(), 2, 512);  // 512, then 300 of 512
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
  std::vector<float> heard = drain(output, 1, 400, 400, 0);  // plays: 400 stay queued
  output.feed(second.get(), 1, 500, 48000);
  output.feed(second.get(), 1, 500, 48000);  // 100 fit
  output.feed(second.get(), 1, 500, 48000);  // none fit; warning suppressed
  EXPECT_EQ(log.countContaining(LogLevel::warning, "[AudioEngine] Secondary output 7 overflow: dropping 400 frames"), 1);
  EXPECT_EQ(log.countContaining(LogLevel::warning, "overflow"), 1);
  EXPECT_EQ(output.getOverflowCount(), 2u);

  const std::vector<float> rest = drain(output, 1, 500, 1000, 0);
  heard.insert(heard.end(), rest.begin(), rest.end());
  EXPECT_EQ(heard[799], 0.5f);
  EXPECT_EQ(heard[800], 0.75f);
  EXPECT_EQ(heard[1399], 0.75f);
}

TEST(SecondaryOutput, FullRingBeforePlaybackDropsSilentlyAndPlaysOnFromAfterTheGap) {
  // A device that has not asked for blocks yet (a server starting a stream
  // can take a second): the dropped frames were never heard, and what was
  // queued before them would end in a jump, so playback starts after them.
  LogRecorder log(LogLevel::debug);
  SecondaryOutput output(1, device(1), 1, 1000);
  ASSERT_TRUE(output.beginPlayback(48000, 48000, {1000, 600}).isSuccess());
  std::vector<float> ramp(2100);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 1.0f + static_cast<float>(i);
  float* feed[] = {ramp.data()};
  output.feed(feed, 1, 1500, 48000);  // 500 dropped
  EXPECT_EQ(drain(output, 1, 200, 200, 0), std::vector<float>(200, 0.0f));
  float* next[] = {ramp.data() + 1500};
  output.feed(next, 1, 600, 48000);
  const std::vector<float> heard = drain(output, 1, 200, 600, 0);
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], 1501.0f + static_cast<float>(i)) << i;
  EXPECT_EQ(log.countContaining("overflow"), 0);
  EXPECT_EQ(log.countContaining("underrun"), 0);
  EXPECT_EQ(output.getOverflowCount() + output.getUnderrunCount(), 0u);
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

TEST(SecondaryOutput, BufferingCoversBothStreamsBursts) {
  using Timing = AudioEngine::StreamTiming;
  struct Case {
    Timing primary, device;
    uint32_t blockSize, capacity, prime;
  };
  for (const Case& c : {
           // No latency reported (PulseAudio): 125 ms bursts, 5513 device frames each side.
           Case{{48000, 128, 0}, {44100, 441, 0}, 128, 22052, 11026},
           // Reported latencies: small bursts, the ring's own floor holds.
           Case{{48000, 256, 1024}, {48000, 256, 768}, 256, 4800, 1792},
           Case{{48000, 256, 0}, {48000, 4096, 8192}, 256, 2 * (8192 + 6000), 8192 + 6000},
           // A latency no ring should follow: one second at the highest rate, half of it primed.
           Case{{48000, 128, 4000000000u}, {48000, 128, 0}, 128, 384000, 192000},
       }) {
    const SecondaryOutput::Buffering b = AudioEngine::secondaryBuffering(c.primary, c.device, c.blockSize);
    EXPECT_EQ(b.ringCapacityFrames, c.capacity) << c.primary.latencyFrames << " " << c.device.latencyFrames;
    EXPECT_EQ(b.primeFrames, c.prime) << c.primary.latencyFrames << " " << c.device.latencyFrames;
  }
}

TEST(SecondaryOutput, BurstyStreamsNeitherOverflowNorUnderrun) {
  // Both device streams call back in bursts, as a sound server that refills
  // its buffer every ~100 ms makes them do: the primary feeds a burst of
  // blocks, the device drains one, in either order within the same instant,
  // with bursts that vary in size (the primary's by a tenth, the device's
  // ending up to a block early), as measured on a PulseAudio server.
  // Sized by the engine, the ring must play a continuous stream without a
  // single xrun, also when the device asked for nothing at first.
  struct Case {
    AudioEngine::StreamTiming primary, device;
    uint32_t primaryBurstBlocks;  // per cycle, on average
    uint32_t stallCycles;         // the device asks for nothing at first
  };
  for (const Case& c : {
           Case{{48000, 128, 0}, {48000, 512, 0}, 40, 0},
           Case{{48000, 128, 0}, {48000, 480, 0}, 40, 15},
           Case{{48000, 128, 0}, {44100, 441, 0}, 40, 15},
           Case{{48000, 256, 1024}, {48000, 256, 2048}, 4, 0},
       }) {
    LogRecorder log(LogLevel::debug);
    const SecondaryOutput::Buffering buffering =
        AudioEngine::secondaryBuffering(c.primary, c.device, c.primary.blockFrames);
    SecondaryOutput output(1, device(1), 1, 1000);
    ASSERT_TRUE(output.beginPlayback(c.primary.sampleRate, c.device.sampleRate, buffering).isSuccess());
    ASSERT_EQ(output.getRingCapacityFrames(), buffering.ringCapacityFrames);
    const bool sameRate = c.primary.sampleRate == c.device.sampleRate;
    const uint32_t pb = c.primary.blockFrames, db = c.device.blockFrames;
    std::vector<float> block(pb);
    std::vector<float> played(db);
    float* in[] = {block.data()};
    float* out[] = {played.data()};
    float next = 1.0f;     // the ramp fed
    float expected = 0.0f;  // the next sample heard; 0 before playback
    int jumps = 0;          // gaps and skips in what is heard
    uint64_t rendered = 0, renderedBase = 0;
    uint32_t random = 12345;
    const auto produce = [&](uint32_t blocks) {
      for (uint32_t b = 0; b < blocks; ++b) {
        for (float& sample : block) sample = next++;
        output.feed(in, 1, pb, c.primary.sampleRate);
      }
    };
    const auto consume = [&](uint64_t due) {
      while (rendered + db <= due) {
        output.render(out, 1, db);
        rendered += db;
        for (float sample : played) {
          if (expected == 0.0f && sample != 0.0f) expected = sample;
          if (sameRate && expected != 0.0f && sample != expected) {
            ++jumps;
            expected = sample;
          }
          if (expected != 0.0f) expected += 1.0f;
        }
      }
    };
    for (uint32_t cycle = 0; cycle < 400; ++cycle) {
      random = random * 1103515245u + 12345u;
      // 40, 36, 44, 40 blocks: the average and its swings; the device's
      // burst ends on time or a block early.
      const uint32_t swing = c.primaryBurstBlocks / 10;
      const uint32_t blocks = cycle % 4 == 1 ? c.primaryBurstBlocks - swing
                              : cycle % 4 == 2 ? c.primaryBurstBlocks + swing : c.primaryBurstBlocks;
      // The device's position in time; after a stall it starts from there.
      const uint64_t nominal =
          uint64_t{cycle + 1} * c.primaryBurstBlocks * pb * c.device.sampleRate / c.primary.sampleRate;
      const bool stalled = cycle < c.stallCycles;
      if (stalled) renderedBase = nominal;
      const uint64_t due = nominal - renderedBase + ((random >> 16) % 2) * db;
      if ((random >> 8) & 1) {
        produce(blocks);
        if (!stalled) consume(due);
      } else {
        if (!stalled) consume(due);
        produce(blocks);
      }
    }
    const std::string name = std::to_string(c.primary.sampleRate) + "/" + std::to_string(pb) + " -> " +
                             std::to_string(c.device.sampleRate) + "/" + std::to_string(db) + ", stall " +
                             std::to_string(c.stallCycles);
    EXPECT_NE(expected, 0.0f) << name << ": never played";
    EXPECT_EQ(jumps, 0) << name;
    EXPECT_EQ(output.getOverflowCount(), 0u) << name;
    EXPECT_EQ(output.getUnderrunCount(), 0u) << name;
    EXPECT_EQ(log.countContaining("overflow") + log.countContaining("underrun"), 0) << name;
  }
}
