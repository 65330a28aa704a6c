#pragma once
// Decides whether two pieces of audio are "the same".
//
// compareBuffers compares two sample arrays sample by sample within the
// type's epsilon. compareAudioData compares two decoded files with a tolerance
// per sample (0.001) and lets up to 1% of the compared samples differ; it
// ignores the last 48000 samples of the common length and logs a summary line.
//
// Threads: any thread; compareAudioData builds log text, so it belongs on a
// control or test thread, not the audio thread.

#include <vector>

namespace orvane {

/// True when every |lhs[i] - rhs[i]| is within the epsilon: 1.1920929e-7 for
/// float (a NaN on either side differs), 0 for short. n = 0 gives true.
template <typename T>
bool compareBuffers(const T* lhs, const T* rhs, unsigned numberOfSamples);
template <>
bool compareBuffers<float>(const float* lhs, const float* rhs, unsigned numberOfSamples);
template <>
bool compareBuffers<short>(const short* lhs, const short* rhs, unsigned numberOfSamples);

/// Interleaved samples; the rates and channel counts are accepted and not used.
/// Identical vectors (NaN never equals) give true without logging; an empty
/// vector, or fewer than 48000 samples in common, gives false. Otherwise the
/// first (common length - 48000) samples are compared, a debug line and an
/// error-level summary are logged, and the result is whether no more than 1% of
/// them differ by more than 0.001.
bool compareAudioData(const std::vector<float>& lhs, unsigned lhsSampleRate, unsigned lhsNumberOfChannels,
                      const std::vector<float>& rhs, unsigned rhsSampleRate, unsigned rhsNumberOfChannels);

}  // namespace orvane
