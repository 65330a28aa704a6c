#pragma once
// Shared by the MP3 and Ogg Vorbis encoders: their AudioBuffer<short> forms
// accept one channel only, and their streams hand the codec library whole
// blocks of a fixed size whatever pieces the samples arrive in.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "Logging/Logger.h"

namespace orvane {

/// Copies the samples of a one-channel buffer into `samples`; any other buffer
/// is refused with the error log "Error: Can only encode mono audio.".
inline bool copyMonoSamples(const AudioBuffer<short>& buffer, std::vector<short>& samples) {
  if (buffer.getNumberOfChannels() != 1) {
    Logger::error("Error: Can only encode mono audio.");
    return false;
  }
  const short* channel = buffer.getReadPointer(0);
  samples.assign(channel, channel + buffer.getNumberOfFrames());
  return true;
}

/// Hands `samples` to `encodeBlock(const short*, std::size_t)` in blocks of
/// `blockSize`, gathering a partial block in `pending` until it fills; blocks
/// are taken straight from the input while nothing is pending. So the codec
/// sees the same calls however the samples are split. False as soon as
/// encodeBlock fails.
template <typename EncodeBlock>
bool feedWholeBlocks(const short* samples, std::size_t count, std::vector<short>& pending, std::size_t blockSize,
                     EncodeBlock encodeBlock) {
  while (count > 0) {
    if (pending.empty() && count >= blockSize) {
      if (!encodeBlock(samples, blockSize)) return false;
      samples += blockSize;
      count -= blockSize;
      continue;
    }
    const std::size_t taken = std::min(count, blockSize - pending.size());
    pending.insert(pending.end(), samples, samples + taken);
    samples += taken;
    count -= taken;
    if (pending.size() == blockSize) {
      if (!encodeBlock(pending.data(), blockSize)) return false;
      pending.clear();
    }
  }
  return true;
}

}  // namespace orvane
