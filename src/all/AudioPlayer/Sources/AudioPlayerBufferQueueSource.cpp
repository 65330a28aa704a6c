/*
 * Keeps copied buffers in a linked list that the control side extends at the tail and read walks
 * from the head. The two sides meet only in atomics: the links, the frame total and the read
 * position. Items are not removed after playing, so the reader's current item stays valid and can
 * gain a successor later.
 */
#include "AudioPlayer/Sources/AudioPlayerBufferQueueSource.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "Logging/Logger.h"

namespace orvane {

// view addresses the storage of samples, so samples must be declared, and thus built, first.
// Writing through view fills that storage.
AudioPlayerBufferQueueSource::QueueItem::QueueItem(const AudioBuffer<float>& buffer)
    : samples(buffer.getNumberOfChannels(), buffer.getNumberOfFrames()),
      view(buffer.getNumberOfChannels(), buffer.getNumberOfFrames(), buffer.getSampleRate(), samples.getBuffer()) {
  for (std::uint32_t f = 0; f < buffer.getNumberOfFrames(); ++f)
    for (std::uint32_t c = 0; c < buffer.getNumberOfChannels(); ++c) view.setSample(c, f, buffer.getSample(c, f));
}

AudioPlayerBufferQueueSource::AudioPlayerBufferQueueSource(std::uint32_t sampleRate, std::uint32_t numberOfChannels)
    : sampleRate(sampleRate), numberOfChannels(numberOfChannels) {
  if (!isPlayableFormat(numberOfChannels, sampleRate))
    throw std::invalid_argument("A buffer queue plays 1 or 2 channels at a sample rate above 0.");
  Logger::trace("[AudioPlayerBufferQueueSource] Created.");
}

AudioPlayerBufferQueueSource::~AudioPlayerBufferQueueSource() {
  Logger::trace("[AudioPlayerBufferQueueSource] Destroyed.");
  // Walks every item from the head, played or not, so neither read nor enqueue may still be
  // running.
  QueueItem* item = head.load();
  while (item != nullptr) {
    QueueItem* next = item->next.load();
    delete item;
    item = next;
  }
}

bool AudioPlayerBufferQueueSource::enqueue(const AudioBuffer<float>& buffer) {
  Logger::trace("[AudioPlayerBufferQueueSource] Enqueueing audio buffer.");
  if (buffer.getNumberOfChannels() != numberOfChannels) {
    Logger::error(
        "[AudioPlayerBufferQueueSource] Could not enqueue buffer because the buffer's number of channels does not "
        "match the audio player source.");
    return false;
  }
  if (buffer.getSampleRate() != sampleRate) {
    Logger::error(
        "[AudioPlayerBufferQueueSource] Could not enqueue buffer because the buffer's sample rate does not match "
        "the audio player source.");
    return false;
  }
  auto* item = new QueueItem(buffer);
  if (tail == nullptr)
    head.store(item);
  else
    tail->next.store(item);
  // tail needs no atomic because read never looks at it.
  tail = item;
  const std::uint32_t total = numberOfFrames.load();
  // The total stops at the 32-bit maximum instead of wrapping: at 4294967000 there is room for
  // 295, so a buffer of 480 frames adds 295.
  const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - total;
  numberOfFrames.store(total + std::min(room, buffer.getNumberOfFrames()));
  return true;
}

bool AudioPlayerBufferQueueSource::isFinished() const {
  const QueueItem* item = current.load();
  // Before the first successful read there is no current item, so only an empty queue counts as
  // finished.
  if (item == nullptr) return head.load() == nullptr;
  // Finished is not final: enqueueing another buffer sets next and makes this false again.
  return item->next.load() == nullptr && frameIndex.load() >= item->view.getNumberOfFrames();
}

double AudioPlayerBufferQueueSource::getDuration() const {
  return static_cast<double>(numberOfFrames.load()) / sampleRate;
}

unsigned AudioPlayerBufferQueueSource::read(float* out, unsigned frames) {
  QueueItem* item = current.load();
  std::uint32_t index = frameIndex.load();
  if (item == nullptr) {
    item = head.load();
    index = 0;
    if (item == nullptr) return 0;
  }
  unsigned written = 0;
  // With two items of 480 frames, a read of 512 copies 480 from the first and 32 from the second,
  // leaving index at 32. An item without frames is stepped over.
  while (written < frames) {
    const std::uint32_t itemFrames = item->view.getNumberOfFrames();
    if (index >= itemFrames) {
      QueueItem* next = item->next.load();
      // The position stays at the end of the last item, so a later read carries on with whatever
      // is linked behind it.
      if (next == nullptr) break;
      item = next;
      index = 0;
      continue;
    }
    const std::uint32_t count = std::min(frames - written, itemFrames - index);
    const float* from = item->view.getReadPointer(0) + static_cast<std::size_t>(index) * numberOfChannels;
    std::copy(from, from + static_cast<std::size_t>(count) * numberOfChannels,
              out + static_cast<std::size_t>(written) * numberOfChannels);
    written += count;
    index += count;
  }
  // The index is stored before the item because isFinished loads them the other way round.
  // Otherwise it could pair a new last item with the old item's end index and report the queue
  // finished too early.
  frameIndex.store(index);
  current.store(item);
  return written;
}

}  // namespace orvane
