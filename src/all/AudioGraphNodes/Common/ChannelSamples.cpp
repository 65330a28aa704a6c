#include "AudioGraphNodes/Common/ChannelSamples.h"

namespace orvane {

void scaleChannel(ChannelSamples<const float> input, ChannelSamples<float> output, std::uint32_t frames, float gain) {
  if (input.stride == 1 && output.stride == 1) {
    for (std::uint32_t f = 0; f < frames; ++f) output.data[f] = input.data[f] * gain;
    return;
  }
  for (std::uint32_t f = 0; f < frames; ++f) output.data[f * output.stride] = input.data[f * input.stride] * gain;
}

void copySamples(const AudioBuffer<float>& input, AudioBuffer<float>& output) {
  if (input.getNumberOfChannels() == output.getNumberOfChannels() &&
      input.getNumberOfFrames() == output.getNumberOfFrames() &&
      input.getIsInterleaved() == output.getIsInterleaved()) {
    output.copyFrom(input);
    return;
  }
  const std::uint32_t frames = commonFrames(input, output);
  for (std::uint32_t c = 0; c < commonChannels(input, output); ++c) {
    const ChannelSamples<const float> from = readChannel(input, c);
    const ChannelSamples<float> to = writeChannel(output, c);
    for (std::uint32_t f = 0; f < frames; ++f) to.data[f * to.stride] = from.data[f * from.stride];
  }
  output.setSampleRate(input.getSampleRate());
}

void copyBus(const AudioBus& input, const AudioBus& output) {
  if (!output.isConnected()) return;
  if (input.isConnected())
    copySamples(*input.getBuffer(), *output.getBuffer());
  else
    output.clear();
}

}  // namespace orvane
