#pragma once
// The format of one bus: sample rate, channel count and frames per block.
//
// Zero means unset; a format is set only when all three fields are non-zero,
// so a partly filled format counts as unset. Nodes negotiate formats before
// the first block: a set format is imposed on an unset partner, and two set
// formats must agree.
//
// Threads: a plain value, owned by whoever holds it.

#include <cstdint>
#include <string>

namespace orvane {

struct AudioBusFormat {
  std::uint32_t sampleRate = 0;
  std::uint32_t numberOfChannels = 0;
  std::uint32_t numberOfFrames = 0;

  AudioBusFormat() = default;
  AudioBusFormat(std::uint32_t sampleRate, std::uint32_t numberOfChannels, std::uint32_t numberOfFrames)
      : sampleRate(sampleRate), numberOfChannels(numberOfChannels), numberOfFrames(numberOfFrames) {}

  /// All three fields non-zero.
  bool isSet() const { return sampleRate != 0 && numberOfChannels != 0 && numberOfFrames != 0; }
  void reset() { *this = AudioBusFormat(); }

  bool operator==(const AudioBusFormat& other) const {
    return sampleRate == other.sampleRate && numberOfChannels == other.numberOfChannels &&
           numberOfFrames == other.numberOfFrames;
  }
  bool operator!=(const AudioBusFormat& other) const { return !(*this == other); }

  /// Both set: true exactly when equal. One set: copied into the other, true.
  /// Neither set: true. Nothing is written when the result is false.
  static bool matchBusFormats(AudioBusFormat& a, AudioBusFormat& b);

  /// "(sampleRate: 48000, numberOfChannels: 2, numberOfFrames: 512)"
  std::string toString() const;
};

}  // namespace orvane
