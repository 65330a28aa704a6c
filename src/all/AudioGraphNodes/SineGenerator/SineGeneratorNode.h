#pragma once
// "SineGenerator": a source node playing a sine wave.
//
//   SineGeneratorNode tone(OZAnyMap{{"frequency", 1000}, {"amplitude", 0.5}});
//
// Configuration (read once, other keys ignored): "frequency" (Hz, default 440)
// and "amplitude" (default 1); the configured amplitude sounds from the first
// sample. Properties "frequency" and "amplitude" (floats, stored as given: the
// declared ranges are not enforced); amplitude changes glide over 100 ms,
// frequency changes apply from the next sample.
//
// The output takes whatever format downstream proposes; every channel carries
// the same sample of each frame. Phase and amplitude carry on across blocks
// and graph restarts.
//
// Threads: construction on the control thread; the properties are single
// atomics that any thread may write; negotiation and blocks on the processing
// thread.

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioSourceNode.h"
#include "DSP/Generator/SineGenerator.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class SineGeneratorNode : public SingleBusAudioSourceNode {
 public:
  /// An empty configuration: 440 Hz at amplitude 1.
  SineGeneratorNode();
  /// A "frequency" or "amplitude" that does not read as float throws the
  /// map's std::invalid_argument.
  explicit SineGeneratorNode(const OZAnyMap& config);

  static NodeTypeInfo getNodeTypeInfo();

  float getFrequency() const { return generator.getFrequency(); }
  void setFrequency(float hz) { generator.setFrequency(hz); }
  float getAmplitude() const { return generator.getAmplitude(); }
  void setAmplitude(float amplitude) { generator.setAmplitude(amplitude); }

  using SingleBusAudioSourceNode::produce;
  /// Accepts the proposed format unchanged; true.
  bool setBusFormat(AudioBusFormat& format) override;
  /// Fills a connected output at its buffer's sample rate; true.
  bool produce(AudioBus& bus) override;

 private:
  // A sine generator that can take its first amplitude at once: a generator
  // starts at full level, and gliding from there to the configured level
  // would make the first 100 ms louder than configured.
  class ConfiguredSineGenerator : public SineGenerator {
   public:
    using SineGenerator::SineGenerator;
    void startAtAmplitude(float startAmplitude);
  };

  ConfiguredSineGenerator generator{440.0f};
};

}  // namespace orvane
