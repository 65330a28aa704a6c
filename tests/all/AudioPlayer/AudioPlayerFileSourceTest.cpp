// The streaming file source: whole files at rates above and below the
// decoder's 48000-frame reads, looping, seeks (also after the end), and the
// headers it refuses before allocating anything.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AudioPlayer/Sources/AudioPlayerFileSource.h"
#include "ExceptionText.h"
#include "PlayerTestSupport.h"

using namespace orvane;
using playertest::ramp;

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own scratch
// directory and with the file counter back at 0.
class AudioPlayerFileSourceTest : public ::testing::Test {
 protected:
  // Numbers the files ramp0.wav, ramp1.wav and so on, so a second call in the same test does not
  // overwrite a file that a source may still be streaming.
  std::string writeRamp(unsigned frames, unsigned rate, unsigned channels) {
    const std::string path = dir.path("ramp" + std::to_string(files++) + ".wav");
    codectest::writeBytes(path, playertest::rampWav(frames, rate, channels));
    return path;
  }

  // Waits until the reader has something for `read`.
  static void waitForData(AudioPlayerFileSource& source) {
    // The deadline turns a reader that never delivers into a failed check in the caller instead of
    // a hang. The wait also returns on timeout, so callers still have to check what `read` gives
    // them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (source.getNumberOfReadableFrames() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  codectest::ScratchDirectory dir;
  int files = 0;
};

}  // namespace

// Longer than the one-second ring, so the reader thread refills it; rates
// above 48 kHz need more than one decoder read per refill.
TEST_F(AudioPlayerFileSourceTest, StreamsEveryFrameOnceInOrderAtEachRate) {
  struct Case {
    unsigned rate, channels;
  };
  for (const Case& c : {Case{8000, 1}, Case{44100, 2}, Case{96000, 2}, Case{192000, 1}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    // 2.5 s in integer arithmetic: 8000 Hz gives 20000 frames, 192000 Hz gives 480000.
    const unsigned frames = c.rate * 5 / 2;
    AudioPlayerFileSource source(writeRamp(frames, c.rate, c.channels), Codec::WAV);
    EXPECT_EQ(source.getNumberOfFrames(), frames);
    EXPECT_DOUBLE_EQ(source.getDuration(), 2.5);
    const std::vector<float> got = playertest::readToEnd(source, 4096);
    // Checked before the size, because a source that was cut off early would make the comparisons
    // below misleading.
    ASSERT_TRUE(source.isFinished());
    ASSERT_EQ(got.size(), static_cast<std::size_t>(frames) * c.channels);
    // The samples are interleaved, so the quotient is the frame and the remainder the channel:
    // stereo sample 7 is frame 3, channel 1.
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], ramp(i / c.channels, i % c.channels)) << "sample " << i;
  }
}

TEST_F(AudioPlayerFileSourceTest, LoopsOverItsRegion) {
  AudioPlayerFileSource source(writeRamp(4096, 1024, 2), Codec::WAV);
  source.setLoopingEnabled(true);
  source.setEndPosition(1.5);
  source.setStartPosition(1.0);
  waitForData(source);
  // Blocks of 300 frames do not divide the 512-frame region, so seams fall inside blocks as well
  // as between them.
  const std::vector<float> got = playertest::readToEnd(source, 300, 3000);
  ASSERT_GE(got.size(), 6000u);
  // Seconds 1.0 and 1.5 are frames 1024 and 1536. Sample 1024 is the 513th stereo frame delivered,
  // and there the expected value returns to that of frame 1024.
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], ramp(1024 + (i / 2) % 512, i % 2)) << "sample " << i;
}

TEST_F(AudioPlayerFileSourceTest, EmptyLoopingRegionFinishes) {
  AudioPlayerFileSource source(writeRamp(4096, 1024, 1), Codec::WAV);
  source.setLoopingEnabled(true);
  source.setEndPosition(2.0);
  source.setStartPosition(2.0);
  const std::vector<float> got = playertest::readToEnd(source, 512);
  EXPECT_TRUE(source.isFinished());
  // Playback was before the region, so it moved there, and the region is empty.
  EXPECT_TRUE(got.empty());
}

TEST_F(AudioPlayerFileSourceTest, SeekDiscardsWhatWasBufferedBefore) {
  AudioPlayerFileSource source(writeRamp(48000 * 3, 48000, 2), Codec::WAV);
  float frame[2];
  // Reads without waiting, so construction must leave at least one frame ready. Playback then
  // stands at frame 1 with earlier frames possibly buffered behind it, which are the ones the seek
  // has to drop.
  ASSERT_EQ(source.read(frame, 1), 1u);
  source.setPosition(2.0);
  // The new position must be reported at once, before the reader thread has delivered anything
  // from there.
  EXPECT_EQ(source.getPosition(), 2.0);
  waitForData(source);
  ASSERT_EQ(source.read(frame, 1), 1u);
  // 2.0 s at 48000 Hz is frame 96000. A leftover from before the seek would carry a value near 1
  // instead.
  EXPECT_EQ(frame[0], ramp(96000, 0));
  EXPECT_EQ(frame[1], ramp(96000, 1));
}

TEST_F(AudioPlayerFileSourceTest, SeekAfterTheEndIsNotLost) {
  AudioPlayerFileSource source(writeRamp(1000, 8000, 1), Codec::WAV);
  // Drains the file first, so the seek below reaches a source that has already reported its end.
  playertest::readToEnd(source, 256);
  ASSERT_TRUE(source.isFinished());
  source.setPosition(0.0);
  EXPECT_FALSE(source.isFinished());
  const std::vector<float> again = playertest::readToEnd(source, 256);
  // The whole file has to come again, not just a first block, hence the count and both end values.
  ASSERT_EQ(again.size(), 1000u);
  EXPECT_EQ(again.front(), ramp(0, 0));
  EXPECT_EQ(again.back(), ramp(999, 0));
}

TEST_F(AudioPlayerFileSourceTest, ZeroFrameFileIsFinishedAtOnce) {
  const std::string path = dir.path("empty.wav");
  codectest::writeBytes(path, playertest::emptyWav(44100, 2));
  AudioPlayerFileSource source(path, Codec::WAV);
  // Asked before any `read`: a caller must not need an empty read to learn that there is nothing
  // to play.
  EXPECT_TRUE(source.isFinished());
  EXPECT_EQ(source.getPosition(), 0.0);
  float block[4];
  EXPECT_EQ(source.read(block, 2), 0u);
}

TEST_F(AudioPlayerFileSourceTest, RefusesOtherCodecsUnreadableFilesAndUnplayableHeaders) {
  // This local path hides the `ramp` function for the rest of the test.
  const std::string ramp = writeRamp(100, 8000, 1);
  const std::string threeChannels = dir.path("three.wav");
  codectest::writeBytes(threeChannels, playertest::rampWav(100, 8000, 3));
  // A header announcing four billion frames per second: a one-second ring of
  // that would be 16 GB.
  const std::string hugeRate = dir.path("huge.wav");
  codectest::writeBytes(hugeRate, playertest::emptyWav(4000000000u, 2));
  struct Case {
    std::string path;
    Codec codec;
    std::string error;
  };
  // The first case is a valid WAV file, so only the codec argument can cause its refusal. The
  // messages are compared whole, including the channel count and rate taken from the header.
  for (const Case& c : {Case{ramp, Codec::MP3, "Only Wav file is allowed!"},
                        Case{dir.path("missing.wav"), Codec::WAV, "Path not readable"},
                        Case{threeChannels, Codec::WAV,
                             "Unsupported audio format: 3 channels at 8000 Hz: it has 3 channels; the player takes 1 or 2"},
                        Case{hugeRate, Codec::WAV,
                             "Unsupported audio format: 2 channels at 4000000000 Hz: its sample rate is 4000000000 Hz; "
                             "the player takes 1 to 768000 Hz"}})
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { AudioPlayerFileSource s(c.path, c.codec); }), c.error)
        << c.path;
}
