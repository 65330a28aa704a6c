/*
 * Drives the SDK singleton through callAction with action names and parameter maps, checking both
 * the returned values and the exact error texts. The first test uses no fixture and so meets an
 * SDK that nobody has initialised, while the others go through a fixture whose SetUp sends the
 * initialize action on a sandbox directory. Type descriptions are read straight from
 * getObjectTypeInfo, and the listing and engine tests first register test factories with
 * OrvaneObjectFactory. The singleton and those registrations are process-wide state, so expected
 * orders and generated IDs such as engine1 hold only from a fresh start.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ExceptionText.h"
#include "Object/OrvaneObjectFactory.h"
#include "RecordingLogDestination.h"
#include "SDK/OrvaneSDK.h"
#include "SDKSandbox.h"
#include "TestExtension.h"
#include "TestObjects.h"

using namespace orvane;
namespace fs = std::filesystem;

// Each case runs in its own process and starts with an uninitialised SDK.

namespace {

// Leaving params out sends an empty map, which is how the tests reach the missing-parameter
// errors. Refusals come back as an error Result, but exceptions thrown by an action pass through
// to the test.
Result<OZAny> call(const std::string& action, const OZAnyMap& params = OZAnyMap()) {
  return OrvaneSDK::getInstance()->callAction(action, params);
}

// Keeps the order of the list, so comparing the result also checks order. With an empty key the
// items themselves are read as strings; otherwise each item is read as a map and the string under
// key is taken.
std::vector<std::string> texts(const OZAny& list, const std::string& key = "") {
  std::vector<std::string> result;
  for (const OZAny& item : OZAny::convert<OZAnyVector>(list)) {
    result.push_back(key.empty() ? OZAny::convert<std::string>(item)
                                 : OZAny::convert<OZAnyMap>(item).get<std::string>(key));
  }
  return result;
}

// The names without the built-in node types ("Orvane.<node type>"), which
// initialisation registers after the SDK's own two types.
std::vector<std::string> withoutBuiltInNodes(std::vector<std::string> names) {
  // The two exceptions share the prefix and have to be named: {"Orvane.SDK", "Orvane.X",
  // "Test.Gain"} becomes {"Orvane.SDK", "Test.Gain"}. Any other name with the prefix goes too,
  // whether or not it is a node.
  std::erase_if(names, [](const std::string& name) {
    return name.starts_with("Orvane.") && name != "Orvane.SDK" && name != "Orvane.AudioGraph";
  });
  return names;
}

/// The SDK initialised on a private directory through its own action.
struct OrvaneSDKActionsTest : LogRecordingTest {
  // Constructed before SetUp runs and destroyed after TearDown, so the directory outlasts every
  // action a test sends.
  SDKSandbox sandbox;
  void SetUp() override {
    // The base class is set up first, so that its part is in place before the SDK starts.
    LogRecordingTest::SetUp();
    const Result<OZAny> initialized = call("initialize", OZAnyMap{{"tempDirPath", sandbox.directory}});
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on with an SDK
    // that did not start.
    ASSERT_TRUE(initialized.isSuccess());
    EXPECT_EQ(OZAny::convert<std::string>(initialized.value()), "orvane");
  }
};

}  // namespace

TEST(OrvaneSDKActions, NeedAnInitializedSDK) {
  const std::string notInitialized = "OrvaneSDK has not been initialized yet.";
  // Holds what each of the five file actions asks for: all take path, and uploadFile also takes
  // size and data. A refusal therefore cannot come from a missing parameter.
  const OZAnyMap file{{"path", "@output/a.wav"}, {"size", 1}, {"data", "AA=="}};
  for (const char* action : {"resolveFilePath", "listAssetFiles", "downloadFile", "uploadFile", "deleteFile"}) {
    EXPECT_EQ(call(action, file).error(), notInitialized) << action;
    // The same error without parameters shows that the initialisation check comes before the
    // parameter check; in the other order this would report a missing path.
    EXPECT_EQ(call(action).error(), notInitialized) << action;
  }
  EXPECT_EQ(call("createEngine", OZAnyMap{{"type", "Test.Manual"}}).error(), notInitialized);
  EXPECT_EQ(call("destroyEngine", OZAnyMap{{"engineID", "engine1"}}).error(), notInitialized);
  EXPECT_EQ(call("deinitialize").error(), notInitialized);
}

TEST_F(OrvaneSDKActionsTest, InitializeRunsOnce) {
  EXPECT_EQ(call("initialize", OZAnyMap{{"tempDirPath", sandbox.at("other")}}).error(),
            "OrvaneSDK has already been initialized.");
  // The refused call names a different directory, so its absence shows that the refusal comes
  // before anything is created on disk.
  EXPECT_FALSE(fs::exists(sandbox.at("other")));
  EXPECT_TRUE(call("deinitialize").isSuccess());
  EXPECT_EQ(call("deinitialize").value().type(), OZAny::kindEmpty);
}

TEST_F(OrvaneSDKActionsTest, DeclaresTwelveActionsWithTheirParameters) {
  const OZAnyMap actions = OZAny::convert<OZAnyMap>(call("getActions").value());
  std::vector<std::string> names;
  for (const auto& [name, entry] : actions) names.push_back(name);
  // The whole list is compared, so adding, renaming or removing an action has to be matched here,
  // in alphabetical place.
  EXPECT_EQ(names, (std::vector<std::string>{"createEngine", "deinitialize", "deleteFile", "destroyEngine",
                                             "downloadFile", "getEngineTypes", "getNodeTypes", "getObjectTypes",
                                             "initialize", "listAssetFiles", "resolveFilePath", "uploadFile"}));

  // Parameter entries of the type description (the registry adds nothing to them).
  const OZAnyMap described = OrvaneSDK::getObjectTypeInfo().get<OZAnyMap>("actions");
  struct Case {
    std::string action, parameter, type;
    bool isOptional, hasName;
  };
  // A sample, not the full set: uploadFile also takes a path, for example, which has no row. The
  // two directory parameters of initialize carry no name entry, unlike the other rows.
  const std::vector<Case> cases = {
      {"initialize", "tempDirPath", "string", true, false},
      {"initialize", "outputAssetsDirPath", "string", true, false},
      {"initialize", "extensions", "object", true, true},
      {"getObjectTypes", "type", "string", true, true},
      {"createEngine", "config", "object", false, true},
      {"destroyEngine", "engineID", "string", false, true},
      {"listAssetFiles", "path", "string", false, true},
      {"uploadFile", "size", "int", false, true},
      {"uploadFile", "data", "string", false, true},
  };
  for (const Case& c : cases) {
    // Walks action, then "parameters", then parameter, as in createEngine, parameters, config.
    const OZAnyMap entry = described.get<OZAnyMap>(c.action).get<OZAnyMap>("parameters").get<OZAnyMap>(c.parameter);
    EXPECT_EQ(entry.get<std::string>("type"), c.type) << c.action << " " << c.parameter;
    EXPECT_EQ(entry.get<bool>("isOptional"), c.isOptional) << c.action << " " << c.parameter;
    EXPECT_EQ(entry.hasKey("name"), c.hasName) << c.action << " " << c.parameter;
    // The name is read only where the row expects one, and must then repeat the key it is stored
    // under.
    if (c.hasName) EXPECT_EQ(entry.get<std::string>("name"), c.parameter);
  }
  // Actions without parameters leave the key out altogether instead of holding an empty map.
  for (const char* withoutParameters : {"deinitialize", "getEngineTypes", "getNodeTypes"}) {
    EXPECT_FALSE(described.get<OZAnyMap>(withoutParameters).hasKey("parameters")) << withoutParameters;
  }
  EXPECT_EQ(
      described.get<OZAnyMap>("getObjectTypes")
          .get<OZAnyMap>("parameters")
          .get<OZAnyMap>("type")
          .get<std::string>("description"),
      "Optional object kind filter (e.g. \"orvane\", \"engine\", \"graph\", \"node\", \"extension\"). If omitted, "
      "returns all registered object types.");
  EXPECT_EQ(described.get<OZAnyMap>("uploadFile").get<std::string>("description"), "Uploads a file.");
}

TEST_F(OrvaneSDKActionsTest, DescribesItsProperties) {
  const OZAnyMap info = OrvaneSDK::getObjectTypeInfo();
  EXPECT_EQ(info.get<std::string>("type"), "orvane");
  EXPECT_EQ(info.get<std::string>("subtype"), "Orvane.SDK");
  EXPECT_TRUE(info.get<OZAnyMap>("events").empty());
  const OZAnyMap properties = info.get<OZAnyMap>("properties");
  struct Case {
    std::string name, type;
    bool readOnly;
  };
  for (const Case& c : {Case{"versionName", "string", true}, Case{"buildNumber", "int", true},
                        Case{"logLevel", "string", false}, Case{"tempDirPath", "string", false},
                        Case{"isInitialized", "boolean", true}, Case{"androidNativeLibraryDir", "string", true}}) {
    const OZAnyMap entry = properties.get<OZAnyMap>(c.name);
    EXPECT_EQ(entry.get<std::string>("type"), c.type) << c.name;
    EXPECT_EQ(entry.get<bool>("readOnly"), c.readOnly) << c.name;
    EXPECT_FALSE(entry.get<std::string>("description").empty()) << c.name;
  }
  // Together with the six rows above, this makes the table complete: a new property fails here
  // until it gets a row.
  EXPECT_EQ(properties.size(), 6u);
  const OZAnyMap logLevel = properties.get<OZAnyMap>("logLevel");
  EXPECT_EQ(logLevel.get<std::string>("default"), "info");
  EXPECT_EQ(texts(logLevel.getAny("options")),
            (std::vector<std::string>{"none", "error", "warning", "info", "debug", "trace"}));
  EXPECT_EQ(properties.get<OZAnyMap>("tempDirPath").get<std::string>("default"), "");
}

TEST_F(OrvaneSDKActionsTest, ListsTypesInRegistrationOrder) {
  OrvaneObjectFactory::addAudioEngineFactory(std::make_shared<TestEngineFactory>());
  TestNodeFactory nodes("Test");
  // The same key, gain, is given as a configuration entry and as a property, so the checks at the
  // end can tell which of the two is reported.
  nodes.registerNode(NodeTypeInfo{.typeNamespace = "Test",
                                  .type = "Gain",
                                  .displayName = "Gain",
                                  .description = "Gain.",
                                  .configuration = OZAnyMap{{"gain", OZAnyMap{{"name", "gain"}}}},
                                  .properties = OZAnyMap{{"gain", OZAnyMap{{"readOnly", false}}}}},
                     nullptr);

  // Built-in engine types come first because they are registered before the test factory adds its
  // two.
  const std::vector<std::string> engines{"Orvane.Offline", "Orvane.Realtime", "Orvane.Manual", "Test.Manual",
                                         "Test.Offline"};
  EXPECT_EQ(texts(call("getEngineTypes").value()), engines);
  // The helper also drops the built-in engine types, since they share the prefix. The next check
  // asks for the engine kind unfiltered and so covers them.
  EXPECT_EQ(withoutBuiltInNodes(texts(call("getObjectTypes").value(), "subtype")),
            (std::vector<std::string>{"Orvane.SDK", "Orvane.AudioGraph", "Test.Manual", "Test.Offline", "Test.Gain"}));
  EXPECT_EQ(texts(call("getObjectTypes", OZAnyMap{{"type", "engine"}}).value(), "subtype"), engines);
  // An unknown kind gives an empty list.
  EXPECT_TRUE(texts(call("getObjectTypes", OZAnyMap{{"type", "nosuch"}}).value()).empty());

  const OZAnyVector nodeTypes = OZAny::convert<OZAnyVector>(call("getNodeTypes").value());
  // Has to be fatal: the index below is size() - 1, which would wrap around on an empty list.
  ASSERT_EQ(withoutBuiltInNodes(texts(OZAny(nodeTypes), "fqType")), std::vector<std::string>{"Test.Gain"});
  // The test node was registered last, after the built-in ones, so it is the last entry.
  const OZAnyMap gain = OZAny::convert<OZAnyMap>(nodeTypes[nodeTypes.size() - 1]);
  EXPECT_EQ(gain.size(), 10u);
  EXPECT_EQ(gain.get<std::string>("fqType"), "Test.Gain");
  EXPECT_TRUE(gain.get<OZAnyMap>("configuration").hasKey("gain"));
  EXPECT_TRUE(gain.get<OZAnyMap>("properties").empty());  // configuration only
}

TEST_F(OrvaneSDKActionsTest, CreateEngineTakesTheWholeParameterMapAsConfiguration) {
  OrvaneObjectFactory::addAudioEngineFactory(std::make_shared<TestEngineFactory>());
  // Without an id the engine gets a generated one, here engine1; the next call supplies its own id
  // and gets it back unchanged. That call also shows that a type without a namespace is accepted.
  EXPECT_EQ(OZAny::convert<std::string>(call("createEngine", OZAnyMap{{"type", "Test.Manual"}}).value()), "engine1");
  EXPECT_EQ(OZAny::convert<std::string>(call("createEngine", OZAnyMap{{"id", "main"}, {"type", "Offline"}}).value()),
            "main");
  // Nesting the settings under config fails because type is looked up at the top level of the map.
  // The JSON-RPC createEngine command, by contrast, is sent with that nesting.
  EXPECT_EQ(call("createEngine", OZAnyMap{{"config", OZAnyMap{{"type", "Test.Manual"}}}}).error(),
            "Could not create engine: The provided engine config does not contain a type field.");

  EXPECT_EQ(call("destroyEngine").error(), "Missing 'engineID' parameter in destroyEngine action.");
  // The number is turned into the text "5" and looked up like any other ID, so the error is about
  // the engine and not about the type.
  EXPECT_EQ(call("destroyEngine", OZAnyMap{{"engineID", 5}}).error(), "Could not find engine with ID: 5");
  EXPECT_EQ(call("destroyEngine", OZAnyMap{{"engineID", "engine1"}}).value().type(), OZAny::kindEmpty);
  EXPECT_EQ(call("destroyEngine", OZAnyMap{{"engineID", "engine1"}}).error(), "Could not find engine with ID: engine1");
  // A map has no text form, so the conversion throws instead of giving an error Result; callers
  // have to expect both.
  EXPECT_THROW(call("destroyEngine", OZAnyMap{{"engineID", OZAnyMap()}}), std::bad_any_cast);
}

TEST_F(OrvaneSDKActionsTest, ResolveFilePathOnlyResolvesAliases) {
  struct Case {
    std::string path, resolved;
  };
  // Only a known alias at the start is replaced. Relative paths, absolute paths and unknown
  // aliases come back unchanged and without an error, even a path that deleteFile refuses.
  for (const Case& c : {Case{"@output/recording.wav", sandbox.at("output/recording.wav")},
                        Case{"@system", sandbox.at("system")}, Case{"relative.wav", "relative.wav"},
                        Case{"/etc/passwd", "/etc/passwd"}, Case{"@unknown/a.wav", "@unknown/a.wav"}}) {
    EXPECT_EQ(OZAny::convert<std::string>(call("resolveFilePath", OZAnyMap{{"path", c.path}}).value()), c.resolved);
  }
  EXPECT_EQ(call("resolveFilePath").error(), "Missing 'path' parameter.");
}

TEST_F(OrvaneSDKActionsTest, AssetActionsUploadListDownloadAndDeleteAFile) {
  // Eight Base64 characters with one padding sign hold 8 / 4 * 3 - 1 = 5 bytes, which matches
  // size.
  ASSERT_TRUE(
      call("uploadFile", OZAnyMap{{"path", "@output/hello.txt"}, {"size", 5}, {"data", "aGVsbG8="}}).isSuccess());
  // A trailing slash makes no difference, and entries are named by bare file name, without the
  // directory.
  for (const char* directory : {"@output", "@output/"}) {
    const Result<OZAny> listed = call("listAssetFiles", OZAnyMap{{"path", directory}});
    ASSERT_TRUE(listed.isSuccess()) << directory;
    EXPECT_EQ(texts(listed.value(), "name"), std::vector<std::string>{"hello.txt"}) << directory;
  }
  const OZAnyMap downloaded =
      OZAny::convert<OZAnyMap>(call("downloadFile", OZAnyMap{{"path", "@output/hello.txt"}}).value());
  EXPECT_EQ(downloaded.get<std::string>("data"), "aGVsbG8=");
  // The answer holds the resolved path, not the alias that was sent.
  EXPECT_EQ(downloaded.get<std::string>("path"), sandbox.at("output/hello.txt"));
  EXPECT_EQ(downloaded.get<std::string>("mimeType"), "text/plain");

  EXPECT_TRUE(call("deleteFile", OZAnyMap{{"path", "@output/hello.txt"}}).isSuccess());
  EXPECT_FALSE(fs::exists(sandbox.at("output/hello.txt")));
}

TEST_F(OrvaneSDKActionsTest, AssetActionErrorsCarryTheResolvedPath) {
  // The dots stay in the text, because errors quote the path after alias replacement but before
  // any normalising. The first ".." leads from output back to the sandbox directory and the second
  // to its parent, so the target lies outside.
  const std::string outside = sandbox.at("output/../../outside.txt");
  struct Case {
    std::string action;
    OZAnyMap params;
    std::string error;
  };
  // Which error appears tells how far a call got: the missing file under @user and the directory
  // @output pass the permission check and fail at the read or the delete itself, while paths
  // outside are refused before that.
  const std::vector<Case> cases = {
      {"listAssetFiles", OZAnyMap{{"path", "@output/../.."}},
       "Permission denied to list files in directory: " + sandbox.at("output/../..")},
      {"downloadFile", OZAnyMap{{"path", "@user/missing.txt"}},
       "File cannot be read at path: " + sandbox.at("user/missing.txt")},
      {"downloadFile", OZAnyMap{{"path", "@output/../../outside.txt"}},
       "Permission denied to download file at path: " + outside},
      {"uploadFile", OZAnyMap{{"path", "@output/../../outside.txt"}, {"size", 1}, {"data", "AA=="}},
       "Permission denied to upload file at path: " + outside},
      {"deleteFile", OZAnyMap{{"path", "/etc/passwd"}}, "Permission denied to delete file at path: /etc/passwd"},
      {"deleteFile", OZAnyMap{{"path", "@output"}}, "Failed to delete file at path: " + sandbox.at("output")},
      {"listAssetFiles", OZAnyMap(), "Missing 'path' parameter in listFiles action."},
      {"uploadFile", OZAnyMap{{"path", "@output/a"}, {"size", 1}}, "Missing 'data' parameter in uploadFile action."},
  };
  for (const Case& c : cases) {
    const Result<OZAny> result = call(c.action, c.params);
    // Stops the test at the first call that unexpectedly succeeds, before its error text is read.
    ASSERT_TRUE(result.isError()) << c.action << " " << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST_F(OrvaneSDKActionsTest, InvalidBase64InAnUploadPropagatesTheDecodersException) {
  EXPECT_EQ(exceptionText<std::runtime_error>([] {
              // Four characters stand for the three bytes given as size, so the only thing wrong
              // is that "!" is not in the Base64 alphabet.
              call("uploadFile", OZAnyMap{{"path", "@output/bad.bin"}, {"size", 3}, {"data", "!!!!"}});
            }),
            "Failed to decode Base64 string.");
  // The failed decode leaves no file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(sandbox.at("output/bad.bin")));
}
