#pragma once
// "Discard": one input that is never read, for closing open ends of a graph
// where no processing should happen.
//
// Formats: sets nothing and accepts; its input format comes from upstream.
//
// Threads: construction on the control thread; negotiation and blocks on the
// processing thread. No state.

#include "AudioGraph/Nodes/AudioSinkNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"

namespace orvane {

class DiscardNode : public AudioSinkNode {
 public:
  DiscardNode() : AudioSinkNode(1) {}

  static NodeTypeInfo getNodeTypeInfo();

  /// True; nothing is set.
  bool setBusFormats(AudioBusFormatList& inputFormats) override;
  /// Nothing; true.
  bool consume(AudioBusList& inputs) override;
};

}  // namespace orvane
