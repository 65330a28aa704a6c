/*
 * Checks StreamResampler, which has no queue of its own in these tests: process() reports used and
 * generated frames, and the caller offers the rest again. Rates must be set before the first
 * process() call; they outlast reset(), which only starts the signal afresh. The chunk tests go
 * through feed(), which hands the calls to feedInChunks and compares the result with a one-call
 * conversion or with the interpolated signal.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ChunkedFeeding.h"
#include "DSP/Resampler/StreamResampler.h"
#include "ExceptionText.h"

using orvane::resampler::StreamResampler;

namespace {

/// `signal` fed to `resampler` in chunks of `sizes` frames in turn (see
/// feedInChunks).
std::vector<float> feed(StreamResampler& resampler, const std::vector<float>& signal, int channels,
                        const std::vector<unsigned>& sizes) {
  return orvane::test::feedInChunks(signal, static_cast<unsigned>(channels), sizes,
                                    [&](const float* in, unsigned n, float* out, unsigned room) {
                                      // The end flag stays false even for the last chunk, so the
                                      // output matches a one-call conversion that is not flushed
                                      // either.
                                      long u = 0, g = 0;
                                      resampler.process(in, static_cast<int>(n), out, static_cast<int>(room), false,
                                                        u, g);
                                      return orvane::test::Converted{static_cast<unsigned>(u),
                                                                     static_cast<unsigned>(g)};
                                    });
}

}  // namespace

TEST(StreamResamplerTest, RatiosAndTheirRefusals) {
  StreamResampler resampler(3);
  EXPECT_EQ(resampler.getNumberOfChannels(), 3);
  EXPECT_EQ(resampler.getRatio(), 0.0);
  resampler.setRatio(48000, 48000);
  EXPECT_EQ(resampler.getRatio(), 1.0);
  resampler.setRatio(48000, 16000);
  EXPECT_DOUBLE_EQ(resampler.getRatio(), 1.0 / 3.0);

  struct Case {
    int in, out;
  };
  // libsamplerate accepts ratios from 1/256 to 256, so 300 and 1/300 fall just outside. A refused
  // pair must leave the earlier rates and ratio in force.
  for (const Case& c :
       {Case{1000, 300000}, Case{300000, 1000}, Case{0, 0}, Case{0, 48000}, Case{48000, 0}, Case{-48000, 44100}}) {
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { resampler.setRatio(c.in, c.out); }), "Invalid SRC ratio")
        << c.in << "->" << c.out;
    EXPECT_EQ(resampler.getInputSampleRate(), 48000);
    EXPECT_EQ(resampler.getOutputSampleRate(), 16000);
    EXPECT_DOUBLE_EQ(resampler.getRatio(), 1.0 / 3.0);
  }
}

TEST(StreamResamplerTest, ProcessNeedsRatesAndConverts) {
  EXPECT_EQ(exceptionText<std::runtime_error>([] { StreamResampler bad(0); }), "Failed to create SRC state");

  StreamResampler resampler(2);
  std::vector<float> input(2 * 480, 0.25f), output(2 * 2000);
  // Starting at -1 shows that the refused call throws before it touches the counts.
  long used = -1, generated = -1;
  EXPECT_EQ(exceptionText<std::runtime_error>(
                [&] { resampler.process(input.data(), 480, output.data(), 2000, false, used, generated); }),
            "Input and output sample rates must be set before processing");
  EXPECT_EQ(used, -1);

  resampler.setRatio(16000, 48000);
  resampler.process(input.data(), 480, output.data(), 2000, true, used, generated);
  EXPECT_EQ(used, 480);
  EXPECT_NEAR(generated, 1440, 3);
  // This is channel 1 of frame 700, well inside the roughly 1440 made; interpolating a constant
  // must give the constant.
  EXPECT_FLOAT_EQ(output[2 * 700 + 1], 0.25f);
  resampler.reset();
  EXPECT_EQ(resampler.getOutputSampleRate(), 48000);
}

// Fed a few frames at a time, one frame per call included, the converter gives
// what it gives for the whole signal in one call, for any channel count and
// again after reset().
TEST(StreamResamplerTest, SmallChunksConvertAsOneCall) {
  constexpr int frames = 300;
  for (int channels : {1, 2, 3}) {
    const std::vector<float> signal = orvane::test::testSignal(frames, channels);
    for (const orvane::test::RatePair& rates : orvane::test::ratePairs()) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << rates.in << " -> " << rates.out);
      StreamResampler once(channels);
      once.setRatio(static_cast<int>(rates.in), static_cast<int>(rates.out));
      // 300 frames at the largest ratio make about 1654, so 2048 leave room for every rate pair.
      std::vector<float> whole(channels * 2048);
      long used = 0, generated = 0;
      once.process(signal.data(), frames, whole.data(), 2048, false, used, generated);
      whole.resize(channels * generated);
      orvane::test::expectLinearInterpolation(signal, whole, channels, once.getRatio());

      for (const std::vector<unsigned>& sizes : orvane::test::chunkPatterns()) {
        SCOPED_TRACE(testing::Message() << "chunks from " << sizes.size() << " sizes");
        StreamResampler resampler(channels);
        resampler.setRatio(static_cast<int>(rates.in), static_cast<int>(rates.out));
        for (int pass = 0; pass < 2; ++pass) {
          orvane::test::expectSameOutput(feed(resampler, signal, channels, sizes), whole);
          // The rates are not set again after this, so the second pass also relies on reset()
          // keeping them.
          resampler.reset();
        }
      }
    }
  }
}

// Restarted from the signal's first frame and fed the rest, the converter
// puts output k at the signal's own instant k / ratio, the first frame
// included, chunk by chunk as in one call, again after a second restart.
TEST(StreamResamplerTest, RestartFromAFrameStartsTheOutputOnIt) {
  constexpr int frames = 300;
  for (int channels : {1, 2}) {
    const std::vector<float> signal = orvane::test::testSignal(frames, channels);
    // restartFrom() is given the first frame, so the chunks must begin with the second or that
    // frame would count twice.
    const std::vector<float> rest(signal.begin() + channels, signal.end());
    for (const orvane::test::RatePair& rates : orvane::test::ratePairs()) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << rates.in << " -> " << rates.out);
      StreamResampler resampler(channels);
      resampler.setRatio(static_cast<int>(rates.in), static_cast<int>(rates.out));
      for (int pass = 0; pass < 2; ++pass) {
        // This comes before each pass: it replaces what the previous pass left with one frame, a
        // sample per channel.
        resampler.restartFrom(signal.data());
        // The first pass feeds single frames, the second the irregular sizes.
        const std::vector<float> converted = feed(resampler, rest, channels, orvane::test::chunkPatterns()[pass]);
        // Every instant before the last frame.
        EXPECT_NEAR(static_cast<double>(converted.size() / channels), (frames - 1) * resampler.getRatio(), 1.0);
        // With a delay of 0, output 11 at a ratio of 5.5125 lies at input position 1.995, between
        // frames 1 and 2; without the restart it would lie one frame earlier.
        orvane::test::expectLinearInterpolation(signal, converted, channels, resampler.getRatio(), 0.0);
      }
    }
  }
}
