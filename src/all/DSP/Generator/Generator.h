#pragma once
// Phase-accumulating oscillator: the common part of the impulse, sawtooth,
// sine, square, triangle and white-noise generators.
//
// A subclass supplies generateSample(), the waveform value at the current
// phase for amplitude 1; generate() multiplies it by the amplitude ramp and
// advances the phase by 2π·frequency/sampleRate per sample, wrapping at 2π.
// Amplitude changes glide linearly over 100 ms, so they never click.
//
//   SineGenerator sine(1000.0f);
//   sine.setAmplitude(0.5f);          // control thread
//   sine.generate(block, 512, 48000); // audio thread
//
// Robustness: the setters store whatever they are given, but generation never
// lets a non-finite value stick. A non-finite phase (from a NaN or infinite
// frequency) restarts at 0, a non-finite amplitude ramp jumps to the present
// amplitude at the next block, and the phase is brought back into [0, 2π) for
// any frequency, negative or above the sample rate included.
//
// Threads: the setters may be called from any thread (each value is one
// atomic); generate() and generateSample() run on the audio thread alone, which
// owns the phase and the ramp. Nothing here allocates, locks or logs after
// construction.

#include <atomic>

#include "AudioBuffer/AudioBuffer.h"
#include "DSP/Generator/GeneratorType.h"
#include "Ramp.h"

namespace orvane {

class Generator {
 public:
  /// Phase 0, amplitude 1 (reached at once: no fade-in), the given frequency in Hz.
  explicit Generator(float frequency);
  /// Takes type, phase, frequency and amplitude; the amplitude ramp starts
  /// fresh, so the copy fades in from silence over its first 100 ms.
  Generator(const Generator& other);
  Generator& operator=(const Generator&) = delete;
  virtual ~Generator() = default;

  /// Audio thread. The waveform value at the current phase for amplitude 1;
  /// does not advance the phase.
  virtual float generateSample() = 0;

  /// Any thread; stored as given, no clamping.
  float getFrequency() const { return frequency.load(std::memory_order_relaxed); }
  void setFrequency(float hz) { frequency.store(hz, std::memory_order_relaxed); }
  float getAmplitude() const { return amplitude.load(std::memory_order_relaxed); }
  void setAmplitude(float gain) { amplitude.store(gain, std::memory_order_relaxed); }

  GeneratorType getType() const { return type; }

  /// Audio thread. Writes numberOfFrames mono samples. A sample rate of 0
  /// writes silence and leaves the generator as it was.
  void generate(float* out, unsigned numberOfFrames, unsigned sampleRate);
  /// As above; each sample through conversion::floatToShortInt.
  void generate(short* out, unsigned numberOfFrames, unsigned sampleRate);
  /// Audio thread. One sample per frame at the buffer's sample rate, the same
  /// value in every channel; the phase advances once per frame.
  void generate(AudioBuffer<float>& buffer);
  void generate(AudioBuffer<short>& buffer);

 protected:
  float phase = 0.0f;  // radians
  GeneratorType type = GeneratorType::Base;
  std::atomic<float> amplitude{1.0f};
  std::atomic<float> frequency;
  math::Ramp amplitudeRamp;

 private:
  static_assert(std::atomic<float>::is_always_lock_free);

  template <typename T>
  void render(T* out, unsigned numberOfFrames, unsigned sampleRate);
  template <typename T>
  void renderBuffer(AudioBuffer<T>& buffer);
  /// Prepares the amplitude ramp for a block at sampleRate (> 0).
  void beginBlock(unsigned sampleRate);
  /// One sample of output, then one phase step.
  float nextSample(double sampleRate);
  void advancePhase(double sampleRate);
};

}  // namespace orvane
