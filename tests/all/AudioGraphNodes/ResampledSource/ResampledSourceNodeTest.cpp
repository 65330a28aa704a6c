// The resampled source host: a source running at its own rate inside a graph
// of another, its limits, texts and ownership of the hosted node.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/ResampledSource/ResampledSourceNode.h"
#include "AudioGraphNodes/SineGenerator/SineGeneratorNode.h"
#include "../NodeTestBuses.h"
#include "Object/OrvaneObjectStore.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"
#include "SignalAnalysis.h"

using namespace orvane;
using test::TestBuses;

namespace {

// Checks a host node that pulls blocks from an inner source at the source's own rate and converts
// them to the rate of the surrounding graph. The inner node is either created by the host from a
// configuration entry or lent to it by the test, and the ownership test follows both ways through
// the object store. Output is judged by its measured frequency, and CountingSine shows how often
// and at which rate the host called its source. A format has to be negotiated before blocks are
// produced, which render does for its callers.
class ResampledSourceNodeTest : public LogRecordingTest {
 protected:
  void SetUp() override {
    LogRecordingTest::SetUp();
    ASSERT_TRUE(sandbox.initialize().isSuccess());
  }
  SDKSandbox sandbox;
};

// A sine source that counts its blocks and remembers the rate it was asked for.
class CountingSine : public SineGeneratorNode {
 public:
  // Keeps the format as the host offers it, before the base class gets a chance to change it
  // through the reference.
  bool setBusFormat(AudioBusFormat& format) override {
    negotiated = format;
    return SineGeneratorNode::setBusFormat(format);
  }
  // Reads the rate from the lent buffer, not from the negotiated format, so a test can tell
  // whether both follow a rate change.
  bool produce(AudioBus& bus) override {
    ++blocks;
    lastRate = bus.getBuffer()->getSampleRate();
    return SineGeneratorNode::produce(bus);
  }
  using SineGeneratorNode::produce;
  AudioBusFormat negotiated;
  unsigned blocks = 0;
  std::uint32_t lastRate = 0;
};

// The id lets the ownership test look the created node up in the object store, and the host's own
// id is put before it in the URI.
OZAnyMap sineEntry() {
  return OZAnyMap{{"id", "sine"}, {"type", "Orvane.SineGenerator"}, {"config", OZAnyMap{{"frequency", 440}}}};
}

// `blocks` blocks of the host at 48 kHz, channel by channel, appended.
std::vector<std::vector<float>> render(ResampledSourceNode& host, unsigned channels, unsigned frames,
                                       unsigned blocks) {
  // Each call negotiates anew, so a test that wants to see a change picked up without negotiation
  // has to call produce itself.
  AudioBusFormat format(48000, channels, frames);
  EXPECT_TRUE(host.setBusFormat(format));
  TestBuses out({channels}, frames);
  std::vector<std::vector<float>> result(channels);
  for (unsigned b = 0; b < blocks; ++b) {
    // 9.0 lies outside the range of a sine, so a frame the host leaves unwritten stands out in the
    // result instead of passing for silence.
    out.fill([](unsigned, unsigned, unsigned) { return 9.0f; });
    EXPECT_TRUE(host.produce(out.list));
    for (unsigned c = 0; c < channels; ++c)
      result[c].insert(result[c].end(), out.blocks[0]->samples[c].begin(), out.blocks[0]->samples[c].end());
  }
  return result;
}

}  // namespace

TEST_F(ResampledSourceNodeTest, A16kHzSineIn48kHzBlocksMeasures440Hz) {
  ResampledSourceNode host(OZAnyMap{{"sampleRate", 16000}, {"node", sineEntry()}});
  const auto mono = render(host, 1, 480, 200);
  // 200 blocks of 480 frames are two seconds, or 880 periods of the tone.
  EXPECT_NEAR(test::measureFrequency(mono[0], 48000.0), 440.0, 0.1);
  for (float sample : mono[0]) ASSERT_LE(std::fabs(sample), 1.0f);

  ResampledSourceNode stereo(OZAnyMap{{"sampleRate", 16000}, {"node", sineEntry()}});
  const auto both = render(stereo, 2, 480, 200);
  // Compared exactly, not within a tolerance: both channels carry the same sine, so a slip in the
  // interleaving would make them differ.
  EXPECT_EQ(both[0], both[1]);
  EXPECT_NEAR(test::measureFrequency(both[1], 48000.0), 440.0, 0.1);
  EXPECT_TRUE(log.at(LogLevel::error).empty());
}

TEST_F(ResampledSourceNodeTest, TheHostedSourceRunsAboutOnceEveryThirdBlockAtItsOwnRate) {
  // Declared before the host and therefore destroyed after it, because the host only borrows the
  // node.
  CountingSine sine;
  ResampledSourceNode host(OZAnyMap{{"sampleRate", 16000}});
  ASSERT_TRUE(host.setSourceNode(&sine));
  render(host, 1, 480, 300);
  EXPECT_EQ(sine.negotiated, AudioBusFormat(16000, 1, 480));
  EXPECT_EQ(sine.lastRate, 16000u);
  // 300 blocks of 480 frames at 48 kHz are 48000 frames at 16 kHz, which is 100 source blocks. The
  // bounds leave room for the host pulling slightly ahead.
  EXPECT_GE(sine.blocks, 99u);
  EXPECT_LE(sine.blocks, 102u);
}

TEST_F(ResampledSourceNodeTest, FormatsThatWouldOverrunTheRingAreRefusedAtNegotiation) {
  struct Case {
    std::uint32_t internalRate, channels, frames;
    bool accepted;
  };
  // n c + (ceil(n ratio) + 1) c <= 48000.
  const std::vector<Case> cases{
      {8000, 2, 4096, false},   // 8192 + 49154
      {16000, 2, 4096, true},   // 8192 + 24578
      {8000, 1, 6856, true},    // 6856 + 41137 = 47993
      {8000, 1, 6858, false},   // 6858 + 41149
      {48000, 3, 16, false},    // more than 2 channels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.internalRate) + " Hz, " + std::to_string(c.channels) + " x " +
                 std::to_string(c.frames));
    ResampledSourceNode host(OZAnyMap{{"sampleRate", c.internalRate}, {"node", sineEntry()}});
    AudioBusFormat format(48000, c.channels, c.frames);
    EXPECT_EQ(host.setBusFormat(format), c.accepted);
    if (!c.accepted) continue;
    TestBuses out({c.channels}, c.frames);
    // Several blocks in a row, so that samples left over from one block are still in the ring when
    // the next is converted.
    for (int b = 0; b < 20; ++b) ASSERT_TRUE(host.produce(out.list)) << "block " << b;
  }
  // The three refusals log no error of their own; the return value is the only sign.
  EXPECT_TRUE(log.at(LogLevel::error).empty());
}

// In a graph the refusal is the graph's format error, before any block runs.
TEST_F(ResampledSourceNodeTest, AGraphRefusesTheBlockInsteadOfFailingLater) {
  // The graph is configured for 4096 frames, so the refusal comes from the host: 8000 Hz with two
  // channels of 4096 frames is the first refused case above.
  AudioGraph graph("g", OZAnyMap{{"maxNumberOfFrames", 4096}});
  ResampledSourceNode host(OZAnyMap{{"sampleRate", 8000}, {"node", sineEntry()}});
  ASSERT_TRUE(graph.addNode(host, false).isSuccess());
  ASSERT_TRUE(graph.connect(host, 0, *graph.getAudioNodeByID("outputNode"), 0).isSuccess());
  // Starting succeeds because the block format only arrives with the first process call.
  ASSERT_TRUE(graph.start().isSuccess());
  TestBuses none({}, 4096), out({2}, 4096);
  EXPECT_FALSE(graph.process(none.list, out.list));
  // A second call has to fail as well, so the graph does not go on with a format its node refused.
  EXPECT_FALSE(graph.process(none.list, out.list));
}

TEST_F(ResampledSourceNodeTest, RefusesWithoutANodeOrARateAndLogsConfigurationErrors) {
  ResampledSourceNode noNode(OZAnyMap{{"sampleRate", 16000}});
  AudioBusFormat format(48000, 1, 480);
  EXPECT_FALSE(noNode.setBusFormat(format));
  ResampledSourceNode noRate(OZAnyMap{{"node", sineEntry()}});
  EXPECT_FALSE(noRate.setBusFormat(format));
  // The ratio is 480, yet 16 frames need only 16 + 7681 samples, so the ring limit is kept and the
  // ratio check is what refuses.
  ResampledSourceNode unsupported(OZAnyMap{{"sampleRate", 100}, {"node", sineEntry()}});
  AudioBusFormat small(48000, 1, 16);
  EXPECT_FALSE(unsupported.setBusFormat(small));
  // A format with nothing set is refused too, but silently: four refusals leave three lines.
  AudioBusFormat unset;
  EXPECT_FALSE(unsupported.setBusFormat(unset));
  EXPECT_EQ(log.at(LogLevel::error), (std::vector<std::string>{"[ResampledSourceNode] SourceNode was not set.",
                                                                "[ResampledSourceNode] Internal sample rate was not set.",
                                                                "[ResampledSourceNode] Sample rate ratio is not supported."}));

  log.lines.clear();
  // No format is negotiated in this part, so the expected lines come from the constructors.
  ResampledSourceNode sinkInside(
      OZAnyMap{{"node", OZAnyMap{{"id", "discard"}, {"type", "Orvane.Discard"}}}, {"rate", 1}});
  ResampledSourceNode unknownType(OZAnyMap{{"node", OZAnyMap{{"type", "Orvane.Nothing"}}}});
  EXPECT_EQ(log.at(LogLevel::error),
            (std::vector<std::string>{"[ResampledSourceNode] The node is not a SingleBusAudioSourceNode.",
                                      "[ResampledSourceNode] Unknown parameter: rate",
                                      "[ResampledSourceNode] Could not create node: Could not create node with type "
                                      "\"Orvane.Nothing\"."}));
  // The rejected node is gone from the store as well, so the host did not keep it alive after
  // finding it to be a sink.
  EXPECT_FALSE(OrvaneObjectStore::getInstance()->findObjectByID("discard").has_value());
  EXPECT_EQ(sinkInside.getSourceNode(), nullptr);
}

TEST_F(ResampledSourceNodeTest, OwnsTheNodeItCreatedAndBorrowsOneGivenToIt) {
  // Held by pointer so that the test can destroy the host while the borrowed node still exists.
  auto host = std::make_unique<ResampledSourceNode>(OZAnyMap{{"sampleRate", 16000}, {"node", sineEntry()}});
  host->setObjectID("host");
  const std::optional<OrvaneObject*> found = OrvaneObjectStore::getInstance()->findObjectByID("sine");
  ASSERT_TRUE(found.has_value());
  OrvaneObject* inner = *found;
  EXPECT_EQ(inner, host->getSourceNode());
  EXPECT_EQ(inner->getParentObject(), host.get());
  EXPECT_EQ(inner->getURI(), "host.sine");

  CountingSine borrowed;
  // From here on inner points to a destroyed node and must not be used.
  ASSERT_TRUE(host->setSourceNode(&borrowed));  // the owned one is destroyed
  EXPECT_FALSE(OrvaneObjectStore::getInstance()->findObjectByID("sine").has_value());
  // Called directly in place of a graph, which is enough to put the host into its running state.
  host->onGraphStart();
  EXPECT_FALSE(host->setSourceNode(nullptr));
  EXPECT_EQ(log.at(LogLevel::error).back(),
            "[ResampledSourceNode] The source node cannot be replaced while the graph is running.");
  host->onGraphStop();
  host.reset();
  EXPECT_EQ(borrowed.blocks, 0u);  // still alive and usable
}

TEST_F(ResampledSourceNodeTest, ANewInternalRateIsTakenOverBeforeTheNextBlock) {
  CountingSine sine;
  ResampledSourceNode host(OZAnyMap{{"sampleRate", 16000}});
  ASSERT_TRUE(host.setSourceNode(&sine));
  render(host, 1, 480, 10);
  // No setBusFormat follows, so produce itself has to notice the new rate and negotiate with the
  // source again.
  host.setInternalSampleRate(24000);
  EXPECT_EQ(host.getInternalSampleRate(), 24000u);
  TestBuses out({1}, 480);
  std::vector<float> played;
  for (int b = 0; b < 200; ++b) {
    ASSERT_TRUE(host.produce(out.list));
    played.insert(played.end(), out.blocks[0]->samples[0].begin(), out.blocks[0]->samples[0].end());
  }
  EXPECT_EQ(sine.negotiated, AudioBusFormat(24000, 1, 480));
  EXPECT_EQ(sine.lastRate, 24000u);
  // Had the source stayed at 16 kHz while the host converted from 24 kHz, the tone would come out
  // at 660 Hz.
  EXPECT_NEAR(test::measureFrequency(played, 48000.0), 440.0, 0.1);
}
