/*
 * Checks the engine base class through its generic calls getValue, setValue and callAction, then
 * the factory that describes and creates engines by type name. Successful results are unwrapped
 * with value() and converted to a concrete type, while failures are compared by their exact error
 * text, so rewording a message breaks these tests. Each test builds its own objects, and no state
 * passes between them.
 */
#include "AudioEngine/Engine.h"

#include <gtest/gtest.h>

#include "AudioEngine/OrvaneAudioEngineFactory.h"

using namespace orvane;

namespace {

// A renderer that answers "type" itself, to show "getState" uses the override.
class RenamedEngine : public Engine {
 public:
  RenamedEngine() : Engine("renamed") {}
  // Only "type" is answered here; other keys must reach the base, or the inherited properties
  // would stop working.
  Result<OZAny> getValue(const std::string& key) override {
    if (key == "type") return makeSuccess<OZAny>(OZAny(std::string("Renamed.Type")));
    return Engine::getValue(key);
  }
};

}  // namespace

TEST(Engine, SharedSchemaTitleDescriptionAndType) {
  Engine engine("engine7");
  EXPECT_EQ(engine.getObjectID(), "engine7");
  EXPECT_EQ(engine.getObjectType(), "engine");
  // The type is empty until a subtype is set, as done further down.
  EXPECT_EQ(OZAny::convert<std::string>(engine.getValue("type").value()), "");
  for (const char* key : {"title", "description"}) {
    EXPECT_EQ(OZAny::convert<std::string>(engine.getValue(key).value()), "") << key;
    // The std::string is needed because key is a plain char pointer, and two of those cannot be
    // added. For "title" the stored value is "My title".
    ASSERT_TRUE(engine.setValue(key, OZAny(std::string("My ") + key)).isSuccess()) << key;
    EXPECT_EQ(OZAny::convert<std::string>(engine.getValue(key).value()), std::string("My ") + key);
  }
  // Numbers are stored as their text.
  ASSERT_TRUE(engine.setValue("title", OZAny(42)).isSuccess());
  EXPECT_EQ(OZAny::convert<std::string>(engine.getValue("title").value()), "42");

  engine.setObjectSubtype("Orvane.Realtime");
  EXPECT_EQ(OZAny::convert<std::string>(engine.getValue("type").value()), "Orvane.Realtime");

  // Declared, but only a renderer that tracks a run state answers it.
  EXPECT_EQ(engine.getValue("isRunning").error(), "Property `isRunning` does not have a value.");
  // Writing fails with a different error from reading: the property is refused as read-only, not
  // as lacking a value.
  EXPECT_EQ(engine.setValue("isRunning", OZAny(true)).error(), "Property `isRunning` is read-only.");
  // The result maps each property name to a map of its attributes, such as default and
  // description.
  const OZAnyMap properties = OZAny::convert<OZAnyMap>(engine.callAction("getProperties", {}).value());
  EXPECT_EQ(properties.get<OZAnyMap>("title").get<std::string>("default"), "");
  EXPECT_EQ(properties.get<OZAnyMap>("isRunning").get<std::string>("description"),
            "Indicates whether the engine is currently running.");
}

TEST(Engine, StartAndStopAreDeclaredButNotImplementedByTheBase) {
  Engine engine("engine1");
  EXPECT_EQ(engine.callAction("start", {}).error(), "Action `start` is not implemented.");
  EXPECT_EQ(engine.callAction("stop", {}).error(), "Action `stop` is not implemented.");
  const OZAnyMap actions = OZAny::convert<OZAnyMap>(engine.callAction("getActions", {}).value());
  EXPECT_EQ(actions.get<OZAnyMap>("start").get<std::string>("description"), "Starts the engine.");
  EXPECT_EQ(actions.get<OZAnyMap>("stop").get<std::string>("description"), "Stops the engine.");
  // Declared actions are enough for this to be true, even though both calls above fail.
  EXPECT_EQ(OZAny::convert<bool>(engine.getValue("hasActions").value()), true);
}

TEST(Engine, StateCarriesTheTypeFromTheOverride) {
  Engine plain("engine1");
  plain.setObjectSubtype("Orvane.Offline");
  ASSERT_TRUE(plain.setValue("title", OZAny(std::string("Mix"))).isSuccess());
  // The extra argument has no effect on the call's success: the state still comes back.
  const OZAnyMap state = OZAny::convert<OZAnyMap>(plain.callAction("getState", OZAnyMap{{"ignored", 1}}).value());
  // With no override, the subtype appears under both keys.
  EXPECT_EQ(state.get<std::string>("type"), "Orvane.Offline");
  EXPECT_EQ(state.get<std::string>("objectSubtype"), "Orvane.Offline");
  EXPECT_EQ(state.get<OZAnyMap>("properties").get<std::string>("title"), "Mix");

  RenamedEngine renamed;
  // No subtype is set on this engine, so the expected text can only come from its getValue.
  EXPECT_EQ(OZAny::convert<OZAnyMap>(renamed.callAction("getState", {}).value()).get<std::string>("type"), "Renamed.Type");
}

TEST(OrvaneAudioEngineFactory, DescribesTheThreeRenderersInOrder) {
  OrvaneAudioEngineFactory factory;
  EXPECT_EQ(factory.getEngineTypePrefix(), "Orvane");
  // The names come without the prefix, and their order matters: the checks below read index 1 as
  // the realtime renderer.
  EXPECT_EQ(factory.getEngineTypes(), (std::vector<std::string>{"Offline", "Realtime", "Manual"}));

  const std::vector<OZAnyMap> infos = factory.getEngineObjectTypeInfos();
  // An assertion rather than an expectation, since the fixed indexes below would run past the end
  // of a shorter vector.
  ASSERT_EQ(infos.size(), 3u);
  for (const OZAnyMap& info : infos) EXPECT_EQ(info.get<std::string>("type"), "engine");
  EXPECT_FALSE(infos[0].hasKey("actions"));
  EXPECT_FALSE(infos[2].hasKey("actions"));

  struct Case {
    std::string type;
    std::string description;
  };
  // The last two cases show that an unknown name gives an empty description and that matching is
  // case-sensitive: "Realtime" has a text, "realtime" has none.
  for (const Case& c : {
           Case{"Offline", "Offline renderer that processes audio as fast as possible without real-time constraints."},
           Case{"Realtime", "Real-time audio engine that uses the platform's audio I/O for live input and output."},
           Case{"Manual", "Manually-driven renderer where the host pushes and pulls audio blocks explicitly."},
           Case{"RealTimeGraphRenderer", ""},
           Case{"realtime", ""},
       }) {
    EXPECT_EQ(factory.getEngineTypeDescription(c.type), c.description) << c.type;
  }

  const OZAnyMap actions = infos[1].get<OZAnyMap>("actions");
  std::vector<std::string> actionNames;
  for (const auto& entry : actions) actionNames.push_back(entry.first);
  // The vectors are compared element by element, so this also fixes the map's iteration order,
  // here alphabetical.
  EXPECT_EQ(actionNames, (std::vector<std::string>{"addSecondaryOutput", "clearSecondaryOutputs", "removeSecondaryOutput"}));
  const OZAnyMap addParameters = actions.get<OZAnyMap>("addSecondaryOutput").get<OZAnyMap>("parameters");
  EXPECT_EQ(addParameters.get<OZAnyMap>("device").get<std::string>("type"), "object");
  EXPECT_EQ(addParameters.get<OZAnyMap>("numberOfChannels").get<std::string>("type"), "int");
  EXPECT_FALSE(addParameters.get<OZAnyMap>("numberOfChannels").get<bool>("isOptional"));
  const OZAnyMap removeParameters = actions.get<OZAnyMap>("removeSecondaryOutput").get<OZAnyMap>("parameters");
  EXPECT_EQ(removeParameters.get<OZAnyMap>("id").get<std::string>("description"),
            "The ID of the system audio device to remove as secondary output.");
  // An action without parameters leaves the key out instead of holding an empty map.
  EXPECT_FALSE(actions.get<OZAnyMap>("clearSecondaryOutputs").hasKey("parameters"));
}

TEST(OrvaneAudioEngineFactory, UnknownBareTypesMakeNothing) {
  OrvaneAudioEngineFactory factory;
  // Creation takes the bare, exactly cased name. "Orvane.Realtime" fails because it includes the
  // prefix, "realtime" because of its case, and the empty string also yields null.
  for (const char* type : {"ManualGraphRenderer", "manual", "realtime", "Orvane.Realtime", ""}) {
    EXPECT_EQ(factory.createEngine("engine1", type, {}), nullptr) << type;
  }
}
