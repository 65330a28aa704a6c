#pragma once
// Sample-format and channel-layout conversions between AudioBuffer views.
//
// Each routine checks the two views against each other, in the order listed,
// and throws std::invalid_argument with the failed condition as the message
// before anything is written; then it runs the array routine of
// Conversion/SampleConversion.h over the views' storage. Sample rates are not
// copied.
//
// Threads: called per block on the audio thread; nothing allocates or locks.

#include "AudioBuffer/AudioBuffer.h"

namespace orvane {

/// Requires "inputBuffer.getNumberOfChannels() != 1", "inputBuffer.getIsInterleaved() == true",
/// "outputBuffer.getIsInterleaved() == false", equal channel counts, equal frame counts.
template <typename T>
void deinterleave(const AudioBuffer<T>& inputBuffer, AudioBuffer<T>& outputBuffer);

/// Requires "inputBuffer.getNumberOfChannels() != 1", "inputBuffer.getIsInterleaved() == false",
/// "outputBuffer.getIsInterleaved() == true", equal channel counts, equal frame counts.
template <typename T>
void interleave(const AudioBuffer<T>& inputBuffer, AudioBuffer<T>& outputBuffer);

/// Requires equal channel counts, equal frame counts and the same layout
/// ("inputBuffer.getIsInterleaved() == outputBuffer.getIsInterleaved()").
void floatToShortInt(const AudioBuffer<float>& inputBuffer, AudioBuffer<short>& outputBuffer);
void shortIntToFloat(const AudioBuffer<short>& inputBuffer, AudioBuffer<float>& outputBuffer);

/// Requires "inputBuffer.getNumberOfChannels() == 1" and equal frame counts;
/// every output channel receives the mono samples.
template <typename T>
void monoToMultichannel(const AudioBuffer<T>& inputBuffer, AudioBuffer<T>& outputBuffer);

/// Requires "outputBuffer.isMono() == true" and equal frame counts; see
/// conversion::multichannelToMono for the mix.
template <typename T>
void multichannelToMono(const AudioBuffer<T>& inputBuffer, AudioBuffer<T>& outputBuffer, bool normalize);

}  // namespace orvane
