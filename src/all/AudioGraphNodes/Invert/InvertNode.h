#pragma once
// Inverts the polarity of the audio that flows through it; two in a row give
// back the input exactly. For host code only: no factory entry and no type
// description. One input and one output, handled as lists.
//
// Threads: setBusFormats and process on the processing thread; no shared
// state.

#include <memory>

#include "AudioGraph/Nodes/AudioProcessorNode.h"
#include "AudioGraphNodes/Invert/Invert.h"

namespace orvane {

class InvertNode : public AudioProcessorNode {
 public:
  InvertNode();
  ~InvertNode() override;

  /// False when the lists differ in length; otherwise matches input i with
  /// output i, false at the first pair that disagrees.
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) override;
  /// Each output bus i receives input bus i negated (silence for an
  /// unconnected input; an unconnected output is skipped).
  bool process(AudioBusList& inputs, AudioBusList& outputs) override;

 private:
  std::unique_ptr<Invert> invert;
};

}  // namespace orvane
