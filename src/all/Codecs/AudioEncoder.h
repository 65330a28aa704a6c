#pragma once
// Encodes a float buffer into the bytes of a file of the chosen format.
//
//   Codec::WAV          16-bit PCM WAV with all the buffer's channels;
//   Codec::OGG, ::MP3   the first channel alone, as mono (the others are dropped);
//   Codec::APPLE        nothing (no platform encoder in this build).
// Samples are converted to 16-bit first (clamped to [-1, 1], times 32767,
// truncated toward zero). The buffer's sample rate is the file's.
//
// Threads: stateless; control threads only (whole files in memory).

#include <cstdint>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "Codecs/Codec.h"

namespace orvane {

class AudioEncoder {
 public:
  AudioEncoder() = delete;

  /// `buffer` is mono, interleaved or planar. Empty when the codec has no
  /// encoder or the encoder refuses the audio (it logs why).
  static std::vector<std::uint8_t> encode(AudioBuffer<float>& buffer, Codec codec);
};

}  // namespace orvane
