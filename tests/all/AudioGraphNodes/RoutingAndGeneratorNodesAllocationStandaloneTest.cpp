// Routing and generator nodes run on the audio thread: once built, their
// negotiation and block calls must not allocate. This executable replaces the
// global allocation functions (AllocationCounting.h) to count calls.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AllocationCounting.h"
#include "AudioGraphNodes/BusSelect/BusSelectNode.h"
#include "AudioGraphNodes/BusSplitter/BusSplitterNode.h"
#include "AudioGraphNodes/BusSwitch/BusSwitchNode.h"
#include "AudioGraphNodes/ChannelSplitter/ChannelSplitterNode.h"
#include "AudioGraphNodes/Discard/DiscardNode.h"
#include "AudioGraphNodes/Generator/GeneratorNode.h"
#include "AudioGraphNodes/Mixer/MixerNode.h"
#include "AudioGraphNodes/MonoBusMerger/MonoBusMergerNode.h"
#include "AudioGraphNodes/MonoToMultiChannel/MonoToMultiChannelNode.h"
#include "AudioGraphNodes/MultiChannelToMono/MultiChannelToMonoNode.h"
#include "AudioGraphNodes/Passthrough/PassthroughNode.h"
#include "AudioGraphNodes/Silence/SilenceNode.h"
#include "AudioGraphNodes/SineGenerator/SineGeneratorNode.h"
#include "AudioGraphNodes/StereoBusMerger/StereoBusMergerNode.h"
#include "AudioGraphNodes/WhiteNoiseGenerator/WhiteNoiseGeneratorNode.h"
#include "Logging/Logger.h"
#include "NodeTestBuses.h"
#include "SDKSandbox.h"

using namespace orvane;
using test::TestBuses;

namespace {

// A processor with the buses of one block, prepared before counting starts.
struct ProcessorRun {
  // Held through the base class, so nodes of different kinds fit in one vector.
  std::unique_ptr<AudioProcessorNode> node;
  // Held by pointer, so when the vector of runs grows only the pointers move and the buses stay
  // where they are.
  std::unique_ptr<TestBuses> inputs, outputs;
};

// Forwards the trailing arguments to the node's constructor and gives both sides buses of 256
// frames. A channel count of 0 stands for a bus that is not connected.
template <typename NodeClass, typename... Args>
ProcessorRun run(std::vector<std::uint32_t> inputChannels, std::vector<std::uint32_t> outputChannels, Args&&... args) {
  return {std::make_unique<NodeClass>(std::forward<Args>(args)...), std::make_unique<TestBuses>(inputChannels, 256),
          std::make_unique<TestBuses>(outputChannels, 256)};
}

}  // namespace

TEST(RoutingAndGeneratorNodesAllocation, BlocksAndNegotiationDoNotAllocate) {
  // Declared first, so it is destroyed after all the nodes built below.
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  // No log destination: the selection warnings are skipped before any text is built.
  Logger::setLogDestination(nullptr);

  // Everything from here to start() may allocate: nodes, buffers and format lists are all made
  // ahead of the counted part.
  std::vector<ProcessorRun> processors;
  // The second input is unconnected, so the path for a missing buffer is measured as well.
  processors.push_back(run<BusSelectNode>({2, 0}, {2}, OZAnyMap{}));
  processors.push_back(run<BusSwitchNode>({2}, {2, 2}, OZAnyMap{}));
  processors.push_back(run<BusSplitterNode>({2}, {2, 0, 2, 2}, OZAnyMap{}));
  processors.push_back(run<ChannelSplitterNode>({2}, {1, 1}, OZAnyMap{}));
  processors.push_back(run<MixerNode>({2, 0, 2, 2}, {2}, OZAnyMap{}));
  processors.push_back(run<MonoBusMergerNode>({1, 1}, {2}, OZAnyMap{}));
  processors.push_back(run<StereoBusMergerNode>({2, 2}, {4}, OZAnyMap{}));
  processors.push_back(run<MonoToMultiChannelNode>({1}, {2}));
  processors.push_back(run<MultiChannelToMonoNode>({2}, {1}));
  processors.push_back(run<PassthroughNode>({2}, {2}));
  // Index 9 against two inputs takes the silence-and-warning path on each block. The node stands
  // apart from the list because only its process() is measured.
  BusSelectNode outOfRange(OZAnyMap{});
  outOfRange.setSelectedBus(9);
  TestBuses selectInputs({2, 2}, 256), selectOutput({2}, 256);

  // Sources have produce() instead of process(), so they need their own list; their negotiation is
  // not counted here.
  std::vector<std::unique_ptr<AudioSourceNode>> sources;
  sources.push_back(std::make_unique<SineGeneratorNode>(OZAnyMap{{"frequency", 1000}}));
  sources.push_back(std::make_unique<WhiteNoiseGeneratorNode>());
  sources.push_back(std::make_unique<GeneratorNode>(GeneratorType::Square));
  sources.push_back(std::make_unique<SilenceNode>());
  TestBuses sourceOutput({2}, 256);
  DiscardNode discard;
  std::vector<AudioBusFormatVector> formatLists;
  // Stores two lists per processor, inputs first, so processor i finds its own at 2i and 2i + 1.
  for (const ProcessorRun& p : processors) {
    for (TestBuses* buses : {p.inputs.get(), p.outputs.get()}) {
      formatLists.emplace_back(buses->list.getNumberOfBuses());
      formatLists.back() = buses->list.getFormat();
    }
  }

  // Until stop() only node calls and indexing may run. A trace or a growing container in the loop
  // would be counted as if a node had allocated.
  test::AllocationCount::start();
  // Several rounds also catch a node that allocates on a later block only.
  for (int block = 0; block < 3; ++block) {
    for (std::size_t i = 0; i < processors.size(); ++i) {
      processors[i].node->setBusFormats(formatLists[2 * i], formatLists[2 * i + 1]);
      processors[i].node->process(processors[i].inputs->list, processors[i].outputs->list);
    }
    outOfRange.process(selectInputs.list, selectOutput.list);
    // The sources overwrite one shared output, so discard receives what the last of them, the
    // silence node, left there.
    for (auto& source : sources) source->produce(sourceOutput.list);
    discard.consume(sourceOutput.list);
  }
  EXPECT_EQ(test::AllocationCount::stop(), 0);
}
