/*
 * Resolves a bus's effective format and clears or copies samples through the borrowed pointer,
 * which is why const methods can still change the audio data.
 */
#include "AudioGraph/AudioBus/AudioBus.h"

namespace orvane {

AudioBusFormat AudioBus::getFormat() const {
  // A set format wins even when no buffer is connected.
  if (format.isSet()) return format;
  if (buffer != nullptr)
    return AudioBusFormat(buffer->getSampleRate(), buffer->getNumberOfChannels(), buffer->getNumberOfFrames());
  return AudioBusFormat();
}

void AudioBus::clear() const {
  if (buffer != nullptr) buffer->clear();
}

void AudioBus::copyFrom(const AudioBus& other) const {
  if (buffer == nullptr) return;
  if (other.buffer != nullptr)
    buffer->copyFrom(*other.buffer);
  else
    buffer->clear();
}

}  // namespace orvane
