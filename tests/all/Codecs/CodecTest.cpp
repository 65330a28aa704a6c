/*
 * Checks the lookups between codecs and their names, and the u-law decoder. The lookups run from
 * small tables, and failures are compared by the full text of the exception. A u-law sample is one
 * byte, so the decoder can be tested on all 256 inputs: sox converts the same bytes, and its
 * 16-bit output is the reference for the decoder's floats.
 */
#include "Codecs/Codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Codecs/ULawDecoder.h"
#include "CodecTestSupport.h"
#include "ExceptionText.h"

using namespace orvane;
using namespace codectest;

namespace {

}  // namespace

TEST(Codec, NamesAndExtensions) {
  struct Case {
    Codec codec;
    const char* text;
  };
  for (const Case c : {Case{Codec::WAV, "wav"}, Case{Codec::OGG, "ogg"}, Case{Codec::MP3, "mp3"},
                       Case{Codec::APPLE, "apple"}}) {
    EXPECT_EQ(codecFromString(c.text), c.codec);
    EXPECT_EQ(fileExtensionFromCodec(c.codec), c.text);
  }
  // The numeric values are pinned too, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(Codec::WAV), 0);
  EXPECT_EQ(static_cast<int>(Codec::OGG), 1);
  EXPECT_EQ(static_cast<int>(Codec::MP3), 2);
  EXPECT_EQ(static_cast<int>(Codec::APPLE), 3);

  EXPECT_EQ(codecFromFileExtension("WAV"), Codec::WAV);
  EXPECT_EQ(codecFromFileExtension("Mp3"), Codec::MP3);
  EXPECT_EQ(codecFromFileExtension("oGG"), Codec::OGG);
}

TEST(Codec, UnknownTextsAndValuesThrow) {
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  // codecFromString matches case exactly and does not trim, so "WAV" and "wav " both throw.
  // codecFromFileExtension lowers the text first, which is why "FLAC" is reported as "flac", and
  // it takes no leading dot.
  for (const Case& c : {
           Case{[] { codecFromString("WAV"); }, "Invalid codec string: WAV"},
           Case{[] { codecFromString(""); }, "Invalid codec string: "},
           Case{[] { codecFromString("wav "); }, "Invalid codec string: wav "},
           Case{[] { codecFromFileExtension(".wav"); }, "Invalid codec string: .wav"},
           Case{[] { codecFromFileExtension("FLAC"); }, "Invalid codec string: flac"},
           Case{[] { fileExtensionFromCodec(static_cast<Codec>(7)); }, "Invalid codec format: 7"},
           Case{[] { fileExtensionFromCodec(static_cast<Codec>(-1)); }, "Invalid codec format: -1"},
       }) {
    EXPECT_EQ(exceptionText<std::invalid_argument>(c.call), c.message);
  }
}

TEST(ULawDecoder, DecodesEveryByteAsSoxDoes) {
  REQUIRE_TOOLS("sox");
  ScratchDirectory scratch;
  std::vector<std::uint8_t> allBytes(256);
  for (int i = 0; i < 256; ++i) allBytes[i] = static_cast<std::uint8_t>(i);
  writeBytes(scratch.path("all.ul"), allBytes);
  ASSERT_TRUE(runTool("sox -t ul -r 8000 -c 1 " + scratch.path("all.ul") + " -t s16 " + scratch.path("all.s16")));
  const std::vector<std::uint8_t> reference = readBytes(scratch.path("all.s16"));
  ASSERT_EQ(reference.size(), 512u);

  // The two leftover values must be gone afterwards: a decoder that appended would return 258
  // samples.
  std::vector<float> samples = {5.0f, 6.0f};
  ASSERT_TRUE(ULawDecoder::decode(allBytes, samples));
  ASSERT_EQ(samples.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    // Each sample takes two bytes, so byte i's value starts at 2 * i. The cast restores the sign:
    // for byte 0x00 the unsigned 33412 becomes -32124.
    const auto expected = static_cast<std::int16_t>(le16(reference, 2 * i));
    EXPECT_EQ(samples[i], static_cast<float>(expected) / 32767.0f) << "byte " << i;
  }
  EXPECT_EQ(samples[0x00] * 32767.0f, -32124.0f);
  EXPECT_EQ(samples[0xFF], 0.0f);

  std::vector<float> untouched = {1.0f};
  EXPECT_FALSE(ULawDecoder::decode({}, untouched));
}
