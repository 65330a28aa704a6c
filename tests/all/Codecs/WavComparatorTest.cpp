/*
 * Checks that WAV data and WAV files are compared by the audio they hold rather than byte by byte,
 * and that unreadable input on either side compares as different.
 */
#include "Codecs/WavComparator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Codecs/WavEncoder.h"
#include "CodecTestSupport.h"

using namespace orvane;
using namespace codectest;

namespace {

std::vector<float> tone(double frequency, std::size_t frames) {
  return toFloats(sineShorts(48000, frames, frequency, 0.5));
}

}  // namespace

TEST(WavComparator, SameAudioInAnotherSampleFormatComparesEqual) {
  const std::vector<float> samples = tone(440.0, 96000);
  std::vector<std::uint8_t> asFloat = WavEncoder::encode(samples, 48000, 1);
  std::vector<short> shorts(samples.size());
  // The cast drops the fraction, so these samples need not match the float ones exactly, and the
  // comparison must allow for the rounding of a 16-bit file.
  for (std::size_t i = 0; i < samples.size(); ++i) shorts[i] = static_cast<short>(samples[i] * 32767.0f);
  std::vector<std::uint8_t> asShort = WavEncoder::encode(shorts, 48000, 1);
  EXPECT_TRUE(compareWavData(asFloat, asShort));

  std::vector<std::uint8_t> other = WavEncoder::encode(tone(1000.0, 96000), 48000, 1);
  EXPECT_FALSE(compareWavData(asFloat, other));

  std::vector<std::uint8_t> notWav = {'n', 'o', 'p', 'e'};
  EXPECT_FALSE(compareWavData(asFloat, notWav));
  // Both argument orders are tried, since each side is decoded on its own.
  EXPECT_FALSE(compareWavData(notWav, asFloat));
}

TEST(WavComparator, FilesCompareByTheirSamplesAndLogWhatTheyCompare) {
  ScratchDirectory scratch;
  const std::string a = scratch.path("a.wav"), b = scratch.path("b.wav");
  // 60000 interleaved samples in 2 channels make 30000 frames.
  writeBytes(a, WavEncoder::encode(tone(440.0, 60000), 48000, 2));
  writeBytes(b, WavEncoder::encode(tone(440.0, 60000), 48000, 2));

  LogRecorder log;
  EXPECT_TRUE(compareWavFiles(a, a));
  EXPECT_TRUE(log.has(LogLevel::debug, "[WavComparator] Comparing wav files: \n\t - " + a + "\n\t - " + a));
  EXPECT_TRUE(compareWavFiles(a, b));
  EXPECT_FALSE(compareWavFiles(a, scratch.path("missing.wav")));
  // Not the file before the NUL, which would compare equal.
  EXPECT_FALSE(compareWavFiles(a, a + std::string("\0b", 2)));
  // The log shows the NUL as a backslash and a zero, so the message itself holds no NUL.
  EXPECT_TRUE(log.has(LogLevel::error,
                      "[FileReader] Refused path \"" + a + "\\0b\": a path cannot hold a NUL character."));
}
