/*
 * Runs the AudioBuffer conversions between interleaved and planar layout, float and short samples,
 * and mono and multichannel. The buffers are views over local arrays, so a test calls a conversion
 * and then reads the result straight from the array behind the output. Mismatched buffers are
 * refused with std::invalid_argument, whose text is the condition that failed, and the tests
 * compare that text to learn which check fired.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Conversion/BufferConversion.h"
#include "ExceptionText.h"

using orvane::AudioBuffer;

namespace {

// Fixes the exception type in one place, so that the tests only have to compare messages.
std::string refusal(const std::function<void()>& call) { return exceptionText<std::invalid_argument>(call); }

}  // namespace

TEST(BufferConversionTest, LayoutChecksInOrder) {
  float interleavedSamples[6] = {1, 2, 3, 4, 5, 6};
  float planarSamples[6] = {};
  // Both channels live in one array, channel 0 in the first three floats and channel 1 in the last
  // three. The other planar views below reuse that storage, so a single loop over the array can
  // show that no refused call wrote to it.
  float* planarPointers[] = {planarSamples, planarSamples + 3};
  float* threePointers[] = {planarSamples, planarSamples + 2, planarSamples + 4};
  AudioBuffer<float> interleaved(2, 3, 0, interleavedSamples);
  AudioBuffer<float> planar(2, 3, false, 0, planarPointers);
  AudioBuffer<float> mono(1, 6, 0, interleavedSamples);
  AudioBuffer<float> planarThree(3, 2, false, 0, threePointers);
  // Has the channel count of the interleaved buffer but 2 frames instead of 3, so only the frame
  // check can refuse it.
  AudioBuffer<float> planarShort(2, 2, false, 0, planarPointers);

  struct Case {
    std::function<void()> call;
    const char* message;
  };
  // Some pairs break more than one rule, and their message pins the order of the checks. Mono into
  // planar differs in channels (1 against 2) and frames (6 against 3) but must report the mono
  // input. Interleaved into planarThree differs in both counts and must report the channels first.
  const Case cases[] = {
      {[&] { orvane::deinterleave(mono, planar); }, "inputBuffer.getNumberOfChannels() != 1"},
      {[&] { orvane::deinterleave(planar, planar); }, "inputBuffer.getIsInterleaved() == true"},
      {[&] { orvane::deinterleave(interleaved, interleaved); }, "outputBuffer.getIsInterleaved() == false"},
      {[&] { orvane::deinterleave(interleaved, planarThree); },
       "inputBuffer.getNumberOfChannels() == outputBuffer.getNumberOfChannels()"},
      {[&] { orvane::deinterleave(interleaved, planarShort); },
       "inputBuffer.getNumberOfFrames() == outputBuffer.getNumberOfFrames()"},
      {[&] { orvane::interleave(mono, interleaved); }, "inputBuffer.getNumberOfChannels() != 1"},
      {[&] { orvane::interleave(interleaved, interleaved); }, "inputBuffer.getIsInterleaved() == false"},
      {[&] { orvane::interleave(planar, planar); }, "outputBuffer.getIsInterleaved() == true"},
      {[&] { orvane::monoToMultichannel(planar, interleaved); }, "inputBuffer.getNumberOfChannels() == 1"},
      {[&] { orvane::monoToMultichannel(mono, interleaved); },
       "inputBuffer.getNumberOfFrames() == outputBuffer.getNumberOfFrames()"},
      {[&] { orvane::multichannelToMono(interleaved, planar, true); }, "outputBuffer.isMono() == true"},
      {[&] { orvane::multichannelToMono(interleaved, mono, true); },
       "inputBuffer.getNumberOfFrames() == outputBuffer.getNumberOfFrames()"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.call), c.message);
  for (float s : planarSamples) EXPECT_EQ(s, 0.0f);  // nothing written by a refusal

  // The same buffers are accepted once they match. Frames (1,2), (3,4), (5,6) split into 1,3,5 and
  // 2,4,6, and interleaving them again must restore the original array.
  orvane::deinterleave(interleaved, planar);
  EXPECT_EQ(std::vector<float>(planarSamples, planarSamples + 6), (std::vector<float>{1, 3, 5, 2, 4, 6}));
  float back[6] = {};
  AudioBuffer<float> backView(2, 3, 0, back);
  orvane::interleave(planar, backView);
  EXPECT_EQ(std::vector<float>(back, back + 6), std::vector<float>(interleavedSamples, interleavedSamples + 6));
}

TEST(BufferConversionTest, FormatConversionKeepsLayoutAndRefusesMismatch) {
  float left[3] = {1.0f, -1.0f, 0.5f}, right[3] = {-2.0f, 0.25f, 0.0f};
  float* floatPointers[] = {left, right};
  AudioBuffer<float> planarFloat(2, 3, false, 48000, floatPointers);
  short l[3], r[3];
  short* shortPointers[] = {l, r};
  AudioBuffer<short> planarShort(2, 3, false, 0, shortPointers);
  // Values are clamped to -1..1, multiplied by 32767 and truncated towards zero: 0.5 gives 16383.5
  // and so 16383, and -2.0 gives -32767. A result of -32768 is not expected from this direction.
  orvane::floatToShortInt(planarFloat, planarShort);
  EXPECT_EQ(std::vector<short>(l, l + 3), (std::vector<short>{32767, -32767, 16383}));
  EXPECT_EQ(std::vector<short>(r, r + 3), (std::vector<short>{-32767, 8191, 0}));
  EXPECT_EQ(planarShort.getSampleRate(), 0u);  // rates are not copied

  short interleavedShorts[6] = {32767, -32767, 0, 16384, -1, 1};
  AudioBuffer<short> interleavedShort(2, 3, 0, interleavedShorts);
  float interleavedFloats[6];
  AudioBuffer<float> interleavedFloat(2, 3, 0, interleavedFloats);
  orvane::shortIntToFloat(interleavedShort, interleavedFloat);
  // Exact equality is intended: the conversion must give the same float as a division by 32767, so
  // 32767 becomes exactly 1.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(interleavedFloats[i], interleavedShorts[i] / 32767.0f);

  // Both buffers have 2 channels and 3 frames, so the layout is the only difference left to
  // report.
  EXPECT_EQ(refusal([&] { orvane::shortIntToFloat(interleavedShort, planarFloat); }),
            "inputBuffer.getIsInterleaved() == outputBuffer.getIsInterleaved()");
  // Holds six samples like the planar buffer, but as 1 by 6 instead of 2 by 3. Equal totals are
  // not enough, and the channel count is reported ahead of the frame count.
  AudioBuffer<short> monoShort(1, 6, 0, interleavedShorts);
  EXPECT_EQ(refusal([&] { orvane::floatToShortInt(planarFloat, monoShort); }),
            "inputBuffer.getNumberOfChannels() == outputBuffer.getNumberOfChannels()");
}

TEST(BufferConversionTest, MonoToAndFromMultichannel) {
  short mono[2] = {100, -200};
  AudioBuffer<short> monoView(1, 2, 0, mono);
  short interleaved[6] = {};
  AudioBuffer<short> interleavedView(3, 2, 0, interleaved);
  orvane::monoToMultichannel(monoView, interleavedView);
  // Each mono sample is repeated for the three channels of its frame before the next frame starts.
  EXPECT_EQ(std::vector<short>(interleaved, interleaved + 6), (std::vector<short>{100, 100, 100, -200, -200, -200}));

  short a[2] = {}, b[2] = {};
  short* pointers[] = {a, b};
  AudioBuffer<short> planarView(2, 2, false, 0, pointers);
  orvane::monoToMultichannel(monoView, planarView);
  // The last frame of the last plane is enough to show that the copy reached both the second
  // channel and the second frame.
  EXPECT_EQ(b[1], -200);

  short mixed[2] = {};
  AudioBuffer<short> mixedView(1, 2, 0, mixed);
  // With the last argument false the channels are summed, and with true the sum is divided by the
  // channel count. The same output array serves each call, so a mix must replace the old content
  // and not add to it.
  orvane::multichannelToMono(interleavedView, mixedView, false);  // 3 x 100 and 3 x -200
  EXPECT_EQ(mixed[0], 300);
  EXPECT_EQ(mixed[1], -600);
  orvane::multichannelToMono(planarView, mixedView, true);
  EXPECT_EQ(mixed[0], 100);
  EXPECT_EQ(mixed[1], -200);
  orvane::multichannelToMono(interleavedView, mixedView, true);  // the average of three channels
  EXPECT_EQ(mixed[0], 100);
  EXPECT_EQ(mixed[1], -200);
}
