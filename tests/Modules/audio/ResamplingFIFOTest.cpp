/*
 * Checks ResamplingFIFO from the outside: input frames pushed at one rate are converted on the way
 * in and popped as blocks at another. A rate pair has to be set before the first push of any
 * frames. The tests cover the frame balance and pitch of a long stream, what a rate change does to
 * queued frames, a push into a full FIFO and the refused calls. Frame counts after conversion are
 * compared with a tolerance, since the resampler need not deliver the exact ratio on each push.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "ResamplingFIFO.h"
#include "SignalAnalysis.h"

using orvane::audio::ResamplingFIFO;

namespace {

// Interleaved stereo with the same value in both channels. `start` is the position of the first
// frame in the whole signal, so consecutive blocks join into one continuous sine.
std::vector<float> stereoSine(double frequency, double sampleRate, std::size_t frames, std::size_t start = 0) {
  std::vector<float> samples(2 * frames);
  for (std::size_t f = 0; f < frames; ++f)
    samples[2 * f] = samples[2 * f + 1] =
        static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * static_cast<double>(start + f) / sampleRate));
  return samples;
}

}  // namespace

TEST(ResamplingFIFOTest, PushConvertsAndPopTakesWholeBlocks) {
  ResamplingFIFO fifo(2, 48000);
  EXPECT_EQ(fifo.getNumberOfChannels(), 2);
  EXPECT_EQ(fifo.getMaxNumberOfFrames(), 48000);
  fifo.setRatio(44100, 48000);
  const std::vector<float> input = stereoSine(1000, 44100, 441);
  EXPECT_EQ(fifo.pushBuffer(input.data(), 441), 441);
  const int ready = fifo.getNumberOfFramesReady();
  // 441 frames at 44100 Hz last 10 ms, which is 480 frames at 48000 Hz.
  EXPECT_NEAR(ready, 480, 2);

  // The fill value 7 reveals whether the refused pop wrote anything.
  std::vector<float> output(2 * 481, 7.0f);
  try {
    fifo.popBuffer(output.data(), ready + 1);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "FIFO underflow");
  }
  // An underflow takes no frames out, so the pop of exactly `ready` frames below can still
  // succeed.
  EXPECT_EQ(fifo.getNumberOfFramesReady(), ready);
  EXPECT_EQ(output[0], 7.0f);
  fifo.popBuffer(output.data(), ready);
  EXPECT_EQ(fifo.getNumberOfFramesReady(), 0);
}

TEST(ResamplingFIFOTest, LongStreamKeepsPitchAndFrameBalance) {
  ResamplingFIFO fifo(2, 4096);
  fifo.setRatio(48000, 16000);
  std::vector<float> collected;
  std::vector<float> block(2 * 160);
  for (std::size_t b = 0; b < 300; ++b) {
    const std::vector<float> input = stereoSine(500, 48000, 480, b * 480);
    ASSERT_EQ(fifo.pushBuffer(input.data(), 480), 480);
    // Each push yields about 480 / 3 = 160 frames; draining whole blocks keeps the level far below
    // the 4096 limit, so no push is cut short.
    while (fifo.getNumberOfFramesReady() >= 160) {
      fifo.popBuffer(block.data(), 160);
      collected.insert(collected.end(), block.begin(), block.end());
    }
  }
  // 300 pushes of 480 frames make 48000 output frames. The tolerance leaves room for a last
  // incomplete block of up to 159 frames and a small resampler delay.
  EXPECT_NEAR(collected.size() / 2.0, 300 * 160.0, 161.0);
  EXPECT_NEAR(orvane::test::measureFrequency(collected, 16000, 2, 1), 500.0, 0.05);
}

TEST(ResamplingFIFOTest, OnlyAnOutputRateChangeEmptiesTheFifo) {
  ResamplingFIFO fifo(2, 48000);
  fifo.setRatio(44100, 48000);
  const std::vector<float> input = stereoSine(1000, 44100, 441);
  fifo.pushBuffer(input.data(), 441);
  const int ready = fifo.getNumberOfFramesReady();
  // Queued frames are already at the output rate, so a new input rate leaves them valid.
  fifo.setRatio(22050, 48000);
  EXPECT_EQ(fifo.getNumberOfFramesReady(), ready);
  EXPECT_EQ(fifo.getInputSampleRate(), 22050);
  EXPECT_THROW(fifo.setRatio(100, 48000), std::runtime_error);  // 480: refused, nothing changes
  EXPECT_EQ(fifo.getNumberOfFramesReady(), ready);
  // Now the output rate differs, and the queued 48000 Hz frames would play at the wrong speed
  // among 96000 Hz ones.
  fifo.setRatio(44100, 96000);
  EXPECT_EQ(fifo.getNumberOfFramesReady(), 0);
  EXPECT_EQ(fifo.getOutputSampleRate(), 96000);
}

TEST(ResamplingFIFOTest, FullFifoEndsThePushEarly) {
  ResamplingFIFO fifo(1, 100);
  fifo.setRatio(8000, 48000);
  std::vector<float> input(1000, 0.5f);
  const int used = fifo.pushBuffer(input.data(), 1000);
  EXPECT_LT(used, 1000);  // the caller sees an overflow
  // Each input frame becomes six output frames, so 100 places are filled by about 16 input frames
  // (integer division).
  EXPECT_NEAR(used, 100 / 6, 2);
  EXPECT_EQ(fifo.getNumberOfFramesReady(), 100);
  EXPECT_EQ(fifo.pushBuffer(input.data(), 10), 0);  // still full: returns at once
}

TEST(ResamplingFIFOTest, RefusesBeforeRatesAreSetAndBadSizes) {
  ResamplingFIFO fifo(2, 64);
  std::vector<float> input(128);
  try {
    fifo.pushBuffer(input.data(), 64);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Input and output sample rates must be set before processing");
  }
  // An empty push is accepted even though no rates are set.
  EXPECT_EQ(fifo.pushBuffer(input.data(), 0), 0);
  EXPECT_THROW(ResamplingFIFO(0, 64), std::invalid_argument);
  EXPECT_THROW(ResamplingFIFO(2, -1), std::invalid_argument);
  EXPECT_THROW(ResamplingFIFO(65536, 65536), std::invalid_argument);  // more samples than a ring can index
}
