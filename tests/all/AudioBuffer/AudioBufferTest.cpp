/*
 * Covers a buffer class that is a view over the caller's samples: writes through it land in the
 * arrays it was given. One constructor takes channel pointers and a layout flag, the other a
 * single block whose layout follows from the channel count. The layout then decides how samples
 * are addressed, how large one buffer is and which sources copyFrom accepts. The sample arrays
 * must outlive the views, but a view may be deleted before its copies.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "AudioBuffer/AudioBuffer.h"
#include "ExceptionText.h"

using orvane::AudioBuffer;

TEST(AudioBufferTest, LayoutFlagFollowsChannelCount) {
  std::array<float, 8> left{}, right{};
  float* planar[] = {left.data(), right.data()};
  const AudioBuffer<float> stereoPlanar(2, 4, false, 48000, planar);
  EXPECT_FALSE(stereoPlanar.getIsInterleaved());
  EXPECT_EQ(stereoPlanar.getNumberOfBuffers(), 2u);
  EXPECT_EQ(stereoPlanar.getBufferSizeBytes(), 4 * sizeof(float));

  // One channel has the same sample order in both layouts, so the flag settles on planar. Since
  // copyFrom demands equal flags, mono buffers built in different ways still match.
  const AudioBuffer<float> monoAskedInterleaved(1, 4, true, 48000, planar);
  EXPECT_FALSE(monoAskedInterleaved.getIsInterleaved());
  EXPECT_EQ(monoAskedInterleaved.getNumberOfBuffers(), 1u);
  EXPECT_TRUE(monoAskedInterleaved.isMono());

  const AudioBuffer<float> monoBlock(1, 4, 8000, left.data());
  EXPECT_FALSE(monoBlock.getIsInterleaved());
}

TEST(AudioBufferTest, SingleBlockViewAddressesInterleavedSamples) {
  float block[6] = {0, 1, 2, 3, 4, 5};
  AudioBuffer<float> view(2, 3, 44100, block);
  EXPECT_TRUE(view.getIsInterleaved());
  // The index is frame * channels + channel: 2 * 2 + 1 = 5 here, and 1 * 2 + 0 = 2 on the next
  // line.
  EXPECT_EQ(view.getSample(1, 2), 5.0f);
  EXPECT_EQ(view.getSample(0, 1), 2.0f);
  EXPECT_EQ(view.getBufferSizeBytes(), 24u);
  EXPECT_EQ(view.getReadPointer(1), block);  // interleaved: every channel reads the block
  view.setSample(1, 0, 9.0f);
  EXPECT_EQ(block[1], 9.0f);
}

TEST(AudioBufferTest, CopyOfSingleBlockViewOutlivesTheOriginal) {
  short block[4] = {1, 2, 3, 4};
  AudioBuffer<short>* original = new AudioBuffer<short>(2, 2, 0, block);
  // getWritePointer() returns an array of pointers, yet the caller supplied only the block. Each
  // copy needs its own one-entry array, or it would lead into the deleted original.
  AudioBuffer<short> copy(*original);
  // Starts with another shape and address, so the assignment has to replace both.
  AudioBuffer<short> assigned(1, 1, 0, block + 3);
  assigned = *original;
  delete original;  // the copies must not point into it
  EXPECT_NE(copy.getWritePointer(), nullptr);
  EXPECT_EQ(copy.getSample(1, 1), 4);
  EXPECT_EQ(assigned.getSample(0, 1), 3);
  EXPECT_EQ(assigned.getWritePointer()[0], block);
}

TEST(AudioBufferTest, PlanarViewAddressesChannelArrays) {
  float left[3] = {1, 2, 3}, right[3] = {4, 5, 6};
  float* channels[] = {left, right};
  AudioBuffer<float> view(2, 3, false, 0, channels);
  EXPECT_EQ(view.getSample(1, 2), 6.0f);
  EXPECT_EQ(view.getReadPointer(1), right);
  // A planar view hands back the caller's own pointer array, so that array has to live as long as
  // the view does.
  EXPECT_EQ(view.getWritePointer(), channels);
  view.setSampleRate(22050);
  view.setNumberOfFrames(2);
  EXPECT_EQ(view.getSampleRate(), 22050u);
  EXPECT_EQ(view.getNumberOfFrames(), 2u);
}

TEST(AudioBufferTest, ConstructorsRefuseEmptyShapes) {
  float sample = 0;
  float* channels[] = {&sample};
  EXPECT_EQ(exceptionText<std::invalid_argument>([&] { AudioBuffer<float>(0, 1, false, 0, channels); }),
            "numberOfChannels > 0");
  EXPECT_EQ(exceptionText<std::invalid_argument>([&] { AudioBuffer<float>(1, 0, false, 0, channels); }),
            "numberOfFrames > 0");
  // Both counts are zero here, which shows that the channels are checked before the frames.
  EXPECT_EQ(exceptionText<std::invalid_argument>([&] { AudioBuffer<float>(0, 0, 0, &sample); }),
            "numberOfChannels > 0");
}

TEST(AudioBufferTest, CopyFromCopiesSamplesAndRateOrRefusesInOrder) {
  float a[4] = {1, 2, 3, 4}, b[4] = {};
  AudioBuffer<float> src(2, 2, 48000, a);
  AudioBuffer<float> dst(2, 2, 0, b);
  dst.copyFrom(src);
  EXPECT_EQ(b[3], 4.0f);
  EXPECT_EQ(dst.getSampleRate(), 48000u);

  float c[6] = {};
  float* planar[] = {c, c + 3};
  struct Case {
    AudioBuffer<float> destination;
    const char* message;
  };
  // The source has 2 channels and 2 frames, interleaved. Row one is wrong in all three respects
  // and row two in channels and layout, so their messages fix the order of the checks; row three
  // differs in layout alone.
  const Case cases[] = {
      {AudioBuffer<float>(1, 3, 0, c), "getNumberOfFrames() == srcBuffer.getNumberOfFrames()"},  // frames first
      {AudioBuffer<float>(1, 2, 0, c), "getNumberOfChannels() == srcBuffer.getNumberOfChannels()"},
      {AudioBuffer<float>(2, 2, false, 0, planar), "getIsInterleaved() == srcBuffer.getIsInterleaved()"},
  };
  // Works on a copy because copyFrom changes its destination and the table is const. The copy
  // still points at c, so a refused call that wrote samples would show in the last loop.
  for (Case testCase : cases) {
    EXPECT_EQ(exceptionText<std::invalid_argument>([&] { testCase.destination.copyFrom(src); }), testCase.message);
    EXPECT_EQ(testCase.destination.getSampleRate(), 0u);
  }
  for (float sample : c) EXPECT_EQ(sample, 0.0f);
}

TEST(AudioBufferTest, ClearZeroesEveryChannelAndKeepsRate) {
  float left[2] = {1, 2}, right[2] = {3, 4};
  float* channels[] = {left, right};
  AudioBuffer<float> view(2, 2, false, 32000, channels);
  view.clear();
  EXPECT_EQ(left[0] + left[1] + right[0] + right[1], 0.0f);
  EXPECT_EQ(view.getSampleRate(), 32000u);
}
