#pragma once
// "Silence": one output that carries zeros in every channel.
//
// Formats: sets nothing and accepts, so its output format comes from
// downstream; when nothing downstream fixes it, the graph reports the output
// format as missing.
//
// Threads: construction on the control thread; negotiation and blocks on the
// processing thread. No state.

#include "AudioGraph/Nodes/AudioSourceNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"

namespace orvane {

class SilenceNode : public AudioSourceNode {
 public:
  SilenceNode() : AudioSourceNode(1) {}

  static NodeTypeInfo getNodeTypeInfo();

  /// True; nothing is set.
  bool setBusFormats(AudioBusFormatList& outputFormats) override;
  /// Clears every connected output; true.
  bool produce(AudioBusList& outputs) override;
};

}  // namespace orvane
