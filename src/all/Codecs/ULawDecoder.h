#pragma once
// G.711 mu-law decoding: one byte per sample to float.
//
// Threads: stateless.

#include <cstdint>
#include <vector>

namespace orvane {

class ULawDecoder {
 public:
  ULawDecoder() = delete;

  /// Replaces `samples` with one float per byte: the byte's 16-bit mu-law
  /// value / 32767. False for empty input.
  static bool decode(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples);
};

}  // namespace orvane
