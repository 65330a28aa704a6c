// The noise gate node: its configuration and properties, the stereo-only
// format, the open/close log lines, and blocks of every layout and length.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioData.h"
#include "AudioGraphNodes/NoiseGate/NoiseGateNode.h"
#include "ExceptionText.h"
#include "LoggedSDKTest.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

// The base fixture supplies `log`, through which the cases read back the lines the node writes.
class NoiseGateNodeTest : public orvane::test::LoggedSDKTest {
 protected:
  // Wraps each format in a one-bus array and returns only the node's verdict. Both formats arrive
  // by value, so whatever the node writes into the arrays is lost; a case that checks a filled-in
  // format has to call setBusFormats on arrays of its own.
  static bool negotiate(NoiseGateNode& node, AudioBusFormat in, AudioBusFormat out) {
    AudioBusFormatArray<1> inputs, outputs;
    inputs.getBusFormat(0) = in;
    outputs.getBusFormat(0) = out;
    return node.setBusFormats(inputs, outputs);
  }
};

}  // namespace

TEST_F(NoiseGateNodeTest, ConfigurationSetsTheGateAndPropertiesReadAndWriteIt) {
  // The integer threshold is converted to float, and a key the node doesn't know is passed over
  // without an exception.
  NoiseGateNode node(OZAnyMap{{"openThresholdDB", -30}, {"enabled", false}, {"unknown", 1}});
  EXPECT_EQ(node.getOpenThresholdDB(), -30.0f);
  EXPECT_FALSE(node.isEnabled());
  const struct {
    const char* key;
    OZAny value;
  } initial[] = {{"openThresholdDB", -30.0f},   {"closeThresholdDB", -49.0f}, {"attackTimeSeconds", 0.005f},
                 {"holdTimeSeconds", 0.2f},     {"releaseTimeSeconds", 0.15f}, {"enabled", false},
                 {"isOpen", false}};
  for (const auto& row : initial) {
    const Result<OZAny> value = node.getValue(row.key);
    ASSERT_TRUE(value.isSuccess()) << row.key;
    // Both sides go through strings so that one loop can compare float and bool rows alike.
    EXPECT_EQ(OZAny::convert<std::string>(value.value()), OZAny::convert<std::string>(row.value)) << row.key;
  }
  ASSERT_TRUE(node.setValue("closeThresholdDB", OZAny(-60)).isSuccess());
  ASSERT_TRUE(node.setValue("attackTimeSeconds", OZAny(0.05)).isSuccess());
  ASSERT_TRUE(node.setValue("holdTimeSeconds", OZAny(0.5f)).isSuccess());
  ASSERT_TRUE(node.setValue("releaseTimeSeconds", OZAny(1)).isSuccess());
  ASSERT_TRUE(node.setValue("enabled", OZAny(true)).isSuccess());
  EXPECT_EQ(node.getCloseThresholdDB(), -60.0f);
  EXPECT_EQ(node.getAttackTimeSeconds(), 0.05f);
  EXPECT_EQ(node.getHoldTimeSeconds(), 0.5f);
  EXPECT_EQ(node.getReleaseTimeSeconds(), 1.0f);
  EXPECT_TRUE(node.isEnabled());
  EXPECT_TRUE(node.setValue("isOpen", OZAny(true)).isError());

  // A value of the wrong type makes the constructor throw, whereas an absent key just leaves the
  // default in place.
  EXPECT_EQ(exceptionText<std::invalid_argument>([] { NoiseGateNode bad(OZAnyMap{{"holdTimeSeconds", "long"}}); }),
            typeMismatchText("holdTimeSeconds"));
}

TEST_F(NoiseGateNodeTest, AcceptsOnlyStereoAndTakesTheRate) {
  NoiseGateNode node(OZAnyMap{});
  EXPECT_FALSE(negotiate(node, AudioBusFormat(48000, 1, 512), AudioBusFormat()));
  // Both sides are stereo here, so the differing rates alone cause the refusal.
  EXPECT_FALSE(negotiate(node, AudioBusFormat(48000, 2, 512), AudioBusFormat(44100, 2, 512)));
  AudioBusFormatArray<1> inputs, outputs;
  // The output format stays at its default so that the node has to fill it in from the input.
  inputs.getBusFormat(0) = AudioBusFormat(48000, 2, 512);
  ASSERT_TRUE(node.setBusFormats(inputs, outputs));
  EXPECT_EQ(outputs.getBusFormat(0), AudioBusFormat(48000, 2, 512));
}

TEST_F(NoiseGateNodeTest, GatesTheBlockAndLogsWhenTheGateOpensAndCloses) {
  NoiseGateNode node(OZAnyMap{{"holdTimeSeconds", 0.0f}, {"releaseTimeSeconds", 0.0f}});
  ASSERT_TRUE(negotiate(node, AudioBusFormat(44100, 2, 512), AudioBusFormat(44100, 2, 512)));
  // Planar in, interleaved out: the layout is converted on the way.
  TestAudioBlock in(2, 512, 44100, false), out(2, 512, 44100, true, 9.0f);
  AudioBus input = in.bus(), output = out.bus();

  // 0.001 is -60 dB, under the default close threshold of -49 dB, so the gate stays shut. The
  // output starts at 9, so zeros show that the node wrote every frame.
  in.fill([](std::uint32_t c, std::uint32_t) { return c == 0 ? 0.001f : -0.001f; });
  node.process(input, output);
  EXPECT_EQ(out.channel(0), std::vector<float>(512, 0.0f));
  EXPECT_TRUE(log.lines.empty());

  in.fill([](std::uint32_t c, std::uint32_t) { return c == 0 ? 0.5f : -0.25f; });
  node.process(input, output);
  EXPECT_TRUE(node.isOpen());
  EXPECT_EQ(out.at(0, 0), 0.0f);
  // The default attack of 0.005 s is shorter than the block (512 / 44100 is about 0.0116 s), so
  // the gain climbs from 0 to 1 across the whole block. At frame 256 it is 0.5, giving 0.5 * 0.5 =
  // 0.25 here and -0.25 * 0.5 = -0.125 in channel 1.
  EXPECT_FLOAT_EQ(out.at(0, 256), 0.25f);
  EXPECT_FLOAT_EQ(out.at(1, 256), -0.125f);
  // This block starts at full gain, and the log still holds one line because only a change of
  // state is reported.
  node.process(input, output);
  EXPECT_EQ(out.channel(1), std::vector<float>(512, -0.25f));
  EXPECT_EQ(log.at(LogLevel::info), std::vector<std::string>{"[NoiseGateNode] Gate opened."});

  in.fill(0.0f);
  node.process(input, output);  // no hold: releases across this block
  EXPECT_FALSE(node.isOpen());
  EXPECT_EQ(OZAny::convert<bool>(node.getValue("isOpen").value()), false);
  EXPECT_EQ(log.at(LogLevel::info),
            (std::vector<std::string>{"[NoiseGateNode] Gate opened.", "[NoiseGateNode] Gate closed."}));

  // Disabled: bit for bit.
  node.setEnabled(false);
  // The peak is 2 * 1e-5 * 6 = 0.00012, about -78 dB, which an enabled gate would silence.
  in.fill([](std::uint32_t c, std::uint32_t f) { return (c + 1) * 1e-5f * static_cast<float>(f % 7); });
  node.process(input, output);
  EXPECT_EQ(out.channel(0), in.channel(0));
  EXPECT_EQ(out.channel(1), in.channel(1));
}

TEST_F(NoiseGateNodeTest, BlocksLongerThanTheScratchAreGatedInSlices) {
  // 96000 frames are two slices of 48000; with attackTimeSeconds 2 s each
  // slice is one attack step of 1/2.
  NoiseGateNode node(OZAnyMap{{"attackTimeSeconds", 2.0f}});
  ASSERT_TRUE(negotiate(node, AudioBusFormat(48000, 2, 512), AudioBusFormat(48000, 2, 512)));
  buffer::AudioData<float> inStore(2, 96000), outStore(2, 96000);
  AudioBuffer<float> in(2, 96000, false, 48000, inStore.getBuffers()), out(2, 96000, false, 48000, outStore.getBuffers());
  for (std::uint32_t f = 0; f < 96000; ++f) {
    in.setSample(0, f, 0.5f);
    in.setSample(1, f, 0.5f);
  }
  AudioBus input(&in), output(&out);
  node.process(input, output);
  // The gain runs from 0 to 0.5 over the first slice and on to 1 over the second. With input 0.5,
  // frame 24000 gives 0.25 * 0.5 = 0.125, frame 48000 gives 0.5 * 0.5 = 0.25 and frame 72000 gives
  // 0.75 * 0.5 = 0.375.
  EXPECT_EQ(out.getSample(0, 0), 0.0f);
  // The gain steps frame by frame in float, so a little rounding builds up.
  EXPECT_NEAR(out.getSample(0, 24000), 0.125f, 1e-3);
  EXPECT_EQ(out.getSample(1, 48000), 0.25f);
  EXPECT_NEAR(out.getSample(1, 72000), 0.375f, 1e-3);
}

TEST_F(NoiseGateNodeTest, OtherShapesOnDirectCallsNeitherOverrunNorThrow) {
  NoiseGateNode node(OZAnyMap{{"attackTimeSeconds", 0.0f}});
  TestAudioBlock loud(2, 64, 44100, false, 0.5f);
  // A mono output: channel 0 is gated, nothing else is touched.
  TestAudioBlock monoIn(1, 64, 44100, false, 0.5f), monoOut(1, 64);
  AudioBus monoInput = monoIn.bus(), monoOutput = monoOut.bus();
  // No format has been negotiated. This call opens the gate; samples are compared only after the
  // next one, when the gain is full from the first frame.
  node.process(monoInput, monoOutput);
  EXPECT_TRUE(node.isOpen());
  node.process(monoInput, monoOutput);
  EXPECT_EQ(monoOut.channel(0), std::vector<float>(64, 0.5f));

  // An input of another length counts as silence.
  TestAudioBlock shortIn(2, 32, 44100, false, 0.5f), out(2, 64, 44100, false, 9.0f);
  AudioBus shortInput = shortIn.bus(), output = out.bus();
  // The gate was left open and the output holds 9, so the zeros come from the 32-frame input being
  // replaced by silence, with no part of it copied.
  node.process(shortInput, output);
  EXPECT_EQ(out.channel(0), std::vector<float>(64, 0.0f));

  // Without an output the gate still follows the input; without either
  // nothing happens.
  AudioBus none;
  AudioBus loudInput = loud.bus();
  node.process(loudInput, none);
  node.process(none, none);
  EXPECT_TRUE(node.isOpen());
}
