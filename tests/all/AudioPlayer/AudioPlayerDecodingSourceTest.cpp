// A player fed by an AudioPlayerDecodingSource (open) must play exactly what
// the same player fed by a memory source (load) plays: every block, the block
// on which it stops by itself, after a seek back and forth, and after stop and
// play again. Files come from sox, lame and oggenc.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioPlayer/AudioPlayer.h"
#include "AudioPlayer/Sources/AudioPlayerDecodingSource.h"
#include "PlayerTestSupport.h"

using namespace orvane;
using namespace codectest;

namespace {

struct AudioPlayerDecodingSourceTest : ::testing::Test {
  ScratchDirectory scratch;
  void SetUp() override { REQUIRE_TOOLS("sox", "lame", "oggenc"); }

  /// A sweep and a tone, then a tool's command on it (see makeWithTools), or none.
  std::string make(const std::string& name, const std::string& soxFormat, int channels, const std::string& tool) {
    return makeWithTools(scratch, name,
                         soxFormat + " -c " + std::to_string(channels) + " {wav} synth 0.8 sine 300:3000 sine 500 vol 0.7",
                         tool);
  }
};

/// Both players' next blocks are equal, and so is whether they still play.
void expectSameBlocks(AudioPlayer& memory, AudioPlayer& decoding, unsigned blocks, unsigned frames,
                      unsigned channels, unsigned rate) {
  std::vector<float> a(static_cast<std::size_t>(frames) * channels), b(a.size());
  for (unsigned i = 0; i < blocks; ++i) {
    memory.process(a.data(), frames, channels, rate);
    decoding.process(b.data(), frames, channels, rate);
    ASSERT_TRUE(a == b) << "block " << i;
    ASSERT_EQ(memory.isPlaying(), decoding.isPlaying()) << "block " << i;
    ASSERT_DOUBLE_EQ(memory.getPosition(), decoding.getPosition()) << "block " << i;
  }
}

}  // namespace

TEST_F(AudioPlayerDecodingSourceTest, PlaysWhatTheMemorySourcePlaysToTheSameLastBlock) {
  struct Case {
    std::string name;
    Codec codec;
    std::string file;
    unsigned frames, channels, rate;
  };
  const std::vector<Case> cases = {
      {"WAV at its own rate", Codec::WAV, make("a", "-r 48000 -b 16", 2, ""), 480, 2, 48000},
      {"WAV converted, block of the exact length", Codec::WAV, make("b", "-r 44100 -b 24", 1, ""), 441, 2, 44100},
      {"MP3 to 48 kHz mono", Codec::MP3, make("c.mp3", "-r 44100 -b 16", 2, "lame --quiet {in} {out}"), 512, 1, 48000},
      {"Ogg to 22050 Hz", Codec::OGG, make("d.ogg", "-r 32000 -b 16", 2, "oggenc -Q -o {out} {in}"), 333, 2, 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioPlayer memory, decoding;
    ASSERT_TRUE(memory.load(c.file, c.codec));
    ASSERT_TRUE(decoding.open(c.file, c.codec));
    EXPECT_EQ(decoding.getSourceSampleRate(), memory.getSourceSampleRate());
    EXPECT_EQ(decoding.getSourceNumberOfChannels(), memory.getSourceNumberOfChannels());
    EXPECT_DOUBLE_EQ(decoding.getDuration(), memory.getDuration());
    memory.play();
    decoding.play();
    // 0.8 s in blocks of about 10 ms: the players stop by themselves well before 120 blocks.
    expectSameBlocks(memory, decoding, 120, c.frames, c.channels, c.rate);
    EXPECT_FALSE(decoding.isPlaying());
  }
}

TEST_F(AudioPlayerDecodingSourceTest, SeeksBackAndForthAndReplaysAfterStop) {
  const std::string wav = make("a", "-r 44100 -b 16", 2, "");
  const std::string mp3 = make("b.mp3", "-r 44100 -b 16", 2, "lame --quiet {in} {out}");
  for (const auto& [file, codec] : {std::pair{wav, Codec::WAV}, std::pair{mp3, Codec::MP3}}) {
    SCOPED_TRACE(file);
    AudioPlayer memory, decoding;
    ASSERT_TRUE(memory.load(file, codec));
    ASSERT_TRUE(decoding.open(file, codec));
    memory.play();
    decoding.play();
    expectSameBlocks(memory, decoding, 20, 441, 2, 44100);
    for (const double seconds : {0.6, 0.1, 0.1, 0.75}) {
      memory.setPosition(seconds);
      decoding.setPosition(seconds);
      expectSameBlocks(memory, decoding, 6, 441, 2, 44100);
    }
    // Played to its end, stopped and played again: the same sound from the start.
    expectSameBlocks(memory, decoding, 20, 441, 2, 44100);
    ASSERT_FALSE(decoding.isPlaying());
    memory.stop();
    decoding.stop();
    EXPECT_EQ(decoding.getPosition(), 0.0);
    memory.play();
    decoding.play();
    expectSameBlocks(memory, decoding, 100, 441, 2, 44100);
  }
}

TEST_F(AudioPlayerDecodingSourceTest, RefusesWhatTheMemorySourceRefuses) {
  const std::string wav = make("a", "-r 8000 -b 16", 1, "");
  const std::string threeChannels = make("b", "-r 8000 -b 16", 3, "");
  writeBytes(scratch.path("text.mp3"), std::vector<std::uint8_t>(2000, 'x'));
  struct Case {
    std::string path;
    Codec codec;
    std::string error;
  };
  const std::vector<Case> cases = {
      {scratch.path("missing.wav"), Codec::WAV, "Path not readable"},
      {wav, Codec::APPLE, "Apple decoder is not available"},
      {scratch.path("text.mp3"), Codec::MP3, "Could not load audio"},
      {threeChannels, Codec::WAV, "Could not load audio: it has 3 channels; the player takes 1 or 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      AudioPlayerDecodingSource source(c.path, c.codec);
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    AudioPlayer player;
    EXPECT_FALSE(player.open(c.path, c.codec));
    player.play();
    EXPECT_FALSE(player.isPlaying());
  }
}
