// No heap allocation in the audio engine's stream paths after the first
// block: the primary stream thread (graph, then the feed that converts for a
// 44.1 kHz secondary output) counted from its second block, also while the
// graph refuses its blocks waiting for a pipe or for a node that throws on
// every block (beyond its exceptions), or while the inner graph of one of
// its subgraph nodes waits for a pipe, and the secondary output's feed and
// drain driven by hand, underruns and overflows included. No log
// destination is set, as in a quiet host (the warnings are then formatted on
// the stack and dropped), except where the lines are the subject.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <string>
#include <thread>

#include "AllocationCounting.h"
#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/SecondaryOutput.h"
#include "AudioGraphNodes/Pipe/Pipe.h"
#include "AudioEngineTestSupport.h"
#include "Logging/Logger.h"
#include "RecordingLogDestination.h"
#include "Waiting.h"

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Blocks counted: everything the stream thread does from this node's second
// block to the start of this one.
constexpr unsigned countedUntil = 101;

/// What a node throws: its text allocates nothing.
struct Fault : std::exception {
  const char* what() const noexcept override { return "out of order"; }
};

/// A sine node that marks the stream thread it runs on for counting, from
/// block `countsFrom` until block `countedUntil` (the thread's own end, after
/// stop, is not a block: the C library loads its unwinder then), and throws
/// from block `throwsFrom` on.
class CountingSine : public SineGeneratorNode {
 public:
  using SineGeneratorNode::SineGeneratorNode;
  bool produce(AudioBus& bus) override {
    const unsigned block = blocks.fetch_add(1);
    if (block == countsFrom) {
      test::AllocationCount::countOnThisThread();
      test::AllocationCount::allocations.store(0);
    }
    if (block == countedUntil) test::AllocationCount::stopCountingOnThisThread();
    if (block >= throwsFrom) throw Fault();
    return SineGeneratorNode::produce(bus);
  }
  std::atomic<unsigned> blocks{0};
  unsigned countsFrom = 1;
  unsigned throwsFrom = std::numeric_limits<unsigned>::max();
};

}  // namespace

TEST(AudioEngineAllocation, PrimaryStreamThreadWithAResampledSecondaryDoesNotAllocate) {
  ORVANE_REQUIRE_PULSE_SERVER();
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  Logger::setLogDestination(nullptr);

  // The sound server's client library allocates in the writes the stream
  // thread makes after our callback has returned: its calls are kept apart.
  test::AllocationCount::setAsideCallersIn("libpulse");
  CountingSine sine(OZAnyMap{{"frequency", 1000}, {"amplitude", 0.0f}});
  AudioGraph graph("g", OZAnyMap());
  ASSERT_TRUE(graph.addNode(sine, false).isSuccess());
  ASSERT_TRUE(graph.connect(sine, 0u, *graph.getAudioNodeByID("outputNode"), 0u).isSuccess());

  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  const SystemAudioDevice sink44 = enginetest::deviceNamed(engine, pulsetest::sink44k);
  ASSERT_TRUE(engine.addSecondaryOutput({sink44, 2}).isSuccess());
  ASSERT_TRUE(engine.start(&graph, StreamParameters()).isSuccess());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (sine.blocks.load() <= countedUntil && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(engine.stop().isSuccess());
  EXPECT_GT(sine.blocks.load(), countedUntil);
  EXPECT_EQ(test::AllocationCount::allocations.load(), 0);
  RecordProperty("clientLibraryAllocations", std::to_string(test::AllocationCount::setAside.load()));
}

// While the graph refuses its blocks for want of a pipe, the stream thread
// plays silence without asking it again (nothing it holds changed), so it
// allocates nothing: counted for two seconds from the first refused block's
// end, while the control side changes what is not the waiting graph's: it
// automates another graph's node and sets values the waiting graph's nodes
// refuse, or another thread makes, renames and drops pipes under names
// none of its sources reads. Then the pipe is made, and the graph plays it.
TEST(AudioEngineAllocation, AGraphWaitingForAPipeCostsTheStreamThreadNoAllocation) {
  ORVANE_REQUIRE_PULSE_SERVER();
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  LogRecorder log(LogLevel::info);  // for the engine's own lines, logged outside the count
  test::AllocationCount::setAsideCallersIn("libpulse");
  struct Case {
    const char* name;
    void (*meanwhile)(enginetest::PipeWaitingGraph& waiting, std::chrono::steady_clock::time_point until);
  };
  const Case cases[] = {
      {"another graph automated, values refused",
       [](enginetest::PipeWaitingGraph& waiting, std::chrono::steady_clock::time_point until) {
         enginetest::GainGraph other(1.0f);
         for (float gain = 0.0f; std::chrono::steady_clock::now() < until; gain = 1.0f - gain) {
           ASSERT_TRUE(other.gain.setValue("gain", gain).isSuccess());
           ASSERT_TRUE(waiting.silent.setValue("noSuchKey", gain).isError());
           std::this_thread::sleep_for(5ms);
         }
       }},
      {"pipes under other names made and dropped on another thread",
       [](enginetest::PipeWaitingGraph&, std::chrono::steady_clock::time_point until) {
         std::jthread pipes([until] {
           for (unsigned turn = 0; std::chrono::steady_clock::now() < until; ++turn) {
             Pipe pipe;
             if (!pipe.setName("other-" + std::to_string(turn % 3))) ADD_FAILURE() << turn;
             std::this_thread::sleep_for(5ms);
           }
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    enginetest::PipeWaitingGraph waiting({"reader"});
    // The stream thread counts from its first negotiation; what the first
    // block costs is over once start has returned.
    waiting.readers[0]->onFirstNegotiation = [] { test::AllocationCount::countOnThisThread(); };

    AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
    StreamParameters mono;
    mono.numberOfOutputChannels = 1;
    ASSERT_TRUE(engine.start(&waiting.graph, mono).isSuccess()) << log.all();
    test::AllocationCount::allocations.store(0);
    c.meanwhile(waiting, std::chrono::steady_clock::now() + 2s);  // the span counted
    const long whileWaiting = test::AllocationCount::allocations.load();

    ASSERT_TRUE(waiting.makePipe(0));
    ASSERT_TRUE(test::waitUntil([&] { return waiting.hears(0); }));
    const std::string resumed = "[AudioEngine] The audio graph takes its blocks after refusing ";
    ASSERT_TRUE(test::waitUntil([&] { return log.countContaining(LogLevel::info, resumed) == 1; })) << log.all();
    ASSERT_TRUE(engine.stop().isSuccess());
    EXPECT_EQ(whileWaiting, 0);
    RecordProperty(std::string("allocationsWhileWaiting, ") + c.name, std::to_string(whileWaiting));
    // The span held blocks: the stream's own count of those it refused
    // (about a hundred at the stream's rate; a loaded machine's stream, and
    // one beside a thread that churns memory, runs fewer).
    for (const std::string& line : log.at(LogLevel::info))
      if (line.rfind(resumed, 0) == 0) EXPECT_GE(std::stoul(line.substr(resumed.size())), 5u) << line;
    EXPECT_EQ(waiting.readers[0]->negotiations.load(), 2u) << "the first block and the pipe's only";
  }
}

// An inner graph that its owner starts while the outer graph plays, and
// that waits for a pipe: from the end of the block its node first ran it
// in, the stream thread allocates nothing for two seconds and nothing is
// logged; the first refusal logged at most its three lines (the reader's,
// the inner graph's and the node's). Then the pipe is made, and the inner
// graph plays it. Alike for each form of subgraph node.
TEST(AudioEngineAllocation, AnInnerGraphWaitingForAPipeCostsTheStreamThreadNoAllocation) {
  ORVANE_REQUIRE_PULSE_SERVER();
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  test::AllocationCount::setAsideCallersIn("libpulse");
  for (const auto& [form, name] : enginetest::InnerGraphWaitingForAPipe::forms) {
    SCOPED_TRACE(name);
    LogRecorder log(LogLevel::info);  // the first refusal's lines are logged outside the count
    enginetest::InnerGraphWaitingForAPipe waiting(form);
    waiting.sine.onFirstBlock = [] { test::AllocationCount::countOnThisThread(); };
    AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
    StreamParameters mono;
    mono.numberOfOutputChannels = 1;
    ASSERT_TRUE(engine.start(&waiting.outer, mono).isSuccess()) << log.all();
    const auto lines = [&] {
      return log.count(LogLevel::error) + log.count(LogLevel::warning) + log.count(LogLevel::info);
    };
    const long linesBefore = lines();
    ASSERT_TRUE(waiting.startInner());
    ASSERT_TRUE(test::waitUntil([&] { return log.count(LogLevel::error, waiting.readerRefusal) >= 1; })) << log.all();
    // The block that logged it has ended once the next one has run.
    ASSERT_TRUE(waiting.sine.waitForBlocks(waiting.sine.blocks.load() + 2));
    const long linesAtFirstRefusal = lines() - linesBefore;
    const std::string atFirstRefusal = log.all();
    test::AllocationCount::allocations.store(0);
    const unsigned blocksBefore = waiting.sine.blocks.load();
    std::this_thread::sleep_for(2s);  // the span counted
    const long whileWaiting = test::AllocationCount::allocations.load();
    const unsigned blocksWaited = waiting.sine.blocks.load() - blocksBefore;
    const std::string atEnd = log.all();

    ASSERT_TRUE(waiting.makePipe());
    ASSERT_TRUE(test::waitUntil([&] { return waiting.innerLevel() > -6.0f; })) << log.all();
    ASSERT_TRUE(engine.stop().isSuccess());
    EXPECT_EQ(whileWaiting, 0);
    RecordProperty(std::string("allocationsWhileWaiting, ") + name, std::to_string(whileWaiting));
    EXPECT_LE(linesAtFirstRefusal, 3) << atFirstRefusal;
    EXPECT_EQ(atEnd, atFirstRefusal) << "nothing logged while waiting";
    // The span held blocks (about two hundred at the stream's rate; a
    // loaded machine's stream runs fewer).
    EXPECT_GE(blocksWaited, 5u);
  }
}

// A node that throws on every block but the first loses each one, and the
// engine asks again at the next. Each throw costs the stream thread the
// exception the C++ runtime allocates (measured here on this thread), and
// nothing of ours: the graph's line is built in storage reserved with it,
// and kept from the log while the graph refuses. Counted from the node's
// second throw, so that a thread's first throw costs what it may.
TEST(AudioEngineAllocation, ANodeThatThrowsOnEveryBlockCostsTheStreamThreadOnlyItsExceptions) {
  ORVANE_REQUIRE_PULSE_SERVER();
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  Logger::setLogDestination(nullptr);
  const auto throwOnce = [] {
    try {
      throw Fault();
    } catch (const Fault&) {
    }
  };
  throwOnce();
  test::AllocationCount::startOnThisThread();
  throwOnce();
  const long perThrow = test::AllocationCount::stopOnThisThread();

  test::AllocationCount::setAsideCallersIn("libpulse");
  CountingSine sine(OZAnyMap{{"frequency", 1000}, {"amplitude", 0.0f}});
  sine.throwsFrom = 1;
  sine.countsFrom = 2;
  AudioGraph graph("g", OZAnyMap());
  ASSERT_TRUE(graph.addNode(sine, false).isSuccess());
  ASSERT_TRUE(graph.connect(sine, 0u, *graph.getAudioNodeByID("outputNode"), 0u).isSuccess());
  AudioEngine engine(AudioIO::pulseAudioApi, StreamParameters());
  ASSERT_TRUE(engine.start(&graph, StreamParameters()).isSuccess());
  ASSERT_TRUE(test::waitUntil([&] { return sine.blocks.load() > countedUntil; }));
  ASSERT_TRUE(engine.stop().isSuccess());
  const long throwsCounted = countedUntil - sine.countsFrom;
  EXPECT_LE(test::AllocationCount::allocations.load(), throwsCounted * perThrow) << perThrow << " per throw";
  RecordProperty("allocationsPerThrow", std::to_string(perThrow));
}

TEST(AudioEngineAllocation, SecondaryFeedAndDrainDoNotAllocate) {
  Logger::setLogDestination(nullptr);
  SystemAudioDevice device;
  device.id = 1;
  device.outputChannels = 2;
  SecondaryOutput output(1, device, 2, 2000);
  ASSERT_TRUE(output.beginPlayback(48000, 44100).isSuccess());
  std::vector<float> left(480, 0.25f), right(480, -0.25f), out0(441 * 3), out1(441 * 3), out2(441 * 3);
  float* block[] = {left.data(), right.data()};
  float* played[] = {out0.data(), out1.data(), out2.data()};

  test::AllocationCount::start();
  for (int i = 0; i < 200; ++i) {
    output.feed(block, 2, 480, 48000);
    if (i % 7 != 0) output.render(played, 3, 441);  // falls behind: overflows
    if (i % 5 == 0) output.render(played, 3, 441 * 3);  // drains ahead: underruns
  }
  EXPECT_EQ(test::AllocationCount::stop(), 0);
}
