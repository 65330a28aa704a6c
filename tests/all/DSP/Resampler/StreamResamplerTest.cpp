#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "DSP/Resampler/StreamResampler.h"
#include "ExceptionText.h"

using orvane::resampler::StreamResampler;

TEST(StreamResamplerTest, RatiosAndTheirRefusals) {
  StreamResampler resampler(3);
  EXPECT_EQ(resampler.getNumberOfChannels(), 3);
  EXPECT_EQ(resampler.getRatio(), 0.0);
  resampler.setRatio(48000, 48000);
  EXPECT_EQ(resampler.getRatio(), 1.0);
  resampler.setRatio(48000, 16000);
  EXPECT_DOUBLE_EQ(resampler.getRatio(), 1.0 / 3.0);

  struct Case {
    int in, out;
  };
  for (const Case& c :
       {Case{1000, 300000}, Case{300000, 1000}, Case{0, 0}, Case{0, 48000}, Case{48000, 0}, Case{-48000, 44100}}) {
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { resampler.setRatio(c.in, c.out); }), "Invalid SRC ratio")
        << c.in << "->" << c.out;
    EXPECT_EQ(resampler.getInputSampleRate(), 48000);
    EXPECT_EQ(resampler.getOutputSampleRate(), 16000);
    EXPECT_DOUBLE_EQ(resampler.getRatio(), 1.0 / 3.0);
  }
}

TEST(StreamResamplerTest, ProcessNeedsRatesAndConverts) {
  EXPECT_EQ(exceptionText<std::runtime_error>([] { StreamResampler bad(0); }), "Failed to create SRC state");

  StreamResampler resampler(2);
  std::vector<float> input(2 * 480, 0.25f), output(2 * 2000);
  long used = -1, generated = -1;
  EXPECT_EQ(exceptionText<std::runtime_error>(
                [&] { resampler.process(input.data(), 480, output.data(), 2000, false, used, generated); }),
            "Input and output sample rates must be set before processing");
  EXPECT_EQ(used, -1);

  resampler.setRatio(16000, 48000);
  resampler.process(input.data(), 480, output.data(), 2000, true, used, generated);
  EXPECT_EQ(used, 480);
  EXPECT_NEAR(generated, 1440, 3);
  EXPECT_FLOAT_EQ(output[2 * 700 + 1], 0.25f);
  resampler.reset();
  EXPECT_EQ(resampler.getOutputSampleRate(), 48000);
}
