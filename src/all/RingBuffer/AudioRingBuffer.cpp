/*
 * Moves multichannel frames through item rings, translating frame counts into item counts on the
 * way. In the interleaved ring a frame takes numberOfChannels items; in each planar ring it takes
 * one. A transfer checks the view's layout, converts the count, checks the room or content of
 * every ring, and only then copies. Consuming is a read followed by a discard, so frames leave the
 * rings only after they have been copied out.
 */
#include "RingBuffer/AudioRingBuffer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "BufferAllocator.h"

namespace orvane {

namespace {

constexpr const char* produceRefusal = "getAvailableItemsToProduce() >= numberOfItems";
constexpr const char* consumeRefusal = "getAvailableItemsToConsume() >= numberOfItems";
// A ring of n items needs n + 1 slots, and slot counts are 32-bit.
constexpr std::uint64_t largestRingCapacity = std::numeric_limits<std::uint32_t>::max() - 1ull;

// Items one ring must hold: 512 frames of 2 channels give 1024 interleaved or 512 planar. Zero
// channels are refused first, because framesAvailable would later divide by zero or find no ring
// to ask.
std::uint32_t ringCapacity(std::uint32_t capacityFrames, std::uint32_t numberOfChannels, bool interleaved) {
  if (numberOfChannels == 0) throw std::invalid_argument("numberOfChannels > 0");
  if (!interleaved) return capacityFrames;
  return static_cast<std::uint32_t>(buffer::checkedProduct(capacityFrames, numberOfChannels, largestRingCapacity,
                                                           "capacityFrames * numberOfChannels fits a ring"));
}

}  // namespace

template <typename T>
AudioRingBuffer<T>::AudioRingBuffer(std::uint32_t capacityFrames, std::uint32_t numberOfChannels, bool isInterleaved)
    : numberOfChannels(numberOfChannels), isInterleaved(isInterleaved && numberOfChannels != 1) {
  // The plain name is the constructor's parameter; `this->` picks the member, already false for
  // mono. Mono requested as interleaved must take the planar path from here on.
  const std::uint32_t capacity = ringCapacity(capacityFrames, numberOfChannels, this->isInterleaved);
  const std::uint32_t count = this->isInterleaved ? 1 : numberOfChannels;
  rings.reserve(count);
  for (std::uint32_t c = 0; c < count; ++c) rings.push_back(std::make_unique<audio::RingBuffer<T>>(capacity));
}

template <typename T>
AudioRingBuffer<T>::AudioRingBuffer(std::uint32_t capacityFrames, std::uint32_t numberOfChannels, bool isInterleaved,
                                    buffer::AudioData<T>& storage)
    : numberOfChannels(numberOfChannels), isInterleaved(isInterleaved && numberOfChannels != 1) {
  const std::uint32_t capacity = ringCapacity(capacityFrames, numberOfChannels, this->isInterleaved);
  if (this->isInterleaved) {
    // Only the product counts, as one ring runs over the whole store. For 512 frames of 2 channels
    // it needs 1025 items: a store of 2 x 512 is refused, one of 2 x 513 is enough.
    const std::uint64_t held =
        static_cast<std::uint64_t>(storage.getMaxNumberOfChannels()) * storage.getMaxNumberOfFrames();
    if (held < static_cast<std::uint64_t>(capacity) + 1)
      throw std::invalid_argument(
          "storage.getMaxNumberOfChannels() * storage.getMaxNumberOfFrames() >= capacityFrames * numberOfChannels + 1");
    // The ring works in the store's memory, so the store must outlive this object.
    rings.push_back(std::make_unique<audio::RingBuffer<T>>(capacity, storage.getBuffer()));
    return;
  }
  if (storage.getMaxNumberOfChannels() < numberOfChannels)
    throw std::invalid_argument("storage.getMaxNumberOfChannels() >= numberOfChannels");
  // Each channel's ring needs its own spare slot, so 512 frames take 513. The sum is 64-bit
  // because a capacity of 4294967295 would otherwise wrap to 0 and pass.
  if (static_cast<std::uint64_t>(storage.getMaxNumberOfFrames()) < static_cast<std::uint64_t>(capacity) + 1)
    throw std::invalid_argument("storage.getMaxNumberOfFrames() >= capacityFrames + 1");
  rings.reserve(numberOfChannels);
  for (std::uint32_t c = 0; c < numberOfChannels; ++c)
    rings.push_back(std::make_unique<audio::RingBuffer<T>>(capacity, storage.getBuffers()[c]));
}

template <typename T>
std::uint32_t AudioRingBuffer<T>::framesAvailable(std::uint32_t (audio::RingBuffer<T>::*itemCount)() const) const {
  // Rounds down to whole frames: 7 items of 2 channels count as 3 frames.
  if (isInterleaved) return ((*rings[0]).*itemCount)() / numberOfChannels;
  // Planar channels advance one after another: the slowest one counts.
  std::uint32_t frames = std::numeric_limits<std::uint32_t>::max();
  for (const auto& ring : rings) frames = std::min(frames, ((*ring).*itemCount)());
  return frames;
}

template <typename T>
std::uint32_t AudioRingBuffer<T>::getAvailableFramesToProduce() const {
  return framesAvailable(&audio::RingBuffer<T>::getAvailableItemsToProduce);
}

template <typename T>
std::uint32_t AudioRingBuffer<T>::getAvailableFramesToConsume() const {
  return framesAvailable(&audio::RingBuffer<T>::getAvailableItemsToConsume);
}

template <typename T>
void AudioRingBuffer<T>::checkView(bool viewIsInterleaved, std::uint32_t viewChannels) const {
  if (isInterleaved != viewIsInterleaved)
    throw std::invalid_argument("isInterleaved == sourceBuffer.getIsInterleaved()");
  if (numberOfChannels != viewChannels)
    throw std::invalid_argument("numberOfChannels == sourceBuffer.getNumberOfChannels()");
}

template <typename T>
std::uint32_t AudioRingBuffer<T>::itemsFor(std::uint32_t numberOfFrames, const char* refusal) const {
  if (!isInterleaved) return numberOfFrames;
  // Multiplied in 64 bits: 2147483648 frames of 2 channels are 4294967296 items, which 32 bits
  // would turn into 0 and let past the availability checks. Planar counts are not multiplied, so
  // those checks suffice.
  const std::uint64_t items = static_cast<std::uint64_t>(numberOfFrames) * numberOfChannels;
  if (items > rings[0]->getCapacity()) throw std::runtime_error(refusal);
  return static_cast<std::uint32_t>(items);
}

template <typename T>
void AudioRingBuffer<T>::produce(const AudioBuffer<T>& sourceBuffer, std::uint32_t numberOfFrames) {
  checkView(sourceBuffer.getIsInterleaved(), sourceBuffer.getNumberOfChannels());
  const std::uint32_t items = itemsFor(numberOfFrames, produceRefusal);
  // Only the producer uses up room and the consumer can only add to it, so what this loop finds
  // still holds during the copies below.
  for (const auto& ring : rings)
    if (ring->getAvailableItemsToProduce() < items) throw std::runtime_error(produceRefusal);
  for (std::size_t c = 0; c < rings.size(); ++c)
    rings[c]->produce(sourceBuffer.getReadPointer(static_cast<std::uint32_t>(c)), items);
}

template <typename T>
void AudioRingBuffer<T>::requireReadable(std::uint32_t items) const {
  for (const auto& ring : rings)
    if (ring->getAvailableItemsToConsume() < items) throw std::runtime_error(consumeRefusal);
}

template <typename T>
void AudioRingBuffer<T>::consume(AudioBuffer<T>& destinationBuffer, std::uint32_t numberOfFrames) {
  // When this throws, the discard is not reached and no frame is lost. Discarding first would open
  // the slots to the producer before they were copied.
  read(destinationBuffer, numberOfFrames);
  discard(numberOfFrames);
}

template <typename T>
void AudioRingBuffer<T>::read(AudioBuffer<T>& destinationBuffer, std::uint32_t numberOfFrames) const {
  if (isInterleaved != destinationBuffer.getIsInterleaved())
    throw std::invalid_argument("isInterleaved == destinationBuffer.getIsInterleaved()");
  if (numberOfChannels != destinationBuffer.getNumberOfChannels())
    throw std::invalid_argument("numberOfChannels == destinationBuffer.getNumberOfChannels()");
  const std::uint32_t items = itemsFor(numberOfFrames, consumeRefusal);
  requireReadable(items);
  for (std::size_t c = 0; c < rings.size(); ++c)
    rings[c]->read(destinationBuffer.getWritePointer(static_cast<std::uint32_t>(c)), items);
}

template <typename T>
void AudioRingBuffer<T>::discard(std::uint32_t numberOfFrames) {
  std::uint32_t items = numberOfFrames;
  if (isInterleaved) {
    // An oversized product is capped, not refused: 2147483648 frames of 2 channels become
    // 4294967295 items, more than a ring can hold, so it is emptied. A product wrapped to 0 would
    // remove nothing.
    const std::uint64_t wanted = static_cast<std::uint64_t>(numberOfFrames) * numberOfChannels;
    items = wanted > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                               : static_cast<std::uint32_t>(wanted);
  }
  for (const auto& ring : rings) ring->discard(items);
}

template <typename T>
void AudioRingBuffer<T>::clear() {
  for (const auto& ring : rings) ring->clear();
}

// The member templates are defined in this .cpp, so another sample type would need its own
// instantiation here to link.
template class AudioRingBuffer<float>;
template class AudioRingBuffer<short>;

}  // namespace orvane
