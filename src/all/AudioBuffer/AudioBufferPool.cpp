/*
 * Keeps two parallel vectors with one index per slot: slotStorage owns the sample memory for the
 * pool's whole life, while slots holds an optional view that is engaged exactly while that slot is
 * lent. Taking a buffer builds a view in place over the slot's pointer array, and returning it
 * finds the slot again by that array's address. Neither touches the samples.
 */
#include "AudioBuffer/AudioBufferPool.h"

#include <stdexcept>

namespace orvane {

template <typename T>
AudioBufferPool<T>::AudioBufferPool(std::uint32_t maxNumberOfBuffers, std::uint32_t maxNumberOfChannels,
                                    std::uint32_t maxNumberOfFrames)
    : maxNumberOfBuffers(maxNumberOfBuffers),
      maxNumberOfChannels(maxNumberOfChannels),
      maxNumberOfFrames(maxNumberOfFrames) {
  // A constructor that throws never runs the destructor, so the catch block has to free the
  // partial storage itself.
  try {
    // Reserved first so that push_back cannot reallocate, and so cannot throw and leak the array
    // just allocated for it.
    slotStorage.reserve(maxNumberOfBuffers);
    slots.resize(maxNumberOfBuffers);
    for (std::uint32_t b = 0; b < maxNumberOfBuffers; ++b) {
      // Value-initialised so that a failure part-way leaves only nulls to skip.
      slotStorage.push_back(new T*[maxNumberOfChannels]());
      for (std::uint32_t c = 0; c < maxNumberOfChannels; ++c) slotStorage.back()[c] = new T[maxNumberOfFrames]();
    }
  } catch (...) {
    releaseStorage();
    throw;
  }
}

template <typename T>
AudioBufferPool<T>::~AudioBufferPool() {
  releaseStorage();
}

template <typename T>
void AudioBufferPool<T>::releaseStorage() {
  for (T** channels : slotStorage) {
    for (std::uint32_t c = 0; c < maxNumberOfChannels; ++c) delete[] channels[c];
    delete[] channels;
  }
  slotStorage.clear();
}

template <typename T>
unsigned AudioBufferPool<T>::getNumberOfAvailableBuffers() const {
  unsigned available = 0;
  for (const auto& slot : slots)
    if (!slot) ++available;
  return available;
}

template <typename T>
AudioBuffer<T>& AudioBufferPool<T>::takeAudioBuffer(std::uint32_t numberOfChannels, std::uint32_t numberOfFrames) {
  if (numberOfChannels > maxNumberOfChannels) throw std::invalid_argument("numberOfChannels <= maxNumberOfChannels");
  if (getNumberOfAvailableBuffers() == 0) throw std::runtime_error("getNumberOfAvailableBuffers() > 0");
  if (numberOfFrames > maxNumberOfFrames) throw std::invalid_argument("numberOfFrames <= maxNumberOfFrames");
  // The scan runs on to the end, so the last free index wins: with slots 0 to 3 and only 3 lent,
  // it picks 2.
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (!slots[i]) chosen = i;
  // The view's own checks refuse 0 channels or frames and leave the slot free.
  return slots[chosen].emplace(numberOfChannels, numberOfFrames, false, 0, slotStorage[chosen]);
}

template <typename T>
void AudioBufferPool<T>::returnAudioBuffer(AudioBuffer<T>& buffer) {
  T** const channels = buffer.getWritePointer();
  for (std::size_t i = 0; i < slotStorage.size(); ++i) {
    // Matching the pointer array rather than the view object means a copy of a lent view gives
    // back the same slot.
    if (slotStorage[i] == channels) {
      slots[i].reset();
      return;
    }
  }
  throw std::invalid_argument("bufferIndex != -1");
}

template class AudioBufferPool<float>;
template class AudioBufferPool<short>;

}  // namespace orvane
