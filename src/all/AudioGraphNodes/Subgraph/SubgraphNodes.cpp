#include "AudioGraphNodes/Subgraph/SubgraphNodes.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/BusRouting/BusRouting.h"
#include "Logging/Logger.h"
#include "Object/OrvaneObjectFactory.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kGraph = "graph";
const std::string kNumberOfInputs = "numberOfInputs";
const std::string kNumberOfOutputs = "numberOfOutputs";

NodeTypeInfo subgraphTypeInfo(const char* type, const char* displayName, const char* role) {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = type,
      .displayName = displayName,
      .description = std::string("Encapsulates multiple nodes into a ") + role + ".",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_UTILITY},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

// An output whose buffer is also one of the inputs (a direct caller working
// in place) keeps its samples: the inner graph reads it as input.
bool isReadAsInput(const AudioBuffer<float>* buffer, const AudioBusList& inputs) {
  for (unsigned i = 0; i < inputs.getNumberOfBuses(); ++i)
    if (inputs.getBus(i).getBuffer() == buffer) return true;
  return false;
}

void clearOutputsBeforeInnerBlock(const AudioBusList& inputs, const AudioBusList& outputs) {
  for (unsigned o = 0; o < outputs.getNumberOfBuses(); ++o) {
    const AudioBus& bus = outputs.getBus(o);
    if (bus.isConnected() && !isReadAsInput(bus.getBuffer(), inputs)) bus.clear();
  }
}

// An inner block lost to a failure, thrown out of the node's block so that
// the outer graph loses its block to it as it does to a node of its own that
// throws: its "Block failed" line and refusal, the block after it asked
// again, and its host told (a start that fails, a call or render that
// answers the error). The text is the inner graph's reason, held in storage
// of the inner graph's that nothing changes before the outer graph has
// caught it and copied the text; so the throw allocates only the exception.
class InnerBlockFailure final : public std::exception {
 public:
  explicit InnerBlockFailure(const char* reason) noexcept : reason(reason) {}
  const char* what() const noexcept override { return reason; }

 private:
  const char* reason;
};

// The inner graph's reason without the "Block failed: " the outer graph puts
// before it again.
const char* failureReason(const std::string& refusal) {
  constexpr std::string_view kBlockFailed = "Block failed: ";
  return refusal.c_str() + (std::string_view(refusal).starts_with(kBlockFailed) ? kBlockFailed.size() : 0);
}

// The inner graph's block, with the outputs silent wherever it writes nothing.
bool runInnerBlock(SubgraphInnerGraph& inner, AudioBusList& inputs, AudioBusList& outputs) {
  clearOutputsBeforeInnerBlock(inputs, outputs);
  return inner.runBlock(inputs, outputs);
}

}  // namespace

// ---------------------------------------------------------------------------
// The inner graph

SubgraphInnerGraph::SubgraphInnerGraph(const char* className, Missing missing, GraphChanges& changes,
                                       unsigned numberOfInputs, unsigned numberOfOutputs)
    : className(className),
      missing(missing),
      changes(changes),
      numberOfInputs(numberOfInputs),
      numberOfOutputs(numberOfOutputs),
      refusals(className, "Its inner graph"),
      refusedInputs(numberOfInputs),
      refusedOutputs(numberOfOutputs) {}

SubgraphInnerGraph::~SubgraphInnerGraph() { release(); }

void SubgraphInnerGraph::release() {
  if (graph == nullptr) return;
  // Judged from the node's own links: a borrowed graph may be gone already.
  changes.stopTaking(graphChanges);
  graphChanges = nullptr;
  if (owned) {
    if (graph->isRunning()) graph->stop();
    delete graph;
  }
  graph = nullptr;
  owned = false;
}

void SubgraphInnerGraph::build(const OZAnyMap& config, OrvaneObject& parent) {
  const std::string tag = std::string("[") + className + "] ";
  for (const auto& entry : config) {
    const std::string& key = entry.first;
    if (key == kGraph) {
      // Read in place: the description may nest further subgraphs to any
      // depth, and a copy here would be one per level.
      const OZAnyMap& description = config.getMapView(kGraph);
      OrvaneObject* made = OrvaneObjectFactory::createGraph(description, &parent);
      auto* built = dynamic_cast<AudioGraph*>(made);
      if (built == nullptr) {
        delete made;
        Logger::error(tag + "Could not create graph.");
        throw std::runtime_error(std::string("Could not create graph in ") + className + ".");
      }
      release();
      graph = built;
      owned = true;
      link();
      graph->start();
      prepareMissingBuses();
      continue;
    }
    if (key != kNumberOfInputs && key != kNumberOfOutputs) Logger::error(tag + "Unknown parameter: " + key);
  }
}

bool SubgraphInnerGraph::set(AudioGraph* newGraph) {
  if (outerRunning.load()) return false;
  release();
  graph = newGraph;
  owned = false;
  if (graph != nullptr) link();
  prepareMissingBuses();
  forgetBlocks();
  changes.note();  // what the node runs has changed
  return true;
}

void SubgraphInnerGraph::setOuterRunning(bool running) {
  // Seen here, on the thread that starts the outer graph, and not by its
  // first block: an owner that starts the inner graph afterwards is heard of
  // through the change count.
  if (running) forgetBlocks();
  outerRunning.store(running);
}

void SubgraphInnerGraph::forgetBlocks() {
  usableAt = graph != nullptr ? graph->getChangeCount() : 0;
  isUsable = fits();
  usableSeen = true;
  refusals.reset();
  refusedShapeKept = false;
}

void SubgraphInnerGraph::link() {
  graphChanges = &graph->getChanges();
  graphChanges->passTo(changes);
}

void SubgraphInnerGraph::prepareMissingBuses() {
  missingSide.reset();
  missingView.reset();
  missingStore.reset();
  if (graph == nullptr || missing == Missing::nothing) return;
  const unsigned count = missing == Missing::outputs ? graph->getOutputNode()->getNumberOfInputs()
                                                     : graph->getInputNode()->getNumberOfOutputs();
  missingSide = std::make_unique<AudioBusVector>(count);
  if (graph->getResampler() != nullptr)
    missingStore = std::make_unique<buffer::AudioData<float>>(AudioGraphResampler::maxNumberOfChannels,
                                                              AudioGraphResampler::maxNumberOfFrames);
}

AudioBusList& SubgraphInnerGraph::missingBuses(const AudioBusFormatList& like) {
  if (!missingSide || like.getNumberOfBuses() == 0) return noBuses;
  for (unsigned bus = 0; bus < missingSide->getNumberOfBuses(); ++bus)
    missingSide->getBus(bus).setFormat(like.getBusFormat(bus < like.getNumberOfBuses() ? bus : 0));
  if (missingStore && missingSide->getNumberOfBuses() > 0) {
    // The resampler reads (or writes) a buffer on its caller's side; a shape
    // beyond its limits gets none, and the resampler says so.
    const AudioBusFormat& format = missingSide->getBus(0).getFormat();
    AudioBuffer<float>* buffer = nullptr;
    if (format.isSet() && format.numberOfChannels <= AudioGraphResampler::maxNumberOfChannels &&
        format.numberOfFrames <= AudioGraphResampler::maxNumberOfFrames) {
      missingView.emplace(format.numberOfChannels, format.numberOfFrames, false, format.sampleRate,
                          missingStore->getBuffers());
      buffer = &*missingView;
    }
    missingSide->getBus(0).setBuffer(buffer);
  }
  return *missingSide;
}

bool SubgraphInnerGraph::negotiate(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  refusalWaits = false;
  // The graph is readied (or refuses) for the formats anew: a block refused
  // before no longer answers for the next one.
  refusedShapeKept = false;
  if (!inputFormats.isSet() || !outputFormats.isSet() || !usable()) return true;
  const bool ready = missing == Missing::outputs  ? graph->prepareFor(inputFormats, missingBuses(inputFormats).getFormat())
                     : missing == Missing::inputs ? graph->prepareFor(missingBuses(outputFormats).getFormat(), outputFormats)
                                                  : graph->prepareFor(inputFormats, outputFormats);
  if (ready) return true;
  refusalWaits = graph->getBlockRefusalKind() == AudioGraph::BlockRefusalKind::passing;
  // Printed on the stack: negotiation runs on the audio thread.
  return refusal::refuseAt(LogLevel::error, "[%s] Its inner graph refuses these formats: %s", className,
                           graph->getBlockRefusal().c_str());
}

bool SubgraphInnerGraph::refuseOwnFormats() {
  refusalWaits = false;
  return false;
}

bool SubgraphInnerGraph::fits() const {
  if (graph == nullptr || !graph->isRunning()) return false;
  if (missing != Missing::inputs && graph->getInputNode()->getNumberOfOutputs() != numberOfInputs) return false;
  if (missing != Missing::outputs && graph->getOutputNode()->getNumberOfInputs() != numberOfOutputs) return false;
  return true;
}

bool SubgraphInnerGraph::usable() {
  if (graph == nullptr) return false;
  const std::uint64_t count = graph->getChangeCount();
  if (!usableSeen || count != usableAt) {
    usableAt = count;
    isUsable = fits();
    usableSeen = true;
  }
  return isUsable;
}

bool SubgraphInnerGraph::runBlock(AudioBusList& inputs, AudioBusList& outputs) {
  if (refusals.holds(*graph, hasRefusedShape(inputs, outputs))) {
    outputs.clear();
    return false;
  }
  // Read before the graph is asked: a change noted while it negotiates
  // moves the count past this, and the next block asks again.
  const std::uint64_t seen = graph->getChangeCount();
  bool ran;
  {
    // Asked again while it refuses, the graph and its nodes repeat or
    // restate the reason already logged.
    std::optional<LogSilence> silence;
    if (refusals.refusing()) silence.emplace();
    ran = graph->process(inputs, outputs);
  }
  if (ran) {
    refusedShapeKept = false;  // blocks that run compare no formats
    refusals.noteTaken();
    return true;
  }
  outputs.clear();
  if (graph->getBlockRefusalKind() == AudioGraph::BlockRefusalKind::lasting && !graph->getBlockRefusalRepeats()) {
    // A node inside threw while the block ran (or the output of one of the
    // graph's own blocks that failed came due): a failure, not an answer to
    // the formats that waits for something. The outer graph is told; the
    // next block asks the inner graph again.
    refusedShapeKept = false;
    throw InnerBlockFailure(failureReason(graph->getBlockRefusal()));
  }
  keepRefusedShape(inputs, outputs);
  refusals.noteRefused(*graph, seen);
  return false;
}

bool SubgraphInnerGraph::hasRefusedShape(AudioBusList& inputs, AudioBusList& outputs) {
  return refusedShapeKept && (missing == Missing::inputs || inputs.getFormat() == refusedInputs) &&
         (missing == Missing::outputs || outputs.getFormat() == refusedOutputs);
}

void SubgraphInnerGraph::keepRefusedShape(AudioBusList& inputs, AudioBusList& outputs) {
  // The node's own sides: the missing one is shaped from them.
  refusedShapeKept = (missing == Missing::inputs || inputs.getNumberOfBuses() == numberOfInputs) &&
                     (missing == Missing::outputs || outputs.getNumberOfBuses() == numberOfOutputs);
  if (!refusedShapeKept) return;
  if (missing != Missing::inputs) refusedInputs = inputs.getFormat();
  if (missing != Missing::outputs) refusedOutputs = outputs.getFormat();
}

// ---------------------------------------------------------------------------
// Processor

SubgraphProcessorNode::BusCounts SubgraphProcessorNode::readBusCounts(const OZAnyMap& config) {
  const unsigned outputs = BusRouting::readBusCount(config, kNumberOfOutputs, 1, "SubgraphProcessorNode");
  const unsigned inputs = BusRouting::readBusCount(config, kNumberOfInputs, 1, "SubgraphProcessorNode");
  return BusCounts{inputs, outputs};
}

SubgraphProcessorNode::SubgraphProcessorNode(const OZAnyMap& config)
    : SubgraphProcessorNode(config, readBusCounts(config)) {}

SubgraphProcessorNode::SubgraphProcessorNode(const OZAnyMap& config, BusCounts counts)
    : AudioProcessorNode(counts.inputs, counts.outputs) {
  inner.build(config, *this);
}

SubgraphProcessorNode::~SubgraphProcessorNode() = default;

NodeTypeInfo SubgraphProcessorNode::getNodeTypeInfo() {
  return subgraphTypeInfo("SubgraphProcessor", "Subgraph Processor", "ProcessorNode");
}

bool SubgraphProcessorNode::setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  if (!refusal::matchInputsAndOutputs("SubgraphProcessorNode", "inputs and outputs", inputFormats, outputFormats))
    return inner.refuseOwnFormats();
  return inner.negotiate(inputFormats, outputFormats);
}

bool SubgraphProcessorNode::process(AudioBusList& inputs, AudioBusList& outputs) {
  if (inner.usable() && inputs.getNumberOfBuses() == getNumberOfInputs() &&
      outputs.getNumberOfBuses() == getNumberOfOutputs())
    return runInnerBlock(inner, inputs, outputs);
  if (inputs.getNumberOfBuses() != outputs.getNumberOfBuses()) {
    outputs.clear();
    return false;
  }
  for (unsigned bus = 0; bus < outputs.getNumberOfBuses(); ++bus)
    copyBusSamples(inputs.getBus(bus), outputs.getBus(bus), ShapeMismatch::clear);
  return true;
}

// ---------------------------------------------------------------------------
// Sink

SubgraphSinkNode::SubgraphSinkNode(const OZAnyMap& config)
    : AudioSinkNode(BusRouting::readBusCount(config, kNumberOfInputs, 1, "SubgraphSinkNode")) {
  inner.build(config, *this);
}

SubgraphSinkNode::~SubgraphSinkNode() = default;

NodeTypeInfo SubgraphSinkNode::getNodeTypeInfo() {
  return subgraphTypeInfo("SubgraphSink", "Subgraph Sink", "SinkNode");
}

bool SubgraphSinkNode::setBusFormats(AudioBusFormatList& inputFormats) {
  return inner.negotiate(inputFormats, noFormats);
}

bool SubgraphSinkNode::consume(AudioBusList& inputs) {
  if (!inner.usable() || inputs.getNumberOfBuses() != getNumberOfInputs()) return true;
  return inner.runBlock(inputs, inner.missingBuses(inputs.getFormat()));
}

// ---------------------------------------------------------------------------
// Source

SubgraphSourceNode::SubgraphSourceNode(const OZAnyMap& config)
    : AudioSourceNode(BusRouting::readBusCount(config, kNumberOfOutputs, 1, "SubgraphSourceNode")) {
  inner.build(config, *this);
}

SubgraphSourceNode::~SubgraphSourceNode() = default;

NodeTypeInfo SubgraphSourceNode::getNodeTypeInfo() {
  return subgraphTypeInfo("SubgraphSource", "Subgraph Source", "SourceNode");
}

bool SubgraphSourceNode::setBusFormats(AudioBusFormatList& outputFormats) {
  return inner.negotiate(noFormats, outputFormats);
}

bool SubgraphSourceNode::produce(AudioBusList& outputs) {
  if (inner.usable() && outputs.getNumberOfBuses() == getNumberOfOutputs())
    return runInnerBlock(inner, inner.missingBuses(outputs.getFormat()), outputs);
  outputs.clear();
  return true;
}

}  // namespace orvane
