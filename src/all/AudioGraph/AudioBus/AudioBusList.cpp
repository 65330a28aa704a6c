/*
 * Applies the single-bus operations across a list through the virtual getNumberOfBuses and getBus,
 * so the same loops serve fixed and run-time sized lists.
 */
#include "AudioGraph/AudioBus/AudioBusList.h"

namespace orvane {

void AudioBusList::copyFrom(const AudioBusList& srcAudioBusList) const {
  // Checked before the loop, so a mismatch throws with no bus touched.
  if (getNumberOfBuses() != srcAudioBusList.getNumberOfBuses())
    throw std::invalid_argument("getNumberOfBuses() == srcAudioBusList.getNumberOfBuses()");
  for (unsigned i = 0; i < getNumberOfBuses(); ++i) getBus(i).copyFrom(srcAudioBusList.getBus(i));
}

void AudioBusList::clear() const {
  for (unsigned i = 0; i < getNumberOfBuses(); ++i) getBus(i).clear();
}

// formats needs at least as many entries as the list has buses.
void AudioBusList::refreshFormat(AudioBusFormatList& formats) const {
  for (unsigned i = 0; i < getNumberOfBuses(); ++i) formats.getBusFormat(i) = getBus(i).getFormat();
}

}  // namespace orvane
