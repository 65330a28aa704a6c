// The player over memory sources: rate conversion and channel fitting,
// looping seams, seeks, stopping by itself, and blocks of extreme sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AudioPlayer/AudioPlayer.h"
#include "AudioPlayer/Sources/AudioPlayerMemorySource.h"
#include "Logging/Logger.h"
#include "PlayerTestSupport.h"
#include "RecordingLogDestination.h"
#include "SignalAnalysis.h"

using namespace orvane;
using playertest::ramp;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A mono ramp of `frames` frames at `rate`, loaded by copy.
void loadRamp(AudioPlayer& player, unsigned frames, unsigned rate) {
  // These samples die when the helper returns, so the load has to copy them. A failed ASSERT
  // leaves only this helper, not the test that called it.
  std::vector<float> samples = playertest::rampSamples(frames, 1);
  ASSERT_TRUE(player.load(AudioBuffer<float>(1, frames, rate, samples.data()), true));
}

// Makes a single `process` call and returns its interleaved output, `frames * channels` samples.
std::vector<float> block(AudioPlayer& player, unsigned frames, unsigned channels, unsigned rate) {
  return playertest::play(player, 1, frames, channels, rate);
}

}  // namespace

TEST(AudioPlayerTest, WithoutSourcePlayIsIgnoredAndBlocksAreSilent) {
  AudioPlayer player;
  player.play();
  EXPECT_FALSE(player.isPlaying());
  // Filled with 5 so that a block the player left untouched cannot pass for silence.
  std::vector<float> out(1024, 5.0f);
  player.process(out.data(), 512, 2, 48000);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
  EXPECT_EQ(player.getDuration(), 0.0);
}

// 1 s of 441 Hz at 44100 Hz mono, played at 48000 Hz stereo: the tone keeps
// its pitch, both channels carry it, and the player stops once it drained.
TEST(AudioPlayerTest, MonoAt44100PlaysInBothChannelsAt48000AndStopsByItself) {
  std::vector<float> tone(44100);
  // 441 Hz at 44100 Hz is exactly 100 samples per period.
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2.0 * kPi * 441.0 * i / 44100.0);
  AudioPlayer player;
  ASSERT_TRUE(player.load(AudioBuffer<float>(1, 44100, 44100, tone.data()), true));
  player.play();
  std::vector<float> all;
  unsigned blocks = 0;
  // The sound fills about 94 blocks (48000 / 512 = 93.75). The limit of 200 keeps a player that
  // never stops from hanging the test.
  while (player.isPlaying() && blocks < 200) {
    const std::vector<float> out = block(player, 512, 2, 48000);
    all.insert(all.end(), out.begin(), out.end());
    ++blocks;
  }
  EXPECT_FALSE(player.isPlaying());
  const std::vector<float> left = playertest::channel(all, 2, 0), right = playertest::channel(all, 2, 1);
  EXPECT_EQ(left, right);
  // Samples passed through without conversion would sound at 441 * 48000 / 44100 = 480 Hz.
  EXPECT_NEAR(test::measureFrequency(left, 48000), 441.0, 0.1);
  // Walks back over the exact zeros at the end to find where the sound stopped.
  std::size_t lastSound = left.size();
  while (lastSound > 0 && left[lastSound - 1] == 0.0f) --lastSound;
  // 1 s at the output rate is 48000 frames, whatever the source's rate; the 64 frames leave room
  // for the converter at the edges.
  EXPECT_NEAR(static_cast<double>(lastSound), 48000.0, 64.0);
  EXPECT_LT(left.size() - lastSound, 2 * 512u);  // the stop comes with the drain, not later
}

TEST(AudioPlayerTest, LoopingRegionPlaysRepeatedlyWithoutGapOrRepeatedSample) {
  struct Case {
    unsigned start, end, blockFrames;
  };
  // Rate 1024: 1.0 s to 2.0 s, a region shorter than one block, a tiny one.
  for (const Case& c : {Case{1024, 2048, 512}, Case{1024, 1124, 512}, Case{1024, 1027, 64}}) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    AudioPlayer player;
    loadRamp(player, 4096, 1024);
    player.setLoopingEnabled(true);
    player.setStartPosition(c.start / 1024.0);
    player.setEndPosition(c.end / 1024.0);
    player.play();
    // The output rate equals the source rate, so nothing is converted and the samples can be
    // compared exactly. The block counts give 3584 frames with blocks of 512 and 3072 with blocks
    // of 64.
    const std::vector<float> out = playertest::play(player, 3000 / c.blockFrames + 2, c.blockFrames, 1, 1024);
    // Region 1024..1027 repeats every 3 frames, so output frame 3 must be source frame 1024 again,
    // many times within one block.
    for (std::size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], ramp(c.start + i % (c.end - c.start), 0)) << "frame " << i;
    EXPECT_TRUE(player.isPlaying());
  }
}

// Seeks forwards and backwards, with and without rate conversion: the first
// block after the seek starts at the new frame and holds nothing older.
TEST(AudioPlayerTest, SeekTakesEffectWithNoSamplesFromBeforeIt) {
  struct Case {
    unsigned sourceRate, outputRate;
    double playFor, seekTo;
  };
  for (const Case& c : {Case{48000, 48000, 0.5, 1.5}, Case{48000, 48000, 1.5, 0.25}, Case{44100, 48000, 0.5, 1.5},
                        Case{44100, 48000, 1.5, 0.25}, Case{22050, 8000, 1.0, 0.1}}) {
    SCOPED_TRACE(std::to_string(c.sourceRate) + " -> " + std::to_string(c.outputRate) + ", seek to " +
                 std::to_string(c.seekTo));
    AudioPlayer player;
    loadRamp(player, c.sourceRate * 2, c.sourceRate);
    player.play();
    // Truncates to whole blocks: 0.5 s at 48000 Hz is 93.75, so 93 blocks are played. This leaves
    // the player running, with sound of the old position possibly buffered.
    playertest::play(player, static_cast<unsigned>(c.playFor * c.outputRate / 256), 256, 1, c.outputRate);
    player.setPosition(c.seekTo);
    EXPECT_DOUBLE_EQ(player.getPosition(), c.seekTo);
    const std::vector<float> out = block(player, 256, 1, c.outputRate);
    const double target = std::trunc(c.seekTo * c.sourceRate);
    // Source frames per output frame: 0.91875 for 44100 to 48000, 2.75625 for 22050 to 8000.
    const double step = double(c.sourceRate) / c.outputRate;
    EXPECT_NEAR(out.front(), target, 1.0);
    // The ramp's value is its source frame, so the output shows where it was read. In the first
    // case playback had reached about frame 23808 and the target is 72000, so a single old sample
    // is far outside the tolerance.
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], target + i * step, 1.5) << "frame " << i;
  }
}

TEST(AudioPlayerTest, AfterANonLoopingSourceEndsPlayStopsAgainAtTheNextBlock) {
  AudioPlayer player;
  loadRamp(player, 1000, 48000);
  player.play();
  // 2048 frames are asked of a sound of 1000, so the player reaches the end and stops within these
  // blocks.
  playertest::play(player, 4, 512, 1, 48000);
  ASSERT_FALSE(player.isPlaying());
  // `play` is accepted on a finished source; only the next block finds nothing to deliver and
  // stops the player.
  player.play();
  EXPECT_TRUE(player.isPlaying());
  const std::vector<float> out = block(player, 512, 1, 48000);
  EXPECT_FALSE(player.isPlaying());
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
  // Rewinding clears the finished state, so it plays again.
  player.setPosition(0.0);
  player.play();
  EXPECT_EQ(block(player, 4, 1, 48000), (std::vector<float>{0, 1, 2, 3}));
}

TEST(AudioPlayerTest, StopRewindsToZeroOrToALaterStartAndEmptiesTheBuffers) {
  for (double start : {0.0, 0.25}) {
    AudioPlayer player;
    loadRamp(player, 44100, 44100);
    player.setStartPosition(start);
    player.play();
    // 40 * 512 / 48000 is about 0.43 s, well past both start positions and short of the end, so
    // `stop` meets a player that is still running.
    playertest::play(player, 40, 512, 2, 48000);
    ASSERT_GT(player.getPosition(), 0.25);
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.getPosition(), start);
    // Frames left in the ring would be heard at the next `play`, ahead of those at the start
    // position.
    EXPECT_EQ(player.getNumberOfBufferedFrames(), 0u);
  }
}

TEST(AudioPlayerTest, FitsStereoSourcesToMonoAndMonoSourcesToStereo) {
  struct Case {
    unsigned sourceChannels, outputChannels;
  };
  for (const Case& c : {Case{2, 1}, Case{1, 2}, Case{2, 2}, Case{1, 1}}) {
    SCOPED_TRACE(std::to_string(c.sourceChannels) + " -> " + std::to_string(c.outputChannels));
    AudioPlayer player;
    // Loaded as WAV bytes because a memory source made from a buffer accepts mono only.
    ASSERT_TRUE(player.load(playertest::rampWav(1000, 48000, c.sourceChannels), Codec::WAV));
    player.play();
    const std::vector<float> out = block(player, 100, c.outputChannels, 48000);
    for (unsigned f = 0; f < 100; ++f)
      for (unsigned ch = 0; ch < c.outputChannels; ++ch) {
        // Mono output of stereo is the average of (f, f + 0.5).
        const float expected = c.sourceChannels == 2 && c.outputChannels == 1 ? f + 0.25f
                               : c.sourceChannels == 1                        ? ramp(f, 0)
                                                                              : ramp(f, ch);
        // Exact equality holds because the rates match, and halves and quarters of these small
        // numbers are exact in a float.
        ASSERT_EQ(out[f * c.outputChannels + ch], expected) << "frame " << f << " channel " << ch;
      }
  }
}

// Very short and very long blocks, large ratios both ways: every block ends,
// nothing overflows (the sanitizer build checks), and the output follows the
// source from its first frame with no frame skipped or repeated.
TEST(AudioPlayerTest, BlocksOfAnySizeFollowTheSourceWithoutSkippingOrRepeating) {
  struct Case {
    unsigned sourceRate, outputRate, frames, channels;
  };
  for (const Case& c : {Case{8000, 48000, 2, 2}, Case{8000, 48000, 1, 1}, Case{192000, 8000, 100000, 2},
                        Case{8000, 192000, 100000, 1}, Case{44100, 48000, 150000, 2}, Case{48000, 48000, 70000, 1}}) {
    SCOPED_TRACE(std::to_string(c.sourceRate) + " -> " + std::to_string(c.outputRate) + " in blocks of " +
                 std::to_string(c.frames));
    const double step = double(c.sourceRate) / c.outputRate;
    AudioPlayer player;
    // Long enough for three blocks although two are played, so the end of the source never enters
    // the comparison. The longest ramp has about 7.2 million frames, still below 2^24, up to which
    // a float holds every whole number.
    loadRamp(player, static_cast<unsigned>(std::ceil(3 * c.frames * step)) + 16, c.sourceRate);
    player.play();
    // Two blocks, so that the join between them is checked as well as the inside of each.
    const std::vector<float> out = playertest::play(player, 2, c.frames, c.channels, c.outputRate);
    const std::vector<float> left = playertest::channel(out, c.channels, 0);
    // At 192000 to 8000 one output frame is 24 source frames, so a single frame lost or repeated
    // exceeds the tolerance of 2.
    for (std::size_t i = 0; i < left.size(); ++i) ASSERT_NEAR(left[i], i * step, 2.0) << "frame " << i;
  }
}

TEST(AudioPlayerTest, UnplayableBlocksAreSilentAndEnd) {
  struct Case {
    unsigned sourceRate, outputRate, channels;
  };
  // A ratio beyond the converter's 256, three output channels, rate 0.
  for (const Case& c : {Case{1000, 384000, 2}, Case{48000, 48000, 3}, Case{48000, 0, 2}}) {
    AudioPlayer player;
    loadRamp(player, 48000, c.sourceRate);
    // Moves to where the ramp is far from zero (frame 500 or 24000), so a leaked sample cannot be
    // taken for silence.
    player.setPosition(0.5);
    player.play();
    // Sized for the widest case, three channels; only the part that belongs to the case's channel
    // count is checked.
    std::vector<float> out(512 * 3, 9.0f);
    player.process(out.data(), 512, c.channels, c.outputRate);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 512 * c.channels, [](float x) { return x == 0.0f; }))
        << c.sourceRate << " -> " << c.outputRate << " x " << c.channels;
  }
}

TEST(AudioPlayerTest, AChangeOfOutputRateStartsFromAnEmptyRing) {
  AudioPlayer player;
  loadRamp(player, 44100, 44100);
  player.play();
  playertest::play(player, 3, 500, 1, 48000);
  // Without converted frames left in the ring, the change of rate below would prove nothing.
  ASSERT_GT(player.getNumberOfBufferedFrames(), 0u);
  // At the source's own rate the block is whole source frames in order,
  // not converted leftovers.
  const std::vector<float> out = block(player, 64, 1, 44100);
  // Converted frames advance by 0.91875 and so are mostly not whole numbers. The first value is
  // left open: only whole numbers rising by 1 are required, not a certain resume position.
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i], std::floor(out[i]));
    if (i > 0) ASSERT_EQ(out[i], out[i - 1] + 1.0f);
  }
}

TEST(AudioPlayerTest, FailedLoadsLeaveThePlayerWithoutASource) {
  codectest::ScratchDirectory dir;
  RecordingLogDestination log;
  Logger::setLogDestination(&log);
  AudioPlayer player;
  // A working source comes first, so the zero duration after the failed `stream` shows that the
  // failure removed it.
  loadRamp(player, 1000, 48000);
  EXPECT_FALSE(player.stream(dir.path("a.mp3"), Codec::MP3));
  EXPECT_EQ(player.getDuration(), 0.0);
  EXPECT_FALSE(player.load(dir.path("missing.wav"), Codec::WAV));
  EXPECT_FALSE(player.stream(dir.path("missing.wav"), Codec::WAV));
  // Detaches the log while it still exists; the checks below only read what it has collected.
  Logger::setLogDestination(nullptr);
  player.play();
  EXPECT_FALSE(player.isPlaying());
  // The order shows where each entry comes from: the first two belong to the failed `load`, the
  // last to the `stream` of the missing WAV. The refused MP3 adds no entry at error level.
  EXPECT_EQ(log.at(LogLevel::error),
            (std::vector<std::string>{"[AudioPlayerMemorySource] Cannot read file at path: " + dir.path("missing.wav"),
                                      "[AudioPlayer] Failed to initialize memory audio source.",
                                      "[AudioPlayer] Failed to initialize streaming audio source."}));
}

TEST(AudioPlayerTest, LoopingFlagReachesNewSourcesButNotBorrowedOnes) {
  AudioPlayer player;
  player.setLoopingEnabled(true);
  loadRamp(player, 100, 48000);
  player.play();
  // 256 frames from a sound of 100: only a source that loops is still playing after them.
  playertest::play(player, 4, 64, 1, 48000);
  EXPECT_TRUE(player.isPlaying());

  std::vector<float> samples = playertest::rampSamples(100, 1);
  AudioPlayerMemorySource borrowed(AudioBuffer<float>(1, 100, 48000, samples.data()), false);
  // The player's own looping flag is still on here, but a source handed over by reference keeps
  // its own setting, so the sound plays once and stops.
  player.setSource(borrowed);
  EXPECT_FALSE(borrowed.isLoopingEnabled());
  player.play();
  playertest::play(player, 4, 64, 1, 48000);
  EXPECT_FALSE(player.isPlaying());
}
