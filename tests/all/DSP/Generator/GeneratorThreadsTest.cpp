// The control side changes generator and envelope parameters while the audio
// thread renders; every crossing value is one atomic, so this must be free of
// data races (checked under ThreadSanitizer) and the output stay in range.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "DSP/Generator/EnvelopeGenerator.h"
#include "DSP/Generator/SquareGenerator.h"

using namespace orvane;

TEST(GeneratorThreadsTest, ParametersChangeWhileTheAudioThreadRenders) {
  SquareGenerator square(440.0f);
  EnvelopeGenerator envelope(0.001f, 0.001f, 0.001f, 1.0f, 0.5f);
  std::atomic<bool> done{false};

  std::thread control([&] {
    for (int i = 0; !done.load(); ++i) {
      square.setFrequency(static_cast<float>(100 + i % 5000));
      square.setAmplitude(static_cast<float>(i % 11) / 10.0f);
      square.setDutyCycle(static_cast<float>(i % 7) / 6.0f);
      envelope.setSustainLevel(static_cast<float>(i % 5) / 4.0f);
      envelope.setAttackSeconds(static_cast<float>(i % 3) * 0.001f);
      if (i % 2)
        envelope.trigger();
      else
        envelope.release();
      std::this_thread::yield();
    }
  });

  std::vector<float> tone(256), levels(256);
  for (int block = 0; block < 2000; ++block) {
    square.generate(tone.data(), 256, 48000);
    envelope.generate(levels.data(), 256, 48000);
    for (unsigned i = 0; i < 256; ++i) {
      ASSERT_LE(std::fabs(tone[i]), 1.0f) << block;
      ASSERT_TRUE(levels[i] >= 0.0f && levels[i] <= 1.0f) << block << ": " << levels[i];
    }
  }
  done.store(true);
  control.join();
}
