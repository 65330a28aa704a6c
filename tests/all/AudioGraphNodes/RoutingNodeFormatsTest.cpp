// Format negotiation of the routing nodes: one table per node kind, each with
// the formats known before the call (from upstream on the inputs, from
// downstream on the outputs), the answer, and the formats afterwards.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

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
#include "AudioGraphNodes/StereoBusMerger/StereoBusMergerNode.h"
#include "SDKSandbox.h"

using namespace orvane;

namespace {

using F = AudioBusFormat;
// Default constructed; negotiation treats it as a format still to be found.
const F u;                  // unset
// The arguments are sample rate, channels and frames per block. M and S differ in channels alone,
// so each is the other's form with a different channel count.
const F M(48000, 1, 256);   // mono
const F S(48000, 2, 256);   // stereo
// Has as many channels as S but another rate and block size, so a row with S against A shows that
// the whole format is compared.
const F A(44100, 2, 128);   // another stereo format
// Mono like M, so a row holding both passes any mono check and can be refused only because the two
// differ.
const F M2(44100, 1, 128);  // another mono format
// Keeps the rate and block size of M and S: channels(1) equals M and channels(2) equals S.
F channels(unsigned n) { return F(48000, n, 256); }

// One row of a table. Refused rows leave the two lists for afterwards empty, since they are not
// read.
struct FormatCase {
  std::string name;
  std::vector<F> inputs, outputs;  // before the call
  bool accepted;
  std::vector<F> inputsAfter, outputsAfter;  // checked when accepted
};

// Builds the node with its variable bus count taken from the case (the key
// names the side it counts), negotiates, and compares.
template <typename NodeClass>
void checkFormatTable(const char* countKey, const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Negotiation writes its answer into the lists it is given, so it works on copies and the
    // table row stays as it was.
    AudioBusFormatVector inputs(c.inputs), outputs(c.outputs);
    bool accepted;
    // Nodes without a variable bus count are default constructible and never look at the key,
    // which is why their tables may pass nullptr.
    if constexpr (std::is_default_constructible_v<NodeClass>) {
      NodeClass node;
      accepted = node.setBusFormats(inputs, outputs);
    } else {
      // Must stay in this branch, because building a string from a null pointer is undefined.
      const std::string key = countKey;
      // Any key other than "numberOfInputs" counts the outputs. With that key, inputs {u, S, u}
      // build a node with three inputs; a count that differs from the list size would make the
      // node refuse every row.
      const auto count = static_cast<unsigned>(key == "numberOfInputs" ? c.inputs.size() : c.outputs.size());
      NodeClass node(OZAnyMap{{key, count}});
      accepted = node.setBusFormats(inputs, outputs);
    }
    // A wrong answer ends the whole table, so later rows are not run after it.
    ASSERT_EQ(accepted, c.accepted);
    // What a refused negotiation leaves in the lists is not checked.
    if (!c.accepted) continue;
    EXPECT_EQ(inputs, AudioBusFormatVector(c.inputsAfter)) << inputs.toString();
    EXPECT_EQ(outputs, AudioBusFormatVector(c.outputsAfter)) << outputs.toString();
  }
}

class RoutingNodeFormatsTest : public ::testing::Test {
 protected:
  // Runs before a test builds its nodes; a fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(sandbox.initialize().isSuccess()); }
  SDKSandbox sandbox;
};

}  // namespace

// The output is consulted only when no input is set. That is why S on an input replaces A on the
// output without a refusal, while S and A on two inputs are refused.
TEST_F(RoutingNodeFormatsTest, BusSelect) {
  checkFormatTable<BusSelectNode>("numberOfInputs",
                                  {
                                      {"from one input", {u, S, u}, {u}, true, {S, S, S}, {S}},
                                      {"from agreeing inputs", {S, u, S}, {u}, true, {S, S, S}, {S}},
                                      {"inputs win over a different output", {S, u, u}, {A}, true, {S, S, S}, {S}},
                                      {"from the output", {u, u, u}, {S}, true, {S, S, S}, {S}},
                                      {"inputs in conflict", {S, A, u}, {u}, false, {}, {}},
                                      {"nothing set", {u, u, u}, {u}, false, {}, {}},
                                  });
}

// A set input overwrites every output, even one that holds A. Only with an unset input do the
// outputs decide, and then those that are set must agree.
TEST_F(RoutingNodeFormatsTest, BusSwitch) {
  checkFormatTable<BusSwitchNode>("numberOfOutputs",
                                  {
                                      {"from the input", {S}, {u, u, u}, true, {S}, {S, S, S}},
                                      {"the input wins over set outputs", {S}, {A, u, u}, true, {S}, {S, S, S}},
                                      {"from one output", {u}, {u, S, u}, true, {S}, {S, S, S}},
                                      {"outputs in conflict", {u}, {S, A, u}, false, {}, {}},
                                      // Nothing to decide from: accepted, and the graph then reports the
                                      // formats left unset.
                                      {"nothing set", {u}, {u, u, u}, true, {u}, {u, u, u}},
                                  });
}

// Unlike the bus switch, this node compares both sides: S on the input and A on an output is
// refused, and so is a call with nothing set.
TEST_F(RoutingNodeFormatsTest, BusSplitter) {
  checkFormatTable<BusSplitterNode>("numberOfOutputs",
                                    {
                                        {"from the input", {S}, {u, u, u}, true, {S}, {S, S, S}},
                                        {"from one output", {u}, {u, u, S}, true, {S}, {S, S, S}},
                                        {"input and output in conflict", {S}, {u, A, u}, false, {}, {}},
                                        {"nothing set", {u}, {u, u, u}, false, {}, {}},
                                    });
}

// Inputs and output count equally here. An output of A against an input of S is refused, where bus
// select would overwrite it.
TEST_F(RoutingNodeFormatsTest, Mixer) {
  checkFormatTable<MixerNode>("numberOfInputs", {
                                                    {"from one input", {u, S, u, u}, {u}, true, {S, S, S, S}, {S}},
                                                    {"from the output", {u, u, u, u}, {S}, true, {S, S, S, S}, {S}},
                                                    {"inputs in conflict", {S, u, A, u}, {u}, false, {}, {}},
                                                    {"input and output in conflict", {S, u, u, u}, {A}, false, {}, {}},
                                                    {"nothing set", {u, u, u, u}, {u}, false, {}, {}},
                                                });
}

// The input decides when it is set, and each output becomes its format with one channel, so five
// channels still give M. Otherwise the first set output must be mono and the others must match it;
// the input then gets as many channels as there are outputs, but at least two.
TEST_F(RoutingNodeFormatsTest, ChannelSplitter) {
  checkFormatTable<ChannelSplitterNode>(
      "numberOfOutputs",
      {
          {"stereo input gives mono outputs", {S}, {u, u, u}, true, {S}, {M, M, M}},
          {"input channels are not compared with the outputs", {channels(5)}, {u, M}, true, {channels(5)}, {M, M}},
          {"a set output must be the mono form of the input", {S}, {u, S, u}, false, {}, {}},
          {"from the outputs: max(2, 3) input channels", {u}, {u, M, u}, true, {channels(3)}, {M, M, M}},
          {"from the outputs: max(2, 1) input channels", {u}, {M}, true, {S}, {M}},
          {"first set output not mono", {u}, {u, S, u}, false, {}, {}},
          {"outputs in conflict", {u}, {M, M2, u}, false, {}, {}},
          {"nothing set", {u}, {u, u, u}, false, {}, {}},
      });
}

// The output has one channel per input, so three inputs pair with channels(3) and an output of S
// is refused. A single set input is enough to fill in the others.
TEST_F(RoutingNodeFormatsTest, MonoBusMerger) {
  checkFormatTable<MonoBusMergerNode>(
      "numberOfInputs",
      {
          {"mono inputs give N channels", {M, u, u}, {u}, true, {M, M, M}, {channels(3)}},
          {"stereo input refused", {S, u, u}, {u}, false, {}, {}},
          {"from the output", {u, u, u}, {channels(3)}, true, {M, M, M}, {channels(3)}},
          {"output of the wrong channel count", {u, u, u}, {S}, false, {}, {}},
          // Disagreeing inputs fall back to the output, which overrides them;
          // the graph then finds the mismatch on the connection.
          {"inputs in conflict, output set", {M, M2, u}, {channels(3)}, true, {M, M, M}, {channels(3)}},
          {"inputs in conflict, no output", {M, M2, u}, {u}, false, {}, {}},
          {"nothing set", {u, u, u}, {u}, false, {}, {}},
      });
}

// Each input adds two channels: two inputs give 4, and an output of 3 cannot be divided among
// them. An input that is set must be stereo, whichever position it has.
TEST_F(RoutingNodeFormatsTest, StereoBusMerger) {
  checkFormatTable<StereoBusMergerNode>(
      "numberOfInputs", {
                            {"stereo inputs give 2N channels", {u, S}, {u}, true, {S, S}, {channels(4)}},
                            {"mono input refused", {M, u}, {u}, false, {}, {}},
                            {"from the output", {u, u}, {channels(4)}, true, {S, S}, {channels(4)}},
                            {"output of the wrong channel count", {u, u}, {channels(3)}, false, {}, {}},
                            {"nothing set", {u, u}, {u}, false, {}, {}},
                        });
}

// With the output unset the node picks two channels; a set output keeps its own count, such as 6.
// The input must be mono in both situations.
TEST_F(RoutingNodeFormatsTest, MonoToMultiChannel) {
  checkFormatTable<MonoToMultiChannelNode>(nullptr,
                                           {
                                               {"mono input alone gives stereo", {M}, {u}, true, {M}, {S}},
                                               {"from the output", {u}, {channels(6)}, true, {M}, {channels(6)}},
                                               {"both set and fitting", {M}, {channels(6)}, true, {M}, {channels(6)}},
                                               {"stereo input alone", {S}, {u}, false, {}, {}},
                                               {"stereo input against the output", {S}, {channels(6)}, false, {}, {}},
                                               {"nothing set", {u}, {u}, false, {}, {}},
                                           });
}

// The output must be mono. The input may have any channel count while the output is unset, but
// once the output is known an unset input becomes stereo and a set one must already be stereo.
TEST_F(RoutingNodeFormatsTest, MultiChannelToMono) {
  checkFormatTable<MultiChannelToMonoNode>(
      nullptr, {
                   {"any input alone gives mono", {channels(6)}, {u}, true, {channels(6)}, {M}},
                   {"from the output the input is stereo", {u}, {M}, true, {S}, {M}},
                   {"stereo input and mono output", {S}, {M}, true, {S}, {M}},
                   {"a set input of other channel count is refused", {channels(6)}, {M}, false, {}, {}},
                   {"output not mono", {u}, {S}, false, {}, {}},
                   {"nothing set", {u}, {u}, false, {}, {}},
               });
}

// Both sides must be equal when both are set. With nothing set the call succeeds and leaves both
// unset, as with the bus switch.
TEST_F(RoutingNodeFormatsTest, Passthrough) {
  checkFormatTable<PassthroughNode>(nullptr, {
                                                 {"from the input", {S}, {u}, true, {S}, {S}},
                                                 {"from the output", {u}, {S}, true, {S}, {S}},
                                                 {"in conflict", {S}, {A}, false, {}, {}},
                                                 {"nothing set", {u}, {u}, true, {u}, {u}},
                                             });
}

// These nodes have buses on one side only, so they negotiate with a single list.
TEST_F(RoutingNodeFormatsTest, DiscardAndSilenceSetNothingAndAccept) {
  DiscardNode discard;
  SilenceNode silence;
  AudioBusFormatVector unset(1), set(std::vector<F>{S});
  EXPECT_TRUE(discard.setBusFormats(unset));
  EXPECT_TRUE(silence.setBusFormats(unset));
  // Both nodes were given this list, so neither may have filled in a format.
  EXPECT_FALSE(unset.isPartlySet());
  EXPECT_TRUE(discard.setBusFormats(set));
  EXPECT_EQ(set.getBusFormat(0), S);
}

// All formats are the same S, so the list sizes are the only possible reason for a refusal: two
// inputs where the mixer has three, one output where the bus switch has two by default, and two
// inputs where passthrough has one.
TEST_F(RoutingNodeFormatsTest, ListsOfOtherSizesThanTheBusCountsAreRefused) {
  MixerNode mixer(OZAnyMap{{"numberOfInputs", 3}});
  BusSwitchNode busSwitch(OZAnyMap{});
  PassthroughNode passthrough;
  AudioBusFormatVector two(std::vector<F>{S, S}), one(std::vector<F>{S});
  EXPECT_FALSE(mixer.setBusFormats(two, one));
  EXPECT_FALSE(busSwitch.setBusFormats(one, one));
  EXPECT_FALSE(passthrough.setBusFormats(two, one));
}
