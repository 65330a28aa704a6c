/*
 * Carries planar float blocks from a feeding thread to a rendering thread through a ring, changing
 * the sample rate before the ring when needed. A fed block is cut into chunks, which go to the
 * ring through write, directly or by way of feedConverted. Rendering waits for a prime level, then
 * copies frames out through a scratch buffer and zeroes what it cannot fill. The two sides share
 * the ring and three flags: running gates both, primed tells write whether a drop is audible, and
 * droppedWhileWaiting makes render throw away a queue that ends in a gap.
 */
#include "AudioEngine/SecondaryOutput.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Logging/Logger.h"

namespace orvane {

namespace {

/// Largest converted chunk: the chunk at the highest ratio, plus the
/// converter's slack.
uint32_t convertedFramesFor(uint32_t primaryRate, uint32_t deviceRate) {
  // Rounds up, then adds 64 frames. From 44100 to 48000 Hz, 4096 frames become 4459, so the result
  // is 4523. primaryRate must not be 0; beginPlayback checks that before calling.
  const uint64_t frames =
      (static_cast<uint64_t>(SecondaryOutput::feedChunkFrames) * deviceRate + primaryRate - 1) / primaryRate + 64;
  return static_cast<uint32_t>(frames);
}

// Clears channels first to last - 1 and skips null planes. An empty channel range or 0 frames does
// nothing, so callers need not test for either.
void zero(float* const* outputs, uint32_t first, uint32_t last, uint32_t offset, uint32_t frames) {
  if (outputs == nullptr) return;
  for (uint32_t c = first; c < last; ++c) {
    if (outputs[c] != nullptr) std::memset(outputs[c] + offset, 0, sizeof(float) * frames);
  }
}

}  // namespace

SecondaryOutput::SecondaryOutput(uint32_t outputId, const SystemAudioDevice& outputDevice, uint32_t channels,
                                 uint32_t ringCapacityFrames)
    : id(outputId),
      device(outputDevice),
      numberOfChannels(channels),
      ringCapacity(ringCapacityFrames),
      ring(ringCapacityFrames, channels, false),
      readBuffer(channels, readBufferFrames),
      feedPointers(channels, nullptr),
      silence(feedChunkFrames, 0.0f) {
  if (channels == 0 || channels > AudioIO::maxChannels) throw std::invalid_argument("numberOfChannels");
}

SecondaryOutput::~SecondaryOutput() {
  running.store(false);
  // Members are destroyed in reverse order of declaration, which would destroy the ring before
  // audioIO, so the I/O is dropped by hand here.
  audioIO.reset();  // its stream ends before the ring goes
}

Result<void> SecondaryOutput::beginPlayback(uint32_t primarySampleRate, uint32_t deviceSampleRate,
                                            const Buffering& buffering) {
  if (buffering.ringCapacityFrames != 0 && buffering.ringCapacityFrames != ringCapacity) {
    try {
      // The new ring is built before the old one is replaced, so a failed allocation leaves ring
      // and ringCapacity matching each other.
      ring = AudioRingBuffer<float>(buffering.ringCapacityFrames, numberOfChannels, false);
      ringCapacity = buffering.ringCapacityFrames;
    } catch (const std::exception& error) {
      return makeError<void>("Could not allocate a ring of " + std::to_string(buffering.ringCapacityFrames) +
                             " frames: " + error.what());
    }
  }
  primeFrames = buffering.primeFrames;
  droppedWhileWaiting.store(false);
  primaryRate = primarySampleRate;
  deviceRate = deviceSampleRate;
  overflows.store(0, std::memory_order_relaxed);
  underruns.store(0, std::memory_order_relaxed);
  resampler.reset();
  converted.reset();
  // A rate of 0 means unknown. Then, as with equal rates, no converter is made and feed queues
  // blocks unchanged.
  if (primaryRate != 0 && deviceRate != 0 && primaryRate != deviceRate) {
    try {
      auto converter = std::make_unique<resampler::StreamResampler>(static_cast<int>(numberOfChannels));
      converter->setRatio(static_cast<int>(primaryRate), static_cast<int>(deviceRate));
      convertedCapacity = convertedFramesFor(primaryRate, deviceRate);
      interleavedInput.assign(static_cast<size_t>(feedChunkFrames) * numberOfChannels, 0.0f);
      interleavedOutput.assign(static_cast<size_t>(convertedCapacity) * numberOfChannels, 0.0f);
      converted = std::make_unique<buffer::AudioData<float>>(numberOfChannels, convertedCapacity);
      // Moved in last: if any step above throws, resampler stays null and isResampling stays
      // false.
      resampler = std::move(converter);
    } catch (const std::exception& error) {
      return makeError<void>(std::string("Could not convert from ") + std::to_string(primaryRate) + " to " +
                             std::to_string(deviceRate) + " Hz: " + error.what());
    }
  }
  // Set after everything else, so a thread that sees the flag also sees the rates, buffers and
  // converter written above.
  running.store(true);
  return {};
}

void SecondaryOutput::reset() {
  ring.clear();
  if (resampler) {
    try {
      resampler->reset();
    } catch (const std::exception& error) {
      Logger::warning(std::string("[AudioEngine] Could not reset the converter of a secondary output: ") + error.what());
    }
  }
}

void SecondaryOutput::write(const AudioBuffer<float>& view, uint32_t frames) noexcept {
  // The consumer can only add room after this reading, so the count is a safe lower bound. With
  // 100 frames free and 480 offered, the first 100 are kept and 380 dropped.
  const uint32_t free = ring.getAvailableFramesToProduce();
  uint32_t kept = frames;
  if (free < frames) {
    kept = free;
    if (!primed.load(std::memory_order_relaxed)) {
      // Not playing yet: nothing heard is lost, but what is queued now ends
      // in a gap (see render).
      droppedWhileWaiting.store(true, std::memory_order_relaxed);
    } else {
      overflows.fetch_add(1, std::memory_order_relaxed);
      // The level is tested first, so a disabled warning does not use up the limiter's turn.
      if (Logger::isEnabled(LogLevel::warning) && overflowWarnings.admit()) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "[AudioEngine] Secondary output %" PRIu32 " overflow: dropping %" PRIu32 " frames", id,
                      frames - free);
        Logger::warning(text);
      }
    }
  }
  if (kept == 0) return;
  try {
    ring.produce(view, kept);
  } catch (...) {
    // Room was checked above and only this thread produces.
  }
}

void SecondaryOutput::feed(float* const* outputs, uint32_t nOut, uint32_t frames, uint32_t sampleRate) noexcept {
  if (!running.load() || outputs == nullptr || frames == 0) return;
  const uint32_t channels = std::min(numberOfChannels, nOut);
  if (resampler) {
    try {
      // Set on each call because the block's rate may differ from the one given to beginPlayback.
      resampler->setRatio(static_cast<int>(sampleRate), static_cast<int>(deviceRate));
    } catch (...) {
      return;  // a rate the converter cannot take: nothing sensible to queue
    }
  }
  // A block of 10000 frames goes through as 4096, 4096 and 1808, which keeps each piece within the
  // scratch buffers.
  for (uint32_t offset = 0; offset < frames; offset += feedChunkFrames) {
    const uint32_t chunk = std::min(feedChunkFrames, frames - offset);
    for (uint32_t c = 0; c < numberOfChannels; ++c) {
      // The silence pointer takes no offset: it holds one full chunk and is read from its start
      // each time.
      feedPointers[c] = c < channels && outputs[c] != nullptr ? outputs[c] + offset : silence.data();
    }
    if (resampler && sampleRate != deviceRate) {
      feedConverted(feedPointers.data(), chunk);
    } else {
      write(AudioBuffer<float>(numberOfChannels, chunk, false, sampleRate, feedPointers.data()), chunk);
    }
  }
}

void SecondaryOutput::feedConverted(float* const* sources, uint32_t frames) noexcept {
  const uint32_t channels = numberOfChannels;
  for (uint32_t f = 0; f < frames; ++f) {
    float* frame = interleavedInput.data() + static_cast<size_t>(f) * channels;
    for (uint32_t c = 0; c < channels; ++c) frame[c] = sources[c][f];
  }
  uint32_t used = 0;
  // One process call may take only part of the input, so the loop resumes at the first unused
  // frame.
  while (used < frames) {
    long consumed = 0;
    long generated = 0;
    try {
      resampler->process(interleavedInput.data() + static_cast<size_t>(used) * channels,
                         static_cast<int>(frames - used), interleavedOutput.data(), static_cast<int>(convertedCapacity),
                         false, consumed, generated);
    } catch (...) {
      return;
    }
    // Without progress on either side the loop would spin forever on the stream thread, so the
    // rest of the chunk is given up.
    if (consumed <= 0 && generated <= 0) return;
    used += static_cast<uint32_t>(std::max(consumed, 0L));
    // Input can be taken in before any output appears; there is nothing to queue yet.
    if (generated <= 0) continue;
    float** planes = converted->getBuffers();
    for (long f = 0; f < generated; ++f) {
      const float* frame = interleavedOutput.data() + static_cast<size_t>(f) * channels;
      for (uint32_t c = 0; c < channels; ++c) planes[c][f] = frame[c];
    }
    const auto count = static_cast<uint32_t>(generated);
    write(AudioBuffer<float>(channels, count, false, deviceRate, planes), count);
  }
}

void SecondaryOutput::render(float* const* outputs, uint32_t nOut, uint32_t frames) noexcept {
  if (outputs == nullptr || frames == 0) return;
  if (!running.load()) {
    // Forgetting the primed state while stopped makes a restart wait for the prime level again.
    primed.store(false, std::memory_order_relaxed);
    zero(outputs, 0, nOut, 0, frames);
    return;
  }
  const uint32_t channels = std::min(numberOfChannels, nOut);
  zero(outputs, channels, nOut, 0, frames);
  AudioBuffer<float> view(numberOfChannels, readBufferFrames, false, deviceRate, readBuffer.getBuffers());
  float* const* planes = readBuffer.getBuffers();

  uint32_t available = ring.getAvailableFramesToConsume();
  // The exchange counts a dry spell once: later empty calls find primed already false and just
  // play silence.
  if (available == 0 && primed.exchange(false, std::memory_order_relaxed)) {
    underruns.fetch_add(1, std::memory_order_relaxed);  // ran dry while playing (no warning: see the header)
  }
  if (!primed.load(std::memory_order_relaxed)) {
    if (droppedWhileWaiting.exchange(false, std::memory_order_relaxed)) {
      // The feed dropped frames after these: start from what follows them.
      ring.discard(available);
      zero(outputs, 0, channels, 0, frames);
      return;
    }
    // Wait for the prime level (or as much as the ring holds), and play from
    // exactly that level: more queued would only add latency.
    const uint32_t wanted =
        static_cast<uint32_t>(std::min<uint64_t>(primeFrames != 0 ? primeFrames : 2ull * frames, ringCapacity));
    // With no prime level set and 441-frame blocks, wanted is 882. The cap at ringCapacity matters
    // because a level above what the ring can hold would never be reached.
    if (available < wanted) {
      zero(outputs, 0, channels, 0, frames);
      return;
    }
    // The oldest frames go: with 1000 queued and 882 wanted, 118 are skipped.
    ring.discard(available - wanted);
    available = wanted;
    primed.store(true, std::memory_order_relaxed);
  }
  if (available < frames) underruns.fetch_add(1, std::memory_order_relaxed);
  if (available < frames && Logger::isEnabled(LogLevel::warning) && underrunWarnings.admit()) {
    char text[128];
    std::snprintf(text, sizeof text, "[AudioEngine] Secondary output %" PRIu32 " underrun: %" PRIu32 "/%" PRIu32
                  " frames available", id, available, frames);
    Logger::warning(text);
  }
  uint32_t done = 0;
  while (done < frames && available > 0) {
    // Blocks longer than the scratch buffer take several rounds.
    const uint32_t take = std::min({frames - done, available, readBufferFrames});
    try {
      ring.consume(view, take);
    } catch (...) {
      break;  // only this thread consumes: cannot happen
    }
    // consume has already taken all ring channels, so those the device lacks are dropped here and
    // the rest stay aligned.
    for (uint32_t c = 0; c < channels; ++c) {
      if (outputs[c] != nullptr) std::memcpy(outputs[c] + done, planes[c], sizeof(float) * take);
    }
    done += take;
    available -= take;
  }
  // Silences the tail after a short read, or the whole block if the first consume failed; after a
  // full read the length is 0.
  zero(outputs, 0, channels, done, frames - done);
}

}  // namespace orvane
