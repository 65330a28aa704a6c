#pragma once
// A non-owning view of one block of multichannel audio.
//
// The view says how many channels and frames the block has, whether it is
// interleaved, which sample rate it carries (0 = unknown) and where its samples
// are. Graph buses, engines, converters and the JVM natives pass audio as such
// views; an AudioData<T> store or a pool usually owns the samples, and they must
// outlive the view.
//
// Addressing: sample (c, f) is block[f * channels + c] of pointer 0 when
// interleaved, else pointer c, index f. A one-channel view is never interleaved.
// A view made over one caller block keeps its own one-entry pointer array, so
// copies of it stay valid on their own.
//
// Threads: a view and its samples belong to one thread at a time. Copying and
// clearing allocate nothing and take no lock.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace orvane {

template <typename T>
class AudioBuffer {
 public:
  /// View over a caller's array of channel pointers (planar) or of one block
  /// pointer (interleaved). Requires "numberOfChannels > 0" and "numberOfFrames > 0".
  AudioBuffer(std::uint32_t numberOfChannels, std::uint32_t numberOfFrames, bool isInterleaved,
              std::uint32_t sampleRate, T** channelPointers)
      : numberOfChannels(numberOfChannels),
        numberOfFrames(numberOfFrames),
        isInterleaved(isInterleaved && numberOfChannels != 1),
        sampleRate(sampleRate),
        channelPointers(channelPointers) {
    checkCounts();
  }

  /// View over one caller block; interleaved exactly when numberOfChannels != 1.
  AudioBuffer(std::uint32_t numberOfChannels, std::uint32_t numberOfFrames, std::uint32_t sampleRate, T* block)
      : numberOfChannels(numberOfChannels),
        numberOfFrames(numberOfFrames),
        isInterleaved(numberOfChannels != 1),
        sampleRate(sampleRate),
        channelPointers(&singleBlock),
        singleBlock(block) {
    checkCounts();
  }

  AudioBuffer(const AudioBuffer& other) { assignFrom(other); }
  AudioBuffer& operator=(const AudioBuffer& other) {
    if (this != &other) assignFrom(other);
    return *this;
  }

  std::uint32_t getNumberOfChannels() const { return numberOfChannels; }
  std::uint32_t getNumberOfFrames() const { return numberOfFrames; }
  /// Not checked against the storage: the caller keeps it within what it has.
  void setNumberOfFrames(std::uint32_t frames) { numberOfFrames = frames; }
  bool getIsInterleaved() const { return isInterleaved; }
  std::uint32_t getSampleRate() const { return sampleRate; }
  void setSampleRate(std::uint32_t rate) { sampleRate = rate; }
  bool isMono() const { return numberOfChannels == 1; }

  /// No bounds check: the caller keeps the indices inside the view.
  T getSample(std::uint32_t channel, std::uint32_t frame) const {
    return isInterleaved ? channelPointers[0][static_cast<std::size_t>(frame) * numberOfChannels + channel]
                         : channelPointers[channel][frame];
  }
  void setSample(std::uint32_t channel, std::uint32_t frame, T value) {
    if (isInterleaved)
      channelPointers[0][static_cast<std::size_t>(frame) * numberOfChannels + channel] = value;
    else
      channelPointers[channel][frame] = value;
  }

  /// Pointer 0 whatever the channel when interleaved, else the channel's pointer.
  const T* getReadPointer(std::uint32_t channel) const { return channelPointers[isInterleaved ? 0 : channel]; }
  T* getWritePointer(std::uint32_t channel) { return channelPointers[isInterleaved ? 0 : channel]; }
  /// The channel-pointer array itself.
  const T* const* getReadPointer() const { return channelPointers; }
  T** getWritePointer() { return channelPointers; }

  /// 1 when interleaved, else the number of channels.
  std::uint32_t getNumberOfBuffers() const { return isInterleaved ? 1 : numberOfChannels; }
  /// Bytes of one of the getNumberOfBuffers() buffers.
  std::size_t getBufferSizeBytes() const {
    const std::size_t frames = numberOfFrames;
    return isInterleaved ? frames * numberOfChannels * sizeof(T) : frames * sizeof(T);
  }

  /// Copies the samples and the sample rate of a view of the same shape.
  /// Requires, in this order, "getNumberOfFrames() == srcBuffer.getNumberOfFrames()",
  /// "getNumberOfChannels() == srcBuffer.getNumberOfChannels()" and
  /// "getIsInterleaved() == srcBuffer.getIsInterleaved()".
  void copyFrom(const AudioBuffer& srcBuffer) {
    if (getNumberOfFrames() != srcBuffer.getNumberOfFrames())
      throw std::invalid_argument("getNumberOfFrames() == srcBuffer.getNumberOfFrames()");
    if (getNumberOfChannels() != srcBuffer.getNumberOfChannels())
      throw std::invalid_argument("getNumberOfChannels() == srcBuffer.getNumberOfChannels()");
    if (getIsInterleaved() != srcBuffer.getIsInterleaved())
      throw std::invalid_argument("getIsInterleaved() == srcBuffer.getIsInterleaved()");
    const std::size_t bytes = getBufferSizeBytes();
    for (std::uint32_t b = 0; b < getNumberOfBuffers(); ++b) {
      if (channelPointers[b] != srcBuffer.channelPointers[b])
        std::memcpy(channelPointers[b], srcBuffer.channelPointers[b], bytes);
    }
    sampleRate = srcBuffer.sampleRate;
  }

  /// Zero-fills every buffer; the sample rate is kept.
  void clear() {
    const std::size_t bytes = getBufferSizeBytes();
    for (std::uint32_t b = 0; b < getNumberOfBuffers(); ++b) std::memset(channelPointers[b], 0, bytes);
  }

 private:
  void checkCounts() const {
    if (numberOfChannels == 0) throw std::invalid_argument("numberOfChannels > 0");
    if (numberOfFrames == 0) throw std::invalid_argument("numberOfFrames > 0");
  }

  void assignFrom(const AudioBuffer& other) {
    numberOfChannels = other.numberOfChannels;
    numberOfFrames = other.numberOfFrames;
    isInterleaved = other.isInterleaved;
    sampleRate = other.sampleRate;
    singleBlock = other.singleBlock;
    // A view over one block names it through its own one-entry array.
    channelPointers = other.channelPointers == &other.singleBlock ? &singleBlock : other.channelPointers;
  }

  std::uint32_t numberOfChannels = 0;
  std::uint32_t numberOfFrames = 0;
  bool isInterleaved = false;
  std::uint32_t sampleRate = 0;
  T** channelPointers = nullptr;
  T* singleBlock = nullptr;
};

}  // namespace orvane
