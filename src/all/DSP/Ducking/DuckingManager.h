#pragma once
// Combines ducking requests from several numbered signals into one ducking
// level in dB, once per buffer, and drives a DuckingCompressor with it.
//
//   DuckingManager manager;
//   manager.setNumberOfDuckingSignals(2);
//   manager.setDuckingAmount(0.5f, 0);            // signal 0 ducks to -24 dB
//   manager.setCompressor(&compressor);
//   // per buffer:
//   if (voiceTalking) manager.triggerDucking(1);   // signal 1: default -48 dB
//   manager.process(48000, 480, interleavedStereoMusic);
//
// Levels are in dB: an amount a in [0, 1] is stored as a × -48 dB and
// reported back as dB / -48. Each buffer the deepest level requested in it
// becomes the target:
// - Start-up debounce: from 0 dB a request takes effect only once more than
//   three buffers have been counted. The count grows on every buffer spent at
//   0 dB (requested or not, saturating) and restarts when a request ends, so
//   a fresh manager ducks in the fourth buffer of a request and a request
//   after a long quiet stretch ducks at once.
// - A ducked level follows a deeper or equal request at once and re-arms the
//   hold of round(sampleRate × numSecondsToHoldDucking / frames) buffers.
// - Once the requests stop, the level holds for those buffers, then rises by
//   duckReleaseAmount dB per buffer back to 0.
// Changes reach the delegate, and process hands the level to the compressor
// as its threshold.
//
// Threads: none of its own and no locks: the host calls a manager from one
// thread at a time; delegate calls run on that thread. Only
// setDuckingAmount (first amount of a signal), setNumberOfDuckingSignals and
// getState allocate.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DSP/Ducking/DuckingCompressor.h"
#include "DSP/Ducking/DuckingManagerDelegate.h"

namespace orvane {

class DuckingManager {
 public:
  /// Level of full ducking, and the scale of the linear amounts.
  static constexpr float fullDuckingDb = -48.0f;
  /// Most buffers a hold may last (about a day at 480-frame buffers).
  static constexpr std::int64_t maxHoldBuffers = std::int64_t{1} << 24;

  /// No signals, no delegate or compressor, level 0 dB, hold 2 s, release
  /// 0.5 dB per buffer.
  DuckingManager();

  /// n signals, none triggered; stored amounts are kept.
  void setNumberOfDuckingSignals(unsigned n);
  unsigned getDuckingSignalCount() const;
  /// Requests ducking by signal `index` for the next buffer; an index at or
  /// beyond the signal count is ignored.
  void triggerDucking(unsigned index);

  /// Stores amount × -48 dB for signal `index` (0 and 1 included). An amount
  /// outside [0, 1], or not a number, logs "New ducking amount is out of range
  /// (0,1) for signal index: <index>" and stores nothing.
  void setDuckingAmount(float amount, unsigned index);
  /// The stored amount of the signal, linear; 1.0 when none is stored.
  float getDuckingAmount(unsigned index) const;
  /// dB / -48.
  float getLinearValueFromDbScale(float dB) const;

  void setNumSecondsToHoldDucking(float seconds) { numSecondsToHoldDucking = seconds; }
  float getNumSecondsToHoldDucking() const { return numSecondsToHoldDucking; }
  /// dB per buffer. A value that is not finite is refused with an error log
  /// and leaves the stored one.
  void setDuckReleaseAmount(float dBPerBuffer);
  float getDuckReleaseAmount() const { return duckReleaseAmount; }

  /// Borrowed; the caller keeps them alive while they are set. Null unsets.
  void setDelegate(DuckingManagerDelegate* newDelegate) { delegate = newDelegate; }
  DuckingManagerDelegate* getDelegate() const { return delegate; }
  void setCompressor(DuckingCompressor* newCompressor) { compressor = newCompressor; }
  DuckingCompressor* getCompressor() const { return compressor; }

  /// The deepest level requested since the last call (0 when none; -48 dB
  /// for a signal without a stored amount); clears every request.
  float checkDuckingAmount();
  /// Advances the level by one buffer of numberOfFrames frames and returns it
  /// in dB. A buffer of 0 frames changes nothing and keeps the requests.
  float calculateDuckingAmount(unsigned sampleRate, unsigned numberOfFrames);
  /// calculateDuckingAmount, then, with a compressor set, its setSampleRate,
  /// setThresholdDb(level) and, when samples is not null, process(samples,
  /// numberOfFrames) on interleaved stereo.
  void process(unsigned sampleRate, unsigned numberOfFrames, float* samples);

  /// "currentDuckingAmount", "previousDuckingAmount",
  /// "buffersOverDuckThreshold", "duckHoldBuffers", "numSecondsToHoldDucking",
  /// "maxDuckedTime", "timeDucked" and "duckReleaseAmount" as decimal texts
  /// (floats with six decimals).
  std::map<std::string, std::string> getState();

  float getCurrentDuckingAmount() const { return currentDuckingAmount; }

 private:
  std::int64_t holdBuffers(unsigned sampleRate, unsigned numberOfFrames) const;

  DuckingManagerDelegate* delegate = nullptr;
  DuckingCompressor* compressor = nullptr;
  std::vector<bool> triggered;
  std::map<unsigned, float> duckingAmounts;
  float currentDuckingAmount = 0.0f;
  float previousDuckingAmount = 0.0f;
  std::int32_t buffersOverDuckThreshold = 0;
  std::int64_t duckHoldBuffers = 0;
  float numSecondsToHoldDucking = 2.0f;
  std::int32_t maxDuckedTime = 500;
  std::int32_t timeDucked = 0;
  float duckReleaseAmount = 0.5f;
};

}  // namespace orvane
