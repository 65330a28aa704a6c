/*
 * Checks how an audio bus answers for its format and its samples, first for single buses and then
 * for lists with a fixed or a run-time count. The tests put samples into a Block, give a bus the
 * address of the block's view, and read results back through the bus or straight from the block,
 * since both reach the same memory. Unconnected buses run through several tests: they read as
 * silence when copied from and are left alone when copied to.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "AudioGraph/AudioBus/AudioBus.h"
#include "AudioGraph/AudioBus/AudioBusList.h"

using orvane::AudioBuffer;
using orvane::AudioBus;
using orvane::AudioBusArray;
using orvane::AudioBusFormat;
using orvane::AudioBusVector;

namespace {

// Planar float samples with a view over them.
struct Block {
  std::vector<float> samples;
  std::vector<float*> channels;
  AudioBuffer<float> view;
  // The initialisers depend on each other in declaration order: channels points into samples, and
  // view is given the pointer table of channels. Reordering the members would build the view over
  // vectors not yet constructed. Copied pointers would still refer to the first block's samples,
  // so a Block is used where it was built.
  Block(unsigned numberOfChannels, unsigned numberOfFrames, unsigned sampleRate, float fill)
      : samples(numberOfChannels * numberOfFrames, fill),
        channels(pointers(samples, numberOfChannels, numberOfFrames)),
        view(numberOfChannels, numberOfFrames, false, sampleRate, channels.data()) {}
  static std::vector<float*> pointers(std::vector<float>& s, unsigned channels, unsigned frames) {
    std::vector<float*> p;
    // Channels lie one after another, so with 2 channels of 256 frames the pointers start at
    // samples 0 and 256.
    for (unsigned c = 0; c < channels; ++c) p.push_back(s.data() + c * frames);
    return p;
  }
};

}  // namespace

TEST(AudioBusTest, FormatComesFromOwnFormatThenBuffer) {
  AudioBus bus(nullptr);
  EXPECT_FALSE(bus.getFormat().isSet());
  EXPECT_FALSE(bus.isConnected());
  Block block(2, 256, 44100, 0.0f);
  bus.setBuffer(&block.view);
  EXPECT_TRUE(bus.isConnected());
  EXPECT_EQ(bus.getFormat(), AudioBusFormat(44100, 2, 256));
  // The bus's own format now wins although the connected buffer still describes 44100 Hz, 2
  // channels and 256 frames.
  bus.setFormat(AudioBusFormat(48000, 1, 128));
  EXPECT_EQ(bus.getFormat(), AudioBusFormat(48000, 1, 128));
  bus.setBuffer(nullptr);
  EXPECT_EQ(bus.getFormat(), AudioBusFormat(48000, 1, 128));
}

TEST(AudioBusTest, CopyAndClearFollowTheUnconnectedRules) {
  // The target starts at rate 0 and value 0.25, so both the rate and the samples show whether the
  // copy took place.
  Block source(1, 4, 48000, 0.5f), target(1, 4, 0, 0.25f);
  AudioBus from(&source.view), to(&target.view), unconnected;
  to.copyFrom(from);
  EXPECT_EQ(target.samples[3], 0.5f);
  EXPECT_EQ(target.view.getSampleRate(), 48000u);
  to.copyFrom(unconnected);  // nothing to copy: silence
  EXPECT_EQ(target.samples[0], 0.0f);
  unconnected.copyFrom(from);  // no buffer receives nothing
  unconnected.clear();
  // Only the frame count differs, 3 against 4, which is enough for the copy to be refused.
  Block wrongShape(1, 3, 0, 0.0f);
  AudioBus mismatched(&wrongShape.view);
  EXPECT_THROW(mismatched.copyFrom(from), std::invalid_argument);
}

TEST(AudioBusListTest, ConstructorsAndIndexing) {
  Block block(2, 8, 16000, 0.0f);
  AudioBus withFormat(&block.view);
  withFormat.setFormat(AudioBusFormat(8000, 1, 4));

  AudioBusArray<3> array(withFormat);
  EXPECT_EQ(array.getNumberOfBuses(), 3u);
  EXPECT_EQ(array.getBus(0).getBuffer(), &block.view);
  EXPECT_EQ(array.getBus(0).getFormat(), AudioBusFormat(8000, 1, 4));
  EXPECT_FALSE(array.getBus(2).isConnected());
  try {
    array.getBus(3);
    // Reached only if getBus did not throw. The message is compared too, so rewording the checked
    // condition breaks this test.
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "busIndex < getNumberOfBuses()");
  }

  AudioBusArray<1> overBuffer(block.view);
  EXPECT_EQ(overBuffer.getBus(0).getFormat(), AudioBusFormat(16000, 2, 8));
  EXPECT_EQ(AudioBusArray<0>().getNumberOfBuses(), 0u);

  AudioBusVector vector(4u);
  EXPECT_EQ(vector.getNumberOfBuses(), 4u);
  EXPECT_THROW(vector.getBus(4), std::out_of_range);
  EXPECT_EQ(AudioBusVector(withFormat).getBus(0).getFormat(), AudioBusFormat(8000, 1, 4));
  EXPECT_EQ(AudioBusVector(block.view).getNumberOfBuses(), 1u);
}

TEST(AudioBusListTest, GetFormatIsASnapshot) {
  Block block(2, 256, 44100, 0.0f);
  AudioBusVector list(2u);
  list.getBus(1).setBuffer(&block.view);
  auto& formats = list.getFormat();
  EXPECT_FALSE(formats.getBusFormat(0).isSet());
  EXPECT_EQ(formats.getBusFormat(1), AudioBusFormat(44100, 2, 256));
  formats.getBusFormat(1) = AudioBusFormat(1, 1, 1);  // does not reach the bus
  EXPECT_EQ(list.getBus(1).getFormat(), AudioBusFormat(44100, 2, 256));
  list.getBus(1).setFormat(AudioBusFormat(8000, 1, 80));
  // Both calls return the same object, so the reference taken earlier sees the new values and the
  // edit to (1, 1, 1) is overwritten.
  EXPECT_EQ(&list.getFormat(), &formats);  // refreshed in place
  EXPECT_EQ(formats.getBusFormat(1), AudioBusFormat(8000, 1, 80));
}

TEST(AudioBusListTest, CopyFromClearsBusesWhoseSourceIsUnconnected) {
  // b1 starts at 7 because its source bus stays unconnected: zeros afterwards can only come from
  // clearing, not from a skipped bus.
  Block a0(1, 4, 48000, 1.0f), b0(1, 4, 0, 0.0f), b1(1, 4, 0, 7.0f);
  AudioBusArray<2> source;
  source.getBus(0).setBuffer(&a0.view);
  AudioBusVector target(2u);
  target.getBus(0).setBuffer(&b0.view);
  target.getBus(1).setBuffer(&b1.view);
  target.copyFrom(source);
  EXPECT_EQ(b0.samples, std::vector<float>(4, 1.0f));
  EXPECT_EQ(b1.samples, std::vector<float>(4, 0.0f));

  AudioBusVector three(3u);
  try {
    three.copyFrom(source);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "getNumberOfBuses() == srcAudioBusList.getNumberOfBuses()");
  }

  b1.samples.assign(4, 3.0f);
  target.clear();
  EXPECT_EQ(b1.samples, std::vector<float>(4, 0.0f));
}
