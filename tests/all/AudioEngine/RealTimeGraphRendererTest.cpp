// The real-time renderer as hosts reach it: through the engine factory and
// its values and actions, on the test command's PulseAudio server.

#include "AudioEngine/RealTimeGraphRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioEngine/AudioEngine.h"
#include "AudioEngine/OrvaneAudioEngineFactory.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraphNodes/ResampledSink/ResampledSinkNode.h"
#include "AudioGraphNodes/ResampledSource/ResampledSourceNode.h"
#include "AudioEngineTestSupport.h"
#include "ExceptionText.h"
#include "RecordingLogDestination.h"
#include "Waiting.h"
#include "Object/OrvaneObjectFactory.h"

using namespace orvane;
using namespace enginetest;

namespace {

// Compares each entry's "name" exactly and returns the first match as a map, or nullopt when the
// list is empty or holds no such name. Callers can therefore test for a device's absence as well
// as its presence.
std::optional<OZAnyMap> findDevice(const OZAnyVector& devices, const std::string& name) {
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const OZAnyMap device = OZAny::convert<OZAnyMap>(devices[i]);
    if (device.get<std::string>("name") == name) return device;
  }
  return std::nullopt;
}

// For callers that need the device to be there. A missing name is recorded with ADD_FAILURE, which
// does not end the test, and an empty map is returned. The ASSERT macros cannot be used here
// because they need a function that returns void.
OZAnyMap deviceMap(const OZAnyVector& devices, const std::string& name) {
  const std::optional<OZAnyMap> device = findDevice(devices, name);
  if (!device) ADD_FAILURE() << name << " not listed";
  return device.value_or(OZAnyMap());
}

// Asks the renderer again at each call, so a list read after an action shows that action's effect.
// The key must name a list value, as the result is unwrapped without checking for an error.
OZAnyVector list(RealTimeGraphRenderer& renderer, const std::string& key) {
  return OZAny::convert<OZAnyVector>(renderer.getValue(key).value());
}

}  // namespace

TEST_F(EngineTest, FactoryMakesTheRendererUnderBothNames) {
  OrvaneAudioEngineFactory factory;
  // Both spellings must give the same class. The factory returns a plain pointer that the test
  // owns, hence the unique_ptr. The cast is checked with ASSERT because the next line uses the
  // engine and would fail on null.
  for (const char* type : {"Realtime", "RealTimeGraphRenderer"}) {
    std::unique_ptr<Engine> engine(factory.createEngine("rt", type, OZAnyMap()));
    ASSERT_NE(dynamic_cast<RealTimeGraphRenderer*>(engine.get()), nullptr) << type;
    EXPECT_EQ(engine->getObjectID(), "rt");
  }
  // Through the object factory the subtype is the type as requested.
  const Result<OrvaneObject*> made = OrvaneObjectFactory::createEngine("rt2", "Orvane.RealTimeGraphRenderer", {});
  ASSERT_TRUE(made.isSuccess());
  // The result carries a plain pointer that nobody else here deletes, so the test takes it over as
  // soon as success is established.
  std::unique_ptr<OrvaneObject> engine(made.value());
  EXPECT_EQ(OZAny::convert<std::string>(engine->getValue("type").value()), "Orvane.RealTimeGraphRenderer");
  const OZAnyMap state = OZAny::convert<OZAnyMap>(engine->callAction("getState", {}).value());
  EXPECT_EQ(state.get<std::string>("type"), "Orvane.RealTimeGraphRenderer");
  // With no graph configured, the entry reads as an empty value and not as an empty map.
  EXPECT_EQ(state["graph"].type(), OZAny::kindEmpty);
}

TEST_F(EngineTest, RendererWithoutGraphAnswersItsErrors) {
  // Must exist before the renderer, as the message counted below is logged while the renderer is
  // constructed.
  LogRecorder log(LogLevel::debug);
  // An unknown key and a graph that builds nothing are dropped by the constructor.
  RealTimeGraphRenderer renderer("rt", OZAnyMap{{"defaultStreamParameters", OZAnyMap{{"preferredBufferSize", 256}}},
                                                {"graph", OZAnyMap{{"config", 5}}},
                                                {"noSuchKey", 1}});
  EXPECT_EQ(log.countContaining(LogLevel::info, "[RealTimeGraphRenderer] Initializing..."), 1);
  EXPECT_EQ(renderer.getValue("graph").error(), "No audio graph is set.");
  EXPECT_EQ(renderer.callAction("start", {}).error(), "[RealTimeGraphRenderer] No audio graph is set.");
  // Stopping an idle engine is an error result and not a silent success. The three answers above
  // and here come from a renderer whose graph description was dropped, so they also show that
  // construction left no half-made graph behind.
  EXPECT_EQ(renderer.callAction("stop", {}).error(), "Stop is called but the engine is not running");
  EXPECT_FALSE(OZAny::convert<bool>(renderer.getValue("isRunning").value()));
  // Two ways of failing are kept apart here: a value of the wrong type throws bad_any_cast, while
  // an unknown key comes back as an error result. Callers of setValue have to handle both.
  EXPECT_THROW(renderer.setValue("graph", OZAny(5)), std::bad_any_cast);
  EXPECT_THROW(renderer.setValue("defaultStreamParameters", OZAny(std::string("x"))), std::bad_any_cast);
  EXPECT_EQ(renderer.setValue("noSuchKey", OZAny(1)).error(), "Key `noSuchKey` is not a valid key.");
  // This value has the right type but a connection without its destination, so the error comes
  // from building the graph and is thrown as a runtime_error. The check that follows shows that
  // the failed attempt did not leave a graph set.
  EXPECT_EQ(exceptionText<std::runtime_error>([&] {
              renderer.setValue("graph", OZAny(OZAnyMap(R"({"connections": [{"sourceNode": "nowhere"}]})")));
            }),
            "Connection does not contain a destinationNode field.");
  EXPECT_EQ(renderer.getValue("graph").error(), "No audio graph is set.");
  ASSERT_TRUE(renderer.setValue("title", OZAny(std::string("Live"))).isSuccess());
  EXPECT_EQ(OZAny::convert<std::string>(renderer.getValue("title").value()), "Live");
}

TEST_F(EngineTest, RendererListsDevicesWithTheirUseAndDrivesSecondaryOutputs) {
  LogRecorder log(LogLevel::debug);
  RealTimeGraphRenderer renderer("rt", OZAnyMap());
  EXPECT_TRUE(findDevice(list(renderer, "inputDevices"), pulsetest::monitor44k));
  EXPECT_FALSE(findDevice(list(renderer, "inputDevices"), pulsetest::sink48k)) << "sinks are not inputs";
  EXPECT_FALSE(findDevice(list(renderer, "outputDevices"), pulsetest::monitor44k)) << "monitors are not outputs";

  // A copy of the listed entry, taken before any secondary output exists. It serves below as the
  // device argument of the actions, and its flags do not follow later changes, which is why the
  // list is read again after each step.
  OZAnyMap sink44 = deviceMap(list(renderer, "outputDevices"), pulsetest::sink44k);
  EXPECT_TRUE(deviceMap(list(renderer, "outputDevices"), pulsetest::sink48k).get<bool>("isUsedAsPrimaryOutput"));
  EXPECT_FALSE(sink44.get<bool>("isUsedAsPrimaryOutput"));
  EXPECT_FALSE(sink44.get<bool>("isUsedAsSecondaryOutput"));
  // The two flags describe how this renderer uses the device and not the device itself, so they
  // are taken out before the map is handed back as a device description.
  sink44.erase("isUsedAsPrimaryOutput");
  sink44.erase("isUsedAsSecondaryOutput");

  // Asking for 0 channels is valid: the output made from it is listed below with 2. The value
  // returned is the new output's ID, 1 for the first, and that ID is what removeSecondaryOutput
  // takes further down.
  const Result<OZAny> added = renderer.callAction("addSecondaryOutput", {{"device", sink44}, {"numberOfChannels", 0}});
  ASSERT_TRUE(added.isSuccess()) << added.error();
  EXPECT_EQ(OZAny::convert<unsigned int>(added.value()), 1u);
  EXPECT_TRUE(deviceMap(list(renderer, "outputDevices"), pulsetest::sink44k).get<bool>("isUsedAsSecondaryOutput"));
  EXPECT_EQ(deviceMap(list(renderer, "secondaryOutputs"), pulsetest::sink44k).get<unsigned int>("outputChannels"), 2u);
  // A device can be a secondary output once at a time. The second request is refused even though
  // it states its channel count differently, 2 instead of 0.
  EXPECT_EQ(renderer.callAction("addSecondaryOutput", {{"device", sink44}, {"numberOfChannels", 2}}).error(),
            "Device is already used as secondary output");

  // A missing or unknown "id" is answered with an error result, whereas addSecondaryOutput throws
  // out_of_range when "device" or "numberOfChannels" is absent. A channel count has to be given
  // even when the device's own would do, hence the 0 above.
  EXPECT_EQ(renderer.callAction("removeSecondaryOutput", {}).error(), "Missing 'id' parameter");
  EXPECT_EQ(renderer.callAction("removeSecondaryOutput", {{"id", 4}}).error(), "Secondary output with ID 4 not found");
  EXPECT_TRUE(renderer.callAction("removeSecondaryOutput", {{"id", 1}}).isSuccess());
  EXPECT_THROW(renderer.callAction("addSecondaryOutput", {{"numberOfChannels", 2}}), std::out_of_range);
  EXPECT_THROW(renderer.callAction("addSecondaryOutput", {{"device", sink44}}), std::out_of_range);
  // Succeeds only because the removal above freed the device. It also gives clearSecondaryOutputs
  // something to clear, so the empty list afterwards means something.
  ASSERT_TRUE(renderer.callAction("addSecondaryOutput", {{"device", sink44}, {"numberOfChannels", 1}}).isSuccess());
  EXPECT_TRUE(OZAny::convert<bool>(renderer.callAction("clearSecondaryOutputs", {}).value()));
  EXPECT_EQ(list(renderer, "secondaryOutputs").size(), 0u);

  const OZAnyMap actions = OZAny::convert<OZAnyMap>(renderer.callAction("getActions", {}).value());
  EXPECT_EQ(actions.get<OZAnyMap>("addSecondaryOutput").get<std::string>("description"),
            "Add a secondary output to the RealTimeGraphRenderer.");
}

TEST_F(EngineTest, RendererRefusesANewGraphWhileItsEngineRuns) {
  LogRecorder log(LogLevel::debug);
  RealTimeGraphRenderer renderer("rt", OZAnyMap());
  // Declared after the renderer and so destroyed before it. The engine is given the graph's
  // address, which makes the stop at the end necessary: the stream has to end before the graph
  // goes.
  ToneGraph tone(1000.0f, 0.0f);
  // Starts the engine directly, past the renderer's own "start", which would refuse for want of a
  // graph. The renderer still reports that it runs and still refuses a new graph, so both answers
  // depend on the engine's state and not on a graph the renderer holds.
  ASSERT_TRUE(renderer.getAudioEngine().start(&tone.graph, StreamParameters()).isSuccess());
  EXPECT_TRUE(OZAny::convert<bool>(renderer.getValue("isRunning").value()));
  EXPECT_EQ(renderer.setValue("graph", OZAny(OZAnyMap())).error(),
            "Cannot set the audio graph while the engine is running.");
  EXPECT_TRUE(renderer.callAction("stop", {}).isSuccess());
  EXPECT_FALSE(OZAny::convert<bool>(renderer.getValue("isRunning").value()));
}

TEST_F(EngineTest, ConstructorExceptionsReachTheFactoryCaller) {
  OrvaneAudioEngineFactory factory;
  // Neither the constructor nor the factory turns a wrongly typed setting into a null engine. A
  // "graph" that is no map at all, such as 3, throws, unlike the map in the test above that merely
  // builds nothing and is dropped.
  EXPECT_THROW(factory.createEngine("rt", "Realtime", {{"defaultStreamParameters", std::string("fast")}}),
               std::bad_any_cast);
  EXPECT_THROW(factory.createEngine("rt", "Realtime", {{"graph", 3}}), std::bad_any_cast);
}

namespace {

// A 1000 Hz tone to the graph's output, as a host describes it.
OZAnyMap toneDescription(float amplitude) {
  // std::to_string writes plain decimals, so 0.5 is spliced in as 0.500000, a valid JSON number.
  // "outputNode" is not among the nodes because the graph itself provides it.
  return OZAnyMap(R"({"nodes": [{"id": "tone", "type": "Orvane.SineGenerator",
                                  "config": {"frequency": 1000, "amplitude": )" +
                  std::to_string(amplitude) + R"(}}],
                      "connections": [{"sourceNode": "tone", "destinationNode": "outputNode"}]})");
}

}  // namespace

TEST_F(EngineTest, RendererRunsTheGraphItsDescriptionBuilds) {
  LogRecorder log(LogLevel::debug);
  // Amplitude 0 keeps the shared server silent while the graph still runs its blocks.
  RealTimeGraphRenderer renderer("rt", OZAnyMap{{"graph", toneDescription(0.0f)}});
  // The "graph" value is set with a description but read back as the graph's object ID. The test
  // uses that ID to tell this graph from the one that replaces it.
  const std::string graphId = OZAny::convert<std::string>(renderer.getValue("graph").value());
  ASSERT_NE(renderer.getGraph(), nullptr);
  EXPECT_EQ(renderer.getGraph()->getParentObject(), &renderer);
  EXPECT_EQ(renderer.getGraph()->getObjectID(), graphId);

  ASSERT_TRUE(renderer.callAction("start", {}).isSuccess()) << log.all();
  EXPECT_TRUE(OZAny::convert<bool>(renderer.getValue("isRunning").value()));
  EXPECT_EQ(renderer.callAction("start", {}).error(), "Start is called but the engine is already running");
  EXPECT_EQ(renderer.setValue("graph", OZAny(toneDescription(0.0f))).error(),
            "Cannot set the audio graph while the engine is running.");
  const OZAnyMap state = OZAny::convert<OZAnyMap>(renderer.callAction("getState", {}).value());
  EXPECT_EQ(state.get<OZAnyMap>("graph").get<std::string>("objectID"), graphId);
  EXPECT_TRUE(state.get<OZAnyMap>("properties").get<bool>("isRunning"));
  ASSERT_TRUE(renderer.callAction("stop", {}).isSuccess());

  // A new graph replaces the held one once stopped.
  ASSERT_TRUE(renderer.setValue("graph", OZAny(toneDescription(0.0f))).isSuccess());
  // A different ID shows that a new graph was built, although the description is the same as
  // before.
  EXPECT_NE(OZAny::convert<std::string>(renderer.getValue("graph").value()), graphId);
  ASSERT_TRUE(renderer.callAction("start", {}).isSuccess());
  // Destroyed while running: the engine stops before the graph goes.
}

// "start" fails with the graph's reason where the graph refuses the
// stream's first block for a reason no later event can lift: it would refuse
// every block, and the engine is not left running in silence. That is every
// refusal but one that waits for something outside the graph: a pipe source
// without its pipe starts the engine, says why it is silent, and plays the
// pipe once it is made; so does one a resampled source hosts, whose pipe a
// pipe sink hosted by a resampled sink of the same rate makes. Blocks beyond
// the graph's buffers are a lasting refusal even where a pipe source waits
// as well. A graph with a rate of its own fails alike, also where the
// stream's first block is too short to run one of the graph's blocks.
TEST_F(EngineTest, StartFailsForEveryRefusalButOneThatWaitsForAPipe) {
  LogRecorder log(LogLevel::debug);
  // One renderer serves all the cases in turn, so each case must leave the engine stopped, or the
  // next could not set its graph.
  RealTimeGraphRenderer renderer("rt", OZAnyMap());
  // tone ──► writer                        reader reads "later", which the
  //   └────► mixer ──► silent ──► output   writer's pipe takes once the engine
  // reader ──┘ └──► meter                   runs; the meter then hears the tone.
  const std::string tail = R"(
      {"id": "meter", "type": "Orvane.VUMeter", "config": {"smoothingDurationMs": 0}},
      {"id": "mixer", "type": "Orvane.Mixer", "config": {"numberOfInputs": 2}},
      {"id": "silent", "type": "Orvane.Gain", "config": {"gain": 0}}],
    "connections": [{"sourceNode": "tone", "destinationNode": "writer"},
      {"sourceNode": "tone", "destinationNode": "mixer", "sourceBusIndex": 0, "destinationBusIndex": 1},
      {"sourceNode": "reader", "destinationNode": "mixer", "sourceBusIndex": 0, "destinationBusIndex": 0},
      {"sourceNode": "reader", "destinationNode": "meter", "sourceBusIndex": 0},
      {"sourceNode": "mixer", "destinationNode": "silent"}, {"sourceNode": "silent", "destinationNode": "outputNode"}])";
  // The tone is loud enough for the meter to measure, while the gain of 0 in front of the output
  // keeps the stream silent. The trailing comma lets another node follow.
  const std::string tone =
      R"({"id": "tone", "type": "Orvane.SineGenerator", "config": {"frequency": 1000, "amplitude": 0.5}},)";
  // Only the inside of a JSON object: it opens the "nodes" array, which the tail closes before
  // adding the connections. Leaving out the outer braces lets a case put keys of its own first,
  // such as "maxNumberOfFrames".
  const std::string waiting = R"("nodes": [)" + tone +
                              R"({"id": "writer", "type": "Orvane.PipeSink"}, {"id": "reader", "type": "Orvane.PipeSource"},)" +
                              tail;
  // The same with the writer and the reader hosted at 24000 Hz by nodes
  // that take their places ("writer" and "reader" in the connections).
  const std::string resampled = R"("nodes": [)" + tone + R"(
      {"id": "writer", "type": "Orvane.ResampledSink",
       "config": {"sampleRate": 24000, "node": {"id": "hostedWriter", "type": "Orvane.PipeSink"}}},
      {"id": "reader", "type": "Orvane.ResampledSource",
       "config": {"sampleRate": 24000, "node": {"id": "hostedReader", "type": "Orvane.PipeSource"}}},)" + tail;
  const OZAnyMap mono{{"preferredBufferSize", 256}, {"numberOfOutputChannels", 1}};
  // Adds an input channel for the cases whose recorder is fed from "inputNode".
  const OZAnyMap monoDuplex{{"preferredBufferSize", 256}, {"numberOfInputChannels", 1}, {"numberOfOutputChannels", 1}};
  // The two strings are the beginning and end of the expected reason. The part between them holds
  // the stream's sample rate, which the test does not fix. An empty start selects the branch for
  // an engine that runs and waits.
  struct Case {
    const char* name;
    std::string graph;
    OZAnyMap stream;
    std::string start, end;  // of the reason; none: the engine starts
  };
  // The first two graphs also have a reader without its pipe, so they show that a lasting refusal
  // wins over a waiting one. In the case with its own rate, a stream block of 256 frames at 48000
  // Hz is about 85 frames at 16000 Hz, well short of the graph's 480, yet start must already
  // report the recorder's refusal.
  const std::vector<Case> cases{
      {"blocks beyond the graph's buffers", R"({"maxNumberOfFrames": 16, )" + waiting + "}", mono,
       "Output bus 0 of node 'silent (Orvane.Gain)' needs (sampleRate: ",
       "numberOfChannels: 1, numberOfFrames: 256), beyond the graph's buffers of 2 channels (maxNumberOfChannels) "
       "and 16 frames (maxNumberOfFrames)"},
      {"more output buses than the stream carries", R"({"numberOfOutputs": 2, )" + waiting + "}", mono,
       "Output AudioBusList's number of audio buses (1) must match AudioGraph's number of output buses (2)", ""},
      {"a recorder of 3 channels fed the stream's mono input",
       R"({"nodes": [{"id": "recorder", "type": "Orvane.Recorder", "config": {"numberOfRecordedChannels": 3}},
                     {"id": "tone", "type": "Orvane.SineGenerator"}],
           "connections": [{"sourceNode": "inputNode", "destinationNode": "recorder"},
                           {"sourceNode": "tone", "destinationNode": "outputNode"}]})",
       monoDuplex, "recorder (Orvane.Recorder) refused its input formats [(sampleRate: ",
       "numberOfChannels: 1, numberOfFrames: 256)]: It records 3 channels, not 1"},
      {"a graph rate of its own, whose first block runs none of its blocks",
       R"({"sampleRate": 16000, "bufferSize": 480,
           "nodes": [{"id": "recorder", "type": "Orvane.Recorder", "config": {"numberOfRecordedChannels": 3}},
                     {"id": "tone", "type": "Orvane.SineGenerator"}],
           "connections": [{"sourceNode": "inputNode", "destinationNode": "recorder"},
                           {"sourceNode": "tone", "destinationNode": "outputNode"}]})",
       monoDuplex, "recorder (Orvane.Recorder) refused its input formats [(sampleRate: 16000, ",
       "numberOfChannels: 1, numberOfFrames: 480)]: It records 3 channels, not 1"},
      {"a pipe yet to be made", "{" + waiting + "}", mono, "", ""},
      {"a pipe yet to be made, read and written at a rate of their own", "{" + resampled + "}", mono, "", ""},
  };
  // The pipe ends, hosted or not.
  const auto pipeEnd = [&](const char* id) -> Node* {
    // Gives null for the recorder graphs, which have no such node; both casts then fail and the
    // null is returned. For the resampled graph the ID belongs to the hosting node, and the pipe
    // ID has to be set on the node inside it.
    Node* node = renderer.getGraph()->getNodeByID(id);
    if (auto* source = dynamic_cast<ResampledSourceNode*>(node)) return source->getSourceNode();
    if (auto* sink = dynamic_cast<ResampledSinkNode*>(node)) return sink->getSinkNode();
    return node;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts below are per case, so messages from earlier cases must go.
    log.clear();
    ASSERT_TRUE(renderer.setValue("graph", OZAny(OZAnyMap(c.graph))).isSuccess());
    ASSERT_TRUE(renderer.setValue("defaultStreamParameters", OZAny(c.stream)).isSuccess());
    // Has to follow the new graph, which brings a new reader. Nothing has registered "later" at
    // this point because the writer gets its pipe ID only once the engine runs.
    if (Node* reader = pipeEnd("reader")) ASSERT_TRUE(reader->setValue("pipeID", "later").isSuccess());
    const Result<OZAny> started = renderer.callAction("start", {});
    if (c.start.empty()) {
      // It runs, silent, and says why.
      ASSERT_TRUE(started.isSuccess()) << started.error();
      EXPECT_TRUE(OZAny::convert<bool>(renderer.getValue("isRunning").value()));
      // The name of the node in the graph itself: in the resampled case the warning is reported
      // against the host and not the source inside it.
      const std::string display = renderer.getGraph()->getAudioNodeByID("reader")->getDisplayName();
      // Exactly one warning, although the stream goes on asking for blocks and each is refused for
      // the same reason. The text is matched in two pieces because the formats between them
      // include the sample rate.
      EXPECT_EQ(log.countContaining(LogLevel::warning,
                                    "[AudioEngine] The audio graph refuses its blocks, which play silence until it "
                                    "takes one: " + display + " refused its output formats [("),
                1)
          << log.all();
      EXPECT_EQ(log.countContaining(LogLevel::warning, ")]: No pipe is registered under its pipeID."), 1) << log.all();
      Node* meter = renderer.getGraph()->getNodeByID("meter");
      const auto peak = [&] { return OZAny::convert<float>(meter->getValue("peakDBFS").value()); };
      // The meter's reading before it has received a block. It shows that the graph ran none of
      // its nodes while it refused, not even the tone, which needs no pipe.
      EXPECT_EQ(peak(), -160.0f) << "nothing ran";
      // The pipe: the tone through it, a peak of 0.5, 10·log10(0.5) dB.
      ASSERT_TRUE(pipeEnd("writer")->setValue("pipeID", "later").isSuccess());
      // The stream thread picks up the pipe in its own time, so the test polls. The limit of -6
      // lies between the idle -160 and the expected -3.01, and is passed only when the tone has
      // come through the pipe without a restart.
      ASSERT_TRUE(test::waitUntil([&] { return peak() > -6.0f; }));
      EXPECT_NEAR(peak(), -3.01f, 0.1f);
      // Needed before the next case, whose new graph would be refused while the engine runs.
      ASSERT_TRUE(renderer.callAction("stop", {}).isSuccess());
      continue;
    }
    ASSERT_TRUE(started.isError());
    const std::string start = "Could not start audio engine: the audio graph refused its first block: " + c.start;
    // The full stop closes every message, so a case with an empty end still checks that nothing
    // but the stop is required last.
    const std::string end = c.end + ".";
    EXPECT_EQ(started.error().substr(0, start.size()), start) << started.error();
    // Guards the subtraction below: for a shorter message the unsigned difference would wrap round
    // and substr would throw instead of reporting a mismatch.
    ASSERT_GE(started.error().size(), end.size());
    EXPECT_EQ(started.error().substr(started.error().size() - end.size()), end) << started.error();
    EXPECT_FALSE(OZAny::convert<bool>(renderer.getValue("isRunning").value()));
    // The failed start has to be undone in the graph as well as in the engine.
    EXPECT_FALSE(renderer.getGraph()->isRunning());
    EXPECT_EQ(log.countContaining(LogLevel::warning, "[AudioEngine]"), 0) << "start answered it";
  }
}

TEST_F(EngineTest, RendererMadeFromAHostConfigurationPlaysOnTheChosenSink) {
  // This test measures sound, so it needs a server that no other test plays on, and it needs it
  // before the first engine is made.
  usePrivateServer();
  LogRecorder log(LogLevel::info);
  // Made only to obtain the device entry as the engine lists it, the way a host would let its user
  // choose. It is gone before the engine under test is created.
  std::unique_ptr<OrvaneObject> probe(OrvaneObjectFactory::createEngine("probe", "Orvane.Realtime", {}).value());
  const OZAnyMap sink48 = deviceMap(OZAny::convert<OZAnyVector>(probe->getValue("outputDevices").value()),
                                    pulsetest::sink48k);
  probe.reset();

  // The listed entry is passed on unchanged, including its flags about use, so a host can hand
  // back what it was given.
  const OZAnyMap config{{"graph", toneDescription(0.5f)},
                        {"defaultStreamParameters", OZAnyMap{{"selectedOutputDevice", sink48},
                                                             {"numberOfOutputChannels", 2}}}};
  std::unique_ptr<OrvaneObject> engine(OrvaneObjectFactory::createEngine("live", "Orvane.Realtime", config).value());
  ASSERT_TRUE(engine->callAction("start", {}).isSuccess()) << log.all();
  // Records 1.5 seconds, or 72000 samples, and drops the first 24000 as warm-up, leaving one
  // second to measure. The engine must keep running until this returns, since a take may be
  // repeated up to three times.
  const pulsetest::Take heard = pulsetest::listen("orvane_sink_48k.monitor", 48000, 1.0, 0.5);
  EXPECT_TRUE(engine->callAction("stop", {}).isSuccess());
  EXPECT_NEAR(heard.frequency, 1000.0, 1.0);
  // The RMS of a sine is its amplitude divided by the square root of 2, here about 0.354.
  EXPECT_NEAR(heard.level, 0.5 / std::sqrt(2.0), 0.02);
  // At 48000 Hz a 1000 Hz tone has 48 samples a period and crosses zero without lingering, so four
  // zeros in a row mean a gap. The check is still needed after listen, which returns its last take
  // even when every attempt had one.
  EXPECT_LT(heard.zeroRun, 4u);
}
