#pragma once
// Lock-free single-producer, single-consumer ring of multichannel frames,
// exchanged with AudioBuffer<T> views.
//
// The interleaved layout keeps one ring of frames x channels items; the planar
// layout keeps one ring per channel. With one channel both layouts are one ring
// and the ring reports itself as not interleaved (mono views never are). The
// rings own their storage or run over an AudioData<T> store.
//
// Threads: as for audio::RingBuffer: one producer (produce,
// getAvailableFramesToProduce) and one consumer (consume, read, discard,
// getAvailableFramesToConsume). In the planar layout the channel rings advance
// one after another, so the other side may briefly see channels differ; the
// frame counts report the minimum over the channels. A planar produce or
// consume checks every channel before it touches any, so a refused call leaves
// all channels in step. Nothing after construction allocates or locks.
//
// The view handed to produce, consume and read must hold at least
// numberOfFrames frames; its own frame count is not consulted.

#include <cstdint>
#include <memory>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioData.h"
#include "RingBuffer.h"

namespace orvane {

template <typename T>
class AudioRingBuffer {
 public:
  /// T = float or short. Owning rings: one of capacityFrames x numberOfChannels
  /// items (interleaved) or numberOfChannels of capacityFrames items (planar).
  /// Requires "numberOfChannels > 0"; sizes that do not fit 32 bits are refused
  /// with std::invalid_argument.
  AudioRingBuffer(std::uint32_t capacityFrames, std::uint32_t numberOfChannels, bool isInterleaved);

  /// The same rings over a store: the single ring over storage.getBuffer(), or
  /// ring c over storage.getBuffers()[c]. The store must hold capacity + 1
  /// items per ring: planar "storage.getMaxNumberOfChannels() >= numberOfChannels"
  /// and "storage.getMaxNumberOfFrames() >= capacityFrames + 1"; interleaved
  /// "storage.getMaxNumberOfChannels() * storage.getMaxNumberOfFrames() >=
  /// capacityFrames * numberOfChannels + 1" (std::invalid_argument).
  AudioRingBuffer(std::uint32_t capacityFrames, std::uint32_t numberOfChannels, bool isInterleaved,
                  buffer::AudioData<T>& storage);

  std::uint32_t getNumberOfChannels() const { return numberOfChannels; }
  bool getIsInterleaved() const { return isInterleaved; }

  std::uint32_t getAvailableFramesToProduce() const;
  std::uint32_t getAvailableFramesToConsume() const;

  /// Requires "isInterleaved == sourceBuffer.getIsInterleaved()" and
  /// "numberOfChannels == sourceBuffer.getNumberOfChannels()" (std::invalid_argument),
  /// then room for the frames on every ring (std::runtime_error).
  void produce(const AudioBuffer<T>& sourceBuffer, std::uint32_t numberOfFrames);
  /// Requires "isInterleaved == destinationBuffer.getIsInterleaved()" and
  /// "numberOfChannels == destinationBuffer.getNumberOfChannels()", then the frames
  /// readable on every ring; moves them out.
  void consume(AudioBuffer<T>& destinationBuffer, std::uint32_t numberOfFrames);
  /// As consume, without removing the frames.
  void read(AudioBuffer<T>& destinationBuffer, std::uint32_t numberOfFrames) const;
  /// Removes up to numberOfFrames frames from every ring.
  void discard(std::uint32_t numberOfFrames);
  /// Empties every ring. Not safe while either side is active.
  void clear();

 private:
  void checkView(bool viewIsInterleaved, std::uint32_t viewChannels) const;
  std::uint32_t framesAvailable(std::uint32_t (audio::RingBuffer<T>::*itemCount)() const) const;
  // Items per ring for a frame count; throws the ring's text when it cannot fit.
  std::uint32_t itemsFor(std::uint32_t numberOfFrames, const char* refusal) const;
  void requireReadable(std::uint32_t items) const;

  std::vector<std::unique_ptr<audio::RingBuffer<T>>> rings;
  std::uint32_t numberOfChannels;
  bool isInterleaved;
};

}  // namespace orvane
