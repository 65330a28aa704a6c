// The memory source: reading across the end of a sound and around a looping
// region, positions on frame boundaries, the formats it refuses, and the
// three decoders fed by the independent command-line encoders.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioPlayer/Sources/AudioPlayerMemorySource.h"
#include "ExceptionText.h"
#include "Logging/Logger.h"
#include "RecordingLogDestination.h"
#include "PlayerTestSupport.h"
#include "SignalAnalysis.h"

using namespace orvane;
using playertest::ramp;

namespace {

// A power-of-two rate, so frame / rate is an exact number of seconds.
constexpr unsigned kRate = 1024;

// Each sample's value is its frame number, so a wrong sample in a failure shows which frame was
// delivered instead.
std::vector<float> monoRamp(unsigned frames) { return playertest::rampSamples(frames, 1); }

// The buffer only points into the vector. With a source that borrows it, the vector must outlive
// the source and must not be resized meanwhile.
AudioBuffer<float> view(std::vector<float>& samples, unsigned rate = kRate) {
  return AudioBuffer<float>(1, static_cast<std::uint32_t>(samples.size()), rate, samples.data());
}

// Reads a fixed number of blocks rather than to the end, because a looping source has no end to
// wait for.
std::vector<float> readBlocks(AudioPlayerSource& source, unsigned blocks, unsigned frames) {
  std::vector<float> all, block(static_cast<std::size_t>(frames) * source.getNumberOfChannels());
  for (unsigned b = 0; b < blocks; ++b) {
    const unsigned got = source.read(block.data(), frames);
    // Keeps only the frames that `read` reports. After a short read the rest of the block still
    // holds older samples, which would look like repeated sound.
    all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * source.getNumberOfChannels()));
  }
  return all;
}

}  // namespace

TEST(AudioPlayerMemorySourceTest, LoopingRegionRepeatsWithoutGapOrRepeatedFrameAtTheSeam) {
  struct Case {
    unsigned start, end, block;
  };
  // Regions longer and much shorter than a block, one of a single frame, and
  // one ending at the end of the sound.
  for (const Case& c : {Case{100, 200, 512}, Case{10, 13, 7}, Case{0, 1, 5}, Case{300, 1000, 256}, Case{1, 999, 1}}) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " in blocks of " + std::to_string(c.block));
    std::vector<float> samples = monoRamp(1000);
    AudioPlayerMemorySource source(view(samples), true);
    source.setLoopingEnabled(true);
    // Dividing by a power of two is exact, so frame 200 becomes 0.1953125 s and converts back to
    // frame 200 without rounding.
    source.setEndPosition(c.end / double(kRate));
    source.setStartPosition(c.start / double(kRate));
    // The extra block makes up for the integer division: blocks of 7 give 428 + 1 reads, or 3003
    // frames, and blocks of 512 give 5 + 1 reads, or 3072.
    const std::vector<float> got = readBlocks(source, 3000 / c.block + 1, c.block);
    ASSERT_GE(got.size(), 3000u);
    // Region 10..13 has to yield 10, 11, 12, 10, 11, 12, 10 in its first block of 7, so one read
    // crosses the seam twice. The first value also shows that setting the start moved the cursor
    // there from 0.
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], ramp(c.start + i % (c.end - c.start), 0)) << "sample " << i;
    EXPECT_FALSE(source.isFinished());
  }
}

TEST(AudioPlayerMemorySourceTest, WithoutLoopingDeliversEveryFrameOnceAndFinishesWithTheLast) {
  // One frame at a time, a size that leaves a short last read (1000 = 142 * 7 + 6), exactly the
  // whole sound, and more than the whole sound.
  for (unsigned block : {1u, 7u, 1000u, 1500u}) {
    SCOPED_TRACE(block);
    std::vector<float> samples = monoRamp(1000);
    AudioPlayerMemorySource source(view(samples), false);
    std::vector<float> got;
    std::vector<float> buffer(block);
    while (!source.isFinished()) {
      const unsigned n = source.read(buffer.data(), block);
      got.insert(got.end(), buffer.begin(), buffer.begin() + n);
      // Ends the loop if frames are delivered twice, which could otherwise keep it running without
      // end.
      ASSERT_LE(got.size(), 1000u);
    }
    EXPECT_EQ(got, samples);
    EXPECT_EQ(source.read(buffer.data(), block), 0u);
  }
}

TEST(AudioPlayerMemorySourceTest, EmptyLoopingRegionFinishesInsteadOfWrappingForever) {
  std::vector<float> samples = monoRamp(1000);
  AudioPlayerMemorySource source(view(samples), true);
  source.setLoopingEnabled(true);
  source.setEndPosition(500 / double(kRate));
  source.setStartPosition(500 / double(kRate));
  // Makes sure that the region really is empty; otherwise the reads below would test an ordinary
  // loop.
  ASSERT_EQ(source.getStartPosition(), source.getEndPosition());
  std::vector<float> block(256, -1.0f);
  EXPECT_EQ(source.read(block.data(), 256), 0u);
  EXPECT_TRUE(source.isFinished());
}

TEST(AudioPlayerMemorySourceTest, PositionsLandOnFrameBoundariesSoStereoChannelsStayInPlace) {
  const std::vector<std::uint8_t> wav = playertest::rampWav(44100, 44100, 2);
  AudioPlayerMemorySource source(wav, Codec::WAV);
  ASSERT_EQ(source.getNumberOfChannels(), 2u);
  // Frame 22050 begins at interleaved sample 44100. A cursor placed on an odd sample would swap
  // the two channels.
  source.setPosition(0.5);
  EXPECT_DOUBLE_EQ(source.getPosition(), 0.5);
  float frame[2];
  ASSERT_EQ(source.read(frame, 1), 1u);
  EXPECT_EQ(frame[0], ramp(22050, 0));
  EXPECT_EQ(frame[1], ramp(22050, 1));
}

TEST(AudioPlayerMemorySourceTest, PositionSettersClampAndKeepTheCursorInsideTheRegion) {
  std::vector<float> samples = monoRamp(1024);  // 1 s
  AudioPlayerMemorySource source(view(samples), false);
  float one = 0.0f;

  // Values outside the sound are limited to it: -3.0 becomes 0 and 7.0 becomes the full 1 s.
  source.setStartPosition(-3.0);
  EXPECT_EQ(source.getStartPosition(), 0.0);
  source.setEndPosition(7.0);
  EXPECT_EQ(source.getEndPosition(), 1.0);

  // When start and end would cross, the setter called last gives way and takes the other's value.
  // So the start stops at 0.5, and later the end stops at 0.25.
  source.setEndPosition(0.5);
  source.setStartPosition(0.75);  // beyond the end: start = end
  EXPECT_EQ(source.getStartPosition(), 0.5);
  source.setStartPosition(0.25);
  source.setEndPosition(0.125);  // before the start: end = start
  EXPECT_EQ(source.getEndPosition(), 0.25);

  // Opens the region again as frames 256 to 512; after the step above it was empty. The seek to
  // 0.125 s, frame 128, then has to land on 256.
  source.setEndPosition(0.5);
  source.setPosition(0.125);  // before the start: the start
  ASSERT_EQ(source.read(&one, 1), 1u);
  EXPECT_EQ(one, ramp(256, 0));

  // Reading to the end finishes; a seek beyond the end keeps that, a seek
  // inside clears it.
  std::vector<float> rest(1024);
  // Asks for more than the 255 frames that remain, so this one read reaches the end of the region.
  source.read(rest.data(), 1024);
  ASSERT_TRUE(source.isFinished());
  source.setPosition(0.9);
  EXPECT_TRUE(source.isFinished());
  EXPECT_EQ(source.getPosition(), 0.5);
  // 0.375 s is frame 384, inside the region, so playback can go on from there.
  source.setPosition(0.375);
  EXPECT_FALSE(source.isFinished());
  ASSERT_EQ(source.read(&one, 1), 1u);
  EXPECT_EQ(one, ramp(384, 0));

  // Moving the end before the cursor moves the cursor to the new end.
  source.setEndPosition(0.3125);
  // The read of frame 384 left the cursor at 385, beyond the new end at 0.3125 * 1024 = 320.
  EXPECT_EQ(source.getPosition(), 0.3125);
}

TEST(AudioPlayerMemorySourceTest, BorrowedBufferIsReadInPlaceAndCopiedOneIsNot) {
  for (bool copy : {true, false}) {
    std::vector<float> samples = monoRamp(16);
    AudioPlayerMemorySource source(view(samples), copy);
    // Changed after construction: a copying source must still give the old 0, a borrowing one the
    // new 42.
    samples[0] = 42.0f;
    float first = 0.0f;
    ASSERT_EQ(source.read(&first, 1), 1u);
    EXPECT_EQ(first, copy ? 0.0f : 42.0f) << "copy " << copy;
  }
}

TEST(AudioPlayerMemorySourceTest, RefusesWhatItCannotPlay) {
  codectest::ScratchDirectory dir;
  std::vector<float> stereo(20);
  AudioBuffer<float> stereoBuffer(2, 10, kRate, stereo.data());
  std::vector<float> mono(10);

  // Construction is wrapped in a function so that it throws inside `exceptionText`, not while the
  // table is built. The lambdas refer to locals of this test, so the table must not outlive them.
  struct Case {
    std::string what;
    std::function<void()> make;
    std::string error;
  };
  const std::vector<Case> cases{
      {"three channels", [] { AudioPlayerMemorySource s(playertest::rampWav(10, 8000, 3), Codec::WAV); },
       "Could not load audio: it has 3 channels; the player takes 1 or 2"},
      {"a rate above the limit", [] { AudioPlayerMemorySource s(playertest::emptyWav(1000000, 1), Codec::WAV); },
       "Could not load audio: its sample rate is 1000000 Hz; the player takes 1 to 768000 Hz"},
      {"bytes that are no WAV", [] { AudioPlayerMemorySource s(std::vector<std::uint8_t>(64, 7), Codec::WAV); },
       "Could not load audio"},
      {"a stereo buffer", [&] { AudioPlayerMemorySource s(stereoBuffer, true); },
       "A memory source can only be made from a mono buffer."},
      {"a buffer at rate 0", [&] { AudioPlayerMemorySource s(AudioBuffer<float>(1, 10, 0, mono.data()), true); },
       "Unsupported sample rate: 0"},
      {"the apple codec", [&] { AudioPlayerMemorySource s(dir.path("a.caf"), Codec::APPLE); },
       "Apple decoder is not available"},
      {"a missing file", [&] { AudioPlayerMemorySource s(dir.path("missing.wav"), Codec::WAV); },
       "Path not readable"},
  };
  for (const Case& c : cases) EXPECT_EQ(exceptionText<std::runtime_error>(c.make), c.error) << c.what;
}

TEST(AudioPlayerMemorySourceTest, DecodeLogsUnreadablePathsAndUnknownCodecs) {
  codectest::ScratchDirectory dir;
  RecordingLogDestination log;
  orvane::Logger::setLogDestination(&log);
  AudioPlayerMemorySource source;
  // 7 is no known codec. This failure is reported by the return value, while the unreadable path
  // below throws.
  EXPECT_FALSE(source.decode(playertest::rampWav(10, 8000, 1), static_cast<Codec>(7)));
  EXPECT_THROW(source.decode(dir.path("gone.mp3"), Codec::MP3), std::runtime_error);
  // Detaches the local log before it is destroyed, and before the first ASSERT, which could leave
  // the test early with the logger still pointing at it.
  orvane::Logger::setLogDestination(nullptr);
  const std::vector<std::string> errors = log.at(LogLevel::error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Unsupported recording format.");
  EXPECT_EQ(errors[1], "[AudioPlayerMemorySource] Cannot read file at path: " + dir.path("gone.mp3"));
}

TEST(AudioPlayerMemorySourceTest, ZeroFrameFileLoadsAndIsFinishedAtOnce) {
  // With looping on, the region is empty too, so the read must finish rather than look for a frame
  // to wrap to.
  for (bool looping : {false, true}) {
    AudioPlayerMemorySource source(playertest::emptyWav(44100, 2), Codec::WAV);
    source.setLoopingEnabled(looping);
    EXPECT_EQ(source.getNumberOfFrames(), 0u);
    EXPECT_EQ(source.getDuration(), 0.0);
    float block[8];
    EXPECT_EQ(source.read(block, 4), 0u);
    EXPECT_TRUE(source.isFinished()) << "looping " << looping;
    EXPECT_EQ(source.getPosition(), 0.0);
  }
}

// Files made by sox, lame and oggenc: the decoded sound has the tool's rate,
// channel count and length, and the tone's frequency.
TEST(AudioPlayerMemorySourceTest, DecodesFilesMadeByTheReferenceEncoders) {
  REQUIRE_TOOLS("sox", "lame", "oggenc");
  codectest::ScratchDirectory dir;
  const std::string wav = dir.path("tone.wav");
  // ASSERT, because lame and oggenc both read this WAV file and would only add misleading failures
  // without it.
  ASSERT_TRUE(codectest::runTool("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 1 sine 440 gain -6"));
  ASSERT_TRUE(codectest::runTool("lame --quiet -b 128 " + wav + " " + dir.path("tone.mp3")));
  ASSERT_TRUE(codectest::runTool("oggenc -Q -o " + dir.path("tone.ogg") + " " + wav));
  struct Case {
    std::string file;
    Codec codec;
    unsigned channels;  // the Ogg decoder keeps the first channel
    double lengthTolerance;
  };
  // A tolerance of 0 demands exactly 1 s from WAV. MP3 gets the widest one because its encoder
  // adds delay and padding around the sound.
  for (const Case& c : {Case{"tone.wav", Codec::WAV, 2, 0.0}, Case{"tone.mp3", Codec::MP3, 2, 0.06},
                        Case{"tone.ogg", Codec::OGG, 1, 0.01}}) {
    SCOPED_TRACE(c.file);
    AudioPlayerMemorySource source(dir.path(c.file), c.codec);
    EXPECT_EQ(source.getSampleRate(), 44100u);
    EXPECT_EQ(source.getNumberOfChannels(), c.channels);
    EXPECT_NEAR(source.getDuration(), 1.0, c.lengthTolerance);
    const std::vector<float> all = playertest::readToEnd(source, 4096);
    EXPECT_NEAR(orvane::test::measureFrequency(all, 44100, c.channels, 0, orvane::test::codecNoiseHysteresis), 440.0, 0.5);
  }
}
