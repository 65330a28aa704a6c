#pragma once
// One extra device that plays a copy of the primary output: the audio
// engine's secondary output.
//
// The primary stream thread feeds it (feed) with each block the graph wrote;
// the output's own device stream drains it (render). The two device clocks
// run free, so a ring sits between them, and when the device runs at another
// rate than the primary stream the feed converts the block on the way in.
//
//   SecondaryOutput output(1, device, 2, capacity);
//   output.beginPlayback(48000, 44100);       // control: resampler, then running
//   output.feed(outputs, 2, 480, 48000);      // primary stream thread
//   output.render(deviceOutputs, 2, 441);     // the output's stream thread
//   output.endPlayback();                     // control: not running ...
//   // ... the engine waits until no feed is in progress ...
//   output.reset();                           // ... then empties ring and converter
//
// Channels: the ring carries the output's channel count. A primary block with
// fewer channels feeds silence on the rest; a device asking for more channels
// gets silence on the rest.
//
// Rates: the converter is a multichannel streaming one over interleaved
// scratch, so every channel count converts (the planar view form of the
// block converter takes mono only). It converts from the rate the primary
// stream actually opened at.
//
// Draining: after playback begins and whenever the ring ran dry, the device
// callback waits until two of its blocks are queued before it plays again,
// so two free-running clocks do not leave a gap in every block. A block that
// finds part of a block queued plays it and zeros after it, with the
// underrun warning; a feed that finds the ring full keeps what fits, with
// the overflow warning. Both warnings are limited to one a second.
//
// Threads: feed runs on the primary stream thread (the ring's producer),
// render on the output's stream thread (the consumer); neither allocates,
// locks or throws, and both do nothing while the output is not running. The
// control side calls beginPlayback before the feed and render can see the
// running flag, and reset only after endPlayback and once no feed or render
// is in progress.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "AudioData.h"
#include "AudioEngine/AudioIO.h"
#include "AudioEngine/StreamWarningLimiter.h"
#include "AudioEngine/SystemAudioDevice.h"
#include "DSP/Resampler/StreamResampler.h"
#include "RingBuffer/AudioRingBuffer.h"
#include "Values/Result.h"

namespace orvane {

class SecondaryOutput {
 public:
  /// Frames the device callback takes from the ring at a time.
  static constexpr uint32_t readBufferFrames = 48000;
  /// Frames of a primary block the feed handles at a time.
  static constexpr uint32_t feedChunkFrames = 4096;

  /// Allocates the ring (`ringCapacityFrames` x `numberOfChannels`, planar)
  /// and the read buffer. `numberOfChannels` is 1 to AudioIO::maxChannels.
  SecondaryOutput(uint32_t id, const SystemAudioDevice& device, uint32_t numberOfChannels, uint32_t ringCapacityFrames);
  ~SecondaryOutput();

  SecondaryOutput(const SecondaryOutput&) = delete;
  SecondaryOutput& operator=(const SecondaryOutput&) = delete;

  uint32_t getId() const { return id; }
  const SystemAudioDevice& getDevice() const { return device; }
  uint32_t getNumberOfChannels() const { return numberOfChannels; }
  uint32_t getRingCapacityFrames() const { return ringCapacity; }
  bool isRunning() const { return running.load(); }
  /// Rates of the last beginPlayback; 0 before.
  uint32_t getPrimaryRate() const { return primaryRate; }
  uint32_t getDeviceRate() const { return deviceRate; }
  bool isResampling() const { return resampler != nullptr; }

  /// Control side. Keeps the device's I/O (null to drop it).
  void setAudioIO(std::unique_ptr<AudioIO> io) { audioIO = std::move(io); }
  AudioIO* getAudioIO() const { return audioIO.get(); }

  /// Control side, before the output runs: records the rates, prepares the
  /// converter when both are known and differ, then sets the running flag.
  /// A ratio the converter refuses is an error and the output stays stopped.
  Result<void> beginPlayback(uint32_t primarySampleRate, uint32_t deviceSampleRate);
  /// Control side: clears the running flag; feed and render stop touching
  /// the ring at their next call.
  void endPlayback() { running.store(false); }
  /// Control side, after endPlayback once no feed or render runs: empties the
  /// ring and resets the converter.
  void reset();

  /// Primary stream thread: queues the first min(channels, nOut) of
  /// `outputs` (planar, `frames` frames at `sampleRate`).
  void feed(float* const* outputs, uint32_t nOut, uint32_t frames, uint32_t sampleRate) noexcept;
  /// The output's stream thread: fills `outputs` (planar) from the ring.
  void render(float* const* outputs, uint32_t nOut, uint32_t frames) noexcept;

 private:
  void write(const AudioBuffer<float>& view, uint32_t frames) noexcept;
  void feedConverted(float* const* sources, uint32_t frames) noexcept;

  const uint32_t id;
  const SystemAudioDevice device;
  const uint32_t numberOfChannels;
  const uint32_t ringCapacity;
  std::atomic<bool> running{false};
  uint32_t primaryRate = 0;
  uint32_t deviceRate = 0;

  std::unique_ptr<AudioIO> audioIO;
  AudioRingBuffer<float> ring;
  buffer::AudioData<float> readBuffer;
  // Feed side scratch: per-channel pointers into the block (the rest at
  // `silence`), and for conversion interleaved in and out plus the planar
  // converted block.
  std::vector<float*> feedPointers;
  std::vector<float> silence;
  std::unique_ptr<resampler::StreamResampler> resampler;
  std::vector<float> interleavedInput;
  std::vector<float> interleavedOutput;
  std::unique_ptr<buffer::AudioData<float>> converted;
  uint32_t convertedCapacity = 0;
  // Render side: whether playback may drain the ring (see above).
  bool primed = false;

  StreamWarningLimiter overflowWarnings;
  StreamWarningLimiter underrunWarnings;
};

}  // namespace orvane
