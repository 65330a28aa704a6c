#include "DSP/Ducking/DuckingCompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orvane {
namespace {

TEST(SimpleDuckingCompressor, ScalesBothChannelsByTheThresholdAsAmplitude) {
  SimpleDuckingCompressor compressor;
  EXPECT_EQ(compressor.getGain(), 1.0f);

  // Each row: threshold in dB and the gain expected from 10^(dB/20),
  // computed here in double rather than through the library's conversion.
  const struct { float dB; double gain; } rows[] = {
      {0.0f, 1.0}, {-6.0f, std::pow(10.0, -6.0 / 20.0)}, {-48.0f, std::pow(10.0, -48.0 / 20.0)},
      {3.0f, 1.0}, {-200.0f, 1e-8}, {NAN, 1e-8},
  };
  for (const auto& row : rows) {
    compressor.setThresholdDb(row.dB);
    std::vector<float> frames = {0.5f, -0.25f, 1.0f, -1.0f, 0.0f, 0.75f};
    const std::vector<float> before = frames;
    compressor.setSampleRate(44100);
    compressor.process(frames.data(), 3);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_NEAR(frames[i], before[i] * row.gain, 1e-6) << "dB " << row.dB << " sample " << i;
    }
  }
}

TEST(SimpleDuckingCompressor, ProcessesExactlyTheGivenFramesAndToleratesNull) {
  SimpleDuckingCompressor compressor;
  compressor.setThresholdDb(-6.0f);
  std::vector<float> frames(8, 1.0f);
  compressor.process(frames.data(), 3);  // 6 samples, the last two untouched
  EXPECT_NEAR(frames[5], 0.501187, 1e-5);
  EXPECT_EQ(frames[6], 1.0f);
  EXPECT_EQ(frames[7], 1.0f);
  compressor.process(nullptr, 100);
}

}  // namespace
}  // namespace orvane
