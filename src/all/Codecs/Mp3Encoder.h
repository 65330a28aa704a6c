#pragma once
// MP3 encoding of mono 16-bit audio through LAME, at LAME's default constant
// bit rate for the sample rate in mono mode.
//
// Failures are logged at error level (without a class prefix) and give an
// empty result; nothing throws except the standard allocation failure.
//
// Threads: stateless; control threads only (whole files in memory).

#include <cstdint>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"

namespace orvane {

class Mp3Encoder {
 public:
  Mp3Encoder() = delete;

  /// Mono samples at `sampleRate` as MP3 bytes; empty when LAME refuses the
  /// rate or fails while encoding.
  static std::vector<std::uint8_t> encode(const std::vector<short>& samples, unsigned sampleRate);

  /// A one-channel buffer only; any other is refused with the error log
  /// "Error: Can only encode mono audio." and an empty result.
  static std::vector<std::uint8_t> encode(const AudioBuffer<short>& buffer, unsigned sampleRate);
};

}  // namespace orvane
