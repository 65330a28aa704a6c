/*
 * Moves audio samples between interleaved and per-channel layouts, and between float and 16-bit
 * form, by handing strided runs to vDSP. The layout routines work channel by channel, using the
 * channel count as the stride on the interleaved side. Where 16-bit output is produced, the
 * samples pass through a stack buffer in chunks; the other routines hand vDSP the whole length at
 * once.
 */
#include "Conversion/AccelerateConversion.h"

#include <Accelerate/Accelerate.h>

#include <algorithm>
#include <cstddef>

namespace orvane::conversion {

namespace {

// Scratch per pass, on the stack: 4 KiB whatever the block size.
constexpr std::uint32_t kChunk = 1024;

}  // namespace

template <>
void deinterleave_Accelerate<float>(const float* in, float* const* out, std::uint32_t numberOfChannels,
                                    std::uint32_t numberOfFrames) {
  const float zero = 0.0f;
  // With 2 channels, channel 1 starts at in[1] and reads samples 1, 3, 5 and so on.
  for (std::uint32_t c = 0; c < numberOfChannels; ++c)
    vDSP_vsadd(in + c, numberOfChannels, &zero, out[c], 1, numberOfFrames);
}

template <>
void interleave_Accelerate<float>(const float* const* in, float* out, std::uint32_t numberOfChannels,
                                  std::uint32_t numberOfFrames) {
  const float zero = 0.0f;
  // Each pass fills only its own channel's slots, so out is complete only after the last channel.
  for (std::uint32_t c = 0; c < numberOfChannels; ++c)
    vDSP_vsadd(in[c], 1, &zero, out + c, numberOfChannels, numberOfFrames);
}

template <>
void deinterleave_Accelerate<short>(const short* in, short* const* out, std::uint32_t numberOfChannels,
                                    std::uint32_t numberOfFrames) {
  float scratch[kChunk];
  for (std::uint32_t c = 0; c < numberOfChannels; ++c) {
    for (std::uint32_t done = 0; done < numberOfFrames; done += kChunk) {
      // The last chunk may be short: 2500 frames run as 1024, 1024 and 452.
      const std::uint32_t count = std::min(kChunk, numberOfFrames - done);
      // The cast widens the product to size_t, so a large frame offset times the channel count
      // does not wrap at 32 bits.
      vDSP_vflt16(in + static_cast<std::size_t>(done) * numberOfChannels + c, numberOfChannels, scratch, 1, count);
      vDSP_vfix16(scratch, 1, out[c] + done, 1, count);
    }
  }
}

template <>
void interleave_Accelerate<short>(const short* const* in, short* out, std::uint32_t numberOfChannels,
                                  std::uint32_t numberOfFrames) {
  float scratch[kChunk];
  for (std::uint32_t c = 0; c < numberOfChannels; ++c) {
    for (std::uint32_t done = 0; done < numberOfFrames; done += kChunk) {
      const std::uint32_t count = std::min(kChunk, numberOfFrames - done);
      vDSP_vflt16(in[c] + done, 1, scratch, 1, count);
      vDSP_vfix16(scratch, 1, out + static_cast<std::size_t>(done) * numberOfChannels + c, numberOfChannels, count);
    }
  }
}

void floatToShortInt_Accelerate(const float* in, short* out, std::uint32_t numberOfSamples) {
  const float lower = -1.0f;
  const float upper = 1.0f;
  const float scale = 32767.0f;
  float scratch[kChunk];
  for (std::uint32_t done = 0; done < numberOfSamples; done += kChunk) {
    const std::uint32_t count = std::min(kChunk, numberOfSamples - done);
    // Clipping comes before scaling because 1.5 would otherwise become 49150, beyond the range of
    // short.
    vDSP_vclip(in + done, 1, &lower, &upper, scratch, 1, count);
    // The clip lets NaN through, and what the fix makes of NaN is not
    // defined; the plain routine gives 0.
    for (std::uint32_t i = 0; i < count; ++i)
      if (scratch[i] != scratch[i]) scratch[i] = 0.0f;
    vDSP_vsmul(scratch, 1, &scale, scratch, 1, count);
    // Truncation turns 0.5, scaled to 16383.5, into 16383; -1 gives -32767, so -32768 is never
    // produced.
    vDSP_vfix16(scratch, 1, out + done, 1, count);
  }
}

void shortIntToFloat_Accelerate(const short* in, float* out, std::uint32_t numberOfSamples) {
  const float divisor = 32767.0f;
  // out holds the intermediate floats itself, so no scratch or chunking is needed.
  vDSP_vflt16(in, 1, out, 1, numberOfSamples);
  // An input of -32768 comes out slightly below -1.
  vDSP_vsdiv(out, 1, &divisor, out, 1, numberOfSamples);
}

}  // namespace orvane::conversion
