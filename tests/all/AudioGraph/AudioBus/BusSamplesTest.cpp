/*
 * Checks copying and clearing of samples between blocks whose layout, channel count or frame count
 * may differ. Targets are filled with a marker value before the call, so a sample that was
 * written, silenced or left alone can be told apart afterwards. The first test works on whole
 * buffers through a table of shapes, the second on buses that may lack a buffer, and the third on
 * single channels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "TestAudioBlock.h"

using orvane::AudioBus;
using orvane::ShapeMismatch;
using orvane::test::TestAudioBlock;

namespace {

// Neither silence nor sourceSample can produce a negative value, so finding this one means the
// sample was not touched.
constexpr float kStale = -7.0f;

// Gives a distinct value per position for blocks under 100 frames: channel 1, frame 3 holds 104.
// Starting at 1 keeps every source sample different from silence.
float sourceSample(std::uint32_t channel, std::uint32_t frame) { return 1.0f + channel * 100.0f + frame; }

struct Shape {
  std::uint32_t channels;
  std::uint32_t frames;
  bool interleaved;
};

struct CopyCase {
  std::string name;
  Shape from;
  Shape to;
  ShapeMismatch onMismatch;
};

// Every destination sample is checked against what it must hold, read through
// getSample rather than the strided views under test.
TEST(BusSamplesTest, CopySamplesConvertsLayoutsAndHandlesOtherShapesAsAsked) {
  const CopyCase cases[] = {
      {"same shape, planar", {2, 8, false}, {2, 8, false}, ShapeMismatch::clear},
      {"same shape, interleaved", {3, 8, true}, {3, 8, true}, ShapeMismatch::clear},
      {"interleaved into planar", {3, 8, true}, {3, 8, false}, ShapeMismatch::clear},
      {"planar into interleaved", {2, 8, false}, {2, 8, true}, ShapeMismatch::copyOverlap},
      {"mono of either layout", {1, 8, true}, {1, 8, false}, ShapeMismatch::clear},
      {"fewer channels, cleared", {1, 8, false}, {2, 8, false}, ShapeMismatch::clear},
      {"shorter block, cleared", {2, 8, true}, {2, 4, false}, ShapeMismatch::clear},
      {"more channels, overlap", {3, 8, false}, {2, 8, true}, ShapeMismatch::copyOverlap},
      {"fewer channels, overlap", {1, 8, true}, {2, 8, false}, ShapeMismatch::copyOverlap},
      {"shorter source, overlap", {2, 4, false}, {2, 8, true}, ShapeMismatch::copyOverlap},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The two rates differ so that the target's rate afterwards tells whether it was taken from
    // the source.
    TestAudioBlock from(c.from.channels, c.from.frames, 44100, c.from.interleaved);
    TestAudioBlock to(c.to.channels, c.to.frames, 48000, c.to.interleaved, kStale);
    from.fill(sourceSample);

    orvane::copySamples(from.buffer(), to.buffer(), c.onMismatch);

    const bool sameCounts = c.from.channels == c.to.channels && c.from.frames == c.to.frames;
    // The mismatch mode matters only when the counts differ; with equal counts either mode copies
    // everything. A cleared target keeps its own 48000 Hz, while a full or partial copy takes over
    // 44100 Hz.
    const bool cleared = !sameCounts && c.onMismatch == ShapeMismatch::clear;
    EXPECT_EQ(to.buffer().getSampleRate(), cleared ? 48000u : 44100u);
    for (std::uint32_t ch = 0; ch < c.to.channels; ++ch) {
      for (std::uint32_t f = 0; f < c.to.frames; ++f) {
        const bool covered = ch < c.from.channels && f < c.from.frames;
        // For 1 channel copied into 2 with copyOverlap, channel 0 holds 1 to 8 and channel 1 keeps
        // -7. With clear, both channels become 0, including the part that would have fitted.
        const float expected = cleared ? 0.0f : covered ? sourceSample(ch, f) : kStale;
        ASSERT_EQ(to.at(ch, f), expected) << "channel " << ch << ", frame " << f;
      }
    }
  }
}

TEST(BusSamplesTest, UnconnectedBusesFollowTheSilenceRule) {
  for (const ShapeMismatch onMismatch : {ShapeMismatch::clear, ShapeMismatch::copyOverlap}) {
    TestAudioBlock source(2, 4, 48000, false, 0.5f), target(2, 4, 48000, true, kStale);
    const AudioBus unconnected;
    orvane::copyBusSamples(source.bus(), unconnected, onMismatch);  // nothing to write to, nothing happens
    orvane::copyBusSamples(source.bus(), target.bus(), onMismatch);
    EXPECT_EQ(target.channel(1), std::vector<float>(4, 0.5f));
    // The target still holds 0.5 from the copy before, so the zeros below are the work of this
    // call.
    orvane::copyBusSamples(unconnected, target.bus(), onMismatch);
    EXPECT_EQ(target.channel(0), std::vector<float>(4, 0.0f));
    EXPECT_EQ(target.channel(1), std::vector<float>(4, 0.0f));
  }
}

TEST(BusSamplesTest, ChannelCopyAndClearTouchOnlyTheirChannel) {
  for (const bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "interleaved" : "planar");
    // Source and target have opposite layouts, so the two passes cover both directions of
    // conversion.
    TestAudioBlock source(2, 6, 48000, !interleaved), target(3, 6, 48000, interleaved, kStale);
    source.fill(sourceSample);
    // Copies 4 of the 6 frames from source channel 1 to target channel 2; the last two frames must
    // keep the marker.
    orvane::copyChannel(source.buffer(), 1, target.buffer(), 2, 4);
    EXPECT_EQ(target.channel(2), (std::vector<float>{101, 102, 103, 104, kStale, kStale}));
    EXPECT_EQ(target.channel(1), std::vector<float>(6, kStale));
    orvane::clearChannel(target.buffer(), 0);
    EXPECT_EQ(target.channel(0), std::vector<float>(6, 0.0f));
    EXPECT_EQ(target.channel(1), std::vector<float>(6, kStale));
  }
}

}  // namespace
