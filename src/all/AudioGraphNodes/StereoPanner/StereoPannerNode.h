#pragma once
// Node type "StereoPanner": a linear balance control for one stereo bus.
//
// pan < 0 lowers the right channel (gain 1 + pan), pan > 0 the left
// (gain 1 - pan); -1 silences the right channel, +1 the left, 0 passes both.
// No gain exceeds 1 for pan within [-1, 1]; values outside are not clamped.
// The pan is set from code only: the node has no properties or actions.
//
// Threads: setPan on the control thread; setBusFormat and process on the
// processing thread, which reads the atomic pan once per block.

#include <atomic>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"

namespace orvane {

class StereoPannerNode : public SingleBusAudioProcessorNode {
 public:
  /// "Orvane"/"StereoPanner", display name "Stereo Panner", no entries.
  static NodeTypeInfo getNodeTypeInfo();

  /// Centred (pan 0).
  StereoPannerNode();
  ~StereoPannerNode() override;

  void setPan(float pan);
  float getPan() const;

  /// False when either format is set with a channel count other than 2;
  /// otherwise matches the two formats.
  bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
  /// Left and right scaled by the balance gains of the pan read at the start
  /// of the block.
  bool process(AudioBus& input, AudioBus& output) override;
  using SingleBusAudioProcessorNode::process;

 private:
  std::atomic<float> pan{0.0f};
};

}  // namespace orvane
