#pragma once
// The compressor a DuckingManager drives: it is told the ducking level as a
// threshold in dB once per buffer and applies it to interleaved stereo music.
//
// SimpleDuckingCompressor is the one implementation: a plain gain of
// dBFSToAmplitudeRatio(threshold), so 0 dB passes the music unchanged and
// -48 dB (full ducking) lowers it to about 0.004.
//
// Threads: a compressor is used by one thread at a time (the one that calls
// DuckingManager::process, or the host directly). Nothing here allocates,
// locks or logs.

namespace orvane {

class DuckingCompressor {
 public:
  virtual ~DuckingCompressor() = default;
  /// Sample rate of the buffers process() will be given.
  virtual void setSampleRate(unsigned sampleRate) = 0;
  /// The ducking level in dB (0 = none, negative = ducked).
  virtual void setThresholdDb(float thresholdDb) = 0;
  /// Applies the level in place to numberOfFrames interleaved stereo frames
  /// (2 × numberOfFrames floats).
  virtual void process(float* interleavedStereo, unsigned numberOfFrames) = 0;
};

class SimpleDuckingCompressor : public DuckingCompressor {
 public:
  /// Threshold 0 dB, gain 1.
  SimpleDuckingCompressor() = default;

  /// Ignored: a plain gain does not depend on the rate.
  void setSampleRate(unsigned sampleRate) override;
  /// gain = 10^(dB / 20), 1 above 0 dB, 1e-8 below -160 dB or for non-finite dB.
  void setThresholdDb(float thresholdDb) override;
  /// Multiplies the 2 × numberOfFrames samples by the gain; null does nothing.
  void process(float* interleavedStereo, unsigned numberOfFrames) override;

  float getThresholdDb() const { return thresholdDb; }
  float getGain() const { return gain; }

 private:
  float thresholdDb = 0.0f;
  float gain = 1.0f;
};

}  // namespace orvane
