// The piece-by-piece codecs against the whole-file ones: a StreamingDecoder
// must give exactly the samples the whole-file decoder gives for the same
// file, and AudioEncoder::Stream exactly the bytes of AudioEncoder::encode,
// however the frames are split. Fixtures are made by sox, lame and oggenc.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Codecs/AudioEncoder.h"
#include "Codecs/Mp3Decoder.h"
#include "Codecs/OggDecoder.h"
#include "Codecs/StreamingDecoder.h"
#include "Codecs/WavDecoder.h"
#include "CodecTestSupport.h"

using namespace orvane;
using namespace codectest;

namespace {

// opened tells a file that was refused from one that opened and held no samples.
struct Streamed {
  bool opened = false;
  std::vector<float> samples;
  unsigned rate = 0;
  unsigned channels = 0;
};

// Reads a file to its end through StreamingDecoder. The format is taken right after opening,
// before the first read, and a read that returns 0 samples ends the loop.
Streamed readWhole(const std::string& path, Codec codec) {
  Streamed result;
  std::unique_ptr<StreamingDecoder> decoder = StreamingDecoder::open(path, codec);
  if (!decoder) return result;
  result.opened = true;
  result.rate = decoder->getSampleRate();
  result.channels = decoder->getNumberOfChannels();
  // read() is given no length, so the buffer must have room for the largest piece it may write.
  std::vector<float> piece(StreamingDecoder::maxSamplesPerRead);
  while (const std::size_t n = decoder->read(piece.data())) {
    // n counts samples over both channels, so in a stereo file an odd n would mean a frame split
    // between two reads.
    EXPECT_EQ(n % result.channels, 0u) << "a read ended inside a frame";
    result.samples.insert(result.samples.end(), piece.begin(), piece.begin() + static_cast<long>(n));
  }
  return result;
}

// The shared fixture makes its input files with the tools at run time, so SetUp checks for them
// before a test body needs one.
struct StreamingCodecTest : ::testing::Test {
  ScratchDirectory scratch;
  void SetUp() override { REQUIRE_TOOLS("sox", "lame", "oggenc"); }

  /// A sox tone per channel, then a tool's command on it (see makeWithTools), or none.
  std::string make(const std::string& name, const std::string& soxFormat, int channels, double seconds,
                   const std::string& tool = "") {
    // Each channel gets its own pitch, so swapped or mixed channels cannot pass for correct ones.
    const std::string tones = channels == 2 ? "sine 440 sine 660" : "sine 440";
    return makeWithTools(scratch, name,
                         soxFormat + " -c " + std::to_string(channels) + " {wav} synth " + std::to_string(seconds) +
                             " " + tones + " vol 0.6",
                         tool);
  }
};

}  // namespace

TEST_F(StreamingCodecTest, DecodersGiveTheWholeFileDecodersSamples) {
  // makeFile is a function rather than a path, so a fixture is made when its row runs. A tool that
  // fails is then reported under that row's name.
  struct Case {
    std::string name;
    Codec codec;
    std::function<std::string()> makeFile;
  };
  const std::vector<Case> cases = {
      {"16-bit stereo WAV", Codec::WAV, [&] { return make("a", "-r 44100 -b 16", 2, 1.3); }},
      {"24-bit mono WAV", Codec::WAV, [&] { return make("b", "-r 22050 -b 24", 1, 0.7); }},
      {"float stereo WAV", Codec::WAV, [&] { return make("c", "-r 48000 -e floating-point -b 32", 2, 0.4); }},
      {"stereo MP3", Codec::MP3, [&] { return make("d.mp3", "-r 44100 -b 16", 2, 1.1, "lame --quiet {in} {out}"); }},
      {"mono MP3 at 16 kHz", Codec::MP3,
       [&] { return make("e.mp3", "-r 16000 -b 16", 1, 0.9, "lame --quiet {in} {out}"); }},
      {"mono Ogg", Codec::OGG, [&] { return make("f.ogg", "-r 32000 -b 16", 1, 1.2, "oggenc -Q -o {out} {in}"); }},
      {"stereo Ogg (first channel)", Codec::OGG,
       [&] { return make("g.ogg", "-r 44100 -b 16", 2, 1.0, "oggenc -Q -o {out} {in}"); }},
      {"chained Ogg: mono 8 kHz, then stereo 44.1 kHz", Codec::OGG,
       [&] { return makeJoined(scratch, "i.ogg", Codec::OGG, {{8000, 1, 1.5, 500}, {44100, 2, 1.0, 1500}}); }},
      {"joined MP3s (over 64 KiB, read through several windows): stereo 44.1 kHz, then mono 8 kHz", Codec::MP3,
       [&] { return makeJoined(scratch, "j.mp3", Codec::MP3, {{44100, 2, 5.0, 1500}, {8000, 1, 1.5, 500}}); }},
      {"MP3 cut in the middle of a frame", Codec::MP3, [&] {
         // The file is encoded normally, then shortened and written back to the same path.
         const std::string mp3 = make("h.mp3", "-r 44100 -b 16", 2, 1.0, "lame --quiet {in} {out}");
         std::vector<std::uint8_t> bytes = readBytes(mp3);
         // Keeps two thirds of the bytes and 17 more: a file of 9000 bytes would keep 6017. Both
         // decoders must then stop at the same sample.
         bytes.resize(bytes.size() * 2 / 3 + 17);
         writeBytes(mp3, bytes);
         return mp3;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.makeFile();
    const Decoded whole = decodeFile(path, c.codec);
    // Without a good reference, two decoders that both failed would count as agreeing.
    ASSERT_TRUE(whole.ok);
    const Streamed streamed = readWhole(path, c.codec);
    ASSERT_TRUE(streamed.opened);
    EXPECT_EQ(streamed.rate, whole.rate);
    EXPECT_EQ(streamed.channels, whole.channels);
    // Sizes are compared first and fatally, so a missing tail is reported as two numbers.
    ASSERT_EQ(streamed.samples.size(), whole.samples.size());
    // Exact equality with no tolerance. Comparing inside EXPECT_TRUE keeps gtest from printing
    // both vectors when they differ.
    EXPECT_TRUE(streamed.samples == whole.samples);
  }
}

TEST_F(StreamingCodecTest, DecodersRefuseWhatTheyCannotRead) {
  // A readable file that is none of the three formats, so the refusals come from its content and
  // not from opening it.
  writeBytes(scratch.path("text"), std::vector<std::uint8_t>(3000, 'x'));
  // A valid WAV, so that opening it as Codec::APPLE can be refused for the codec alone.
  const std::string wav = make("a", "-r 8000 -b 16", 1, 0.1);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(StreamingDecoder::open(scratch.path("missing.wav"), Codec::WAV), nullptr);
  EXPECT_EQ(StreamingDecoder::open(scratch.path("text"), Codec::WAV), nullptr);
  EXPECT_EQ(StreamingDecoder::open(scratch.path("text"), Codec::MP3), nullptr);
  EXPECT_EQ(StreamingDecoder::open(scratch.path("text"), Codec::OGG), nullptr);
  EXPECT_EQ(StreamingDecoder::open(wav, Codec::APPLE), nullptr);
  EXPECT_EQ(StreamingDecoder::open(scratch.path(""), Codec::WAV), nullptr);  // a directory
  // The capture spans the six calls above and must equal this one line, so the Ogg attempt is the
  // one that prints and the other refusals leave standard output empty.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Input is not an Ogg bitstream.\n");
}

// Encodes the same samples twice, once as a whole buffer and once through a Stream fed in uneven
// pieces, and compares the bytes. The Stream is told the frame count when it is made, and the
// writes have to add up to it before finish() succeeds.
TEST(AudioEncoderStream, MakesTheWholeBufferEncodersBytesHoweverTheFramesAreSplit) {
  // Stereo, interleaved, peaks beyond full scale (clamped), 30001 frames.
  constexpr std::uint32_t frames = 30001;
  std::vector<float> samples(2 * frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    samples[2 * f] = 1.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * f / 44100));
    samples[2 * f + 1] = 0.4f * static_cast<float>(std::sin(2 * M_PI * 97.0 * f / 44100));
  }
  AudioBuffer<float> whole(2, frames, 44100, samples.data());
  // Mostly odd sizes from a single frame upwards, so that the pieces do not line up with the
  // codecs' own block lengths.
  const std::uint32_t pieces[] = {1, 7, 511, 4097, 8193};
  for (const Codec codec : {Codec::WAV, Codec::MP3, Codec::OGG}) {
    SCOPED_TRACE(fileExtensionFromCodec(codec));
    std::vector<std::uint8_t> reference = AudioEncoder::encode(whole, codec);
    ASSERT_FALSE(reference.empty());
    std::vector<std::uint8_t> bytes;
    // The sink returns true to say that it took the bytes; a false here would make the encoding
    // fail, as the next test shows.
    AudioEncoder::Stream stream(codec, 2, 44100, frames, [&bytes](const std::uint8_t* data, std::size_t size) {
      bytes.insert(bytes.end(), data, data + size);
      return true;
    });
    ASSERT_TRUE(stream.isOpen());
    std::uint32_t done = 0;
    for (std::size_t i = 0; done < frames; ++i) {
      // One round of pieces is 12809 frames. After two rounds 4383 are left; 1, 7 and 511 leave
      // 3864, and the min cuts the 4097 piece down to that.
      const std::uint32_t n = std::min(pieces[i % 5], frames - done);
      ASSERT_TRUE(stream.write(samples.data() + 2 * done, n));
      done += n;
    }
    ASSERT_TRUE(stream.finish());
    if (codec == Codec::OGG) {
      // Two Ogg streams get different serial numbers even for the same audio, so these are taken
      // out of both sides before comparing.
      reference = withoutOggSerial(reference);
      bytes = withoutOggSerial(bytes);
    }
    EXPECT_TRUE(bytes == reference) << bytes.size() << " bytes against " << reference.size();
  }
}

TEST(AudioEncoderStream, RefusesWrongCountsAndPassesOnASinkThatFails) {
  // Enough for the largest write below, 20000 stereo frames.
  const std::vector<float> samples(2 * 20000, 0.25f);
  const ByteSink discard = [](const std::uint8_t*, std::size_t) { return true; };
  for (const Codec codec : {Codec::WAV, Codec::MP3, Codec::OGG}) {
    SCOPED_TRACE(fileExtensionFromCodec(codec));
    {
      AudioEncoder::Stream tooMany(codec, 2, 48000, 10000, discard);
      // One frame more than announced. The stream stays failed afterwards, so finish() reports it
      // as well.
      EXPECT_FALSE(tooMany.write(samples.data(), 10001));
      EXPECT_FALSE(tooMany.finish());
    }
    {
      AudioEncoder::Stream tooFew(codec, 2, 48000, 10000, discard);
      EXPECT_TRUE(tooFew.write(samples.data(), 9999));
      // With one frame missing the writes succeed, and the shortfall shows at finish().
      EXPECT_FALSE(tooFew.finish());
    }
    {
      // A sink that takes nothing: the file cannot be completed.
      AudioEncoder::Stream full(codec, 2, 48000, 20000, [](const std::uint8_t*, std::size_t) { return false; });
      // Depending on the codec, the failing sink may be noticed when opening, writing or
      // finishing. The chain stops at the first failure and asks just that the whole does not
      // succeed.
      const bool written = full.isOpen() && full.write(samples.data(), 20000) && full.finish();
      EXPECT_FALSE(written);
    }
  }
  LogRecorder log;
  EXPECT_FALSE(AudioEncoder::Stream(Codec::APPLE, 1, 48000, 10000, discard).isOpen());
  // The same 5120-sample limit as the whole-buffer encoder, known at opening because the frame
  // count is given there.
  EXPECT_FALSE(AudioEncoder::Stream(Codec::OGG, 1, 48000, 5120, discard).isOpen());
  EXPECT_TRUE(log.has(LogLevel::error, "Error: Audio is too short to encode."));
  EXPECT_FALSE(AudioEncoder::Stream(Codec::WAV, 1, 0, 10, discard).isOpen());
}
