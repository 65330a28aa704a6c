#pragma once
// A linear value ramp for click-free gain and amplitude changes.
//
// The ramp moves from its current value to its target over a fixed number of
// samples (100 ms at 44100 Hz by default). Callers usually step one sample at a
// time and apply the returned value to that sample:
//
//   ramp.setTargetValue(gain);
//   for (...) out[i] = in[i] * ramp.process(1);
//
// `process` returns the value from before its step, so a ramp of D samples
// yields the start value first and the target from call D + 1 on. Setting the
// same target again does not restart a ramp in progress; a new target starts a
// new straight line from the present value with the full duration.
//
// Threads: a ramp belongs to one node and is driven on that node's processing
// thread. Nothing here allocates, locks or logs.

namespace orvane::math {

class Ramp {
 public:
  Ramp() = default;

  float getValue() const { return value; }
  float getTargetValue() const { return targetValue; }
  unsigned getRampDurationSamples() const { return rampDurationSamples; }
  unsigned getSampleRate() const { return sampleRate; }
  unsigned getRemainingSamplesToTargetValue() const { return remainingSamples; }

  /// Jumps to v and restarts the countdown towards the (unchanged) target.
  void setValue(float v);
  /// A target different from the present one (NaN always counts as different)
  /// restarts the countdown; an equal target changes nothing.
  void setTargetValue(float t);
  /// A new duration also restarts the countdown; the same duration changes nothing.
  void setRampDurationSamples(unsigned numberOfSamples);
  /// Keeps the duration in milliseconds by rescaling it in samples. When the
  /// previous rate is 0 there is nothing to scale from and the duration is kept.
  void setSampleRate(unsigned rate);
  /// The duration in milliseconds, truncated; 0 while the sample rate is 0.
  unsigned getRampDurationMs() const;
  void setRampDurationMs(unsigned milliseconds);

  /// Advances by n samples and returns the value from before the step.
  float process(unsigned numberOfSamples);

  /// dst[f * channels + c] = src[f * channels + c] * gain, the gain starting at
  /// startGain and growing by (endGain - startGain) / frames after every frame,
  /// so endGain is the first gain of the next block. src and dst may be the same.
  static void rampMultiplyInterleaved(const float* src, float* dst, float startGain, float endGain,
                                      unsigned numberOfFrames, unsigned numberOfChannels);
  /// The one-channel form of rampMultiplyInterleaved.
  static void rampMultiply(const float* src, float* dst, float startGain, float endGain, unsigned numberOfFrames);

 private:
  float value = 0.0f;
  float targetValue = 0.0f;
  unsigned remainingSamples = 0;
  unsigned rampDurationSamples = 4410;
  unsigned sampleRate = 44100;
};

}  // namespace orvane::math
