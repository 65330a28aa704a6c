/*
 * Mixes two input buses into one output with linear weights that add up to 1. The ratio is held in
 * an atomic, clamped when set and loaded once per block, so one block uses a single pair of
 * weights and a new ratio takes effect as a step at a block boundary.
 */
#include "AudioGraphNodes/Crossfader/CrossfaderNode.h"

#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/Common/ChannelSamples.h"

namespace orvane {

namespace {

// The buffer of an input that covers the whole output, else null (silence).
const AudioBuffer<float>* contributingInput(const AudioBus& input, const AudioBuffer<float>& output) {
  // Larger inputs are accepted and their extra channels and frames ignored: a stereo input feeds a
  // mono output from channel 0, but a mono input adds nothing to a stereo output.
  const AudioBuffer<float>* buffer = input.getBuffer();
  if (buffer == nullptr || buffer->getNumberOfChannels() < output.getNumberOfChannels() ||
      buffer->getNumberOfFrames() < output.getNumberOfFrames())
    return nullptr;
  return buffer;
}

}  // namespace

CrossfaderNode::CrossfaderNode() : AudioProcessorNode(2, 1) {}

CrossfaderNode::~CrossfaderNode() = default;

void CrossfaderNode::setCrossfadeRatio(double ratio) {
  // Out-of-range ratios go to the nearest end, -0.5 to 0 and 1.5 to 1, which keeps both weights
  // between 0 and 1.
  crossfadeRatio.store(ratio < 0.0 ? 0.0 : ratio > 1.0 ? 1.0 : ratio);
}

double CrossfaderNode::getCrossfadeRatio() const { return crossfadeRatio.load(); }

bool CrossfaderNode::setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  return refusal::matchInputsAndOutputs("CrossfaderNode", "inputs and output", inputFormats, outputFormats);
}

bool CrossfaderNode::process(AudioBusList& inputs, AudioBusList& outputs) {
  if (inputs.getNumberOfBuses() != 2 || outputs.getNumberOfBuses() != 1) return false;
  AudioBuffer<float>* out = outputs.getBus(0).getBuffer();
  if (out == nullptr) return true;
  const double r = crossfadeRatio.load(std::memory_order_relaxed);
  // A ratio of 0.25 gives weights 0.75 and 0.25, so 0 is input 0 alone and 1 is input 1 alone.
  const double weights[2] = {1.0 - r, 1.0 - (1.0 - r)};
  const AudioBuffer<float>* in[2] = {contributingInput(inputs.getBus(0), *out),
                                     contributingInput(inputs.getBus(1), *out)};
  const std::uint32_t frames = out->getNumberOfFrames();
  for (std::uint32_t c = 0; c < out->getNumberOfChannels(); ++c) {
    const ChannelSamples<float> to = writeChannel(*out, c);
    // Starts empty for every channel; a data pointer left null marks a silent input, which the sum
    // below skips.
    ChannelSamples<const float> from[2]{};
    for (int i = 0; i < 2; ++i)
      if (in[i] != nullptr) from[i] = readChannel(*in[i], c);
    for (std::uint32_t f = 0; f < frames; ++f) {
      // The sum is kept in double and rounded to float once, after both inputs have been read for
      // this frame.
      double sum = 0.0;
      for (int i = 0; i < 2; ++i)
        if (from[i].data != nullptr) sum += static_cast<double>(from[i].data[f * from[i].stride]) * weights[i];
      to.data[f * to.stride] = static_cast<float>(sum);
    }
  }
  return true;
}

}  // namespace orvane
