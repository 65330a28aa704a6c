/*
 * Spreads the channels of one input bus over mono output buses, channel j to output j. Negotiation
 * runs in either direction: a set input fixes the outputs, otherwise the first set output serves
 * as the reference from which the other outputs and the input are derived. Both directions go
 * through imposeOnUnset. Processing relies on no negotiated state and takes the channel and frame
 * counts from the buffers of each block.
 */
#include "AudioGraphNodes/ChannelSplitter/ChannelSplitterNode.h"

#include <algorithm>

#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/BusRouting/BusRouting.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

constexpr const char* kTag = "ChannelSplitterNode";

// Every set entry equals `expected`; then every unset one receives it. The
// reason for a set entry that differs names it.
bool imposeOnUnset(AudioBusFormatList& formats, const AudioBusFormat& expected) {
  // Checking and writing are separate passes, so a refusal at any entry leaves the whole list as
  // it was.
  for (unsigned i = 0; i < formats.getNumberOfBuses(); ++i) {
    const AudioBusFormat& format = formats.getBusFormat(i);
    if (format.isSet() && format != expected)
      return refusal::refuse(kTag, "Its outputs are mono blocks of one format, %s, not output %u's %s",
                             refusal::FormatText(expected).text, i, refusal::FormatText(format).text);
  }
  for (unsigned i = 0; i < formats.getNumberOfBuses(); ++i) {
    if (!formats.getBusFormat(i).isSet()) formats.getBusFormat(i) = expected;
  }
  return true;
}

}  // namespace

ChannelSplitterNode::ChannelSplitterNode(const OZAnyMap& config)
    : AudioProcessorNode(1, BusRouting::readBusCount(config, "numberOfOutputs", 2, "ChannelSplitterNode")) {}

NodeTypeInfo ChannelSplitterNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "ChannelSplitter",
      .displayName = "Channel Splitter",
      .description = "Splits a multi channel audio bus to multiple mono audio buses.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_MIXING},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

bool ChannelSplitterNode::setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  const unsigned numberOfOutputs = getNumberOfOutputs();
  if (inputFormats.getNumberOfBuses() != 1 || outputFormats.getNumberOfBuses() != numberOfOutputs) return false;
  AudioBusFormat& input = inputFormats.getBusFormat(0);
  // Only the channel count changes: an input of 48000 Hz, 6 channels and 512 frames asks for
  // outputs of 48000 Hz, 1 channel and 512 frames.
  if (input.isSet()) return imposeOnUnset(outputFormats, AudioBusFormat(input.sampleRate, 1, input.numberOfFrames));

  unsigned first = 0;
  while (first < numberOfOutputs && !outputFormats.getBusFormat(first).isSet()) ++first;
  // Reaching the count means that neither side has a set format, so there is nothing to derive one
  // from.
  if (first == numberOfOutputs) return false;
  const AudioBusFormat output = outputFormats.getBusFormat(first);
  if (output.numberOfChannels != 1)
    return refusal::refuse(kTag, "Each output carries 1 channel, not %u",
                           static_cast<unsigned>(output.numberOfChannels));
  if (!imposeOnUnset(outputFormats, output)) return false;
  // Four outputs give a 4-channel input, while a single output still gives 2 channels because of
  // the lower bound. The input is assigned last, after every output has been accepted.
  input = AudioBusFormat(output.sampleRate, std::max(2u, numberOfOutputs), output.numberOfFrames);
  return true;
}

bool ChannelSplitterNode::process(AudioBusList& inputs, AudioBusList& outputs) {
  const unsigned numberOfOutputs = getNumberOfOutputs();
  if (inputs.getNumberOfBuses() != 1 || outputs.getNumberOfBuses() != numberOfOutputs) return false;
  const AudioBuffer<float>* input = inputs.getBus(0).getBuffer();
  if (input == nullptr) {
    outputs.clear();
    return true;
  }
  // The smaller count bounds both the channel read and the bus written: 6 channels into 4 outputs
  // copies channels 0 to 3, and 2 channels into 4 outputs touches outputs 0 and 1 only.
  const unsigned channels = std::min(input->getNumberOfChannels(), numberOfOutputs);
  for (unsigned j = 0; j < channels; ++j) {
    AudioBuffer<float>* output = outputs.getBus(j).getBuffer();
    // An unconnected output is skipped without shifting the rest, so channel j still belongs to
    // output j.
    if (output == nullptr) continue;
    // Frame counts must be equal; a longer or shorter output is cleared, never partly filled.
    if (output->getNumberOfFrames() == input->getNumberOfFrames()) {
      copyChannel(*input, j, *output, 0, output->getNumberOfFrames());
    } else {
      output->clear();
    }
  }
  return true;
}

}  // namespace orvane
