/*
 * Exercises the SDK singleton through its public calls: properties, the temporary directory,
 * initialization, extensions, engines and the removal of leftover recordings. A case typically
 * makes an SDKSandbox, initializes the SDK on its directory, and compares returned results,
 * registered types, files on disk and recorded log lines with exact values. The state involved is
 * shared by the whole process: the SDK object, the object store, the factories, the extension
 * manager, the logger and the platform provider. Order therefore matters: extensions and providers
 * go in before the initialization that reads them, while engine factories may be added afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "AudioEngine/AudioEngineFactory.h"
#include "AudioEngine/Engine.h"
#include "AudioGraphNodes/Recorder/RecorderTemporaryFile.h"
#include "AudioGraph/Nodes/Node.h"
#include "Object/OrvaneObjectFactory.h"
#include "Object/OrvaneObjectRegistry.h"
#include "Object/OrvaneObjectStore.h"
#include "ProcessCounts.h"
#include "RecordingLogDestination.h"
#include "SDK/ExtensionManager.h"
#include "SDK/OrvaneSDK.h"
#include "SDK/PlatformInfo.h"
#include "SDKSandbox.h"
#include "TestExtension.h"

using namespace orvane;
namespace fs = std::filesystem;

// The SDK singleton is never reset and each case runs in its own process:
// every case below starts with an SDK that is not constructed yet.

namespace {

// The call itself constructs the SDK object if nothing has done so yet, so a case that installs
// its own platform provider must do that before the first use of this helper.
OrvaneSDK& sdk() { return *OrvaneSDK::getInstance(); }

// Reads value() without looking at isSuccess(), so use it where the result is expected to be a
// success.
std::string text(const Result<OZAny>& result) { return OZAny::convert<std::string>(result.value()); }

// Keeps the order and any duplicates of the descriptions, so comparing the result also checks the
// order in which types were registered.
std::vector<std::string> subtypes(const std::vector<OZAnyMap>& descriptions) {
  std::vector<std::string> names;
  for (const OZAnyMap& description : descriptions) names.push_back(description.get<std::string>("subtype"));
  return names;
}

// Hands out a pointer into its own string, which is valid as long as the provider lives and its
// path is unchanged. The cases below keep their provider static for that reason.
struct FixedProvider : PlatformInfoProvider {
  std::string path;
  // In the initializer, the name outside the parentheses is the member and the one inside is the
  // parameter, so the argument is moved into the field.
  explicit FixedProvider(std::string path) : path(std::move(path)) {}
  const char* getTemporaryDirectoryPath() const override { return path.c_str(); }
};

// Offers one engine type under the prefix "Test". For a request for "Test.Manual" the prefix
// selects this factory, and createEngine() sees the rest, "Manual".
struct ManualEngineFactory : AudioEngineFactory {
  std::string getEngineTypePrefix() const override { return "Test"; }
  std::vector<OZAnyMap> getEngineObjectTypeInfos() const override {
    return {OZAnyMap{{"type", "engine"}, {"subtype", "Test.Manual"}, {"description", "A test engine."}}};
  }
  // A type other than "Manual" gives null rather than an exception. The engine is allocated here
  // and not deleted here, so ownership leaves with the pointer.
  Engine* createEngine(const std::string& id, const std::string& type, const OZAnyMap&) override {
    return type == "Manual" ? new Engine(id) : nullptr;
  }
};

using OrvaneSDKTest = LogRecordingTest;

}  // namespace

// Constructing the SDK object is enough to put it in the store; initialize() is not needed for
// that. Having no parent, its URI is just its identifier.
TEST_F(OrvaneSDKTest, IsTheStoredRootObjectAndRefusesEngineOperationsUntilInitialized) {
  OrvaneSDK* instance = OrvaneSDK::getInstance();
  EXPECT_EQ(OrvaneSDK::getInstance(), instance);
  EXPECT_EQ(instance->getObjectID(), "orvane");
  EXPECT_EQ(instance->getObjectType(), "orvane");
  EXPECT_EQ(instance->getParentObject(), nullptr);
  EXPECT_EQ(instance->getURI(), "orvane");
  EXPECT_EQ(OrvaneObjectStore::getInstance()->findObjectByURI("orvane"), instance);

  EXPECT_FALSE(OrvaneSDK::isInitialized());
  EXPECT_EQ(instance->getAssetManager(), nullptr);
  const std::string notInitialized = "OrvaneSDK has not been initialized yet.";
  // Neither this type nor the engine "engine1" exists here, yet the answers speak of
  // initialization: that check comes before any lookup of the type or the engine.
  EXPECT_EQ(sdk().createEngine(OZAnyMap{{"type", "Test.Manual"}}).error(), notInitialized);
  EXPECT_EQ(sdk().destroyEngine("engine1").error(), notInitialized);
  EXPECT_EQ(sdk().deinitialize().error(), notInitialized);
}

TEST_F(OrvaneSDKTest, AnswersItsPropertiesAndBuildConstants) {
  struct Case {
    std::string key;
    OZAny expected;
    // Checked apart from the value because both sides are compared as strings: the number 1u and
    // the text "1" would look the same there. It is a reference because std::type_info cannot be
    // copied.
    const std::type_info& heldType;
  };
  const std::vector<Case> cases = {
      {"versionName", OZAny("1.0.0"), typeid(std::string)},
      {"buildNumber", OZAny(1u), typeid(unsigned int)},
      {"maxNumberOfFrames", OZAny(48000u), typeid(unsigned int)},
      {"androidNativeLibraryDir", OZAny(""), typeid(std::string)},
      {"logLevel", OZAny("trace"), typeid(std::string)},  // as the fixture set it
      {"isInitialized", OZAny(false), typeid(bool)},
      {"tempDirPath", OZAny("/tmp/"), typeid(std::string)},  // the Linux provider's
      {"objectType", OZAny("orvane"), typeid(std::string)},
  };
  for (const Case& c : cases) {
    const Result<OZAny> value = sdk().getValue(c.key);
    // A fatal assertion, because the lines below read value(), which needs a successful result. It
    // ends the whole case, not just this round.
    ASSERT_TRUE(value.isSuccess()) << c.key;
    EXPECT_EQ(value.value().toAny().type(), c.heldType) << c.key;
    EXPECT_EQ(OZAny::convert<std::string>(value.value()), OZAny::convert<std::string>(c.expected)) << c.key;
  }
  EXPECT_EQ(sdk().getValue("nothing").error(), "Key `nothing` is not a valid key.");
  EXPECT_EQ(sdk().setValue("versionName", OZAny("2.0")).error(), "Property `versionName` is read-only.");
  EXPECT_EQ(sdk().setValue("isInitialized", OZAny(true)).error(), "Property `isInitialized` is read-only.");
  // The refused write must also have had no effect on the real flag.
  EXPECT_FALSE(OrvaneSDK::isInitialized());
  // Declared properties are read through the same answers.
  const OZAnyMap state = OZAny::convert<OZAnyMap>(sdk().callAction("getState", OZAnyMap()).value());
  EXPECT_EQ(state.get<OZAnyMap>("properties").get<std::string>("versionName"), "1.0.0");
}

TEST_F(OrvaneSDKTest, LogLevelTakesOnlyTheSixNames) {
  for (const char* name : {"none", "error", "warning", "info", "debug", "trace"}) {
    ASSERT_TRUE(sdk().setValue("logLevel", OZAny(name)).isSuccess()) << name;
    EXPECT_EQ(text(sdk().getValue("logLevel")), name);
  }
  // The loop above ends on "trace", so a different known level is set here. A refused name must
  // then leave exactly this level in place.
  ASSERT_TRUE(sdk().setValue("logLevel", OZAny("debug")).isSuccess());
  // Matching is exact: an unknown word, a known name in capitals and an empty string are refused
  // alike. For "DEBUG" the error is the telling check, since accepting it would leave the level at
  // debug too.
  for (const char* name : {"verbose", "DEBUG", ""}) {
    EXPECT_TRUE(sdk().setValue("logLevel", OZAny(name)).isError()) << name;
    EXPECT_EQ(Logger::getLogLevel(), LogLevel::debug) << name;
  }
}

TEST_F(OrvaneSDKTest, TemporaryDirectoryIsCreatedOneLevelDeepAndMustBeADirectory) {
  SDKSandbox sandbox;
  // The unnamed stream is destroyed at the end of the statement, so the file is written and closed
  // before the SDK looks at the path.
  std::ofstream(sandbox.at("file")) << "x";
  ASSERT_TRUE(sdk().setValue("tempDirPath", OZAny(sandbox.at("work"))).isSuccess());
  EXPECT_TRUE(fs::is_directory(sandbox.at("work")));
  EXPECT_EQ(OrvaneSDK::getTemporaryDirectoryPath(), sandbox.at("work"));

  // Three different reasons to refuse: the path is a regular file, its parent directory does not
  // exist, or it is empty. In each case the earlier directory stays in force.
  for (const std::string& unusable : {sandbox.at("file"), sandbox.at("missing/deeper"), std::string()}) {
    EXPECT_TRUE(sdk().setValue("tempDirPath", OZAny(unusable)).isError()) << unusable;
    // The property and this method obey the same rule but report it differently, one with an error
    // result and the other with false.
    EXPECT_FALSE(sdk().setTemporaryDirectoryPath(unusable));
    EXPECT_EQ(OrvaneSDK::getTemporaryDirectoryPath(), sandbox.at("work"));
  }
}

TEST_F(OrvaneSDKTest, InitializeMakesTheAssetDirectoriesRegistersTypesAndSetsTheFlagOnce) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  EXPECT_TRUE(OrvaneSDK::isInitialized());
  EXPECT_TRUE(OZAny::convert<bool>(sdk().getValue("isInitialized").value()));
  EXPECT_EQ(OrvaneSDK::getTemporaryDirectoryPath(), sandbox.directory);
  AssetManager* assets = sdk().getAssetManager();
  ASSERT_NE(assets, nullptr);
  EXPECT_EQ(assets->getSystemDirectory(), sandbox.at("system"));
  EXPECT_EQ(assets->getUserDirectory(), sandbox.at("user"));
  EXPECT_EQ(assets->getOutputDirectory(), sandbox.at("output"));
  for (const char* name : {"system", "user", "output"}) EXPECT_TRUE(fs::is_directory(sandbox.at(name))) << name;
  // The SDK's own type, the built-in engines, the graph, then the built-in node types.
  const std::vector<std::string> registered = subtypes(OrvaneObjectRegistry::getInstance()->getObjectTypes());
  // Guards the iterator arithmetic below: begin() + 5 is valid only if at least five types are
  // registered.
  ASSERT_GE(registered.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(registered.begin(), registered.begin() + 5),
            (std::vector<std::string>{"Orvane.SDK", "Orvane.Offline", "Orvane.Realtime", "Orvane.Manual",
                                      "Orvane.AudioGraph"}));
  // What follows the first five entries must be exactly the node types, in the same order.
  // Registering another built-in engine type would shift this boundary, so both uses of 5 have to
  // change with the list above.
  EXPECT_EQ(subtypes(OrvaneObjectRegistry::getInstance()->getObjectTypesForType("node")),
            std::vector<std::string>(registered.begin() + 5, registered.end()));
  EXPECT_EQ(log.at(LogLevel::info).back(), "[OrvaneSDK] Initialized Orvane SDK");

  SDKSandbox other;
  // The second call is refused before it touches anything: the asset manager is the same object,
  // the temporary directory still belongs to the first sandbox, and no directory appears in the
  // second one.
  EXPECT_EQ(other.initialize().error(), "OrvaneSDK has already been initialized.");
  EXPECT_EQ(sdk().getAssetManager(), assets);
  EXPECT_EQ(OrvaneSDK::getTemporaryDirectoryPath(), sandbox.directory);
  EXPECT_FALSE(fs::exists(other.at("system")));
}

TEST_F(OrvaneSDKTest, AssetDirectoriesCanBeNamedOneByOne) {
  SDKSandbox sandbox;
  // Naming one directory replaces that one alone. The system and user directories keep their
  // defaults below the temporary directory, and the default "output" is not created.
  ASSERT_TRUE(sandbox.initialize(OZAnyMap{{"outputAssetsDirPath", sandbox.at("recordings")}}).isSuccess());
  EXPECT_EQ(sdk().getAssetManager()->getSystemDirectory(), sandbox.at("system"));
  EXPECT_EQ(sdk().getAssetManager()->getUserDirectory(), sandbox.at("user"));
  EXPECT_EQ(sdk().getAssetManager()->getOutputDirectory(), sandbox.at("recordings"));
  EXPECT_TRUE(fs::is_directory(sandbox.at("recordings")));
  EXPECT_FALSE(fs::exists(sandbox.at("output")));
}

TEST_F(OrvaneSDKTest, UnusableTemporaryDirectoryFailsInitializeAndLeavesItPossibleLater) {
  SDKSandbox sandbox;
  std::ofstream(sandbox.at("file")) << "x";
  // A path of the right type that cannot be used comes back as an error result, with neither the
  // flag nor the asset manager set.
  EXPECT_TRUE(sandbox.initialize(OZAnyMap{{"tempDirPath", sandbox.at("file")}}).isError());
  EXPECT_FALSE(OrvaneSDK::isInitialized());
  EXPECT_EQ(sdk().getAssetManager(), nullptr);
  // A value of the wrong type, here a map in place of a string, throws instead of returning an
  // error. The flag stays false in this case as well, so the plain call below can still succeed.
  EXPECT_THROW(sandbox.initialize(OZAnyMap{{"tempDirPath", OZAnyMap()}}), std::invalid_argument);
  EXPECT_FALSE(OrvaneSDK::isInitialized());
  EXPECT_TRUE(sandbox.initialize().isSuccess());
}

// The configuration lists orvaneLike, missing, good, bad, but work proceeds by name: bad, good,
// missing, orvaneLike. Logs are read per level, so the order shows within the error lines and
// within the info lines, not between the two.
TEST_F(OrvaneSDKTest, ExtensionsAreInitializedInNameOrderAndTheirFailuresAreSkipped) {
  auto bad =
      std::make_shared<TestExtension>("bad", std::make_shared<TestNodeFactory>("Bad"), makeError<void>("no licence"));
  auto good = std::make_shared<TestExtension>("good", std::make_shared<TestNodeFactory>("Good"));
  // Its factory claims the prefix "Orvane", which the built-in node factory also wants. This makes
  // visible which of the two is added first.
  auto clash = std::make_shared<TestExtension>("orvaneLike", std::make_shared<TestNodeFactory>("Orvane"));
  for (const auto& extension : {bad, good, clash}) ExtensionManager::getInstance()->registerExtension(extension);
  // Drops what was logged up to here, so the exact lists below hold just the lines that come from
  // initialize().
  log.lines.clear();

  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox
                  .initialize(OZAnyMap{{"extensions", OZAnyMap{{"orvaneLike", OZAnyMap()},
                                                               {"missing", OZAnyMap()},
                                                               {"good", OZAnyMap{{"k", 1}}},
                                                               {"bad", OZAnyMap()}}}})
                  .isSuccess());
  // Two of the four extensions failed, one by its own error and one because it was never
  // registered, and the SDK still counts as initialized.
  EXPECT_TRUE(OrvaneSDK::isInitialized());
  EXPECT_EQ(log.at(LogLevel::error),
            (std::vector<std::string>{"[OrvaneSDK] Failed to initialize extension 'bad': no licence",
                                      "[OrvaneSDK] Failed to initialize extension 'missing': Extension missing not "
                                      "found."}));
  EXPECT_EQ(log.at(LogLevel::info), (std::vector<std::string>{"[OrvaneSDK] Initialized extension 'good'.",
                                                              "[OrvaneSDK] Initialized extension 'orvaneLike'.",
                                                              "[OrvaneSDK] Initialized Orvane SDK"}));
  // Makes sure there is an entry before index 0 is read. The extension is given the map stored
  // under its own name, here the one with "k" set to 1.
  ASSERT_EQ(good->configurations.size(), 1u);
  EXPECT_EQ(good->configurations[0].get<int>("k"), 1);
  // The extensions' factories came first: the built-in one found its prefix taken.
  EXPECT_EQ(log.at(LogLevel::warning),
            std::vector<std::string>{"[OrvaneObjectFactory] Node factory with Orvane prefix has been already added."});
  // The failed extension's factory was never added.
  log.lines.clear();
  // Adding a factory serves as a probe, because a taken prefix produces a warning. Silence for
  // "Bad" shows the prefix was free; the single warning for "Good" shows that one was in use.
  OrvaneObjectFactory::addNodeFactory(std::make_shared<TestNodeFactory>("Bad"));
  OrvaneObjectFactory::addNodeFactory(std::make_shared<TestNodeFactory>("Good"));
  EXPECT_EQ(log.at(LogLevel::warning),
            std::vector<std::string>{"[OrvaneObjectFactory] Node factory with Good prefix has been already added."});
}

TEST_F(OrvaneSDKTest, DeinitializeReachesTheExtensionsAndKeepsTheSDKInitialized) {
  std::vector<std::string> deinitialized;
  auto extension = std::make_shared<TestExtension>("fx");
  // The extension reports its name through this pointer, so the vector has to be alive when
  // deinitialize() runs.
  extension->deinitialized = &deinitialized;
  // The extension is registered but not named in the configuration passed below. That it is still
  // reached shows that deinitialize() goes by registration, not by the list given to initialize().
  ExtensionManager::getInstance()->registerExtension(extension);
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());

  EXPECT_TRUE(sdk().deinitialize().isSuccess());  // the extension's error is ignored
  EXPECT_EQ(deinitialized, std::vector<std::string>{"fx"});
  EXPECT_TRUE(OrvaneSDK::isInitialized());
  // Deinitializing does not open the way for another initialization; the flag stays set and the
  // second call is refused.
  EXPECT_EQ(sandbox.initialize().error(), "OrvaneSDK has already been initialized.");
}

TEST_F(OrvaneSDKTest, CreatesListsAndDestroysEnginesOnly) {
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize().isSuccess());
  OrvaneObjectFactory::addAudioEngineFactory(std::make_shared<ManualEngineFactory>());

  // Without an "id" the SDK makes one up, starting at "engine1". The next request brings its own
  // and gets it back unchanged.
  EXPECT_EQ(sdk().createEngine(OZAnyMap{{"type", "Test.Manual"}}).value(), "engine1");
  EXPECT_EQ(sdk().createEngine(OZAnyMap{{"id", "main"}, {"type", "Manual"}}).value(), "main");
  // The message is in two layers: the SDK's prefix, then the reason from below it. A configuration
  // without a type fails in the same form.
  EXPECT_EQ(sdk().createEngine(OZAnyMap{{"type", "Nope.X"}}).error(),
            "Could not create engine: Could not create engine with type \"Nope.X\".");
  EXPECT_EQ(sdk().createEngine(OZAnyMap{}).error(),
            "Could not create engine: The provided engine config does not contain a type field.");
  // Reads the "engines" property, a list of identifiers each wrapped in an OZAny, afresh on each
  // call. The two failed requests above must leave no entry in it.
  auto engines = [] {
    std::vector<std::string> ids;
    for (const OZAny& id : OZAny::convert<OZAnyVector>(sdk().getValue("engines").value())) {
      ids.push_back(OZAny::convert<std::string>(id));
    }
    // Sorted so that the comparisons do not depend on the order in which the property lists the
    // engines.
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(engines(), (std::vector<std::string>{"engine1", "main"}));

  // Only engines are destroyed: not the SDK object, not a node.
  Node node(1, 1);
  node.setObjectID("gain");
  // The store is given the address of a local object. Had destroyEngine() accepted "gain", it
  // would have been destroying something that lives on the stack.
  OrvaneObjectStore::getInstance()->addObject(&node);
  // The first two identifiers belong to stored objects and the third to nothing, yet the answer is
  // the same: an object that is not an engine counts as not found.
  for (const char* id : {"orvane", "gain", "nothing"}) {
    EXPECT_EQ(sdk().destroyEngine(id).error(), std::string("Could not find engine with ID: ") + id);
  }
  EXPECT_EQ(OrvaneObjectStore::getInstance()->findObjectByID("gain"), &node);

  // The URI is the parent's URI, a dot and the identifier: "orvane" and "engine1" give
  // "orvane.engine1".
  ASSERT_TRUE(sdk().destroyEngine("orvane.engine1").isSuccess());  // by URI
  EXPECT_EQ(engines(), std::vector<std::string>{"main"});
  ASSERT_TRUE(sdk().destroyEngine("main").isSuccess());  // by identifier
  EXPECT_TRUE(engines().empty());
}

// Default directories come from the platform provider, which is taken from the
// first provider installed; these cases install theirs before the SDK exists.

struct OrvaneSDKDefaults : LogRecordingTest, ::testing::WithParamInterface<const char*> {};

TEST_P(OrvaneSDKDefaults, AssetDirectoriesLieBelowTheProvidersDirectory) {
  SDKSandbox sandbox;
  // A static local is built once per process, from the sandbox of the first run to get here. This
  // fits because each parameter runs in a process of its own; in a shared one, the second run
  // would be given the first run's directory.
  static const FixedProvider provider(sandbox.directory + "/");
  PlatformInfo::setProvider(&provider);

  OZAnyMap config = OZAnyMap::jsonToMap(GetParam());
  // Calls the SDK directly, since sandbox.initialize() would supply the sandbox as temporary
  // directory and the provider's default would not be used.
  ASSERT_TRUE(sdk().initialize(config).isSuccess());
  EXPECT_EQ(OrvaneSDK::getTemporaryDirectoryPath(), sandbox.directory + "/");
  // The provider's path ends in a slash and the sandbox's own does not, yet both lead to the same
  // asset path: the join does not double the separator.
  EXPECT_EQ(sdk().getAssetManager()->getSystemDirectory(), sandbox.at("system"));
  EXPECT_EQ(sdk().getAssetManager()->getUserDirectory(), sandbox.at("user"));
  EXPECT_EQ(sdk().getAssetManager()->getOutputDirectory(), sandbox.at("output"));
  for (const char* name : {"system", "user", "output"}) EXPECT_TRUE(fs::is_directory(sandbox.at(name))) << name;
}

// Leaving the key out and giving an empty string both select the provider's directory. This
// differs from setting the property, where an empty path is an error.
INSTANTIATE_TEST_SUITE_P(EmptyOrNoTemporaryDirectory, OrvaneSDKDefaults,
                         ::testing::Values("{}", R"({"tempDirPath": ""})"));

TEST(OrvaneSDKWithoutTemporaryDirectory, AssetDirectoriesAreRelative) {
  SDKSandbox sandbox;
  // The asset paths in this case are relative, so the working directory decides where they are
  // created. Moving into the sandbox keeps them out of the directory the tests were started from.
  ASSERT_EQ(::chdir(sandbox.directory.c_str()), 0);
  static const FixedProvider provider("");
  PlatformInfo::setProvider(&provider);

  EXPECT_EQ(OrvaneSDK::getTemporaryDirectoryPath(), "");
  RecordingLogDestination log;
  // This case has no log fixture, so it lends the logger a local recorder and takes it back once
  // initialize() has returned.
  Logger::setLogDestination(&log);
  ASSERT_TRUE(sdk().initialize(OZAnyMap()).isSuccess());
  Logger::setLogDestination(nullptr);
  // With an empty base the name stands alone, "system" and not "/system", which would point at the
  // root of the file system.
  EXPECT_EQ(sdk().getAssetManager()->getSystemDirectory(), "system");
  EXPECT_EQ(sdk().getAssetManager()->getUserDirectory(), "user");
  EXPECT_EQ(sdk().getAssetManager()->getOutputDirectory(), "output");
  for (const char* name : {"system", "user", "output"}) EXPECT_TRUE(fs::is_directory(sandbox.at(name))) << name;
}

// Recordings of processes that died are removed when the SDK initialises on
// their directory; nothing else is.
TEST_F(OrvaneSDKTest, InitializeRemovesOnlyTheTemporaryRecordingsOfProcessesThatAreGone) {
  SDKSandbox sandbox;
  const pid_t child = orvane::test::deadProcessId();
  // Without a usable identifier of an ended process, the names built below would not test
  // anything.
  ASSERT_GT(child, 0);
  const std::string dead = std::to_string(child);
  // The parent stands in for a live process other than this one.
  const std::string alive = std::to_string(::getppid());
  const std::string self = std::to_string(::getpid());
  // Creates a small file, closes it at once and returns its full path for the checks after
  // initialize().
  const auto put = [&](const std::string& name) {
    std::ofstream(sandbox.at(name)) << "raw";
    return sandbox.at(name);
  };
  // With a dead process 4321 the names are tmp_recording_4321_1 and tmp_recording_4321_12, so the
  // number at the end may have more than one digit.
  const std::string stale = put("tmp_recording_" + dead + "_1");
  const std::string staleToo = put("tmp_recording_" + dead + "_12");
  // Each name fails in one respect. The first two are well formed and are kept because their
  // process runs; the other four carry the dead identifier, so nothing but the name check keeps
  // them.
  const std::vector<std::string> kept = {
      put("tmp_recording_" + alive + "_1"),       // a live process's
      put("tmp_recording_" + self + "_3"),        // this process's
      put("tmp_recording_" + dead + "_1.wav"),    // not the pattern
      put("tmp_recording_" + dead + "_"),         // not the pattern
      put("tmp_recording_x" + dead + "_1"),       // not the pattern
      put("my_tmp_recording_" + dead + "_1"),     // not the pattern
  };
  fs::create_directory(sandbox.at("tmp_recording_" + dead + "_2"));  // not a regular file
  const std::string outside = put("outside.raw");
  fs::create_symlink(outside, sandbox.at("tmp_recording_" + dead + "_4"));  // a link: left, and not followed
  // One a recorder holds open: its process id may mean nothing here (a
  // recorder in another PID namespace), but the file is in use.
  RecorderTemporaryFile held;
  // Name and process identifier both qualify this file for removal, so being open is the one thing
  // that keeps it. The recorder object must stay in scope until initialize() has run.
  held.open(sandbox.at("tmp_recording_" + dead + "_5"));

  ASSERT_TRUE(sandbox.initialize().isSuccess());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(staleToo));
  for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_directory(sandbox.at("tmp_recording_" + dead + "_2")));
  // is_symlink() looks at the link itself, while exists() follows it. That is why the link and its
  // target are checked separately.
  EXPECT_TRUE(fs::is_symlink(sandbox.at("tmp_recording_" + dead + "_4")));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(sandbox.at("tmp_recording_" + dead + "_5")));
}
