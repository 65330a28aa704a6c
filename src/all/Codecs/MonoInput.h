#pragma once
// Shared by the MP3 and Ogg Vorbis encoders: their AudioBuffer<short> forms
// accept one channel only.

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

}  // namespace orvane
