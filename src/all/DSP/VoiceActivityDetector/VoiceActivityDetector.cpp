/*
 * Turns block peaks into a three-way activity status using two timers, one for how long the signal
 * has been loud and one for how long it has been quiet. A buffer is first reduced to its channel 0
 * peak, and the rest of the decision needs only that peak and the block's length in seconds. The
 * quiet timer shares one atomic word with its limit, so each change is a compare-and-swap loop
 * that starts again from the freshest word.
 */
#include "DSP/VoiceActivityDetector/VoiceActivityDetector.h"

#include <bit>
#include <cmath>

#include "LevelMath.h"

namespace orvane {

namespace {

struct Hangover {
  float timer;
  float duration;
};

std::uint64_t pack(Hangover h) {
  return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(h.duration)) << 32 |
         std::bit_cast<std::uint32_t>(h.timer);
}

Hangover unpack(std::uint64_t word) {
  return {std::bit_cast<float>(static_cast<std::uint32_t>(word)),
          std::bit_cast<float>(static_cast<std::uint32_t>(word >> 32))};
}

constexpr float kInitialHangoverSeconds = 1.2f;

}  // namespace

VoiceActivityDetector::VoiceActivityDetector() : hangoverTimes(pack({kInitialHangoverSeconds, kInitialHangoverSeconds})) {}

float VoiceActivityDetector::channelZeroPeak(const AudioBuffer<float>& buffer) {
  const std::uint32_t frames = buffer.getNumberOfFrames();
  const float* samples = buffer.getReadPointer(0);
  if (!buffer.getIsInterleaved()) return math::absMax(samples, frames);
  const std::size_t stride = buffer.getNumberOfChannels();
  float largest = 0.0f;
  for (std::uint32_t f = 0; f < frames; ++f) {
    const float magnitude = std::fabs(samples[f * stride]);
    // A NaN sample fails this comparison and leaves the maximum as it was.
    largest = magnitude > largest ? magnitude : largest;
  }
  return largest;
}

VoiceActivityDetector::Status VoiceActivityDetector::process(const AudioBuffer<float>& buffer) {
  return processPeak(channelZeroPeak(buffer), buffer.getNumberOfFrames(), buffer.getSampleRate());
}

VoiceActivityDetector::Status VoiceActivityDetector::processPeak(float peak, unsigned numberOfFrames,
                                                                 unsigned sampleRate) {
  if (numberOfFrames == 0 || sampleRate == 0) return lastStatus;
  const float blockSeconds = static_cast<float>(numberOfFrames) / static_cast<float>(sampleRate);

  if (peak > gainTriggerThreshold.load()) {
    const float trigger = triggerDuration.load();
    // With a trigger of 0.75 s and blocks of 0.5 s, the first loud block reaches 0.5 (inactive)
    // and the second 1.0 (active). A trigger of 0 is met by the first loud block.
    if (triggerTimer < trigger) triggerTimer += blockSeconds;
    if (triggerTimer >= trigger) {
      std::uint64_t word = hangoverTimes.load();
      // A failed exchange reloads word, so the duration written back is the current one even if a
      // setter has just changed it.
      while (!hangoverTimes.compare_exchange_weak(word, pack({0.0f, unpack(word).duration}))) {
      }
      lastStatus = active;
    } else {
      lastStatus = inactive;
    }
    return lastStatus;
  }

  triggerTimer = 0.0f;
  std::uint64_t word = hangoverTimes.load();
  Hangover next;
  do {
    next = unpack(word);
    // Growth stops once the timer is past the duration, so long silence cannot run it up without
    // limit. With 1.2 s and blocks of 0.5 s it goes 0.5, 1.0 (hangover), 1.5 (inactive) and stays
    // there.
    if (next.timer <= next.duration) next.timer += blockSeconds;
  } while (!hangoverTimes.compare_exchange_weak(word, pack(next)));
  lastStatus = next.duration > next.timer ? hangover : inactive;
  return lastStatus;
}

void VoiceActivityDetector::setHangoverDuration(float seconds) {
  std::uint64_t word = hangoverTimes.load();
  Hangover next;
  do {
    next = unpack(word);
    // Raising 1.2 to 3 with the timer at 1.2 moves the timer to 3; left at 1.2, the next quiet
    // block would report hangover without any new activity.
    if (next.timer >= next.duration) next.timer = seconds;
    next.duration = seconds;
  } while (!hangoverTimes.compare_exchange_weak(word, pack(next)));
}

float VoiceActivityDetector::getHangoverDuration() const { return unpack(hangoverTimes.load()).duration; }

}  // namespace orvane
