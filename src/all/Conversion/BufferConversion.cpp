/*
 * Checks pairs of AudioBuffer views and hands their raw pointers and counts to the array routines
 * in the conversion namespace. The two sample-format changes share one template, which turns an
 * interleaved block into a single run and separate channels into one run each. The layout changes
 * and the mono mix pass a block pointer for interleaved storage and the table of channel pointers
 * for separate channels. Spreading mono over several channels is the one job done here directly,
 * with its own loops. No state is kept between calls.
 */
#include "Conversion/BufferConversion.h"

#include <cstring>
#include <stdexcept>

#include "Conversion/SampleConversion.h"

namespace orvane {

namespace {

// The text is the condition spelled out by the caller and becomes the exception message, so
// editing a condition means editing its string too.
void require(bool condition, const char* text) {
  if (!condition) throw std::invalid_argument(text);
}

// Channels are compared before frames, so a pair that differs in both reports the channel
// mismatch.
template <typename A, typename B>
void requireSameCounts(const AudioBuffer<A>& inputBuffer, const AudioBuffer<B>& outputBuffer) {
  require(inputBuffer.getNumberOfChannels() == outputBuffer.getNumberOfChannels(),
          "inputBuffer.getNumberOfChannels() == outputBuffer.getNumberOfChannels()");
  require(inputBuffer.getNumberOfFrames() == outputBuffer.getNumberOfFrames(),
          "inputBuffer.getNumberOfFrames() == outputBuffer.getNumberOfFrames()");
}

// Takes bare counts because the mono routines accept views whose channel counts differ; the
// message still names the buffers.
void requireSameFrames(std::uint32_t inputFrames, std::uint32_t outputFrames) {
  require(inputFrames == outputFrames, "inputBuffer.getNumberOfFrames() == outputBuffer.getNumberOfFrames()");
}

// Runs convert(in, out, samples) once over the block when interleaved, else
// once per channel.
template <typename A, typename B, typename Convert>
void convertFormat(const AudioBuffer<A>& inputBuffer, AudioBuffer<B>& outputBuffer, Convert convert) {
  requireSameCounts(inputBuffer, outputBuffer);
  require(inputBuffer.getIsInterleaved() == outputBuffer.getIsInterleaved(),
          "inputBuffer.getIsInterleaved() == outputBuffer.getIsInterleaved()");
  if (inputBuffer.getIsInterleaved()) {
    // Interleaved samples form one contiguous run, so 2 channels of 512 frames are converted as
    // 1024 samples in one call.
    convert(inputBuffer.getReadPointer(0), outputBuffer.getWritePointer(0),
            inputBuffer.getNumberOfChannels() * inputBuffer.getNumberOfFrames());
    return;
  }
  // Separate channels have their own pointers, so each needs its own call of one frame count.
  for (std::uint32_t c = 0; c < inputBuffer.getNumberOfChannels(); ++c)
    convert(inputBuffer.getReadPointer(c), outputBuffer.getWritePointer(c), inputBuffer.getNumberOfFrames());
}

}  // namespace

// A mono view is refused before its layout is looked at. The output is passed as a table of
// channel pointers, the input as a single block.
template <typename T>
void deinterleave(const AudioBuffer<T>& inputBuffer, AudioBuffer<T>& outputBuffer) {
  require(inputBuffer.getNumberOfChannels() != 1, "inputBuffer.getNumberOfChannels() != 1");
  require(inputBuffer.getIsInterleaved() == true, "inputBuffer.getIsInterleaved() == true");
  require(outputBuffer.getIsInterleaved() == false, "outputBuffer.getIsInterleaved() == false");
  requireSameCounts(inputBuffer, outputBuffer);
  conversion::deinterleave(inputBuffer.getReadPointer(0), outputBuffer.getWritePointer(),
                           inputBuffer.getNumberOfChannels(), inputBuffer.getNumberOfFrames());
}

// Mirrors deinterleave with the layout checks swapped: the table of channel pointers is now the
// source and the block is the destination.
template <typename T>
void interleave(const AudioBuffer<T>& inputBuffer, AudioBuffer<T>& outputBuffer) {
  require(inputBuffer.getNumberOfChannels() != 1, "inputBuffer.getNumberOfChannels() != 1");
  require(inputBuffer.getIsInterleaved() == false, "inputBuffer.getIsInterleaved() == false");
  require(outputBuffer.getIsInterleaved() == true, "outputBuffer.getIsInterleaved() == true");
  requireSameCounts(inputBuffer, outputBuffer);
  conversion::interleave(inputBuffer.getReadPointer(), outputBuffer.getWritePointer(0),
                         inputBuffer.getNumberOfChannels(), inputBuffer.getNumberOfFrames());
}

// The lambda selects the array overload, since conversion::floatToShortInt also exists for a
// single sample and a bare name would be ambiguous as a template argument.
void floatToShortInt(const AudioBuffer<float>& inputBuffer, AudioBuffer<short>& outputBuffer) {
  convertFormat(inputBuffer, outputBuffer,
                [](const float* in, short* out, std::uint32_t n) { conversion::floatToShortInt(in, out, n); });
}

void shortIntToFloat(const AudioBuffer<short>& inputBuffer, AudioBuffer<float>& outputBuffer) {
  convertFormat(inputBuffer, outputBuffer,
                [](const short* in, float* out, std::uint32_t n) { conversion::shortIntToFloat(in, out, n); });
}

template <typename T>
void monoToMultichannel(const AudioBuffer<T>& inputBuffer, AudioBuffer<T>& outputBuffer) {
  require(inputBuffer.getNumberOfChannels() == 1, "inputBuffer.getNumberOfChannels() == 1");
  requireSameFrames(inputBuffer.getNumberOfFrames(), outputBuffer.getNumberOfFrames());
  const T* mono = inputBuffer.getReadPointer(0);
  const std::uint32_t frames = inputBuffer.getNumberOfFrames();
  const std::uint32_t channels = outputBuffer.getNumberOfChannels();
  if (outputBuffer.getIsInterleaved()) {
    T* out = outputBuffer.getWritePointer(0);
    // Each mono sample is repeated once per channel, so two channels receive m0 m0 m1 m1. Writing
    // runs forward, so with several channels the output must not share storage with the input:
    // frame 0 would already replace mono[1].
    for (std::uint32_t f = 0; f < frames; ++f)
      for (std::uint32_t c = 0; c < channels; ++c) *out++ = mono[f];
    return;
  }
  for (std::uint32_t c = 0; c < channels; ++c) {
    T* out = outputBuffer.getWritePointer(c);
    // An output channel may be the mono storage itself; it already holds the right samples, and
    // memcpy must not be given overlapping ranges.
    if (out != mono) std::memcpy(out, mono, outputBuffer.getBufferSizeBytes());
  }
}

// The input may have any layout and is not required to have several channels; with one channel the
// array routines reduce to a plain copy and normalize has no effect.
template <typename T>
void multichannelToMono(const AudioBuffer<T>& inputBuffer, AudioBuffer<T>& outputBuffer, bool normalize) {
  require(outputBuffer.isMono() == true, "outputBuffer.isMono() == true");
  requireSameFrames(inputBuffer.getNumberOfFrames(), outputBuffer.getNumberOfFrames());
  if (inputBuffer.getIsInterleaved())
    conversion::multichannelToMonoInterleaved(inputBuffer.getReadPointer(0), outputBuffer.getWritePointer(0),
                                              inputBuffer.getNumberOfChannels(), inputBuffer.getNumberOfFrames(),
                                              normalize);
  else
    conversion::multichannelToMono(inputBuffer.getReadPointer(), outputBuffer.getWritePointer(0),
                                   inputBuffer.getNumberOfChannels(), inputBuffer.getNumberOfFrames(), normalize);
}

// The template bodies live in this source file, so other units can link just the sample types
// instantiated here, float and short.
template void deinterleave<float>(const AudioBuffer<float>&, AudioBuffer<float>&);
template void deinterleave<short>(const AudioBuffer<short>&, AudioBuffer<short>&);
template void interleave<float>(const AudioBuffer<float>&, AudioBuffer<float>&);
template void interleave<short>(const AudioBuffer<short>&, AudioBuffer<short>&);
template void monoToMultichannel<float>(const AudioBuffer<float>&, AudioBuffer<float>&);
template void monoToMultichannel<short>(const AudioBuffer<short>&, AudioBuffer<short>&);
template void multichannelToMono<float>(const AudioBuffer<float>&, AudioBuffer<float>&, bool);
template void multichannelToMono<short>(const AudioBuffer<short>&, AudioBuffer<short>&, bool);

}  // namespace orvane
