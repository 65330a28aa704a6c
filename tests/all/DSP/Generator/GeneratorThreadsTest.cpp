// The control side changes generator and envelope parameters while the audio
// thread renders; every crossing value is one atomic, so this must be free of
// data races (checked under ThreadSanitizer) and the output stay in range.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stop_token>
#include <thread>
#include <vector>

#include "DSP/Generator/EnvelopeGenerator.h"
#include "DSP/Generator/SquareGenerator.h"
#include "Waiting.h"

using namespace orvane;

TEST(GeneratorThreadsTest, ParametersChangeWhileTheAudioThreadRenders) {
  SquareGenerator square(440.0f);
  EnvelopeGenerator envelope(0.001f, 0.001f, 0.001f, 1.0f, 0.5f);
  std::atomic<int> changes{0};
  // Stopped and joined when the test leaves, a failed assertion included.
  std::jthread control([&](std::stop_token stop) {
    for (int i = 0; !stop.stop_requested(); ++i, changes.fetch_add(1)) {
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

  // The blocks run while the parameters change: from the control thread's
  // first change on, however the two threads are scheduled.
  ASSERT_TRUE(test::waitUntil([&] { return changes.load() > 0; }));
  std::vector<float> tone(256), levels(256);
  for (int block = 0; block < 2000; ++block) {
    square.generate(tone.data(), 256, 48000);
    envelope.generate(levels.data(), 256, 48000);
    for (unsigned i = 0; i < 256; ++i) {
      ASSERT_LE(std::fabs(tone[i]), 1.0f) << block;
      ASSERT_TRUE(levels[i] >= 0.0f && levels[i] <= 1.0f) << block << ": " << levels[i];
    }
  }
}
