// Playing an input whose parts differ in format piece by piece (the offline
// renderer's route: AudioPlayer::open) holds the same memory however long the
// input is: a later part is converted a piece at a time, never gathered. The
// parts are made by sox, oggenc and lame.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Codecs/CodecTestSupport.h"
#include "AllocationCounting.h"
#include "AudioPlayer/AudioPlayer.h"

using namespace orvane;
using namespace codectest;
using orvane::test::AllocationCount;

namespace {

struct Played {
  long long peakBytes = 0;
  std::size_t frames = 0;
};

/// Plays the file to its end in 10 ms blocks at 44.1 kHz stereo: the most the
/// open source held at once, and the frames played before the player stopped.
Played playThrough(const std::string& path, Codec codec) {
  AudioPlayer player;
  std::vector<float> block(2 * 441);
  AllocationCount::resetPeak();
  const long long before = AllocationCount::liveBytes.load();
  Played played;
  EXPECT_TRUE(player.open(path, codec));
  player.play();
  while (player.isPlaying() && played.frames < 44100u * 600) {
    player.process(block.data(), 441, 2, 44100);
    played.frames += 441;
  }
  played.peakBytes = AllocationCount::peakBytes.load() - before;
  return played;
}

}  // namespace

TEST(JoinedPartsMemory, PlayingPieceByPieceHoldsTheSameWhateverTheLength) {
  REQUIRE_TOOLS("sox", "lame", "oggenc");
  ScratchDirectory scratch;
  for (const Codec codec : {Codec::OGG, Codec::MP3}) {
    SCOPED_TRACE(fileExtensionFromCodec(codec));
    // 1 s of stereo 44.1 kHz, then 2 s or 60 s of mono 8 kHz: gathered at
    // 44.1 kHz stereo, the long one's second part alone would take 21 MB.
    const std::string shortFile = makeJoined(scratch, "short", codec, {{44100, 2, 1.0, 1500}, {8000, 1, 2.0, 500}});
    const std::string longFile = makeJoined(scratch, "long", codec, {{44100, 2, 1.0, 1500}, {8000, 1, 60.0, 500}});
    const Played shortPlay = playThrough(shortFile, codec);
    const Played longPlay = playThrough(longFile, codec);
    // Played for the parts' durations (MP3 with each part's decoder delay).
    EXPECT_GE(longPlay.frames, 61u * 44100);
    EXPECT_LE(longPlay.frames, 62u * 44100);
    EXPECT_GT(shortPlay.peakBytes, 0);
    EXPECT_LE(longPlay.peakBytes, shortPlay.peakBytes + 64 * 1024)
        << "short: " << shortPlay.peakBytes << " bytes, long: " << longPlay.peakBytes << " bytes";
  }
}
