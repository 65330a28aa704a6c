/*
 * Implements the list operations on top of the two virtual accessors, getNumberOfBuses and
 * getBusFormat, so they work for fixed and run-time sized lists alike. Matching takes two passes:
 * findCommonFormat looks for disagreement without writing, and only then does fill write the
 * agreed format everywhere. A failed match therefore leaves the lists as they were.
 */
#include "AudioGraph/AudioBusFormat/AudioBusFormatList.h"

namespace orvane {

AudioBusFormatList& AudioBusFormatList::operator=(const AudioBusFormatList&) { return *this; }

void AudioBusFormatList::copyEntriesFrom(const AudioBusFormatList& other) {
  if (getNumberOfBuses() != other.getNumberOfBuses())
    throw std::invalid_argument("getNumberOfBuses() == other.getNumberOfBuses()");
  // Checked after the counts, which are equal for the same list anyway.
  if (this == &other) return;
  for (unsigned i = 0; i < getNumberOfBuses(); ++i) getBusFormat(i) = other.getBusFormat(i);
}

void AudioBusFormatList::reset() {
  for (unsigned i = 0; i < getNumberOfBuses(); ++i) getBusFormat(i).reset();
}

bool AudioBusFormatList::isSet() const {
  for (unsigned i = 0; i < getNumberOfBuses(); ++i)
    if (!getBusFormat(i).isSet()) return false;
  return true;
}

bool AudioBusFormatList::isPartlySet() const {
  for (unsigned i = 0; i < getNumberOfBuses(); ++i)
    if (getBusFormat(i).isSet()) return true;
  return false;
}

bool AudioBusFormatList::operator==(const AudioBusFormatList& other) const {
  if (getNumberOfBuses() != other.getNumberOfBuses()) return false;
  for (unsigned i = 0; i < getNumberOfBuses(); ++i)
    if (getBusFormat(i) != other.getBusFormat(i)) return false;
  return true;
}

std::string AudioBusFormatList::toString() const {
  std::string text = "[";
  for (unsigned i = 0; i < getNumberOfBuses(); ++i) {
    if (i != 0) text += ", ";
    text += getBusFormat(i).toString();
  }
  return text + "]";
}

namespace {

// Finds the first set entry of the lists in order and checks every later set
// entry against it. Returns false on a disagreement; *reference stays null when
// no entry is set.
bool findCommonFormat(std::initializer_list<const AudioBusFormatList*> lists, const AudioBusFormat** reference) {
  *reference = nullptr;
  for (const AudioBusFormatList* list : lists) {
    for (unsigned i = 0; i < list->getNumberOfBuses(); ++i) {
      const AudioBusFormat& entry = list->getBusFormat(i);
      // Partly filled entries are skipped here as unset, and fill later replaces them whole.
      if (!entry.isSet()) continue;
      if (*reference == nullptr)
        *reference = &entry;
      else if (entry != **reference)
        return false;
    }
  }
  return true;
}

void fill(AudioBusFormatList& list, const AudioBusFormat& format) {
  for (unsigned i = 0; i < list.getNumberOfBuses(); ++i) list.getBusFormat(i) = format;
}

}  // namespace

bool AudioBusFormatList::matchBusFormats(AudioBusFormatList& list) {
  const AudioBusFormat* reference = nullptr;
  if (!findCommonFormat({&list}, &reference)) return false;
  // The reference points into the list that fill overwrites, so a copy is passed.
  if (reference != nullptr) fill(list, AudioBusFormat(*reference));
  return true;
}

bool AudioBusFormatList::matchBusFormats(AudioBusFormatList& inputs, AudioBusFormatList& outputs) {
  const AudioBusFormat* reference = nullptr;
  // With no set entry there is no format to spread. Unlike the one-list form, that is a failure
  // here: two lists of unset formats give false, while one such list gives true.
  if (!findCommonFormat({&inputs, &outputs}, &reference) || reference == nullptr) return false;
  const AudioBusFormat format = *reference;
  fill(inputs, format);
  fill(outputs, format);
  return true;
}

}  // namespace orvane
