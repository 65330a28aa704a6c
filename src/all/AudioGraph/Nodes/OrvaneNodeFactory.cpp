#include "AudioGraph/Nodes/OrvaneNodeFactory.h"

#include "AudioGraph/Nodes/Node.h"
#include "AudioGraphNodes/AudioPlayer/AudioPlayerNode.h"
#include "AudioGraphNodes/BusSelect/BusSelectNode.h"
#include "AudioGraphNodes/BusSplitter/BusSplitterNode.h"
#include "AudioGraphNodes/BusSwitch/BusSwitchNode.h"
#include "AudioGraphNodes/ChannelSplitter/ChannelSplitterNode.h"
#include "AudioGraphNodes/ClippingDetector/ClippingDetectorNode.h"
#include "AudioGraphNodes/Counter/CounterNode.h"
#include "AudioGraphNodes/DiagnosticRecorder/DiagnosticRecorderNode.h"
#include "AudioGraphNodes/Discard/DiscardNode.h"
#include "AudioGraphNodes/Gain/GainNode.h"
#include "AudioGraphNodes/Mixer/MixerNode.h"
#include "AudioGraphNodes/MonoBusMerger/MonoBusMergerNode.h"
#include "AudioGraphNodes/MonoToMultiChannel/MonoToMultiChannelNode.h"
#include "AudioGraphNodes/MultiChannelToMono/MultiChannelToMonoNode.h"
#include "AudioGraphNodes/MusicDucking/MusicDuckingNode.h"
#include "AudioGraphNodes/Mute/MuteNode.h"
#include "AudioGraphNodes/NoiseGate/NoiseGateNode.h"
#include "AudioGraphNodes/Passthrough/PassthroughNode.h"
#include "AudioGraphNodes/Pipe/PipeNodes.h"
#include "AudioGraphNodes/Recorder/RecorderNode.h"
#include "AudioGraphNodes/ResampledSink/ResampledSinkNode.h"
#include "AudioGraphNodes/ResampledSource/ResampledSourceNode.h"
#include "AudioGraphNodes/Resampler/ResamplerNode.h"
#include "AudioGraphNodes/Silence/SilenceNode.h"
#include "AudioGraphNodes/SineGenerator/SineGeneratorNode.h"
#include "AudioGraphNodes/StereoBusMerger/StereoBusMergerNode.h"
#include "AudioGraphNodes/StereoPanner/StereoPannerNode.h"
#include "AudioGraphNodes/Subgraph/SubgraphNodes.h"
#include "AudioGraphNodes/SynchronizedAudioPlayer/SynchronizedAudioPlayerNode.h"
#include "AudioGraphNodes/Synth/SynthNode.h"
#include "AudioGraphNodes/Timeline/TimelineNode.h"
#include "AudioGraphNodes/Timeline/TimelineQuantizedTriggerNode.h"
#include "AudioGraphNodes/Timer/TimerNode.h"
#include "AudioGraphNodes/VUMeter/VUMeterNode.h"
#include "AudioGraphNodes/VoiceActivityDetector/VoiceActivityDetectorNode.h"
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

// The diagnostic recorder takes its length in seconds, not the map: the
// configuration's "sampleSeconds" read as unsigned when present, else 30.
void registerDiagnosticRecorder(NodeFactory& factory) {
  factory.registerNode(DiagnosticRecorderNode::getNodeTypeInfo(), [](const OZAnyMap& config) -> Node* {
    return new DiagnosticRecorderNode(OZAnyMap::get<unsigned int>(config, "sampleSeconds", 30u));
  });
}

}  // namespace

OrvaneNodeFactory::OrvaneNodeFactory() {
  // One line per built-in node type, in the listing order getNodeTypes
  // follows; a type not built yet keeps its numbered placeholder.
  registerWithoutConfiguration<MultiChannelToMonoNode>(*this);  // 1 MultiChannelToMono
  registerWithConfiguration<BusSelectNode>(*this);  // 2 BusSelect
  registerWithConfiguration<BusSwitchNode>(*this);  // 3 BusSwitch
  registerWithConfiguration<ChannelSplitterNode>(*this);  // 4 ChannelSplitter
  registerWithoutConfiguration<ClippingDetectorNode>(*this);  // 5 ClippingDetector
  registerWithConfiguration<CounterNode>(*this);  // 6 Counter
  registerWithoutConfiguration<DiscardNode>(*this);  // 7 Discard
  registerWithConfiguration<MusicDuckingNode>(*this);  // 8 MusicDucking
  registerWithConfiguration<MixerNode>(*this);  // 9 Mixer
  registerWithConfiguration<MonoBusMergerNode>(*this);  // 10 MonoBusMerger
  registerWithoutConfiguration<MonoToMultiChannelNode>(*this);  // 11 MonoToMultiChannel
  registerWithoutConfiguration<MuteNode>(*this);  // 12 Mute
  registerWithConfiguration<NoiseGateNode>(*this);  // 13 NoiseGate
  registerWithoutConfiguration<PassthroughNode>(*this);  // 14 Passthrough
  registerDiagnosticRecorder(*this);  // 15 DiagnosticRecorder
  registerWithConfiguration<ResampledSourceNode>(*this);  // 16 ResampledSource
  registerWithConfiguration<ResampledSinkNode>(*this);  // 17 ResampledSink
  registerWithConfiguration<ResamplerNode>(*this);  // 18 Resampler
  registerWithoutConfiguration<SilenceNode>(*this);  // 19 Silence
  registerWithConfiguration<BusSplitterNode>(*this);  // 20 BusSplitter
  registerWithConfiguration<TimerNode>(*this);  // 21 Timer
  registerWithConfiguration<StereoBusMergerNode>(*this);  // 22 StereoBusMerger
  registerWithoutConfiguration<StereoPannerNode>(*this);  // 23 StereoPanner
  registerWithConfiguration<SubgraphSourceNode>(*this);  // 24 SubgraphSource
  registerWithConfiguration<SubgraphSinkNode>(*this);  // 25 SubgraphSink
  registerWithConfiguration<SubgraphProcessorNode>(*this);  // 26 SubgraphProcessor
  registerWithoutConfiguration<VoiceActivityDetectorNode>(*this);  // 27 VAD
  registerWithoutConfiguration<WhiteNoiseGeneratorNode>(*this);  // 28 WhiteNoiseGenerator
  registerWithConfiguration<SineGeneratorNode>(*this);  // 29 SineGenerator
  registerWithoutConfiguration<SynthNode>(*this);  // 30 Synth
  registerWithConfiguration<GainNode>(*this);  // 31 Gain
  registerWithConfiguration<PipeSinkNode>(*this);  // 32 PipeSink
  registerWithConfiguration<PipeSourceNode>(*this);  // 33 PipeSource
  registerWithConfiguration<AudioPlayerNode>(*this);  // 34 AudioPlayer
  registerWithConfiguration<RecorderNode>(*this);  // 35 Recorder
  registerWithConfiguration<TimelineNode>(*this);  // 36 Timeline
  registerWithConfiguration<SynchronizedAudioPlayerNode>(*this);  // 37 SynchronizedAudioPlayer
  registerWithConfiguration<TimelineQuantizedTriggerNode>(*this);  // 38 TimelineQuantizedTrigger
  registerWithConfiguration<VUMeterNode>(*this);  // 39 VUMeter
}

OrvaneNodeFactory::~OrvaneNodeFactory() = default;

std::string OrvaneNodeFactory::getNodeTypePrefix() const { return ORVANE_NODE_NAMESPACE; }

}  // namespace orvane
