#pragma once
// A fixed set of preallocated planar buffers that a started graph lends out,
// one per connected output bus, and takes back when it tears its buffers down.
//
// Each slot owns maxNumberOfChannels separate zeroed arrays of
// maxNumberOfFrames samples. Taking a buffer lends the free slot with the
// highest index as a planar view over its first channels; the samples are
// whatever the previous user left (zero only before first use), so takers that
// need silence clear the buffer themselves.
//
// Threads: used by its graph on one thread at a time. Taking and returning
// allocate nothing (a linear scan of the slots) and take no lock; only the
// constructor and destructor allocate and free.

#include <cstdint>
#include <optional>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"

namespace orvane {

template <typename T>
class AudioBufferPool {
 public:
  /// T = float or short. Allocates every slot up front; if an allocation fails
  /// part-way, what was built is released and std::bad_alloc propagates.
  AudioBufferPool(std::uint32_t maxNumberOfBuffers, std::uint32_t maxNumberOfChannels, std::uint32_t maxNumberOfFrames);
  /// The owner returns every lent buffer first.
  ~AudioBufferPool();

  AudioBufferPool(const AudioBufferPool&) = delete;
  AudioBufferPool& operator=(const AudioBufferPool&) = delete;

  /// Number of free slots.
  unsigned getNumberOfAvailableBuffers() const;

  /// Lends the free slot with the highest index as a planar view (sample rate 0).
  /// Refuses with std::invalid_argument "numberOfChannels <= maxNumberOfChannels",
  /// std::runtime_error "getNumberOfAvailableBuffers() > 0" when every slot is lent,
  /// std::invalid_argument "numberOfFrames <= maxNumberOfFrames" and the view's
  /// own "numberOfChannels > 0" / "numberOfFrames > 0". The reference stays valid
  /// until the buffer is returned.
  AudioBuffer<T>& takeAudioBuffer(std::uint32_t numberOfChannels, std::uint32_t numberOfFrames);

  /// Gives the slot back. A view that does not come from this pool is refused
  /// with std::invalid_argument "bufferIndex != -1"; returning a free slot again
  /// changes nothing.
  void returnAudioBuffer(AudioBuffer<T>& buffer);

 private:
  void releaseStorage();

  std::uint32_t maxNumberOfBuffers;
  std::uint32_t maxNumberOfChannels;
  std::uint32_t maxNumberOfFrames;
  std::vector<T**> slotStorage;
  std::vector<std::optional<AudioBuffer<T>>> slots;
};

}  // namespace orvane
