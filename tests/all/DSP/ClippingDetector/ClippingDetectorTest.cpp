#include "DSP/ClippingDetector/ClippingDetector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SoxSignal.h"

namespace orvane {
namespace {

TEST(ClippingDetector, JudgesEachBufferByItsRunsAndRange) {
  const struct {
    std::vector<float> samples;
    unsigned verdict;
  } rows[] = {
      {{0.5f, 0.9f, 0.9f, 0.9f, 0.3f}, 2},   // three equal samples at the maximum
      {{0.5f, 0.9f, 0.9f, 0.3f}, 0},         // only two
      {{0.9f, 0.9f, 0.9f, 0.95f}, 0},        // a new maximum cancels the run
      {{-0.7f, -0.7f, -0.7f}, 2},            // flat run at the minimum
      {{0.2f, 1.0001f, 5.0f}, 1},            // over range
      {{1.0f, 1.0f}, 0},                     // ±1.0 is in range; a run of two
      {{1.0f, 1.0f, 1.0f}, 2},               // clipped at exactly full scale
      {{-1.0f, -1.0f, -1.0f, -1.0f}, 2},
      {{0.0f, 0.0f, 0.0f, 0.0f}, 0},         // zeros set no extreme
      {{0.9f, 0.9f, 0.9f, 0.0f, 0.5f}, 2},   // a zero breaks the run, not the record
      {{0.9f, 0.9f, 0.0f, 0.9f, 0.9f}, 0},   // ... and the next sample is compared with it
      {{0.9f, 0.9f, 0.9f, 0.3f, 0.9f}, 2},   // a closed run stays recorded
      {{0.9f, 0.9f, 0.9f, 0.3f, 0.9f, 0.9f}, 0},  // a later pair at the extreme records 2
      {{0.3f, 0.9f, 0.5f, 0.5f, 0.5f}, 0},   // flat, but not at an extreme
      {{}, 0},
  };
  ClippingDetector detector(44100, 1);
  for (const auto& row : rows) {
    EXPECT_EQ(detector.detectClipping(row.samples.data(), static_cast<unsigned>(row.samples.size())), row.verdict)
        << ::testing::PrintToString(row.samples);
  }
}

TEST(ClippingDetector, ReadsEveryStrideThSampleOnly) {
  // Channel 0 of an interleaved stereo block is flat-topped; channel 1 is
  // over range and must not be read.
  const std::vector<float> interleaved = {0.5f, 3.0f, 0.8f, 3.0f, 0.8f, 3.0f, 0.8f, 3.0f};
  ClippingDetector detector(48000, 1);
  EXPECT_EQ(detector.detectClipping(interleaved.data(), 4, 2), ClippingDetector::flatRun);
  EXPECT_EQ(detector.detectClipping(interleaved.data() + 1, 4, 2), ClippingDetector::overRange);
}

TEST(ClippingDetector, ZeroCountLimitFollowsTheSampleRateWithoutOverflow) {
  ClippingDetector detector(44100, 1);
  EXPECT_EQ(detector.getZeroCountLimit(), 44100u);
  detector.setSampleRate(48000);
  EXPECT_EQ(detector.getZeroCountLimit(), 48000u);
  ClippingDetector longOne(4000000000u, 4);
  EXPECT_EQ(longOne.getZeroCountLimit(), 16000000000ull);
}

// An independent reference: sox clips a tone driven 6 dB over full scale and
// writes runs of exactly ±1.0 floats; the same tone 1 dB under full scale
// has none. 4800 samples are 100 whole cycles of 1 kHz at 48 kHz.
std::vector<float> soxTone(const std::string& gainDb) {
  return test::soxMono(48000, "synth 4800s sine 1000 gain " + gainDb);
}

TEST(ClippingDetector, FindsTheFlatTopsOfAToneClippedBySox) {
  REQUIRE_SOX();
  const std::vector<float> clipped = soxTone("6");
  const std::vector<float> clean = soxTone("-1");
  ASSERT_EQ(clipped.size(), 4800u);
  ASSERT_EQ(clean.size(), 4800u);
  std::size_t atFullScale = 0;
  for (float x : clipped) atFullScale += (x == 1.0f || x == -1.0f);
  ASSERT_GT(atFullScale, 1000u) << "sox did not clip to exactly full scale";

  ClippingDetector detector(48000, 1);
  // Blocks of 480 samples hold ten whole cycles each.
  for (unsigned offset = 0; offset < 4800; offset += 480) {
    EXPECT_EQ(detector.detectClipping(clipped.data() + offset, 480), ClippingDetector::flatRun) << offset;
    EXPECT_EQ(detector.detectClipping(clean.data() + offset, 480), ClippingDetector::noClipping) << offset;
  }
  EXPECT_EQ(detector.detectClipping(clipped.data(), 4800), ClippingDetector::flatRun);
}

}  // namespace
}  // namespace orvane
