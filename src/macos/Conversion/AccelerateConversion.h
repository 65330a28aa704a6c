#pragma once
// The sample conversions of the macOS build, carried out with Accelerate's
// vDSP routines. The public routines of Conversion/SampleConversion.h call
// these when input and output memory do not overlap, and the plain routines
// otherwise; both give the same numbers, with one exception named below.
//
//   deinterleave_Accelerate / interleave_Accelerate
//     float: one strided add of 0 per channel, so -0 comes out as +0 (every
//            other value, NaN included, is copied unchanged);
//     short: per channel, chunks of at most 1024 frames go through a fixed
//            float scratch on the stack (16-bit values convert to float and
//            back exactly), so no call allocates or grows with the block.
//   floatToShortInt_Accelerate
//     chunks of 1024: clip to [-1, 1], times 32767, truncate toward zero,
//     NaN giving 0 as in the plain routine.
//   shortIntToFloat_Accelerate
//     integer to float, then divided by 32767 in place.
//
// Input and output must not overlap. Threads: stateless, called per block on
// the audio thread; nothing allocates, locks or logs.

#include <cstdint>

namespace orvane::conversion {

/// out[c][f] = in[f * numberOfChannels + c]; T = float or short.
template <typename T>
void deinterleave_Accelerate(const T* in, T* const* out, std::uint32_t numberOfChannels,
                             std::uint32_t numberOfFrames);
/// out[f * numberOfChannels + c] = in[c][f]; T = float or short.
template <typename T>
void interleave_Accelerate(const T* const* in, T* out, std::uint32_t numberOfChannels, std::uint32_t numberOfFrames);

template <>
void deinterleave_Accelerate<float>(const float*, float* const*, std::uint32_t, std::uint32_t);
template <>
void deinterleave_Accelerate<short>(const short*, short* const*, std::uint32_t, std::uint32_t);
template <>
void interleave_Accelerate<float>(const float* const*, float*, std::uint32_t, std::uint32_t);
template <>
void interleave_Accelerate<short>(const short* const*, short*, std::uint32_t, std::uint32_t);

/// Clip to [-1, 1], times 32767, truncate toward zero; NaN gives 0.
void floatToShortInt_Accelerate(const float* in, short* out, std::uint32_t numberOfSamples);
/// out[i] = in[i] / 32767 in float.
void shortIntToFloat_Accelerate(const short* in, float* out, std::uint32_t numberOfSamples);

}  // namespace orvane::conversion
