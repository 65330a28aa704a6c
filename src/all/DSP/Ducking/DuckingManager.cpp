/*
 * Triggers raise flags between buffers, and process turns them into one level for the compressor.
 * The work happens in calculateDuckingAmount, which takes its target from checkDuckingAmount,
 * moves the level through debounce, hold and release, then informs the delegate. Both calls change
 * state: checkDuckingAmount consumes the flags, and each calculateDuckingAmount call with frames
 * counts as one buffer, so calling it as well as process would advance the timing twice. Amounts
 * are kept by index apart from the flags, so they may be set before the signal count.
 */
#include "DSP/Ducking/DuckingManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Logging/Logger.h"

namespace orvane {

DuckingManager::DuckingManager() = default;

void DuckingManager::setNumberOfDuckingSignals(unsigned n) { triggered.assign(n, false); }

unsigned DuckingManager::getDuckingSignalCount() const { return static_cast<unsigned>(triggered.size()); }

void DuckingManager::triggerDucking(unsigned index) {
  if (index < triggered.size()) triggered[index] = true;
}

void DuckingManager::setDuckingAmount(float amount, unsigned index) {
  if (Logger::isEnabled(LogLevel::debug))
    Logger::debug("Setting ducking amount to: " + std::to_string(amount) +
                  " for signal index: " + std::to_string(index));
  // Written so that NaN fails too.
  if (!(amount >= 0.0f && amount <= 1.0f)) {
    Logger::error("New ducking amount is out of range (0,1) for signal index: " + std::to_string(index));
    return;
  }
  duckingAmounts[index] = amount * fullDuckingDb;
}

float DuckingManager::getDuckingAmount(unsigned index) const {
  const auto found = duckingAmounts.find(index);
  return found == duckingAmounts.end() ? 1.0f : getLinearValueFromDbScale(found->second);
}

float DuckingManager::getLinearValueFromDbScale(float dB) const { return dB / fullDuckingDb; }

void DuckingManager::setDuckReleaseAmount(float dBPerBuffer) {
  if (!std::isfinite(dBPerBuffer)) {
    Logger::error("Ducking release amount must be a finite number of dB per buffer, got: " +
                  std::to_string(dBPerBuffer));
    return;
  }
  duckReleaseAmount = dBPerBuffer;
  if (Logger::isEnabled(LogLevel::debug))
    Logger::debug("Setting duckReleaseAmount to: " + std::to_string(dBPerBuffer));
}

float DuckingManager::checkDuckingAmount() {
  float result = 0.0f;
  for (std::size_t i = 0; i < triggered.size(); ++i) {
    if (!triggered[i]) continue;
    const auto found = duckingAmounts.find(static_cast<unsigned>(i));
    // Levels are zero or negative, so the minimum is the deepest: requests of -12 and -24 give
    // -24.
    result = std::min(result, found == duckingAmounts.end() ? fullDuckingDb : found->second);
  }
  std::fill(triggered.begin(), triggered.end(), false);
  return result;
}

// At 48000 Hz with 480 frames and a 2 s hold this gives 96000 / 480 = 200 buffers.
std::int64_t DuckingManager::holdBuffers(unsigned sampleRate, unsigned numberOfFrames) const {
  const float buffers =
      roundf(static_cast<float>(sampleRate) * numSecondsToHoldDucking / static_cast<float>(numberOfFrames));
  if (!(buffers >= 0.0f)) return 0;  // negative or not a number
  // The cap comes before the cast, since converting a float too large for the integer type is
  // undefined.
  if (buffers >= static_cast<float>(maxHoldBuffers)) return maxHoldBuffers;
  return static_cast<std::int64_t>(buffers);
}

float DuckingManager::calculateDuckingAmount(unsigned sampleRate, unsigned numberOfFrames) {
  // Leaving before the flags are consumed also keeps holdBuffers from dividing by zero.
  if (numberOfFrames == 0) return currentDuckingAmount;
  previousDuckingAmount = currentDuckingAmount;
  const float target = checkDuckingAmount();

  // Lower means deeper, so this branch covers a deeper or equal request, and also silence at 0 dB,
  // where target and level are both 0.
  if (target <= currentDuckingAmount) {
    const std::int64_t hold = holdBuffers(sampleRate, numberOfFrames);
    if (currentDuckingAmount == 0.0f) {
      // Counts every buffer spent at 0 dB, so it must stop at its ceiling.
      if (buffersOverDuckThreshold < std::numeric_limits<std::int32_t>::max()) ++buffersOverDuckThreshold;
    } else {
      currentDuckingAmount = target;
      duckHoldBuffers = hold;
    }
    if (buffersOverDuckThreshold > 3) {
      currentDuckingAmount = target;
      duckHoldBuffers = hold;
    }
  } else {
    // Reached when requests stop or become shallower than the level. With a hold of 200 the
    // counter passes below 0 on the 201st such buffer, and the rise starts there; from -24 dB at
    // 0.5 dB per buffer it takes 48 buffers. If a request for -12 dB is still active, the level
    // settles there, because the branch above then matches and re-arms the hold.
    if (duckHoldBuffers > std::numeric_limits<std::int64_t>::min()) --duckHoldBuffers;
    buffersOverDuckThreshold = 0;
  }

  if (currentDuckingAmount < 0.0f && duckHoldBuffers < 0)
    currentDuckingAmount = std::min(currentDuckingAmount + duckReleaseAmount, 0.0f);

  // Compares with the level saved on entry, so a steady level sends nothing and a release reports
  // each step.
  if (currentDuckingAmount != previousDuckingAmount && delegate != nullptr) {
    const float amount = getLinearValueFromDbScale(currentDuckingAmount);
    delegate->duckingManagerDidChangeDuckingAmount(amount);
    if (currentDuckingAmount == target || currentDuckingAmount == 0.0f)
      delegate->duckingManagerDidReachDuckingTarget(amount);
  }

  // Saturates at maxDuckedTime; the count is reported by getState and does not affect the level.
  if (currentDuckingAmount < 0.0f)
    timeDucked = std::min(timeDucked + 1, maxDuckedTime);
  else
    timeDucked = 0;
  return currentDuckingAmount;
}

void DuckingManager::process(unsigned sampleRate, unsigned numberOfFrames, float* samples) {
  // Runs even without a compressor, so the hold, the release and the delegate calls keep going.
  const float level = calculateDuckingAmount(sampleRate, numberOfFrames);
  if (compressor == nullptr) return;
  compressor->setSampleRate(sampleRate);
  compressor->setThresholdDb(level);
  if (samples != nullptr) compressor->process(samples, numberOfFrames);
}

std::map<std::string, std::string> DuckingManager::getState() {
  return {
      {"currentDuckingAmount", std::to_string(currentDuckingAmount)},
      {"previousDuckingAmount", std::to_string(previousDuckingAmount)},
      {"buffersOverDuckThreshold", std::to_string(buffersOverDuckThreshold)},
      {"duckHoldBuffers", std::to_string(duckHoldBuffers)},
      {"numSecondsToHoldDucking", std::to_string(numSecondsToHoldDucking)},
      {"maxDuckedTime", std::to_string(maxDuckedTime)},
      {"timeDucked", std::to_string(timeDucked)},
      {"duckReleaseAmount", std::to_string(duckReleaseAmount)},
  };
}

}  // namespace orvane
