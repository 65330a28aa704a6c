#pragma once
// Owning store of multichannel samples: one zeroed, 16-byte-aligned block of
// maxNumberOfChannels x maxNumberOfFrames samples plus one pointer per channel
// into it (channel c starts at block + c x maxNumberOfFrames).
//
// The same block serves as planar storage (getBuffers) and as one interleaved
// buffer (getBuffer); users pick one reading. Ring buffers, converters,
// players, recorders and scratch space in nodes sit on it; AudioBuffer<T>
// views present it to the rest of the library.
//
// Threads: built and destroyed off the audio thread (it allocates); the
// samples may be used from any one thread at a time. Not copyable.

#include <cstdint>
#include <new>
#include <stdexcept>

#include "BufferAllocator.h"

namespace orvane::buffer {

template <typename T>
class AudioData {
 public:
  /// T = float, short or int. Requires "maxNumberOfChannels > 0" and
  /// "maxNumberOfFrames > 0" (std::invalid_argument); a store whose size does
  /// not fit in memory is refused with std::invalid_argument before allocating.
  AudioData(std::uint32_t maxNumberOfChannels, std::uint32_t maxNumberOfFrames)
      : maxNumberOfChannels(maxNumberOfChannels), maxNumberOfFrames(maxNumberOfFrames) {
    if (maxNumberOfChannels == 0) throw std::invalid_argument("maxNumberOfChannels > 0");
    if (maxNumberOfFrames == 0) throw std::invalid_argument("maxNumberOfFrames > 0");
    BufferAllocator::allocateBuffer<T>(&block, maxNumberOfFrames, maxNumberOfChannels);
    try {
      channelPointers = new T*[maxNumberOfChannels];
    } catch (...) {
      BufferAllocator::freeBuffer(block);
      throw;
    }
    T* channel = block;
    for (std::uint32_t c = 0; c < maxNumberOfChannels; ++c, channel += maxNumberOfFrames) channelPointers[c] = channel;
  }

  ~AudioData() {
    delete[] channelPointers;
    BufferAllocator::freeBuffer(block);
  }

  AudioData(const AudioData&) = delete;
  AudioData& operator=(const AudioData&) = delete;

  /// The whole block (maxNumberOfChannels x maxNumberOfFrames samples).
  T* getBuffer() { return block; }
  const T* getBuffer() const { return block; }
  /// One pointer per channel into the block.
  T** getBuffers() { return channelPointers; }
  std::uint32_t getMaxNumberOfChannels() const { return maxNumberOfChannels; }
  std::uint32_t getMaxNumberOfFrames() const { return maxNumberOfFrames; }

 private:
  std::uint32_t maxNumberOfChannels;
  std::uint32_t maxNumberOfFrames;
  T* block = nullptr;
  T** channelPointers = nullptr;
};

}  // namespace orvane::buffer
