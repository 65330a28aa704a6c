#pragma once
// "VUMeter": a mono sink that measures the RMS level and the peak of every
// block, as dB and as meter values between 0 and 1, averages each over the
// blocks of the last "smoothingDurationMs" and publishes the four means.
//
//   VUMeterNode meter(OZAnyMap{{"smoothingDurationMs", 50.0f}});
//   ... blocks run ...
//   float db = meter.getLevelDBFS();          // any thread
//
// The dB values are 10·log10 of the amplitudes (the power-ratio conversion
// applied to RMS and peak as they are, so a full-scale sine reads about
// -1.5 dB and a constant 0.5 about -3.01 dB), -160 for silence and 0 at or
// above full scale. A meter value reads the scale of MeterLUT.h at the dB
// value truncated toward zero to a whole dB: 0 at -60 dB or below, 1 at
// 0 dB or above. The published values are arithmetic means over a ring of
// the last round(sampleRate × smoothingDurationMs / 1000 / framesPerBlock)
// blocks (at least 1, at most maxRingLength) of the per-block values (a mean
// of dB values, not the dB of a mean). The ring is rebuilt at each format
// negotiation with every entry at zero, so right after it the dB means start
// near 0 dB and fall to the signal's level as the ring fills.
//
// Configuration: "smoothingDurationMs" (float); any other key logs
// "[VUMeterNode] Unknown parameter: <key>" and is ignored. Properties (only
// with the configuration constructor): "smoothingDurationMs", stored for the
// next negotiation, and the read-only "level", "levelDBFS", "peak" and
// "peakDBFS".
//
// Formats: mono only; the format is never changed. An unconnected input is
// silence.
//
// Threads: construction and properties on the control thread; negotiation
// and consume on the processing thread, which owns the ring; the published
// values and the smoothing duration are single atomics.
// setSmoothingDurationMs rebuilds the ring itself, so host code calls it only
// while no block runs. The ring is allocated once, at its longest, at
// construction: nothing allocates afterwards.

#include <atomic>
#include <cstdint>
#include <memory>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioSinkNode.h"

namespace orvane {

class VUMeterNode : public SingleBusAudioSinkNode {
 public:
  /// The four values of one block, or their means.
  struct Levels {
    float level = 0.0f;
    float levelDBFS = 0.0f;
    float peak = 0.0f;
    float peakDBFS = 0.0f;
  };

  /// Longest averaging ring, in blocks (over 80 s of 512-frame blocks at 48 kHz).
  static constexpr std::uint32_t maxRingLength = 8192;

  /// "Orvane"/"VUMeter" with its five properties.
  static NodeTypeInfo getNodeTypeInfo();

  /// Published values 0 and -160 dB, 100 ms smoothing, ring of 1; no
  /// properties.
  VUMeterNode();
  /// The same, then the configuration (see above) and the five properties.
  explicit VUMeterNode(const OZAnyMap& config);
  ~VUMeterNode() override;

  float getLevel() const { return level.load(); }
  float getLevelDBFS() const { return levelDBFS.load(); }
  float getPeak() const { return peak.load(); }
  float getPeakDBFS() const { return peakDBFS.load(); }

  float getSmoothingDurationMs() const { return smoothingDurationMs.load(); }
  /// Stores the duration and rebuilds the ring at once. Not while blocks run.
  void setSmoothingDurationMs(float milliseconds);
  /// Blocks the ring averages over now.
  std::uint32_t getRingLength() const { return ringLength; }

  using SingleBusAudioSinkNode::consume;
  using SingleBusAudioSinkNode::setBusFormats;
  /// False for any channel count but 1; otherwise keeps the rate and block
  /// length and rebuilds the ring.
  bool setBusFormat(AudioBusFormat& format) override;
  /// Measures channel 0 of the block into the ring and publishes the means.
  bool consume(AudioBus& bus) override;

  /// The four values of `count` samples read from samples[0],
  /// samples[stride], ... (stride 1: a contiguous block).
  static Levels getLevelsForBuffer(const float* samples, unsigned count, std::size_t stride = 1);
  /// Meter value of a dB value, from MeterLUT.h: 0 at -60 dB and below, and
  /// for NaN; 1 at 0 dB and above.
  static float meterValue(float dB);

 private:
  /// Ring length from the stored rate, block length and duration; resets the
  /// ring and the published values. Nothing while rate or length is unknown.
  void setupAveraging();
  void publish(const Levels& levels);

  std::atomic<float> level{0.0f};
  std::atomic<float> levelDBFS{-160.0f};
  std::atomic<float> peak{0.0f};
  std::atomic<float> peakDBFS{-160.0f};
  std::unique_ptr<Levels[]> ring;
  std::uint32_t ringIndex = 0;
  std::atomic<float> smoothingDurationMs{100.0f};
  std::uint32_t ringLength = 1;
  std::uint32_t sampleRate = 0;
  std::uint32_t framesPerBlock = 0;
};

}  // namespace orvane
