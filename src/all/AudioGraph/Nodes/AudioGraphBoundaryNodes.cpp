// The graph's input and output nodes: the two ends where the caller's buses
// meet the graph's own buffers.
//
// Negotiation made the channel and frame counts of both ends equal, but the
// caller may hand an interleaved buffer where the graph's pool buffers are
// planar, so blocks are copied with copySamples, which converts the layout
// rather than refusing it. A shape that still differs (a caller bus whose own
// format disagrees with its buffer) gives silence, never an exception on the
// audio thread.

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/AudioGraphInputNode.h"
#include "AudioGraph/Nodes/AudioGraphOutputNode.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

NodeTypeInfo boundaryTypeInfo(const std::string& type, const std::string& displayName,
                              const std::string& description) {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = type,
      .displayName = displayName,
      .description = description,
      .categories = {},
      .configuration = OZAnyMap(),
      .properties = OZAnyMap{{"isMuted", OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_BOOLEAN},
                                                  {PROPERTY_FIELD_READ_ONLY, false},
                                                  {PROPERTY_FIELD_DESCRIPTION, "Enables or disables muting."},
                                                  {PROPERTY_FIELD_DEFAULT_VALUE, false}}}},
      .actions = OZAnyMap(),
      .events = OZAnyMap(),
  };
}

void registerMuteProperty(Node& node, const NodeTypeInfo& info, std::atomic<bool>& isMuted) {
  node.registerProperty("isMuted", info.getProperty("isMuted"), OZAny(OZAny::Getter([&isMuted] {
                          return OZAny(isMuted.load());
                        })),
                        OZAny(OZAny::Setter([&isMuted](const OZAny& value) { isMuted.store(OZAny::convert<bool>(value)); })));
}

// The caller's buses of one block must share one sample rate and one block
// length; channel counts may differ from bus to bus. `tag` names the node in
// the reason it gives otherwise.
bool sameRateAndLength(const char* tag, const AudioBusFormatList& formats) {
  const unsigned count = formats.getNumberOfBuses();
  if (count == 0) return true;
  const AudioBusFormat& first = formats.getBusFormat(0);
  for (unsigned i = 0; i < count; ++i) {
    const AudioBusFormat& format = formats.getBusFormat(i);
    if (format.sampleRate == 0) return refusal::refuse(tag, "The caller's bus %u has no sample rate", i);
    if (format.numberOfFrames == 0) return refusal::refuse(tag, "The caller's bus %u has no frames", i);
    if (format.sampleRate != first.sampleRate)
      return refusal::refuse(tag, "The caller's buses differ in sample rate: %u Hz on bus 0, %u Hz on bus %u",
                             static_cast<unsigned>(first.sampleRate), static_cast<unsigned>(format.sampleRate), i);
    if (format.numberOfFrames != first.numberOfFrames)
      return refusal::refuse(tag, "The caller's buses differ in length: %u frames on bus 0, %u frames on bus %u",
                             static_cast<unsigned>(first.numberOfFrames), static_cast<unsigned>(format.numberOfFrames),
                             i);
  }
  return true;
}

}  // namespace

AudioGraphInputNode::AudioGraphInputNode(unsigned int numberOfBuses) : AudioSourceNode(numberOfBuses) {
  const NodeTypeInfo info = getNodeTypeInfo();
  setObjectSubtype(info.getFQTypeName());
  registerMuteProperty(*this, info, isMuted);
}

AudioGraphInputNode::~AudioGraphInputNode() = default;

NodeTypeInfo AudioGraphInputNode::getNodeTypeInfo() {
  return boundaryTypeInfo("GraphInput", "Graph Input", "Provides audio input from the parent audio graph.");
}

bool AudioGraphInputNode::setBusFormats(AudioBusFormatList& formats) {
  return sameRateAndLength("AudioGraphInputNode", formats);
}

bool AudioGraphInputNode::produce(AudioBusList& outputs) {
  if (graphInAudioBuses == nullptr) return false;
  const bool muted = isMuted.load(std::memory_order_relaxed);
  const unsigned count = outputs.getNumberOfBuses();
  const unsigned callerCount = graphInAudioBuses->getNumberOfBuses();
  for (unsigned i = 0; i < count; ++i) {
    AudioBuffer<float>* output = outputs.getBus(i).getBuffer();
    if (output == nullptr) continue;
    const AudioBuffer<float>* input = i < callerCount ? graphInAudioBuses->getBus(i).getBuffer() : nullptr;
    // A caller bus without a buffer counts as silence, like any unconnected input.
    if (muted || input == nullptr)
      output->clear();
    else
      copySamples(*input, *output, ShapeMismatch::clear);
  }
  return true;
}

AudioGraphOutputNode::AudioGraphOutputNode(unsigned int numberOfBuses) : AudioSinkNode(numberOfBuses) {
  const NodeTypeInfo info = getNodeTypeInfo();
  setObjectSubtype(info.getFQTypeName());
  registerMuteProperty(*this, info, isMuted);
}

AudioGraphOutputNode::~AudioGraphOutputNode() = default;

NodeTypeInfo AudioGraphOutputNode::getNodeTypeInfo() {
  return boundaryTypeInfo("GraphOutput", "Graph Output", "Routes audio output to the parent audio graph.");
}

bool AudioGraphOutputNode::setBusFormats(AudioBusFormatList& formats) {
  return sameRateAndLength("AudioGraphOutputNode", formats);
}

bool AudioGraphOutputNode::consume(AudioBusList& inputs) {
  if (graphOutAudioBuses == nullptr) return false;
  const unsigned callerCount = graphOutAudioBuses->getNumberOfBuses();
  if (isMuted.load(std::memory_order_relaxed)) {
    graphOutAudioBuses->clear();
    return true;
  }
  const unsigned count = inputs.getNumberOfBuses();
  for (unsigned i = 0; i < count && i < callerCount; ++i) {
    const AudioBuffer<float>* input = inputs.getBus(i).getBuffer();
    AudioBuffer<float>* output = graphOutAudioBuses->getBus(i).getBuffer();
    if (input != nullptr && output != nullptr) copySamples(*input, *output, ShapeMismatch::clear);
  }
  return true;
}

}  // namespace orvane
