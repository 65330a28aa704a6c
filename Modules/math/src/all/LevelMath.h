#pragma once
// Level measurement and decibel conversions shared by the nodes and DSP units.
//
// Decibels are relative to full scale (dBFS). The conversions never return NaN
// or infinity: out-of-range and non-finite input gives fixed floors (-160 dB,
// an amplitude ratio of 1e-8, a power ratio of 1e-16) and ceilings (0 dB, a
// ratio of 1). The powers and logarithms are single precision.
//
// Threads: stateless; callable from any thread, the audio thread included. No
// function allocates, locks or logs.

#include <stdexcept>

namespace orvane::math {

/// Largest absolute value of the n samples; 0 for n = 0.
float absMax(const float* values, unsigned numberOfValues);

/// Root mean square of the n samples; 0 for n = 0.
/// float: sum of squares accumulated in float in index order.
/// short: sum of squares in 64 bits, integer mean, square root truncated toward
/// zero; a full-scale negative signal (-32768) gives 32767 rather than wrapping.
template <typename T>
T rms(const T* values, unsigned numberOfValues);
template <>
float rms<float>(const float* values, unsigned numberOfValues);
template <>
short rms<short>(const short* values, unsigned numberOfValues);

/// 10^(dB / 20); 1e-8 for non-finite dB or dB below -160; 1 above 0 dB.
float dBFSToAmplitudeRatio(float dB);
/// 10^(dB / 10); 1e-16 for non-finite dB; 1 above 0 dB (no lower floor).
float dBFSToPowerRatio(float dB);
/// 20 log10(ratio); -160 for non-finite ratios or ratios below 1e-8; 0 above 1.
float amplitudeRatioToDBFS(float ratio);
/// 10 log10(ratio); -160 for non-finite ratios or ratios below 1e-16; 0 above 1.
float powerRatioToDBFS(float ratio);

/// x - trunc(x): keeps the sign of x (-2.75 gives -0.75).
float getFractionalPart(float x);
/// True when |fractional part| exceeds the float epsilon.
bool hasFractionalPart(float x);

/// Clamps value to [lowerLimit, upperLimit]; a NaN value comes back unchanged.
/// Bounds first, value last. Throws std::invalid_argument "lowerLimit <= upperLimit".
template <typename T>
T limit(T lowerLimit, T upperLimit, T value) {
  if (!(lowerLimit <= upperLimit)) throw std::invalid_argument("lowerLimit <= upperLimit");
  if (value < lowerLimit) return lowerLimit;
  if (value > upperLimit) return upperLimit;
  return value;
}

}  // namespace orvane::math
