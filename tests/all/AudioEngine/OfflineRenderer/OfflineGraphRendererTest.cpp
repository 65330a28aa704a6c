// The offline engine as an object: its configuration keys, the file lists
// that grow on every set, and the answers that need no rendering.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "AudioEngine/OfflineRenderer/OfflineGraphRenderer.h"
#include "AudioEngine/OrvaneAudioEngineFactory.h"
#include "ExceptionText.h"
#include "InitializedSDKTest.h"
#include "Logging/Logger.h"
#include "RecordingLogDestination.h"

using namespace orvane;

namespace {

using OfflineGraphRendererTest = orvane::test::InitializedSDKTest;

// The parameter holds OZAny, so each OZAnyMap in the braces converts to one element and a single
// map still makes a vector of one entry.
OZAnyVector files(std::initializer_list<OZAny> entries) { return OZAnyVector(entries); }

}  // namespace

TEST_F(OfflineGraphRendererTest, ConfigurationIsAppliedAndOnlyTheLimitReadsBack) {
  OfflineGraphRenderer renderer(
      "ignored", OZAnyMap{{"maxNumberOfSecondsToRender", 2.5}, {"sampleRate", 44100}, {"bufferDurationMs", 20}});
  // The first constructor argument does not become the object ID, which stays empty.
  EXPECT_EQ(renderer.getObjectID(), "");
  EXPECT_EQ(renderer.getMaxNumberOfSecondsToRender(), 2.5);
  EXPECT_EQ(renderer.getSampleRate(), 44100u);
  EXPECT_EQ(renderer.getBufferDurationMs(), 20u);
  EXPECT_EQ(OZAny::convert<double>(renderer.getValue("maxNumberOfSecondsToRender").value()), 2.5);
  // The first two keys were set above and still give an error here: a key that can be set need not
  // be readable through getValue, and the getters serve instead.
  for (const char* key : {"sampleRate", "bufferDurationMs", "inputFiles", "isRunning"}) {
    EXPECT_TRUE(renderer.getValue(key).isError()) << key;
  }
  // An empty map leaves the default of 10 ms, so the 20 above did come from the configuration.
  EXPECT_EQ(OfflineGraphRenderer("x", OZAnyMap()).getBufferDurationMs(), 10u);
  // A value of the wrong type throws instead of coming back as an error Result, so checking the
  // Result alone does not catch it.
  EXPECT_THROW(renderer.setValue("sampleRate", OZAny("fast")), std::bad_any_cast);
}

TEST_F(OfflineGraphRendererTest, FileListsAppendAndABadEntryAppendsNothing) {
  RecordingLogDestination log;
  Logger::setLogDestination(&log);
  OfflineGraphRenderer renderer("x", OZAnyMap());
  ASSERT_TRUE(renderer.setValue("inputFiles", files({OZAnyMap{{"filePath", "/a.wav"}}})).isSuccess());
  // Setting the key again adds to the list: one entry, then two more, gives the three counted
  // below. The unknown key "loop" costs a warning, not the entry or the call.
  ASSERT_TRUE(renderer
                  .setValue("inputFiles", files({OZAnyMap{{"filePath", "/b.mp3"}, {"codec", "mp3"}},
                                                 OZAnyMap{{"filePath", "/c.ogg"}, {"codec", "ogg"}, {"loop", true}}}))
                  .isSuccess());
  ASSERT_TRUE(renderer
                  .setValue("outputFiles", files({OZAnyMap{
                                               {"filePath", "/o.mp3"}, {"codec", "mp3"}, {"sampleRate", 22050},
                                               {"numberOfChannels", 1}}}))
                  .isSuccess());
  // The logger was given a pointer to the local log, so it is detached before log goes out of
  // scope; what was recorded can still be read.
  Logger::setLogDestination(nullptr);

  const auto& inputs = renderer.getInputFiles();
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].filePath, "/a.wav");
  // The first entry named only its path, so WAV and two channels are the defaults.
  EXPECT_EQ(inputs[0].codec, Codec::WAV);
  EXPECT_EQ(inputs[0].numberOfChannels, 2u);
  EXPECT_EQ(inputs[1].codec, Codec::MP3);
  EXPECT_EQ(inputs[2].codec, Codec::OGG);
  const auto& output = renderer.getOutputFiles().at(0);
  EXPECT_EQ(output.codec, Codec::MP3);
  EXPECT_EQ(output.sampleRate, 22050u);
  EXPECT_EQ(output.numberOfChannels, 1u);
  // Comparing the whole list also shows that the known keys of the input and output entries caused
  // no warning.
  EXPECT_EQ(log.at(LogLevel::warning),
            std::vector<std::string>{"[OfflineGraphRenderer::AudioFile] Unknown parameter: loop"});

  try {
    // The first entry is valid and only the second is bad. Appending while parsing would leave
    // four inputs; the three found afterwards show that a failing list adds none of its entries.
    renderer.setValue("inputFiles", files({OZAnyMap{{"filePath", "/d.wav"}}, OZAnyMap{{"codec", "flac"}}}));
    FAIL() << "a codec that names no codec is accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid codec string: flac");
  }
  EXPECT_EQ(renderer.getInputFiles().size(), 3u);
}

TEST_F(OfflineGraphRendererTest, ProcessNeedsAGraphAndStartAndStopAreNotImplemented) {
  // The factory hands over a raw pointer, and the unique_ptr takes ownership of it.
  std::unique_ptr<Engine> engine(OrvaneAudioEngineFactory().createEngine("x", "OfflineGraphRenderer", OZAnyMap()));
  ASSERT_NE(dynamic_cast<OfflineGraphRenderer*>(engine.get()), nullptr);
  EXPECT_EQ(engine->callAction("process", OZAnyMap()).error(), "Audio graph is not set.");
  // A description that builds nothing gets the engine's own error; one the
  // graph refuses reaches the caller with the graph's reason.
  const OZAnyMap notAGraph{{"config", 5}};
  EXPECT_EQ(engine->callAction("process", OZAnyMap{{"graph", notAGraph}}).error(), "Could not create audio graph.");
  EXPECT_EQ(engine->setValue("graph", notAGraph).error(), "Could not create audio graph.");
  const OZAnyMap unknownType{{"nodes", OZAnyVector{OZAny(OZAnyMap{{"id", "n"}, {"type", "Orvane.NoSuchNode"}})}}};
  const std::string unknownTypeReason =
      "Could not add node to the audio graph: Could not create node: Could not create node with type "
      "\"Orvane.NoSuchNode\".";
  // Here the failure arrives as an exception, unlike the error Result for notAGraph, so a caller
  // has to handle both.
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { engine->callAction("process", OZAnyMap{{"graph", unknownType}}); }),
            unknownTypeReason);
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { engine->setValue("graph", OZAnyMap{{"nodes", 5}}); }),
            "Could not cast nodes field to array.");
  EXPECT_TRUE(engine->callAction("start", OZAnyMap()).isError());
  EXPECT_TRUE(engine->callAction("stop", OZAnyMap()).isError());
  // "Offline" is accepted as an engine type as well; the temporary unique_ptr frees the engine
  // once the check is done.
  EXPECT_NE(std::unique_ptr<Engine>(OrvaneAudioEngineFactory().createEngine("x", "Offline", OZAnyMap())), nullptr);
}
