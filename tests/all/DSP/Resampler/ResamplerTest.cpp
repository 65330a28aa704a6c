/*
 * Exercises Resampler through several of its call forms: raw interleaved pointers with a frame
 * queue behind them, AudioBuffer views, whole vectors, 16-bit samples, and the direct form that
 * reports used and generated frames. The tests mostly convert a signal from sine() or testSignal()
 * and compare the result with a second Resampler, with libsamplerate's src_simple(), or with an
 * expected frame count and pitch. The queue is the state they keep watching:
 * getNumberOfBufferedFrames() tells what one call left for the next, and reset() must empty it
 * before an unrelated signal follows.
 */
#include <gtest/gtest.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ChunkedFeeding.h"
#include "Conversion/SampleConversion.h"
#include "DSP/Resampler/Resampler.h"
#include "ExceptionText.h"
#include "SignalAnalysis.h"

using orvane::AudioBuffer;
using orvane::Resampler;
using orvane::test::Converted;

namespace {

// All channels carry the same samples, with a peak of 0.5. The phase is zero at frame 0 of each
// call, so a stream that must run on across blocks has to be cut from one long call.
std::vector<float> sine(double frequency, double sampleRate, std::size_t frames, std::size_t channels = 1) {
  std::vector<float> samples(frames * channels);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t c = 0; c < channels; ++c)
      samples[f * channels + c] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * frequency * f / sampleRate));
  return samples;
}

}  // namespace

// 512 frames at 44100 / 48000 make 470.4, hence 470 within 2. The output has room for all of them,
// so only the few frames the converter cannot use yet may stay queued.
TEST(ResamplerTest, OneBlockDownKeepsUnusedInputQueued) {
  Resampler resampler(1, 4096);
  const std::vector<float> input = sine(1000, 48000, 512);
  std::vector<float> output(512);
  const unsigned frames = resampler.process(input.data(), output.data(), 48000, 44100, 512, 512, 1, false);
  EXPECT_NEAR(frames, 470.0, 2.0);
  EXPECT_LE(resampler.getNumberOfBufferedFrames(), 3u);
}

TEST(ResamplerTest, StreamOf1000BlocksKeepsQueueBoundedAndPitch) {
  Resampler resampler(2, 2048);
  const std::size_t block = 480;
  // One sine for the whole stream keeps the phase continuous over block edges; a sine restarted in
  // each block would spoil the pitch measured below.
  const std::vector<float> input = sine(1000, 48000, block * 1000, 2);
  std::vector<float> output;
  std::vector<float> chunk(2 * 1024);
  unsigned largestQueue = 0;
  for (std::size_t b = 0; b < 1000; ++b) {
    // A block of 480 frames makes 441 on average, far below the room of 1024, so the queue has no
    // reason to grow for want of output space.
    const unsigned frames =
        resampler.process(input.data() + b * block * 2, chunk.data(), 48000, 44100, block, 1024, 2, false);
    output.insert(output.end(), chunk.begin(), chunk.begin() + frames * 2);
    largestQueue = std::max(largestQueue, resampler.getNumberOfBufferedFrames());
  }
  // The largest queue over the stream is checked rather than the last one, so a backlog that
  // builds up and drains again also shows.
  EXPECT_LE(largestQueue, 8u);
  // The stream should make 441000 frames. Losing a single frame per block would put the total off
  // by 1000, far outside the tolerance of 4.
  EXPECT_NEAR(output.size() / 2.0, 1000 * block * 44100.0 / 48000.0, 4.0);
  EXPECT_NEAR(orvane::test::measureFrequency(output, 44100, 2, 0), 1000.0, 0.1);
  EXPECT_NEAR(orvane::test::measureFrequency(output, 44100, 2, 1), 1000.0, 0.1);
}

TEST(ResamplerTest, EqualRatesPassFramesThrough) {
  Resampler resampler(1, 1024);
  std::vector<float> output(1024);
  unsigned total = 0;
  for (int b = 0; b < 20; ++b) {
    // The sine starts anew in each block, which does no harm here because only frame counts are
    // checked.
    const std::vector<float> input = sine(440, 44100, 256);
    total += resampler.process(input.data(), output.data(), 44100, 44100, 256, 1024, 1, false);
    EXPECT_LE(resampler.getNumberOfBufferedFrames(), 1u);
  }
  // One frame may still be waiting in the resampler at the end, so the total is 5120 or one off.
  EXPECT_NEAR(total, 20 * 256, 1);
}

TEST(ResamplerTest, ChannelCountsAndViewLayoutsAreChecked) {
  Resampler resampler(1, 1024);
  // The 256 stereo frames are 512 samples, which fit a store made for 1024 frames of one channel.
  std::vector<float> stereo = sine(1000, 48000, 256, 2), output(2048);
  // A stereo call on a store sized for one channel works while it fits.
  EXPECT_GT(resampler.process(stereo.data(), output.data(), 48000, 48000, 256, 1024, 2, true), 0u);
  // The expected strings are the text of the failed conditions, so rewording such a check in the
  // resampler means changing them here as well.
  EXPECT_EQ(exceptionText<std::exception>(
                [&] { resampler.process(stereo.data(), output.data(), 48000, 44100, 10, 100, 3, false); }),
            "numChannels <= constants::STEREO");
  EXPECT_EQ(exceptionText<std::exception>(
                [&] { resampler.process(stereo.data(), output.data(), 48000, 44100, 10, 100, 0, false); }),
            "numChannels > 0");

  // The 512 samples are viewed as two planes of 256. Their content does not matter, since a planar
  // stereo input has to be refused.
  float* planarPointers[] = {stereo.data(), stereo.data() + 256};
  const AudioBuffer<float> planarStereo(2, 256, false, 48000, planarPointers);
  AudioBuffer<float> out(2, 1024, 0, output.data());
  EXPECT_EQ(exceptionText<std::exception>([&] { resampler.process(planarStereo, out, 48000, 44100); }),
            "input.getIsInterleaved() || input.getNumberOfChannels() == constants::MONO");
  const AudioBuffer<float> threeChannels(3, 100, 48000, stereo.data());
  EXPECT_EQ(exceptionText<std::exception>([&] { resampler.process(threeChannels, out, 48000, 44100); }),
            "input.getNumberOfChannels() <= constants::STEREO");
  // An output with room for fewer channels than the input is refused too
  // (the text of that check is the code's own, not a promise), before
  // anything is written or queued.
  const AudioBuffer<float> interleavedStereo(2, 256, 48000, stereo.data());
  // The sine never exceeds 0.5, so a single sample written by the refused call would stand out
  // against 7.
  std::fill(output.begin(), output.end(), 7.0f);
  AudioBuffer<float> monoOut(1, 1024, 0, output.data());
  // The same resampler has already converted a block, so the count is compared with its value
  // before the call and not with 0.
  const unsigned buffered = resampler.getNumberOfBufferedFrames();
  EXPECT_THROW(resampler.process(interleavedStereo, monoOut, 48000, 44100), std::invalid_argument);
  EXPECT_EQ(output, std::vector<float>(output.size(), 7.0f));
  EXPECT_EQ(resampler.getNumberOfBufferedFrames(), buffered);
}

TEST(ResamplerTest, InputThatDoesNotFitIsRefusedAndNothingQueued) {
  // Room for 100 frames: the first call offers 101, one too many, and must be refused whole
  // instead of queueing the 100 that would fit.
  Resampler resampler(1, 100);
  std::vector<float> input(200, 0.1f), output(400);
  EXPECT_EQ(exceptionText<std::exception>(
                [&] { resampler.process(input.data(), output.data(), 48000, 44100, 101, 400, 1, false); }),
            "getAvailableItemsToProduce() >= numberOfItems");
  EXPECT_EQ(resampler.getNumberOfBufferedFrames(), 0u);
  // A rate of 0 gives no usable ratio: nothing is used and the input waits.
  EXPECT_EQ(resampler.process(input.data(), output.data(), 0, 0, 60, 400, 1, false), 0u);
  EXPECT_EQ(resampler.getNumberOfBufferedFrames(), 60u);
  EXPECT_THROW(resampler.process(input.data(), output.data(), 0, 44100, 60, 400, 1, false), std::runtime_error);
  // reset() also drops input that was queued but never converted.
  resampler.reset();
  EXPECT_EQ(resampler.getNumberOfBufferedFrames(), 0u);
}

TEST(ResamplerTest, ResetStartsFromFreshConverterState) {
  const std::vector<float> input = sine(700, 48000, 300);
  Resampler used(1, 1024), fresh(1, 1024);
  std::vector<float> scratch(1024), a(1024), b(1024);
  // The last frame of this run is about 0.38 while the signal starts at 0, so a converter that
  // still held it after reset() would begin its output differently.
  used.process(input.data(), scratch.data(), 48000, 16000, 300, 1024, 1, false);
  used.reset();
  const unsigned na = used.process(input.data(), a.data(), 48000, 16000, 300, 1024, 1, false);
  const unsigned nb = fresh.process(input.data(), b.data(), 48000, 16000, 300, 1024, 1, false);
  ASSERT_EQ(na, nb);
  // Exact equality is fair here: both resamplers do the same arithmetic on the same input.
  for (unsigned i = 0; i < na; ++i) EXPECT_EQ(a[i], b[i]) << i;
}

// A stream cut for a while that may yet go on: the flush of a copy gives
// what a real flush would, while the resampler itself goes on as though
// nothing had been flushed.
TEST(ResamplerTest, FlushCopyGivesTheFlushAndLeavesTheStreamAsItWas) {
  for (unsigned channels : {1u, 2u}) {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    const std::vector<float> first = sine(700, 48000, 301, channels);
    const std::vector<float> second = sine(900, 48000, 257, channels);
    // Three resamplers get the same first block: one has its copy flushed, one is flushed for
    // real, and one is left alone. The second gives the expected tail, the third the expected
    // continuation.
    Resampler copied(2, 2048), flushed(2, 2048), untouched(2, 2048);
    std::vector<float> scratch(2 * 2048), tail(2 * 2048), expectedTail(2 * 2048), a(2 * 2048), b(2 * 2048);
    // Output room for fewer frames than the input makes, so some input stays queued.
    for (Resampler* r : {&copied, &flushed, &untouched})
      r->process(first.data(), scratch.data(), 48000, 44100, 301, 270, channels, false);
    // The 301 frames would make about 276, but there is room for 270. Without input left over, the
    // flush would not be tested on queued frames.
    ASSERT_GT(copied.getNumberOfBufferedFrames(), 0u);

    const std::optional<unsigned> made = copied.flushCopy(tail.data(), 48000, 44100, 2048, channels);
    ASSERT_TRUE(made.has_value());
    // A real flush is a call with no new frames and the end flag set; no samples are taken from
    // scratch.
    const unsigned expectedMade =
        flushed.process(scratch.data(), expectedTail.data(), 48000, 44100, 0, 2048, channels, true);
    ASSERT_EQ(*made, expectedMade);
    EXPECT_GT(*made, 0u);
    for (unsigned i = 0; i < *made * channels; ++i) EXPECT_EQ(tail[i], expectedTail[i]) << i;

    EXPECT_EQ(copied.getNumberOfBufferedFrames(), untouched.getNumberOfBufferedFrames());
    // Equal queue lengths do not prove that the converter's own state survived. Converting a
    // further block and comparing it with the untouched resampler does.
    const unsigned na = copied.process(second.data(), a.data(), 48000, 44100, 257, 2048, channels, false);
    const unsigned nb = untouched.process(second.data(), b.data(), 48000, 44100, 257, 2048, channels, false);
    ASSERT_EQ(na, nb);
    for (unsigned i = 0; i < na * channels; ++i) EXPECT_EQ(a[i], b[i]) << i;
  }
}

TEST(ResamplerTest, WholeVectorMatchesOneConverterPassAtLargeRatios) {
  Resampler resampler(2, 48000);
  const std::vector<float> input = sine(440, 8000, 8000);  // one second, mono
  std::vector<float> output = {9.0f};                      // appended to
  const unsigned frames = resampler.process(input, output, 8000, 48000, 1);
  // The 9 put in beforehand must stay in front, so the converted samples start at index 1.
  ASSERT_EQ(output.size(), frames + 1u);
  EXPECT_NEAR(frames, 48000.0, 8.0);  // nothing lost above a ratio of 4

  // At 60000 frames the reference has room beyond the 48000 expected, so src_simple() is not cut
  // short by its output.
  std::vector<float> reference(60000);
  SRC_DATA data{};
  data.data_in = input.data();
  data.data_out = reference.data();
  data.input_frames = static_cast<long>(input.size());
  data.output_frames = static_cast<long>(reference.size());
  data.src_ratio = 6.0;
  ASSERT_EQ(src_simple(&data, SRC_LINEAR, 1), 0);
  ASSERT_EQ(static_cast<long>(frames), data.output_frames_gen);
  for (unsigned i = 0; i < frames; ++i) ASSERT_NEAR(output[i + 1], reference[i], 1e-6f) << i;
  EXPECT_NEAR(orvane::test::measureFrequency(output, 48000), 440.0, 0.05);
}

TEST(ResamplerTest, WholeVectorChunkSizes) {
  // The sizes count samples over both channels: 25000 gives 12500 frames, 11999 gives 5999, and 1
  // gives none, which tests an empty input.
  for (std::size_t samples : {24000u, 25000u, 1u, 11999u}) {
    Resampler resampler(2, 48000);
    const std::vector<float> input = sine(300, 44100, samples / 2, 2);
    std::vector<float> output;
    const unsigned frames = resampler.process(input, output, 44100, 22050, 2);
    EXPECT_EQ(output.size(), 2u * frames);
    // Dividing by 4 takes out the two channels and the halved rate: 24000 samples are 12000 frames
    // in and 6000 out.
    EXPECT_NEAR(frames, input.size() / 4.0, 2.0) << samples;
    EXPECT_EQ(resampler.getNumberOfBufferedFrames(), 0u) << samples;
  }
}

TEST(ResamplerTest, SixteenBitFormsMatchTheFloatForm) {
  std::vector<short> pcm(400);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<short>(20000 * std::sin(i * 0.05));
  std::vector<float> asFloat(pcm.size());
  // The 16-bit form has to scale by the same 32767, or the exact comparison below fails.
  for (std::size_t i = 0; i < pcm.size(); ++i) asFloat[i] = pcm[i] / 32767.0f;

  Resampler a(2, 1024), b(2, 1024);
  std::vector<float> outA(1024), outB(1024);
  const unsigned na = a.process(pcm.data(), outA.data(), 44100, 48000, 200, 512, 2, true);
  const unsigned nb = b.process(asFloat.data(), outB.data(), 44100, 48000, 200, 512, 2, true);
  ASSERT_EQ(na, nb);
  for (unsigned i = 0; i < 2 * na; ++i) ASSERT_EQ(outA[i], outB[i]) << i;

  // The view form is given no end flag, yet it must make as many frames as the raw calls above
  // that set it.
  Resampler c(2, 1024);
  const AudioBuffer<short> in(2, 200, 44100, pcm.data());
  std::vector<short> shortOut(2 * 512, 123);
  AudioBuffer<short> out(2, 512, 0, shortOut.data());
  const unsigned nc = c.process(in, out, 44100, 48000);
  ASSERT_EQ(nc, na);
  for (unsigned i = 0; i < 2 * nc; ++i) ASSERT_EQ(shortOut[i], orvane::conversion::floatToShortInt(outA[i])) << i;
}

TEST(ResamplerTest, DirectFormBypassesTheQueue) {
  Resampler resampler(1, 64);
  const std::vector<float> input = sine(1000, 48000, 4800);  // far more than the queue holds
  std::vector<float> output(2000);
  unsigned used = 0, generated = 0;
  // At a ratio of 1/3 the 4800 frames make 1600, which fit the room of 2000, so one call can use
  // all the input.
  resampler.process(input.data(), output.data(), 48000, 16000, 4800, 2000, 1, true, used, generated);
  EXPECT_EQ(used, 4800u);
  EXPECT_NEAR(generated, 1600.0, 1.0);
  EXPECT_EQ(resampler.getNumberOfBufferedFrames(), 0u);
}

// Fed a few frames at a time, one frame per call included, the converter gives
// what it gives for the whole signal in one call, in the queued and in the
// direct form, and again after reset().
TEST(ResamplerTest, SmallChunksConvertAsOneCall) {
  constexpr unsigned frames = 300;
  for (unsigned channels : {1u, 2u}) {
    const std::vector<float> signal = orvane::test::testSignal(frames, channels);
    for (const orvane::test::RatePair& rates : orvane::test::ratePairs()) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << rates.in << " -> " << rates.out);
      Resampler once(2, 2048);
      std::vector<float> whole(2 * 2048);
      // process() fills the vector while it still has its full size; only then does resize() cut
      // it to the samples made. The largest ratio, 5.5125, makes about 1654 frames, below the 2048
      // there is room for.
      whole.resize(channels *
                   once.process(signal.data(), whole.data(), rates.in, rates.out, frames, 2048, channels, false));
      // The one-call output is checked against the signal first, since chunked output could
      // otherwise agree with an equally wrong reference.
      orvane::test::expectLinearInterpolation(signal, whole, channels, static_cast<double>(rates.out) / rates.in);

      for (const std::vector<unsigned>& sizes : orvane::test::chunkPatterns()) {
        SCOPED_TRACE(testing::Message() << "chunks from " << sizes.size() << " sizes");
        Resampler resampler(2, 2048);
        // The second pass repeats both forms on the same resampler, so the queued form also runs
        // after a direct one and state that outlives reset() shows.
        for (int pass = 0; pass < 2; ++pass) {
          const std::vector<float> queued = orvane::test::feedInChunks(
              signal, channels, sizes, [&](const float* in, unsigned n, float* out, unsigned room) {
                // The queued form takes in the whole chunk, converted or not, so all n frames
                // count as used and feedInChunks does not offer them again.
                return Converted{n, resampler.process(in, out, rates.in, rates.out, n, room, channels, false)};
              });
          orvane::test::expectSameOutput(queued, whole);
          resampler.reset();
          const std::vector<float> direct = orvane::test::feedInChunks(
              signal, channels, sizes, [&](const float* in, unsigned n, float* out, unsigned room) {
                Converted c;
                // Here the call itself sets both counts, and feedInChunks offers the unused frames
                // again with the next chunk.
                resampler.process(in, out, rates.in, rates.out, n, room, channels, false, c.used, c.generated);
                return c;
              });
          orvane::test::expectSameOutput(direct, whole);
          resampler.reset();
        }
      }
    }
  }
}
