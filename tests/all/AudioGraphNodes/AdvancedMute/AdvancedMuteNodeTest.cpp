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

// Four mono buses, input i carrying the constant i + 1, outputs prefilled
// with garbage; audible() lists which outputs carry their input.
struct FourBuses {
  std::vector<std::unique_ptr<TestAudioBlock>> in, out;
  AudioBusVector inputs{4}, outputs{4};
  FourBuses() {
    for (std::uint32_t i = 0; i < 4; ++i) {
      in.push_back(std::make_unique<TestAudioBlock>(1, 16, 48000, false, i + 1.0f));
      out.push_back(std::make_unique<TestAudioBlock>(1, 16, 48000, false, -9.0f));
      inputs.getBus(i).setBuffer(&in[i]->buffer());
      outputs.getBus(i).setBuffer(&out[i]->buffer());
    }
  }
  std::vector<bool> audible(AdvancedMuteNode& node) {
    node.process(inputs, outputs);
    std::vector<bool> result;
    for (std::uint32_t i = 0; i < 4; ++i) {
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
  FourBuses buses;
  EXPECT_EQ(buses.audible(node), (std::vector<bool>{true, true, true, true}));

  node.setIsMuted(1, true);
  node.setSolo(2);
  EXPECT_EQ(buses.audible(node), (std::vector<bool>{false, false, true, false}));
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
  for (const auto& call : std::vector<std::function<void()>>{[&] { two.setIsMuted(2, true); },
                                                             [&] { (void)two.getIsMuted(2); },
                                                             [&] { two.setSolo(7); }}) {
    EXPECT_EQ(exceptionText<std::out_of_range>(call), "busId < getNumberOfBuses()");
  }
  EXPECT_FALSE(two.getIsMuted(0));
  EXPECT_FALSE(two.getIsMuted(1));  // the refused solo changed nothing

  EXPECT_EQ(exceptionText<std::invalid_argument>([] { AdvancedMuteNode node(OZAnyMap{{"numberOfBuses", 65}}); }),
            "numberOfBuses <= 64");
  EXPECT_NE(exceptionText<std::invalid_argument>([] { AdvancedMuteNode node(OZAnyMap{{"numberOfBuses", "many"}}); }),
            "(nothing thrown)");
}

TEST_F(AdvancedMuteNodeTest, EachBusPairNegotiatesItsOwnFormat) {
  AdvancedMuteNode node(OZAnyMap{{"numberOfBuses", 2}});
  AudioBusFormatVector inputs(2), outputs(2);
  inputs.getBusFormat(0) = AudioBusFormat(48000, 1, 128);
  outputs.getBusFormat(1) = AudioBusFormat(44100, 2, 256);
  ASSERT_TRUE(node.setBusFormats(inputs, outputs));
  EXPECT_EQ(outputs.getBusFormat(0), AudioBusFormat(48000, 1, 128));
  EXPECT_EQ(inputs.getBusFormat(1), AudioBusFormat(44100, 2, 256));
  outputs.getBusFormat(0) = AudioBusFormat(48000, 2, 128);
  EXPECT_FALSE(node.setBusFormats(inputs, outputs));
}
