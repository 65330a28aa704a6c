/*
 * Runs the multi-bus mute node on small constant blocks and checks which buses pass their input
 * and which give silence. MonoBuses owns the sample blocks and wires them to the bus vectors; its
 * audible() processes one block and reports the result per bus. Mute bits and solo are separate
 * state: solo decides while it is set, and the mute bits must come through it unchanged. Further
 * cases cover the bus count limit, refused bus ids and format negotiation per bus pair.
 */
#include "AudioGraphNodes/AdvancedMute/AdvancedMuteNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "ExceptionText.h"
#include "InitializedSDKTest.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

using AdvancedMuteNodeTest = orvane::test::InitializedSDKTest;

// Mono buses (four unless told), input i carrying the constant i + 1,
// outputs prefilled with garbage; audible() lists which outputs carry their
// input.
struct MonoBuses {
  std::vector<std::unique_ptr<TestAudioBlock>> in, out;
  AudioBusVector inputs, outputs;
  // The buses keep pointers into the blocks. Holding each block through a unique_ptr keeps its
  // address fixed while the vectors grow.
  explicit MonoBuses(std::uint32_t count = 4) : inputs(count), outputs(count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      in.push_back(std::make_unique<TestAudioBlock>(1, 16, 48000, false, i + 1.0f));
      out.push_back(std::make_unique<TestAudioBlock>(1, 16, 48000, false, -9.0f));
      inputs.getBus(i).setBuffer(&in[i]->buffer());
      outputs.getBus(i).setBuffer(&out[i]->buffer());
    }
  }
  // Each call processes a block, so it reflects the node's state at that moment. An output must
  // equal its input or be zero throughout; a bus the node forgot to write still holds -9 and
  // fails.
  std::vector<bool> audible(AdvancedMuteNode& node) {
    node.process(inputs, outputs);
    std::vector<bool> result;
    for (std::uint32_t i = 0; i < in.size(); ++i) {
      const std::vector<float> samples = out[i]->channel(0);
      EXPECT_TRUE(samples == in[i]->channel(0) || samples == std::vector<float>(16, 0.0f)) << i;
      result.push_back(samples == in[i]->channel(0));
    }
    return result;
  }
};

}  // namespace

TEST_F(AdvancedMuteNodeTest, SoloOverridesMutesWhichApplyAgainAfterClearSolo) {
  AdvancedMuteNode node(OZAnyMap{});
  ASSERT_EQ(node.getNumberOfBuses(), 4u);
  MonoBuses buses;
  EXPECT_EQ(buses.audible(node), (std::vector<bool>{true, true, true, true}));

  node.setIsMuted(1, true);
  node.setSolo(2);
  EXPECT_EQ(buses.audible(node), (std::vector<bool>{false, false, true, false}));
  // While bus 2 is soloed, getIsMuted reports the effective state: bus 0 reads as muted although
  // setIsMuted was never called for it.
  EXPECT_TRUE(node.getIsMuted(1));
  EXPECT_TRUE(node.getIsMuted(0));
  EXPECT_FALSE(node.getIsMuted(2));

  node.clearSolo();
  EXPECT_EQ(buses.audible(node), (std::vector<bool>{true, false, true, true}));
  EXPECT_TRUE(node.getIsMuted(1));
  EXPECT_FALSE(node.getIsMuted(0));

  // An unconnected input on a passing bus gives silence.
  buses.inputs.getBus(3).setBuffer(nullptr);
  node.process(buses.inputs, buses.outputs);
  EXPECT_EQ(buses.out[3]->channel(0), std::vector<float>(16, 0.0f));
}

TEST_F(AdvancedMuteNodeTest, BusCountComesFromTheConfigurationAndBusIdsAreChecked) {
  AdvancedMuteNode two(OZAnyMap{{"numberOfBuses", 2}});
  EXPECT_EQ(two.getNumberOfBuses(), 2u);
  EXPECT_EQ(two.getNumberOfInputs(), 2u);
  EXPECT_EQ(two.getNumberOfOutputs(), 2u);
  // A bus beyond the count is refused as out of range (the text is not the
  // system's to promise) and changes nothing: not the mute bits, not solo.
  two.setIsMuted(1, true);
  MonoBuses buses(2);
  const std::vector<bool> audibleBefore = buses.audible(two);
  // With two buses the valid ids are 0 and 1, so 2 is the first one out of range. State is checked
  // again after each throw, so a partial change is pinned to the call that made it.
  for (const auto& call : std::vector<std::function<void()>>{[&] { two.setIsMuted(2, true); },
                                                             [&] { two.setIsMuted(2, false); },
                                                             [&] { (void)two.getIsMuted(2); },
                                                             [&] { two.setSolo(7); }}) {
    EXPECT_THROW(call(), std::out_of_range);
    EXPECT_FALSE(two.getIsMuted(0));
    EXPECT_TRUE(two.getIsMuted(1));
    EXPECT_EQ(buses.audible(two), audibleBefore);
  }
  EXPECT_EQ(audibleBefore, (std::vector<bool>{true, false}));

  EXPECT_EQ(exceptionText<std::invalid_argument>([] { AdvancedMuteNode node(OZAnyMap{{"numberOfBuses", 65}}); }),
            "numberOfBuses <= 64");
  EXPECT_NE(exceptionText<std::invalid_argument>([] { AdvancedMuteNode node(OZAnyMap{{"numberOfBuses", "many"}}); }),
            "(nothing thrown)");
}

TEST_F(AdvancedMuteNodeTest, EachBusPairNegotiatesItsOwnFormat) {
  AdvancedMuteNode node(OZAnyMap{{"numberOfBuses", 2}});
  AudioBusFormatVector inputs(2), outputs(2);
  // Each pair has one side set and the other left at its default; negotiation must copy the set
  // side across, in either direction.
  inputs.getBusFormat(0) = AudioBusFormat(48000, 1, 128);
  outputs.getBusFormat(1) = AudioBusFormat(44100, 2, 256);
  ASSERT_TRUE(node.setBusFormats(inputs, outputs));
  EXPECT_EQ(outputs.getBusFormat(0), AudioBusFormat(48000, 1, 128));
  EXPECT_EQ(inputs.getBusFormat(1), AudioBusFormat(44100, 2, 256));
  // Now both sides of pair 0 are set and disagree, one channel against two, so the whole
  // negotiation must fail.
  outputs.getBusFormat(0) = AudioBusFormat(48000, 2, 128);
  EXPECT_FALSE(node.setBusFormats(inputs, outputs));
}
