#pragma once
// A source that plays buffers its owner appends, one after the other.
//
//   AudioPlayerBufferQueueSource queue(48000, 1);
//   queue.enqueue(firstBuffer);    // copied
//   player.setSource(queue);       // borrowed: the owner keeps the queue alive
//   queue.enqueue(nextBuffer);     // while playing
//
// Every buffer is copied into an item of a singly linked list; items stay in
// memory until the source is destroyed. Each frame is delivered with all of
// the source's channels, interleaved. The source has no positions or looping:
// the position calls answer 0 and the setters do nothing.
//
// Threads: `enqueue` on the control thread while `read` runs on the audio
// thread. An item is complete before the atomic link that publishes it is
// stored, and only the reader moves the read position, so neither side
// waits.

#include <atomic>
#include <cstdint>
#include <memory>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioData.h"
#include "AudioPlayer/Sources/AudioPlayerSource.h"

namespace orvane {

class AudioPlayerBufferQueueSource : public AudioPlayerSource {
 public:
  /// Logs "[AudioPlayerBufferQueueSource] Created." at trace level. 1 or 2
  /// channels at a rate in (0, maxSourceSampleRate]; anything else throws
  /// std::invalid_argument.
  AudioPlayerBufferQueueSource(std::uint32_t sampleRate, std::uint32_t numberOfChannels);
  /// Logs "[AudioPlayerBufferQueueSource] Destroyed." at trace level and frees every item.
  ~AudioPlayerBufferQueueSource() override;

  AudioPlayerBufferQueueSource(const AudioPlayerBufferQueueSource&) = delete;
  AudioPlayerBufferQueueSource& operator=(const AudioPlayerBufferQueueSource&) = delete;

  /// Copies the buffer to the end of the queue. A buffer of another channel
  /// count or sample rate is refused with an error log line and false.
  bool enqueue(const AudioBuffer<float>& buffer);

  std::uint32_t getSampleRate() const override { return sampleRate; }
  std::uint32_t getNumberOfChannels() const override { return numberOfChannels; }
  /// All frames ever enqueued.
  std::uint32_t getNumberOfFrames() const override { return numberOfFrames.load(); }
  /// Nothing enqueued, or the last item has been read to its end.
  bool isFinished() const override;
  bool isLoopingEnabled() const override { return false; }
  void setLoopingEnabled(bool) override {}
  double getDuration() const override;
  double getPosition() const override { return 0.0; }
  void setPosition(double) override {}
  double getStartPosition() const override { return 0.0; }
  void setStartPosition(double) override {}
  double getEndPosition() const override { return 0.0; }
  void setEndPosition(double) override {}
  /// Frames from the current item on, moving to the next item at the end of
  /// each; stops early when the queue runs out.
  unsigned read(float* out, unsigned numberOfFrames) override;

 private:
  struct QueueItem {
    QueueItem(const AudioBuffer<float>& buffer);
    buffer::AudioData<float> samples;  // interleaved copy
    AudioBuffer<float> view;
    std::atomic<QueueItem*> next{nullptr};
  };

  const std::uint32_t sampleRate;
  const std::uint32_t numberOfChannels;
  std::atomic<std::uint32_t> numberOfFrames{0};
  std::atomic<QueueItem*> head{nullptr};
  QueueItem* tail = nullptr;  // control side
  // Read position, moved only by `read`; atomic so the control side may ask isFinished.
  std::atomic<QueueItem*> current{nullptr};
  std::atomic<std::uint32_t> frameIndex{0};
};

}  // namespace orvane
