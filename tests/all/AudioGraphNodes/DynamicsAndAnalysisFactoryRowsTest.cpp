// The built-in node factory's rows for the dynamics and analysis nodes:
// creation by type name, their published descriptions in table order, and
// the nodes working together in a graph built from a description.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/AudioGraphFactory.h"
#include "AudioGraph/Nodes/OrvaneNodeFactory.h"
#include "AudioGraphNodes/ClippingDetector/ClippingDetectorNode.h"
#include "AudioGraphNodes/MusicDucking/MusicDuckingNode.h"
#include "AudioGraphNodes/NoiseGate/NoiseGateNode.h"
#include "AudioGraphNodes/VUMeter/VUMeterNode.h"
#include "AudioGraphNodes/VoiceActivityDetector/VoiceActivityDetectorNode.h"
#include "InitializedSDKTest.h"
#include "Object/OrvaneObjectRegistry.h"
#include "PublishedNodeTypes.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

using DynamicsAndAnalysisRowsTest = orvane::test::InitializedSDKTest;

// Gives null both for a null node and for a node of another class, so one ASSERT_NE covers a
// failed creation and a wrong type. The pointer does not own the node and is valid only while the
// unique_ptr holds it.
template <typename NodeClass>
NodeClass* as(const std::unique_ptr<Node>& node) {
  return dynamic_cast<NodeClass*>(node.get());
}

}  // namespace

// Covers both kinds of row: those that ignore the configuration map and those that hand it to the
// node. The factory returns an owning raw pointer, hence the unique_ptr around each call.
TEST_F(DynamicsAndAnalysisRowsTest, CreatesEachTypeByItsBareName) {
  OrvaneNodeFactory factory;
  // Rows built by the default constructor ignore the map.
  std::unique_ptr<Node> clip(factory.createNode("ClippingDetector", {{"anything", "at all"}}));
  ASSERT_NE(as<ClippingDetectorNode>(clip), nullptr);
  EXPECT_EQ(clip->getNumberOfInputs(), 1u);
  EXPECT_EQ(clip->getNumberOfOutputs(), 0u);
  std::unique_ptr<Node> vad(factory.createNode("VAD", {{"gainTriggerThreshold", 0.9f}}));
  ASSERT_NE(as<VoiceActivityDetectorNode>(vad), nullptr);
  // The 0.9 in the map is not read, so the node keeps its built-in 0.2.
  EXPECT_EQ(as<VoiceActivityDetectorNode>(vad)->getGainTriggerThreshold(), 0.2f);

  std::unique_ptr<Node> duck(factory.createNode("MusicDucking", {{"hold", 1.0f}}));
  ASSERT_NE(as<MusicDuckingNode>(duck), nullptr);
  EXPECT_EQ(duck->getNumberOfInputs(), 2u);
  EXPECT_EQ(duck->getNumberOfOutputs(), 1u);
  // The map asks for a hold of 1.0, but this row ignores it too and the node stays at 2.0 seconds.
  EXPECT_EQ(as<MusicDuckingNode>(duck)->getHoldSeconds(), 2.0f);
  // This row does read its map. The integer -30 is converted to the float property, so callers
  // need not write -30.0f.
  std::unique_ptr<Node> gate(factory.createNode("NoiseGate", {{"openThresholdDB", -30}, {"enabled", false}}));
  ASSERT_NE(as<NoiseGateNode>(gate), nullptr);
  EXPECT_EQ(as<NoiseGateNode>(gate)->getOpenThresholdDB(), -30.0f);
  EXPECT_FALSE(as<NoiseGateNode>(gate)->isEnabled());
  std::unique_ptr<Node> meter(factory.createNode("VUMeter", {{"smoothingDurationMs", 50}}));
  ASSERT_NE(as<VUMeterNode>(meter), nullptr);
  EXPECT_EQ(as<VUMeterNode>(meter)->getSmoothingDurationMs(), 50.0f);

  // An unknown name gives a null pointer rather than an exception. The lookup goes by the
  // published type, not the class: the voice detector is found as "VAD" and not as
  // "VoiceActivityDetector".
  for (const char* type : {"VoiceActivityDetector", "TapAudio", "Tap", "DuckingManager"})
    EXPECT_EQ(factory.createNode(type, {}), nullptr) << type;
}

TEST_F(DynamicsAndAnalysisRowsTest, PublishesTheDescriptionsInTableOrder) {
  // Each row holds the type, the display name, the description and the categories. Their order
  // here is part of the test, so a new row has to go where the factory's table has it.
  const std::vector<test::PublishedRow> rows{
      {"ClippingDetector", "Clipping Detector",
       "Analyzes the audio and returns whether it was clipping in the last buffer. Accepts mono buffers.",
       {"Audio Processing"}},
      {"MusicDucking", "Music Ducking V2",
       "Ducks music signal based on voice signal. Music signal has to be connected to the first input bus, ducking "
       "voice signals have to be connected to the second input bus. Output is the ducked music signal.",
       {"Mixing", "Music"}},
      {"NoiseGate", "Noise Gate", "Applies a noise gate transform to an input signal.", {"Audio Processing", "Effects"}},
      {"VAD", "Voice Activity Detector",
       "Analyzes the incoming audio and checks whether there was any voice activity.", {"Voice"}},
      {"VUMeter", "VU Meter",
       "Analyzes the audio and returns the RMS power of the signal per buffer. It only accepts mono buffers.",
       {"Analysis", "Utility"}},
  };
  // Other node types of the table sit between these; their relative order
  // is the table's, and VUMeter is its last row.
  const std::vector<OZAnyMap> published = test::expectPublishedInOrder(rows);
  // The returned maps line up with rows by index. The published configuration is empty for all
  // five, including the noise gate and the meter, which do accept configuration keys.
  for (std::size_t i = 0; i < published.size(); ++i)
    EXPECT_TRUE(published[i].get<OZAnyMap>("configuration").empty()) << rows[i].type;
  // The registry lists the type with the "Orvane." prefix, while the factory above is asked for
  // the bare name. A row added after VUMeter in the table breaks this check.
  EXPECT_EQ(OrvaneObjectRegistry::getInstance()->getObjectTypesForType("node").back().get<std::string>("subtype"),
            "Orvane.VUMeter");
}

// Spells out selected property entries in full and checks the others only by name or count.
TEST_F(DynamicsAndAnalysisRowsTest, PropertyEntriesAreDeclaredAsDescribed) {
  EXPECT_EQ(OZAnyMap::mapToJson(NoiseGateNode::getNodeTypeInfo().properties.get<OZAnyMap>("openThresholdDB")),
            R"({"default":-40.0,"description":"The signal level in dB above which the gate opens.","max":24.0,)"
            R"("min":-96.0,"readOnly":false,"type":"float","unit":"dB"})");
  EXPECT_EQ(OZAnyMap::mapToJson(NoiseGateNode::getNodeTypeInfo().properties.get<OZAnyMap>("isOpen")),
            R"({"description":"True while the gate is opening or fully open.","readOnly":true,"type":"boolean"})");
  EXPECT_EQ(OZAnyMap::mapToJson(VoiceActivityDetectorNode::getNodeTypeInfo().properties.get<OZAnyMap>(
                "gainTriggerThreshold")),
            R"({"default":0.5,"description":"The audio level trigger amount for the VAD.","max":1.0,"min":0.0,)"
            R"("readOnly":false,"type":"float"})");
  EXPECT_EQ(OZAnyMap::mapToJson(MusicDuckingNode::getNodeTypeInfo().properties.get<OZAnyMap>("mixDuckingSignal")),
            R"({"default":false,"description":"Set boolean true to mix ducking audio signal into the output.",)"
            R"("readOnly":false,"type":"boolean"})");
  // The maximum is the largest finite float printed as a double, so the window has no practical
  // upper limit. The entry has no "default" key.
  EXPECT_EQ(OZAnyMap::mapToJson(VUMeterNode::getNodeTypeInfo().properties.get<OZAnyMap>("smoothingDurationMs")),
            R"({"description":"Window duration on which to average the current levels.","max":3.4028234663852886e+38,)"
            R"("min":0.0,"readOnly":false,"type":"float","unit":"ms"})");
  EXPECT_EQ(OZAnyMap::mapToJson(VUMeterNode::getNodeTypeInfo().properties.get<OZAnyMap>("level")),
            R"({"description":"The last buffers RMS value as amplitude","readOnly":true,"type":"float"})");
  for (const char* name : {"openThresholdDB", "closeThresholdDB", "attackTimeSeconds", "holdTimeSeconds",
                           "releaseTimeSeconds", "enabled", "isOpen"})
    EXPECT_TRUE(NoiseGateNode::getNodeTypeInfo().properties.hasKey(name)) << name;
  // Exact counts make a property added to or removed from these nodes fail here, even though its
  // entry is not spelled out above.
  EXPECT_EQ(MusicDuckingNode::getNodeTypeInfo().properties.size(), 6u);
  EXPECT_EQ(VUMeterNode::getNodeTypeInfo().properties.size(), 5u);
  EXPECT_EQ(VoiceActivityDetectorNode::getNodeTypeInfo().properties.size(), 3u);
  EXPECT_TRUE(ClippingDetectorNode::getNodeTypeInfo().properties.empty());
}

// Music on input bus 0 through the gate into the ducker, the voice on input
// bus 1 into the ducker, the voice-activity detector, the meter and the
// clipping detector; the ducked music leaves on the output.
TEST_F(DynamicsAndAnalysisRowsTest, TheNodesWorkTogetherInAGraphBuiltFromADescription) {
  // Types carry the "Orvane." prefix here, unlike in direct factory calls. The gate gets a zero
  // attack time, and the other nodes have no configuration. Input bus 1 feeds four nodes at once,
  // and only the ducker leads on to the output; the detector, meter and clipping nodes are read
  // through their own methods and events.
  std::unique_ptr<AudioGraph> graph(AudioGraphFactory::createGraph("g", OZAnyMap::jsonToMap(R"({
    "numberOfInputs": 2,
    "nodes": [{"id": "gate", "type": "Orvane.NoiseGate", "config": {"attackTimeSeconds": 0}},
              {"id": "duck", "type": "Orvane.MusicDucking"},
              {"id": "vad", "type": "Orvane.VAD"},
              {"id": "vu", "type": "Orvane.VUMeter"},
              {"id": "clip", "type": "Orvane.ClippingDetector"}],
    "connections": [{"sourceNode": "inputNode", "sourceBusIndex": 0, "destinationNode": "gate"},
                    {"sourceNode": "gate", "destinationNode": "duck", "destinationBusIndex": 0},
                    {"sourceNode": "inputNode", "sourceBusIndex": 1, "destinationNode": "duck", "destinationBusIndex": 1},
                    {"sourceNode": "inputNode", "sourceBusIndex": 1, "destinationNode": "vad"},
                    {"sourceNode": "inputNode", "sourceBusIndex": 1, "destinationNode": "vu"},
                    {"sourceNode": "inputNode", "sourceBusIndex": 1, "destinationNode": "clip"},
                    {"sourceNode": "duck", "destinationNode": "outputNode"}]})")));
  ASSERT_NE(graph, nullptr);
  std::vector<std::string> events;
  // "*" subscribes to every event name. The listener is added before start() so that nothing
  // emitted from then on is missed.
  graph->getNodeByID("vad")->addEventListener("*", [&](const std::string& name, const OZAny&) { events.push_back(name); });
  ASSERT_TRUE(graph->start().isSuccess());

  // Constant signals make the expected levels easy to work out: music at 0.5 on two channels,
  // voice at 0.35 on one. The bus arrays below refer to these buffers, so the blocks must outlive
  // them.
  TestAudioBlock music(2, 480, 48000, false, 0.5f), voice(1, 480, 48000, false, 0.35f), out(2, 480);
  AudioBusArray<2> inputs;
  inputs.getBus(0).setBuffer(&music.buffer());
  inputs.getBus(1).setBuffer(&voice.buffer());
  AudioBusArray<1> outputs(out.buffer());
  // 40 blocks of 480 frames at 48 kHz are 0.4 seconds, long enough for the ducking to settle
  // before the last frame is measured.
  for (int block = 0; block < 40; ++block) ASSERT_TRUE(graph->process(inputs, outputs)) << block;

  // The gain is measured against the 0.5 input: -12.25 dB is a factor of about 0.244, so the last
  // sample is near 0.122. The voice must not be mixed in, as it would raise this value.
  EXPECT_NEAR(20.0 * std::log10(out.at(0, 479) / 0.5), -12.25, 1e-4);
  // Exactly one event over the whole run: the steady voice neither triggers the detector again nor
  // ends.
  EXPECT_EQ(events, std::vector<std::string>{"start"});
  auto* meter = static_cast<VUMeterNode*>(graph->getNodeByID("vu"));
  // The RMS of a constant 0.35 is 0.35 itself. The reading uses a factor of 10 on that amplitude,
  // giving about -4.56; a factor of 20 would give about -9.12.
  EXPECT_NEAR(meter->getLevelDBFS(), 10.0 * std::log10(0.35), 1e-4);
  EXPECT_EQ(static_cast<ClippingDetectorNode*>(graph->getNodeByID("clip"))->getClipping(), 2);  // a flat voice
  EXPECT_TRUE(OZAny::convert<bool>(graph->getNodeByID("gate")->getValue("isOpen").value()));
  ASSERT_TRUE(graph->stop().isSuccess());

  // A mono music bus does not suit the gate: the format pass names it.
  ASSERT_TRUE(graph->start().isSuccess());
  // Only bus 0 is exchanged; bus 1 still points at the voice block. The output is mono as well, so
  // the block matches the new music format at both ends.
  TestAudioBlock monoMusic(1, 480, 48000, false, 0.5f), monoOut(1, 480);
  inputs.getBus(0).setBuffer(&monoMusic.buffer());
  AudioBusArray<1> monoOutputs(monoOut.buffer());
  // The refusal shows up as a false return from process(), not from start(), because the formats
  // come with the block. The graph can still be stopped normally afterwards.
  EXPECT_FALSE(graph->process(inputs, monoOutputs));
  ASSERT_TRUE(graph->stop().isSuccess());
}
