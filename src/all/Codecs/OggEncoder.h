#pragma once
// Ogg Vorbis encoding of mono 16-bit audio through libvorbis, libvorbisenc and
// libogg: variable bit rate at quality 0.1, no comments, one logical stream
// whose serial number comes from the library's own random generator (the C
// library's rand() state is left alone).
//
// Failures are logged at error level (without a class prefix) and give an
// empty result; nothing throws except the standard allocation failure.
//
// Threads: stateless apart from a per-thread serial-number generator; control
// threads only (whole files in memory).

#include <cstdint>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"

namespace orvane {

class OggEncoder {
 public:
  OggEncoder() = delete;

  /// Mono samples at `sampleRate` as an Ogg Vorbis stream. Needs more than
  /// 5120 samples (more than 10240 bytes), else logs "Error: Audio is too
  /// short to encode." and returns nothing; a rate libvorbisenc refuses logs
  /// "Error creating Ogg encoder. Error code: " + its code.
  static std::vector<std::uint8_t> encode(const std::vector<short>& samples, unsigned sampleRate);

  /// A one-channel buffer only; any other is refused with the error log
  /// "Error: Can only encode mono audio." and an empty result.
  static std::vector<std::uint8_t> encode(const AudioBuffer<short>& buffer, unsigned sampleRate);
};

}  // namespace orvane
