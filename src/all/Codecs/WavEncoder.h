#pragma once
// WAV file encoding: interleaved float or 16-bit samples to the bytes of a
// complete file.
//
// T = float writes a 32-bit IEEE float file that stores the samples unchanged;
// T = short writes a 16-bit PCM file. The 16-bit path goes through float the
// way the rest of the library does: each sample becomes s x (1 / 32767), which
// is stored as 32767 x that value truncated toward zero and clamped to
// [-32768, 32767]; so each stored sample equals the input or the value one
// step nearer zero. The header layout is WavWriter::writeHeader's (RF64 once
// the file passes 4 GiB).
//
// Refused with an empty result: a sample rate of 0, and a channel count of 0 or
// above 64 (the most the reader accepts). Nothing throws except the standard
// allocation failure.
//
// Threads: stateless; control threads only (it allocates the whole file).

#include <cstdint>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"

namespace orvane {

class WavEncoder {
 public:
  WavEncoder() = delete;

  /// `numberOfFrames` x `numberOfChannels` interleaved samples as a WAV file.
  template <typename T>
  static std::vector<std::uint8_t> encode(const T* samples, unsigned numberOfFrames, unsigned sampleRate,
                                          unsigned numberOfChannels);

  /// The buffer's channels and frames at `sampleRate`. Interleaved buffers are
  /// read from their block; a planar buffer with several channels is
  /// interleaved first.
  template <typename T>
  static std::vector<std::uint8_t> encode(const AudioBuffer<T>& buffer, unsigned sampleRate);

  /// size / numberOfChannels frames (integer division); an empty vector is
  /// encoded as one frame of silence.
  template <typename T>
  static std::vector<std::uint8_t> encode(const std::vector<T>& samples, unsigned sampleRate,
                                          unsigned numberOfChannels);
};

}  // namespace orvane
