#pragma once
// Sample-format and channel-layout conversions over plain arrays.
//
// The library keeps audio as float in [-1, 1] and converts at its edges:
//   float -> 16-bit: clamp to [-1, 1], times 32767, truncate toward zero
//                    (1.0 -> 32767, -1.0 -> -32767, never -32768);
//   16-bit -> float: s / 32767 in float (-32768 gives slightly below -1);
//   float -> 32-bit: clamp, times 2^31, truncate, 1.0 saturating to 2147483647;
//   32-bit -> float: i * 2^-31.
// NaN converts to 0 in every float-to-integer conversion, in every build.
//
// The array routines trust their arguments: counts and pointers describe
// arrays of the stated lengths. Stereo and mono layout changes and the
// float/16-bit array conversions run as SIMD loops that give exactly the
// numbers of the scalar rules above. The macOS build runs the layout changes
// and the two floatToShortInt/shortIntToFloat array routines through vDSP
// instead (Conversion/AccelerateConversion.h in src/macos), with the same
// numbers except that its float layout changes turn -0 into +0.
//
// In-place forms exist so a decoder can widen 16-bit samples or mu-law bytes
// into float inside one block: `shortIntToFloat`, `shortIntToInt` and the
// float form of `ulawToLinear` accept the output at the input's address (the
// block must hold the wider output) and then work from the last element to the
// first. The in-place 16-bit -> float route goes through 32-bit integers, so
// -32768 becomes exactly -1.0 there, while the out-of-place route gives
// -32768 / 32767.
//
// Threads: stateless; called per block on the audio thread. No routine
// allocates, locks or logs.

#include <cstdint>

namespace orvane::conversion {

// --- Layout -------------------------------------------------------------

/// out[c][f] = in[f * numberOfChannels + c]; T = float or short.
template <typename T>
void deinterleave(const T* in, T* const* out, std::uint32_t numberOfChannels, std::uint32_t numberOfFrames);
/// out[f * numberOfChannels + c] = in[c][f]; T = float or short.
template <typename T>
void interleave(const T* const* in, T* out, std::uint32_t numberOfChannels, std::uint32_t numberOfFrames);

/// Sums the channels of each frame in float, in channel order, times
/// 1 / numberOfChannels when normalize is set. float results are clamped to
/// the finite float range; 16-bit results are truncated and saturated to
/// [-32768, 32767]. One channel is copied unchanged. T = float or short.
template <typename T>
void multichannelToMono(const T* const* in, T* out, std::uint32_t numberOfChannels, std::uint32_t numberOfFrames,
                        bool normalize);
/// The same over interleaved input.
template <typename T>
void multichannelToMonoInterleaved(const T* in, T* out, std::uint32_t numberOfChannels, std::uint32_t numberOfFrames,
                                   bool normalize);

// --- Sample formats -----------------------------------------------------

inline short floatToShortInt(float x) {
  if (x != x) return 0;
  const float clamped = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
  return static_cast<short>(static_cast<int>(clamped * 32767.0f));
}

inline int floatToInt(float x) {
  if (x != x) return 0;
  const float clamped = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
  const float scaled = clamped * 2147483648.0f;
  return scaled >= 2147483648.0f ? 2147483647 : static_cast<int>(scaled);
}

/// out[i] = floatToShortInt(in[i]).
void normalizeAndConvert(const float* in, short* out, std::uint32_t numberOfSamples);
/// out[i] = in[i] / 32767 in float.
void normalizeAndConvert(const short* in, float* out, std::uint32_t numberOfSamples);
/// Same as normalizeAndConvert(const float*, short*, n).
void floatToShortInt(const float* in, short* out, std::uint32_t numberOfSamples);
/// Different addresses: normalizeAndConvert. Same address: in place through
/// 32-bit integers (see above).
void shortIntToFloat(const short* in, float* out, std::uint32_t numberOfSamples);
/// out[i] = floatToInt(in[i] / 32767); last element first when in and out share an address.
void shortIntToInt(const short* in, int* out, std::uint32_t numberOfSamples);
/// out[i] = floatToInt(in[i]).
void floatToInt(const float* in, int* out, std::uint64_t numberOfSamples);
/// out[i] = in[i] * 2^-31 in float; in and out may share an address.
void intToFloat(const int* in, float* out, std::uint64_t numberOfSamples);

// --- G.711 mu-law -------------------------------------------------------

/// Encoding with bias 0x84 and clip 32635; 0 gives 0xFF, -32768 gives 0x00.
unsigned char linearToULaw(short x);
void linearToULaw(const short* in, unsigned char* out, std::uint32_t numberOfSamples);
/// Each sample through floatToShortInt first.
void linearToULaw(const float* in, unsigned char* out, std::uint32_t numberOfSamples);
/// Standard G.711 decoding: 0x00 gives -32124, 0x80 gives 32124, 0x7F and 0xFF give 0.
short ulawToLinear(unsigned char u);
/// Last element first, so out may start at in's address.
void ulawToLinear(const unsigned char* in, short* out, std::uint32_t numberOfSamples);
/// Decodes to 16-bit inside the output block, then widens in place to float.
void ulawToLinear(const unsigned char* in, float* out, std::uint32_t numberOfSamples);

}  // namespace orvane::conversion
