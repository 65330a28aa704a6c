#pragma once
// Fades linearly (in amplitude) between two inputs into one output. For host
// code only: no factory entry and no type description.
//
// The ratio r lies in [0, 1]: 0 gives input 0 alone, 1 input 1 alone, 0.5
// the average.
//
// Threads: setCrossfadeRatio on the control thread; setBusFormats and
// process on the processing thread, which reads the atomic ratio once per
// block.

#include <atomic>

#include "AudioGraph/Nodes/AudioProcessorNode.h"

namespace orvane {

class CrossfaderNode : public AudioProcessorNode {
 public:
  /// Two inputs, one output, ratio 0.5.
  CrossfaderNode();
  ~CrossfaderNode() override;

  /// Stores the ratio clamped to [0, 1].
  void setCrossfadeRatio(double ratio);
  double getCrossfadeRatio() const;

  /// All set formats of both lists must agree; the agreed one is written to
  /// every entry. False on a disagreement or when nothing is set.
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) override;
  /// out = in0 x (1 - r) + in1 x r, computed in double and rounded to float
  /// once, over the output's channels and frames. An unconnected input (or one
  /// smaller than the output) contributes nothing.
  bool process(AudioBusList& inputs, AudioBusList& outputs) override;

 private:
  std::atomic<double> crossfadeRatio{0.5};
};

}  // namespace orvane
