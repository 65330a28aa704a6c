#pragma once
// Node type "Mute": passes its input through or outputs silence. A change
// takes effect at the next block boundary, without a fade.
//
// Besides the declared property "isMuted", the node answers the actions
// "mute" and "unmute" (not declared in its type description).
//
// Threads: construction, setIsMuted, the property and the actions on the
// control thread; setBusFormat and process on the processing thread. The two
// sides share only the atomic isMuted flag.

#include <atomic>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"

namespace orvane {

class MuteNode : public SingleBusAudioProcessorNode {
 public:
  /// "Orvane"/"Mute" with the property "isMuted".
  static NodeTypeInfo getNodeTypeInfo();

  /// Unmuted. Registers the property "isMuted".
  MuteNode();
  ~MuteNode() override;

  void setIsMuted(bool muted);
  bool getIsMuted() const;

  /// "mute" and "unmute" set the flag and answer success with an empty value,
  /// ignoring the parameters; every other name goes to Node::callAction.
  Result<OZAny> callAction(const std::string& name, const OZAnyMap& params) override;

  /// Matches the two formats.
  bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
  /// Muted: clears the output; otherwise copies the input into it.
  bool process(AudioBus& input, AudioBus& output) override;
  using SingleBusAudioProcessorNode::process;

 private:
  std::atomic<bool> isMuted{false};
};

}  // namespace orvane
