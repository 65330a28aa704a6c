/*
 * Settles one format between two buses and renders a format as text.
 */
#include "AudioGraph/AudioBusFormat/AudioBusFormat.h"

namespace orvane {

bool AudioBusFormat::matchBusFormats(AudioBusFormat& a, AudioBusFormat& b) {
  if (a.isSet() && b.isSet()) return a == b;
  // A partly filled b counts as unset, so its non-zero fields are overwritten too.
  if (a.isSet())
    b = a;
  else if (b.isSet())
    a = b;
  return true;
}

std::string AudioBusFormat::toString() const {
  return "(sampleRate: " + std::to_string(sampleRate) + ", numberOfChannels: " + std::to_string(numberOfChannels) +
         ", numberOfFrames: " + std::to_string(numberOfFrames) + ")";
}

}  // namespace orvane
