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
//   output.beginPlayback(48000, 44100, {capacity, prime});  // control: ring, resampler, then running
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
// callback plays silence until the prime level is queued (by default two of
// its blocks), drops what is queued beyond that level, and plays from there.
// Device streams call back in bursts (a server that refills its buffer asks
// for 100 ms of blocks at once, and the primary stream's blocks arrive the
// same way), so the engine sizes the prime level to cover the device's burst
// plus the primary's, and the ring to hold twice that
// (AudioEngine::secondaryBuffering): whichever of the two bursts comes
// first, the ring neither runs dry nor fills up. The prime level is the
// latency the ring adds, give or take a burst.
//
// Xruns: a block that finds part of a block queued plays it and zeros after
// it, with the underrun warning (one that finds the ring dry plays silence
// without one: the primary may simply have stopped); a feed that finds the
// ring full while the output plays keeps what fits, with the overflow
// warning. Both warnings are limited to one a second. Before playback starts
// (the device may take a while to ask for its first blocks) a full ring
// drops the feed without a warning, and the device callback then discards
// what is queued, since it ends in a gap, and waits for the prime level
// again.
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

  /// Ring capacity and prime level, in frames at the device rate. 0 keeps
  /// the ring as it is / primes at two device blocks.
  struct Buffering {
    uint32_t ringCapacityFrames = 0;
    uint32_t primeFrames = 0;
  };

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
  /// The prime level of the last beginPlayback; 0: two device blocks.
  uint32_t getPrimeFrames() const { return primeFrames; }
  bool isRunning() const { return running.load(); }
  /// Rates of the last beginPlayback; 0 before.
  uint32_t getPrimaryRate() const { return primaryRate; }
  uint32_t getDeviceRate() const { return deviceRate; }
  bool isResampling() const { return resampler != nullptr; }
  /// Xruns since the last beginPlayback: feeds that found the ring full
  /// while playing, and device blocks that found fewer frames queued than
  /// they asked for while playing (a dry ring included). Any thread.
  uint64_t getOverflowCount() const { return overflows.load(std::memory_order_relaxed); }
  uint64_t getUnderrunCount() const { return underruns.load(std::memory_order_relaxed); }
  /// Frames queued in the ring now. Any thread (a snapshot).
  uint32_t getQueuedFrames() const { return ring.getAvailableFramesToConsume(); }

  /// Control side. Keeps the device's I/O (null to drop it).
  void setAudioIO(std::unique_ptr<AudioIO> io) { audioIO = std::move(io); }
  AudioIO* getAudioIO() const { return audioIO.get(); }

  /// Control side, before the output runs (no feed or render inside):
  /// reallocates the ring when `buffering` asks for another capacity, records
  /// the rates and the prime level, prepares the converter when both rates
  /// are known and differ, then sets the running flag. A ratio the converter
  /// refuses, or a ring that cannot be allocated, is an error and the output
  /// stays stopped.
  Result<void> beginPlayback(uint32_t primarySampleRate, uint32_t deviceSampleRate, const Buffering& buffering);
  Result<void> beginPlayback(uint32_t primarySampleRate, uint32_t deviceSampleRate) {
    return beginPlayback(primarySampleRate, deviceSampleRate, Buffering());
  }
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
  uint32_t ringCapacity;
  uint32_t primeFrames = 0;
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
  // Whether playback drains the ring (see above): written by the render,
  // read by the feed to tell an overflow from a drop before playback.
  std::atomic<bool> primed{false};
  // Set by the feed when it dropped frames before playback started.
  std::atomic<bool> droppedWhileWaiting{false};

  std::atomic<uint64_t> overflows{0};
  std::atomic<uint64_t> underruns{0};
  StreamWarningLimiter overflowWarnings;
  StreamWarningLimiter underrunWarnings;
};

}  // namespace orvane
