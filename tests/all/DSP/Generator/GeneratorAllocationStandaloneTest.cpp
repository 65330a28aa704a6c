// Generators and envelopes render on the audio thread: once built, rendering
// must not allocate. This executable replaces the global allocation functions
// (AllocationCounting.h) to count calls.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AllocationCounting.h"
#include "DSP/Generator/EnvelopeGenerator.h"
#include "DSP/Generator/ImpulseGenerator.h"
#include "DSP/Generator/SawtoothGenerator.h"
#include "DSP/Generator/SineGenerator.h"
#include "DSP/Generator/SquareGenerator.h"
#include "DSP/Generator/TriangleGenerator.h"
#include "DSP/Generator/WhiteNoiseGenerator.h"

using namespace orvane;

// Sets up one generator per waveform, an envelope and the sample storage first, so their own
// allocations fall outside the count. Twenty blocks then render between start and stop, through
// the pointer and buffer forms in float and 16-bit, and the count must be zero.
TEST(GeneratorAllocation, RenderingDoesNotAllocate) {
  std::vector<std::unique_ptr<Generator>> generators;
  generators.push_back(std::make_unique<ImpulseGenerator>(100.0f));
  generators.push_back(std::make_unique<SawtoothGenerator>(200.0f));
  generators.push_back(std::make_unique<SineGenerator>(300.0f));
  generators.push_back(std::make_unique<SquareGenerator>(400.0f));
  generators.push_back(std::make_unique<TriangleGenerator>(500.0f));
  generators.push_back(std::make_unique<WhiteNoiseGenerator>());
  EnvelopeGenerator envelope(0.01f, 0.01f, 0.01f, 1.0f, 0.5f);
  std::vector<float> floats(2 * 512);
  std::vector<short> shorts(2 * 512);
  AudioBuffer<float> floatBuffer(2, 512, 48000, floats.data());
  AudioBuffer<short> shortBuffer(2, 512, 48000, shorts.data());

  test::AllocationCount::start();
  for (int block = 0; block < 20; ++block) {
    for (auto& generator : generators) {
      // The target alternates between 1 and 0.5 from block to block, so the amplitude ramp is
      // retargeted while counting.
      generator->setAmplitude(block % 2 ? 0.5f : 1.0f);
      generator->generate(floats.data(), 512, 48000);
      // The rate differs from the 48000 Hz of the call before, so the loop also covers a rate
      // change.
      generator->generate(shorts.data(), 512, 44100);
      generator->generate(floatBuffer);
      generator->generate(shortBuffer);
    }
    // Triggers fall on blocks 0, 5, 10 and 15, releases on 3, 8, 13 and 18.
    if (block % 5 == 0) envelope.trigger();
    if (block % 5 == 3) envelope.release();
    envelope.generate(floats.data(), 512, 48000);
    envelope.generate(shorts.data(), 512, 48000);
  }
  EXPECT_EQ(test::AllocationCount::stop(), 0);
}
