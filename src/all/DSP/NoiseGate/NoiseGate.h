#pragma once
// A block-based noise gate for interleaved stereo float audio.
//
// The gate silences the signal while the block peak stays below a threshold,
// and opens, holds and closes with linear volume ramps of whole blocks:
//
//   state 0 closed ──peak ≥ open──▶ 1 attack ──volume 1, peak ≥ close──▶ 2 open
//      ▲                              │  ▲                                   │
//      │                    peak < close │ peak ≥ open            peak < close
//      │                              ▼  │                                   │
//      └──volume 0, peak < open── 3 hold-and-release ◀───────────────────────┘
//
// Opening and closing use different thresholds (hysteresis): while attacking
// or open the peak is held against the close threshold, otherwise against
// the open one, and a peak equal to the threshold counts as above it. In
// state 3 the volume stays up until the time spent there exceeds the hold
// time, then falls by one release step per block. The attack and release
// take round(sampleRate × time / blockFrames) blocks, at least one. The state
// moves on only when the volume is exactly 1.0 (attack to open) or 0.0
// (release to closed).
//
//   NoiseGate gate(48000);
//   gate.setOpenThresholdDB(-40.0f);
//   gate.process(interleaved, interleaved, 512);   // in place, once per block
//
// A new gate is closed at volume 0, so a stream starts silent until its peak
// reaches the open threshold. Disabling passes audio through bit for bit and
// freezes the state; re-enabling resumes from it. Settings are stored as
// given (a close threshold above the open one, a negative time or a
// threshold above 0 dB included); times that are not a finite non-negative
// number count as 0 and block counts stop at 2^24.
//
// Threads: the setters and getters on any thread, each parameter a single
// atomic value (a threshold's dB and amplitude are two; process reads only
// the amplitude). process on one thread at a time (the audio thread), which
// alone owns the volume and timers; the state is an atomic so isOpen can be
// read from the control side. Nothing here allocates after construction,
// locks or throws.

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvane {

class NoiseGate {
 public:
  enum State : std::int32_t { closed = 0, attack = 1, open = 2, holdAndRelease = 3 };

  /// Closed, volume 0, enabled; open -40 dB, close -49 dB, attack 0.005 s,
  /// hold 0.2 s, release 0.15 s.
  explicit NoiseGate(unsigned sampleRate);
  ~NoiseGate();
  NoiseGate(const NoiseGate&) = delete;
  NoiseGate& operator=(const NoiseGate&) = delete;

  /// One block of numberOfFrames interleaved stereo frames (2 × numberOfFrames
  /// floats); input and output may be the same block. A block of 0 frames,
  /// or a sample rate of 0, moves no state: the output is the input at the
  /// present volume.
  void process(const float* input, float* output, unsigned numberOfFrames);

  void setEnabled(bool enabled);
  bool isEnabled() const;
  /// True while attacking or open, false while closed or holding/releasing.
  bool isOpen() const;
  State getState() const;
  /// The gain reached at the end of the last block, in [0, 1]. Audio thread.
  float getVolume() const;

  void setSampleRate(unsigned sampleRate);
  unsigned getSampleRate() const;

  /// Stores dB and its amplitude 10^(dB/20) (1 above 0 dB).
  void setOpenThresholdDB(float dB);
  float getOpenThresholdDB() const;
  void setCloseThresholdDB(float dB);
  float getCloseThresholdDB() const;

  void setAttackTimeSeconds(float seconds);
  float getAttackTimeSeconds() const;
  void setHoldTimeSeconds(float seconds);
  float getHoldTimeSeconds() const;
  void setReleaseTimeSeconds(float seconds);
  float getReleaseTimeSeconds() const;

  /// Most blocks an attack or release ramp may take.
  static constexpr unsigned maxRampBlocks = 1u << 24;
  /// round(sampleRate × seconds / numberOfFrames) as a block count: 0 for
  /// NaN, negative or infinite-over-zero input, at most maxRampBlocks.
  static unsigned rampBlocks(unsigned sampleRate, float seconds, unsigned numberOfFrames);

 private:
  struct Record;
  std::unique_ptr<Record> record;
  std::atomic<unsigned> sampleRate;
};

}  // namespace orvane
