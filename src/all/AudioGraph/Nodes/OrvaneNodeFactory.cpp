#include "AudioGraph/Nodes/OrvaneNodeFactory.h"

#include "AudioGraph/Nodes/Node.h"
#include "AudioGraphNodes/BusSelect/BusSelectNode.h"
#include "AudioGraphNodes/BusSplitter/BusSplitterNode.h"
#include "AudioGraphNodes/BusSwitch/BusSwitchNode.h"
#include "AudioGraphNodes/ChannelSplitter/ChannelSplitterNode.h"
#include "AudioGraphNodes/Discard/DiscardNode.h"
#include "AudioGraphNodes/Mixer/MixerNode.h"
#include "AudioGraphNodes/MonoBusMerger/MonoBusMergerNode.h"
#include "AudioGraphNodes/MonoToMultiChannel/MonoToMultiChannelNode.h"
#include "AudioGraphNodes/MultiChannelToMono/MultiChannelToMonoNode.h"
#include "AudioGraphNodes/Passthrough/PassthroughNode.h"
#include "AudioGraphNodes/Silence/SilenceNode.h"
#include "AudioGraphNodes/SineGenerator/SineGeneratorNode.h"
#include "AudioGraphNodes/StereoBusMerger/StereoBusMergerNode.h"
#include "AudioGraphNodes/WhiteNoiseGenerator/WhiteNoiseGeneratorNode.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

// The two creator shapes of the built-in types: a node class built from its
// configuration map, and one whose default constructor ignores the map. A
// throwing constructor releases the allocation and the exception propagates.
template <typename NodeClass>
void registerWithConfiguration(NodeFactory& factory) {
  factory.registerNode(NodeClass::getNodeTypeInfo(),
                       [](const OZAnyMap& config) -> Node* { return new NodeClass(config); });
}

template <typename NodeClass>
void registerWithoutConfiguration(NodeFactory& factory) {
  factory.registerNode(NodeClass::getNodeTypeInfo(), [](const OZAnyMap&) -> Node* { return new NodeClass(); });
}

}  // namespace

OrvaneNodeFactory::OrvaneNodeFactory() {
  // Each built-in node type adds its line here, in the listing order:
  // MultiChannelToMono, BusSelect, BusSwitch, ChannelSplitter, ClippingDetector,
  // Counter, Discard, MusicDucking, Mixer, MonoBusMerger, MonoToMultiChannel,
  // Mute, NoiseGate, Passthrough, DiagnosticRecorder, ResampledSource,
  // ResampledSink, Resampler, Silence, BusSplitter, Timer, StereoBusMerger,
  // StereoPanner, SubgraphSource, SubgraphSink, SubgraphProcessor, VAD,
  // WhiteNoiseGenerator, SineGenerator, Synth, Gain, PipeSink, PipeSource,
  // AudioPlayer, Recorder, Timeline, SynchronizedAudioPlayer,
  // TimelineQuantizedTrigger, VUMeter. For example:
  //   registerWithConfiguration<GainNode>(*this);
  //   registerWithoutConfiguration<MuteNode>(*this);
  registerWithoutConfiguration<MultiChannelToMonoNode>(*this);
  registerWithConfiguration<BusSelectNode>(*this);
  registerWithConfiguration<BusSwitchNode>(*this);
  registerWithConfiguration<ChannelSplitterNode>(*this);
  registerWithoutConfiguration<DiscardNode>(*this);
  registerWithConfiguration<MixerNode>(*this);
  registerWithConfiguration<MonoBusMergerNode>(*this);
  registerWithoutConfiguration<MonoToMultiChannelNode>(*this);
  registerWithoutConfiguration<PassthroughNode>(*this);
  registerWithoutConfiguration<SilenceNode>(*this);
  registerWithConfiguration<BusSplitterNode>(*this);
  registerWithConfiguration<StereoBusMergerNode>(*this);
  registerWithoutConfiguration<WhiteNoiseGeneratorNode>(*this);
  registerWithConfiguration<SineGeneratorNode>(*this);
}

OrvaneNodeFactory::~OrvaneNodeFactory() = default;

std::string OrvaneNodeFactory::getNodeTypePrefix() const { return ORVANE_NODE_NAMESPACE; }

}  // namespace orvane
