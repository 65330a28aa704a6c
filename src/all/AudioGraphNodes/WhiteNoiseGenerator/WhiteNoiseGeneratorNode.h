#pragma once
// "WhiteNoiseGenerator": a source node playing uniform white noise at full
// level. No configuration, properties, actions or events.
//
// The output takes whatever format downstream proposes; every channel carries
// the same sample of each frame.
//
// Threads: construction on the control thread; negotiation and blocks on the
// processing thread.

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioSourceNode.h"
#include "DSP/Generator/WhiteNoiseGenerator.h"

namespace orvane {

class WhiteNoiseGeneratorNode : public SingleBusAudioSourceNode {
 public:
  WhiteNoiseGeneratorNode() = default;

  static NodeTypeInfo getNodeTypeInfo();

  using SingleBusAudioSourceNode::produce;
  /// Accepts the proposed format unchanged; true.
  bool setBusFormat(AudioBusFormat& format) override;
  /// Fills a connected output; true.
  bool produce(AudioBus& bus) override;

 private:
  WhiteNoiseGenerator generator;
};

}  // namespace orvane
