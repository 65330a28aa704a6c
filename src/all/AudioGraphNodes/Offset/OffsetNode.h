#pragma once
// Adds a constant to the audio that flows through it. For host code only:
// no factory entry and no type description.
//
// Threads: setOffset on the control thread; setBusFormat and process on the
// processing thread. The offset is one atomic value inside the Offset unit.

#include <memory>

#include "AudioGraph/Nodes/SingleBusAudioProcessorNode.h"
#include "AudioGraphNodes/Offset/Offset.h"

namespace orvane {

class OffsetNode : public SingleBusAudioProcessorNode {
 public:
  explicit OffsetNode(float offset);
  ~OffsetNode() override;

  void setOffset(float offset);
  float getOffset() const;

  /// Matches the two formats.
  bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
  /// output = input + offset (an unconnected input counts as silence, so the
  /// output is the offset alone).
  bool process(AudioBus& input, AudioBus& output) override;
  using SingleBusAudioProcessorNode::process;

 private:
  std::unique_ptr<Offset> offset;
};

}  // namespace orvane
