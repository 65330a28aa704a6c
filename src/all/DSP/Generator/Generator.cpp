#include "DSP/Generator/Generator.h"

#include <cmath>
#include <numbers>

#include "DSP/Generator/SampleValue.h"

namespace orvane {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double twoPi = 2.0 * std::numbers::pi;
// 2π rounded to float lies just above 2π; one phase step inside the normal
// frequency range can leave exactly this value, which the next step wraps.
constexpr float largestNormalPhase = static_cast<float>(twoPi);

// Brings any phase into [0, 2π); NaN and infinities restart at 0.
float reducedPhase(double phase) {
  double reduced = std::fmod(phase, twoPi);  // NaN for NaN and infinities
  if (reduced < 0.0) reduced += twoPi;
  const float rounded = static_cast<float>(reduced);
  return rounded >= 0.0f && static_cast<double>(rounded) < twoPi ? rounded : 0.0f;
}

}  // namespace

Generator::Generator(float frequency) : frequency(frequency) {
  // Full level from the first sample: start at the target rather than fade in.
  amplitudeRamp.setRampDurationMs(100);
  amplitudeRamp.setTargetValue(1.0f);
  amplitudeRamp.setValue(1.0f);
}

Generator::Generator(const Generator& other)
    : phase(other.phase), type(other.type), amplitude(other.getAmplitude()), frequency(other.getFrequency()) {}

void Generator::generate(float* out, unsigned numberOfFrames, unsigned sampleRate) {
  render(out, numberOfFrames, sampleRate);
}

void Generator::generate(short* out, unsigned numberOfFrames, unsigned sampleRate) {
  render(out, numberOfFrames, sampleRate);
}

void Generator::generate(AudioBuffer<float>& buffer) { renderBuffer(buffer); }

void Generator::generate(AudioBuffer<short>& buffer) { renderBuffer(buffer); }

template <typename T>
void Generator::render(T* out, unsigned numberOfFrames, unsigned sampleRate) {
  if (sampleRate == 0) {
    for (unsigned i = 0; i < numberOfFrames; ++i) out[i] = T{0};
    return;
  }
  beginBlock(sampleRate);
  const double rate = sampleRate;
  for (unsigned i = 0; i < numberOfFrames; ++i) out[i] = toSampleValue<T>(nextSample(rate));
}

template <typename T>
void Generator::renderBuffer(AudioBuffer<T>& buffer) {
  // Frame by frame through the one-sample float form, so every channel
  // carries the same value and the phase advances once per frame.
  const std::uint32_t channels = buffer.getNumberOfChannels();
  for (std::uint32_t frame = 0; frame < buffer.getNumberOfFrames(); ++frame) {
    float sample;
    render(&sample, 1, buffer.getSampleRate());
    const T value = toSampleValue<T>(sample);
    for (std::uint32_t channel = 0; channel < channels; ++channel) buffer.setSample(channel, frame, value);
  }
}

void Generator::beginBlock(unsigned sampleRate) {
  amplitudeRamp.setSampleRate(sampleRate);
  const float target = amplitude.load(std::memory_order_relaxed);
  amplitudeRamp.setTargetValue(target);
  // A ramp that once took in NaN or infinity would stay there for good.
  if (!std::isfinite(amplitudeRamp.getValue())) amplitudeRamp.setValue(target);
  if (!(phase >= 0.0f && phase <= largestNormalPhase)) phase = reducedPhase(phase);
}

float Generator::nextSample(double sampleRate) {
  const float gain = amplitudeRamp.process(1);
  const float sample = generateSample() * gain;
  advancePhase(sampleRate);
  return sample;
}

void Generator::advancePhase(double sampleRate) {
  const float hz = frequency.load(std::memory_order_relaxed);
  const double increment = static_cast<double>(2.0f * hz) * pi / sampleRate;
  if (hz >= 0.0f && hz < sampleRate) {
    // Less than one period per sample: one subtraction of 2π is enough.
    const float next = static_cast<float>(static_cast<double>(phase) + increment);
    phase = static_cast<double>(next) >= twoPi ? static_cast<float>(static_cast<double>(next) - twoPi) : next;
    return;
  }
  // Negative, aliasing or non-finite frequencies.
  phase = reducedPhase(static_cast<double>(phase) + increment);
}

}  // namespace orvane
