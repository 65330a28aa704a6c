/*
 * Checks how configuration maps become engines and nodes: which keys are read, which registered
 * factory is asked, how identifiers are chosen and when the new object enters the store. The
 * fixture initialises the SDK and adds two test factories of each kind whose types partly overlap,
 * so that a result's subtype tells which factory made it. Creation hands ownership to the caller,
 * so tests pass successful results to keep(). Engines have their parent before they are stored,
 * nodes get theirs afterwards. Failed requests must leave the store as it was.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AudioEngine/AudioEngineFactory.h"
#include "AudioEngine/Engine.h"
#include "AudioGraph/Nodes/Node.h"
#include "AudioGraph/Nodes/NodeFactory.h"
#include "ExceptionText.h"
#include "Object/OrvaneObjectFactory.h"
#include "Object/OrvaneObjectRegistry.h"
#include "Object/OrvaneObjectStore.h"
#include "RecordingLogDestination.h"
#include "SDKSandbox.h"

using namespace orvane;

namespace {

// The process-wide store that created objects enter, used here to look them up and to watch
// additions.
OrvaneObjectStore& store() { return *OrvaneObjectStore::getInstance(); }

// The description is derived from both arguments, for example "Beta makes Hush.", so that a later
// test can tell whether it came back from the registry with the right type.
NodeTypeInfo nodeType(const std::string& prefix, const std::string& type) {
  return NodeTypeInfo{.typeNamespace = prefix,
                      .type = type,
                      .displayName = type,
                      .description = prefix + " makes " + type + ".",
                      .categories = {"Utility"},
                      .configuration = OZAnyMap{}};
}

/// A node that remembers the configuration it was built from.
struct TestNode : Node {
  explicit TestNode(const OZAnyMap& config) : Node(1, 1), config(config) {}
  OZAnyMap config;
};

// Registers one creator per type name. The base class does the lookup, so this class adds no
// creation method of its own.
struct TestNodeFactory : NodeFactory {
  std::string prefix;
  TestNodeFactory(std::string prefix, const std::vector<std::string>& types) : prefix(std::move(prefix)) {
    for (const std::string& type : types) {
      // The parameter of the same name has been moved from by now, so the member must be named
      // through this.
      registerNode(nodeType(this->prefix, type), [](const OZAnyMap& config) -> Node* {
        // Stands in for a failing constructor. The presence of the key decides, not its value, and
        // nothing has been allocated yet.
        if (config.hasKey("throw")) throw std::runtime_error("node constructor failed");
        return new TestNode(config);
      });
    }
  }
  std::string getNodeTypePrefix() const override { return prefix; }
};

struct TestEngine : Engine {
  TestEngine(const std::string& id, const OZAnyMap& config) : Engine(id), config(config) {}
  OZAnyMap config;
};

/// Makes the bare types it was given; describes each as "<prefix>.<type>".
struct TestEngineFactory : AudioEngineFactory {
  std::string prefix;
  std::vector<std::string> types;
  std::vector<std::string> requests;  // bare types asked for, in order
  TestEngineFactory(std::string prefix, std::vector<std::string> types)
      : prefix(std::move(prefix)), types(std::move(types)) {}
  std::string getEngineTypePrefix() const override { return prefix; }
  // The subtype carries the prefix, as in "Alpha.Realtime", while createEngine compares bare types
  // such as "Realtime".
  std::vector<OZAnyMap> getEngineObjectTypeInfos() const override {
    std::vector<OZAnyMap> descriptions;
    for (const std::string& type : types) {
      descriptions.push_back(OZAnyMap{{"type", "engine"}, {"subtype", prefix + "." + type}, {"description", type}});
    }
    return descriptions;
  }
  Engine* createEngine(const std::string& id, const std::string& type, const OZAnyMap& config) override {
    // Recorded before the search, so types this factory cannot make are listed too. The tests use
    // this to see whether it was asked at all.
    requests.push_back(type);
    for (const std::string& known : types) {
      if (known == type) return new TestEngine(id, config);
    }
    // A null result means that the type is not made here. For an unprefixed type the search then
    // goes on to another factory: "Cloud" passes Alpha and is made by Beta.
    return nullptr;
  }
};

/// The SDK initialised on a private directory, and two factories of each
/// kind added after the built-in ones (prefix "Orvane"): "Alpha" before
/// "Beta". Their node types have names the built-in factory does not make.
struct OrvaneObjectFactoryTest : LogRecordingTest {
  // Declared before the list of created objects and therefore destroyed after it, so those objects
  // go while the sandbox still exists.
  SDKSandbox sandbox;
  // Shared with the object factory, so that a test can still read the recorded requests after
  // registration.
  std::shared_ptr<TestEngineFactory> alphaEngines =
      std::make_shared<TestEngineFactory>("Alpha", std::vector<std::string>{"Realtime", "Offline"});
  std::shared_ptr<TestEngineFactory> betaEngines =
      std::make_shared<TestEngineFactory>("Beta", std::vector<std::string>{"Realtime", "Cloud"});

  void SetUp() override {
    LogRecordingTest::SetUp();
    // A fatal failure here ends SetUp, and the test body is not run on an SDK that did not start.
    ASSERT_TRUE(sandbox.initialize().isSuccess());
    // The order matters: for an unprefixed type that both can make, Alpha is expected to win
    // because it is added before Beta.
    OrvaneObjectFactory::addAudioEngineFactory(alphaEngines);
    OrvaneObjectFactory::addAudioEngineFactory(betaEngines);
    OrvaneObjectFactory::addNodeFactory(std::make_shared<TestNodeFactory>("Alpha", std::vector<std::string>{"Fader"}));
    OrvaneObjectFactory::addNodeFactory(
        std::make_shared<TestNodeFactory>("Beta", std::vector<std::string>{"Fader", "Hush"}));
    // Drops the lines logged during setup, so that tests can compare the whole log with what they
    // caused themselves.
    log.lines.clear();
  }

  /// Owns what the tests create.
  std::vector<std::unique_ptr<OrvaneObject>> created;
  // Takes ownership and returns the same pointer. Pass an object once and do not delete it
  // elsewhere, or it is freed twice. A null pointer may be passed.
  OrvaneObject* keep(OrvaneObject* object) {
    created.emplace_back(object);
    return object;
  }
};

// Runs a callback for objects entering the store, for as long as the observer is in scope. The
// callback runs during creation, so an exception from it passes through the factory call.
struct AddObserver : OrvaneObjectStoreDelegate {
  std::function<void(OrvaneObject*)> onAdd;
  // The callback is in place before the observer registers. The store is given this address, so an
  // observer must not be copied or moved.
  explicit AddObserver(std::function<void(OrvaneObject*)> onAdd) : onAdd(std::move(onAdd)) {
    store().addDelegate(this);
  }
  ~AddObserver() override { store().removeDelegate(this); }
  void objectStoreDidAddObject(OrvaneObject* object) override { onAdd(object); }
  void objectStoreWillRemoveObject(OrvaneObject*) override {}
};

}  // namespace

TEST_F(OrvaneObjectFactoryTest, ReadsEachKeyOrItsAlternativeOnlyWhenTheFirstIsAbsent) {
  struct Case {
    OZAnyMap config;
    std::optional<std::string> id, subtype;
    std::vector<std::string> warnings;
  };
  const std::string idWarning = "[OrvaneObjectFactory] Could not cast object ID to string.";
  const std::string typeWarning = "[OrvaneObjectFactory] Could not cast object subtype to string.";
  // The second key is read only if the first is missing. A number converts to text, so 5 gives
  // "5", but a map or vector gives no value and a warning even when the alternative is usable.
  // Missing keys are no reason for a warning.
  const std::vector<Case> cases = {
      {OZAnyMap{{"objectID", "a"}, {"id", "b"}, {"objectSubtype", "X.A"}, {"type", "X.B"}}, "a", "X.A", {}},
      {OZAnyMap{{"id", "b"}, {"type", "X.B"}}, "b", "X.B", {}},
      {OZAnyMap{{"objectID", 5}}, "5", std::nullopt, {}},
      {OZAnyMap{{"objectID", OZAnyMap{}}, {"id", "b"}, {"objectSubtype", OZAnyVector{}}, {"type", "X.B"}},
       std::nullopt,
       std::nullopt,
       {idWarning, typeWarning}},
      {OZAnyMap{}, std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    log.lines.clear();
    EXPECT_EQ(OrvaneObjectFactory::getObjectIDFromConfig(c.config), c.id);
    EXPECT_EQ(OrvaneObjectFactory::getObjectSubtypeFromConfig(c.config), c.subtype);
    // The identifier is read first, so its warning comes before the one for the subtype.
    EXPECT_EQ(log.at(LogLevel::warning), c.warnings);
  }
}

TEST_F(OrvaneObjectFactoryTest, ReadsTheObjectsOwnConfigurationMap) {
  const OZAnyMap inner{{"gain", 0.5f}};
  struct Case {
    OZAnyMap config;
    bool found;
    std::vector<std::string> errors;
  };
  // "configuration" goes before "config", and a value of the wrong type is an error without a
  // fallback to the other key. The error text tells which key was at fault. Having neither key is
  // allowed and logs nothing.
  const std::vector<Case> cases = {
      {OZAnyMap{{"configuration", inner}, {"config", 5}}, true, {}},
      {OZAnyMap{{"config", inner}}, true, {}},
      {OZAnyMap{{"configuration", 5}, {"config", inner}}, false, {"Could not cast node configuration to map."}},
      {OZAnyMap{{"config", "text"}}, false, {"Could not cast node config to map."}},
      {OZAnyMap{}, false, {}},
  };
  for (const Case& c : cases) {
    log.lines.clear();
    const std::optional<OZAnyMap> read = OrvaneObjectFactory::getObjectConfigurationFromConfig(c.config);
    EXPECT_EQ(read.has_value(), c.found);
    // Reading "gain" shows that the inner map was returned and not the map around it.
    if (read) EXPECT_EQ(read->get<float>("gain"), 0.5f);
    EXPECT_EQ(log.at(LogLevel::error), c.errors);
  }
}

// The two configured identifiers occupy engine1 and engine2, so the first generated one is
// engine3. The failed request then consumes engine4, and the next success gets engine5.
TEST_F(OrvaneObjectFactoryTest, GeneratedEngineIdentifiersSkipConfiguredOnesAndFailuresUseUpNumbers) {
  keep(OrvaneObjectFactory::createEngine(OZAnyMap{{"id", "engine1"}, {"type", "Alpha.Realtime"}}).value());
  keep(OrvaneObjectFactory::createEngine(OZAnyMap{{"objectID", "engine2"}, {"type", "Cloud"}}).value());
  EXPECT_EQ(keep(OrvaneObjectFactory::createEngine(OZAnyMap{{"type", "Realtime"}}).value())->getObjectID(), "engine3");

  // Drawn before the type test: engine4 is used up by the failure.
  EXPECT_EQ(OrvaneObjectFactory::createEngine(OZAnyMap{}).error(),
            "The provided engine config does not contain a type field.");
  EXPECT_EQ(keep(OrvaneObjectFactory::createEngine(OZAnyMap{{"type", "Realtime"}}).value())->getObjectID(), "engine5");

  // Refused although the type is valid: an identifier in use is an error, not a reason to generate
  // another.
  EXPECT_EQ(OrvaneObjectFactory::createEngine(OZAnyMap{{"id", "engine1"}, {"type", "Realtime"}}).error(),
            "An engine with ID \"engine1\" already exists.");
  // Any stored object counts, the SDK object included.
  EXPECT_EQ(OrvaneObjectFactory::createEngine("orvane", "Realtime", OZAnyMap()).error(),
            "An engine with ID \"orvane\" already exists.");
}

TEST_F(OrvaneObjectFactoryTest, EngineTypePrefixPicksTheFactory) {
  struct Case {
    std::string type;
    std::string subtype;  // empty: the request fails
  };
  const std::vector<Case> cases = {
      {"Realtime", "Alpha.Realtime"},  // both make it: the first added wins
      {"Beta.Realtime", "Beta.Realtime"},
      {"Cloud", "Beta.Cloud"},   // unprefixed: gets the winning factory's prefix
      {".Cloud", "Beta.Cloud"},  // a leading dot is an empty prefix
      {"Alpha.Cloud", ""},
      {"Other.Realtime", ""},
      {"realtime", ""},
  };
  // Beta is asked for "Realtime" in the second case, for "Cloud" in the third and fourth, and for
  // "realtime" in the last, always without a prefix. The first case ends at Alpha, and the
  // prefixes "Alpha" and "Other" rule Beta out.
  for (const Case& c : cases) {
    const Result<OrvaneObject*> result = OrvaneObjectFactory::createEngine(OZAnyMap{{"type", c.type}});
    if (c.subtype.empty()) {
      ASSERT_TRUE(result.isError()) << c.type;
      // The message quotes the type as it was requested, with its prefix or leading dot.
      EXPECT_EQ(result.error(), "Could not create engine with type \"" + c.type + "\".");
      continue;
    }
    ASSERT_TRUE(result.isSuccess()) << c.type;
    OrvaneObject* engine = keep(result.value());
    EXPECT_EQ(engine->getObjectSubtype(), c.subtype) << c.type;
    EXPECT_EQ(engine->getObjectType(), "engine");
    // Engines are placed directly below the SDK object, which is why their URI is "orvane."
    // followed by their identifier.
    EXPECT_EQ(engine->getParentObject(), OrvaneSDK::getInstance());
    EXPECT_EQ(engine->getURI(), "orvane." + engine->getObjectID());
    EXPECT_EQ(store().findObjectByURI(engine->getURI()), engine);
  }
  // A prefix that names another factory is not asked at all.
  EXPECT_EQ(betaEngines->requests, (std::vector<std::string>{"Realtime", "Cloud", "Cloud", "realtime"}));
}

TEST_F(OrvaneObjectFactoryTest, EngineGetsItsOwnConfigurationAndItsParentBeforeItIsStored) {
  std::vector<std::string> seenAtEntry;
  AddObserver observer([&](OrvaneObject* object) { seenAtEntry.push_back(object->getURI()); });
  OrvaneObject* engine = keep(OrvaneObjectFactory::createEngine(
                                  OZAnyMap{{"id", "main"}, {"type", "Alpha.Offline"}, {"config", OZAnyMap{{"x", 1}}}})
                                  .value());
  // The URI already contains the parent when the store announces the engine, so observers may look
  // at its place in the tree.
  EXPECT_EQ(seenAtEntry, std::vector<std::string>{"orvane.main"});
  // The constructor receives the map under "config", not the whole request with its id and type.
  EXPECT_EQ(dynamic_cast<TestEngine*>(engine)->config.get<int>("x"), 1);
}

TEST_F(OrvaneObjectFactoryTest, NodeTypePrefixPicksTheFactory) {
  struct Case {
    std::string type;
    std::string expected;  // subtype, or the error
  };
  // The input and output node types are refused with a message of their own. Any other unknown
  // type gives the general error, and a type that exists under another prefix is not substituted.
  const std::vector<Case> cases = {
      {"Fader", "Alpha.Fader"},  // the first factory in the list that makes it
      {"Beta.Fader", "Beta.Fader"},
      {"Hush", "Beta.Hush"},
      {"Alpha.Hush", "Could not create node with type \"Alpha.Hush\"."},
      {"Orvane.InputNode", "Cannot create input or output nodes using this method."},
      {"Orvane.OutputNode", "Cannot create input or output nodes using this method."},
      {"Orvane.GraphInput", "Could not create node with type \"Orvane.GraphInput\"."},
  };
  OrvaneObject parent("graph");
  parent.setObjectID("graph1");
  for (const Case& c : cases) {
    const Result<OrvaneObject*> result = OrvaneObjectFactory::createNode(OZAnyMap{{"type", c.type}}, &parent);
    // The expected text serves both outcomes: a case that fails unexpectedly is still caught,
    // because its error differs from the expected subtype.
    if (result.isError()) {
      EXPECT_EQ(result.error(), c.expected) << c.type;
      continue;
    }
    OrvaneObject* node = keep(result.value());
    EXPECT_EQ(node->getObjectSubtype(), c.expected) << c.type;
    // The full type name must also be readable as the node's "type" value, even if the request
    // gave a bare name.
    EXPECT_EQ(OZAny::convert<std::string>(node->getValue("type").value()), c.expected);
    EXPECT_EQ(node->getParentObject(), &parent);
    EXPECT_EQ(store().findObjectByID(node->getObjectID()), node);
  }
  EXPECT_EQ(OrvaneObjectFactory::createNode(OZAnyMap{}, &parent).error(), "Node type not provided in configuration.");
}

// The reverse of the order for engines: an observer sees a node that has no parent yet and must
// not rely on its final URI.
TEST_F(OrvaneObjectFactoryTest, NodeIsStoredBeforeItGetsItsParent) {
  OrvaneObject parent("graph");
  parent.setObjectID("graph1");
  std::vector<OrvaneObject*> parentsAtEntry;
  AddObserver observer([&](OrvaneObject* object) { parentsAtEntry.push_back(object->getParentObject()); });
  OrvaneObject* node =
      keep(OrvaneObjectFactory::createNode(
               OZAnyMap{{"id", "gain"}, {"type", "Fader"}, {"configuration", OZAnyMap{{"x", 2}}}}, &parent)
               .value());
  EXPECT_EQ(parentsAtEntry, std::vector<OrvaneObject*>{nullptr});
  EXPECT_EQ(node->getURI(), "graph1.gain");
  EXPECT_EQ(dynamic_cast<TestNode*>(node)->config.get<int>("x"), 2);
}

TEST_F(OrvaneObjectFactoryTest, NodeIdentifierThatIsNoTextFallsBackToAGeneratedOneNotToId) {
  OrvaneObject* node = keep(
      OrvaneObjectFactory::createNode(OZAnyMap{{"objectID", OZAnyMap{}}, {"id", "named"}, {"type", "Fader"}}, nullptr)
          .value());
  // The unusable "objectID" hides the valid "id", so the first number of the node sequence is used
  // instead of "named".
  EXPECT_EQ(node->getObjectID(), "node1");
  EXPECT_EQ(log.at(LogLevel::warning),
            std::vector<std::string>{"[OrvaneObjectFactory] Could not cast object ID to string."});
}

// This overload returns a bare pointer and reports failure as null, where the map overload gives a
// Result with an error text. The caller has to set the parent.
TEST_F(OrvaneObjectFactoryTest, ThreeArgumentNodeCreationSetsIdentityButNoParent) {
  OrvaneObject* node = keep(OrvaneObjectFactory::createNode("mute1", "Hush", OZAnyMap()));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->getObjectSubtype(), "Beta.Hush");
  EXPECT_EQ(node->getParentObject(), nullptr);
  EXPECT_EQ(store().findObjectByID("mute1"), node);
  EXPECT_EQ(OrvaneObjectFactory::createNode("x", "Unknown", OZAnyMap()), nullptr);
}

// An empty identifier counts as configured, so it is an error and not a request for a generated
// one. Engines, nodes and graphs are all checked, and the final draw of "node1" shows that no
// refused node request used up a number.
TEST_F(OrvaneObjectFactoryTest, EmptyConfiguredIdentifierIsRefusedBeforeAnythingIsMade) {
  const std::size_t storedBefore = store().getAllObjects().size();
  EXPECT_EQ(OrvaneObjectFactory::createEngine(OZAnyMap{{"id", ""}, {"type", "Realtime"}}).error(),
            EMPTY_OBJECT_ID_ERROR);
  EXPECT_EQ(OrvaneObjectFactory::createEngine("", "Realtime", OZAnyMap()).error(), EMPTY_OBJECT_ID_ERROR);
  // The check comes before the factory is asked, so no engine was built and thrown away.
  EXPECT_TRUE(alphaEngines->requests.empty());
  EXPECT_EQ(OrvaneObjectFactory::createNode(OZAnyMap{{"objectID", ""}, {"type", "Fader"}}, nullptr).error(),
            EMPTY_OBJECT_ID_ERROR);
  EXPECT_EQ(OrvaneObjectFactory::createNode("", "Fader", OZAnyMap()), nullptr);
  EXPECT_EQ(OrvaneObjectFactory::createGraph(OZAnyMap{{"id", ""}}, nullptr), nullptr);
  EXPECT_EQ(store().getAllObjects().size(), storedBefore);
  // The configured empty identifier is not replaced by a generated one.
  EXPECT_EQ(store().getNextNodeID(), "node1");
}

// Failures are provoked at different stages: in the node's constructor, while the object is
// entering the store, and when a graph's configuration is read. Exceptions reach the caller
// unchanged, and the number of stored objects must not move.
TEST_F(OrvaneObjectFactoryTest, FailedCreationLeavesNothingInTheStore) {
  const std::size_t storedBefore = store().getAllObjects().size();
  EXPECT_EQ(
      exceptionText<std::runtime_error>([] {
        OrvaneObjectFactory::createNode(OZAnyMap{{"type", "Fader"}, {"config", OZAnyMap{{"throw", true}}}}, nullptr);
      }),
      "node constructor failed");
  {
    // An observer that throws while the new object enters the store.
    AddObserver observer([](OrvaneObject*) { throw std::runtime_error("observer failed"); });
    // The object already exists when the observer throws, so the factory must undo the creation
    // and not just pass the exception on.
    EXPECT_EQ(exceptionText<std::runtime_error>([] {
                OrvaneObjectFactory::createNode(OZAnyMap{{"type", "Fader"}}, nullptr);
              }),
              "observer failed");
    EXPECT_EQ(exceptionText<std::runtime_error>([] {
                OrvaneObjectFactory::createEngine(OZAnyMap{{"type", "Realtime"}});
              }),
              "observer failed");
  }
  // Counted after the observer has gone, so the comparison covers both the node and the engine
  // attempt.
  EXPECT_EQ(store().getAllObjects().size(), storedBefore);
  EXPECT_EQ(OrvaneObjectFactory::createGraph(OZAnyMap{{"configuration", 5}}, nullptr), nullptr);
  EXPECT_EQ(store().getAllObjects().size(), storedBefore);
}

// A prefix must be unique within its kind only: SetUp already uses "Alpha" and "Beta" for a node
// factory and an engine factory alike. A refusal is a warning and leaves the earlier factory in
// charge.
TEST_F(OrvaneObjectFactoryTest, FactoriesWithATakenPrefixAreRefused) {
  const std::size_t typesBefore = OrvaneObjectRegistry::getInstance()->getObjectTypes().size();
  OrvaneObjectFactory::addNodeFactory(std::make_shared<TestNodeFactory>("Beta", std::vector<std::string>{}));
  // "Extra" is a type that no other factory offers, so it would show up in the lists below if this
  // factory were taken.
  OrvaneObjectFactory::addAudioEngineFactory(
      std::make_shared<TestEngineFactory>("Alpha", std::vector<std::string>{"Extra"}));
  EXPECT_EQ(log.at(LogLevel::warning),
            (std::vector<std::string>{"[OrvaneObjectFactory] Node factory with Beta prefix has been already added.",
                                      "[OrvaneObjectFactory] Audio engine factory with Alpha prefix has been already "
                                      "added."}));
  // The refused engine factory registered nothing and is never asked.
  EXPECT_EQ(OrvaneObjectRegistry::getInstance()->getObjectTypes().size(), typesBefore);
  EXPECT_EQ(OrvaneObjectFactory::getEngineTypes(),
            (std::vector<std::string>{"Orvane.Offline", "Orvane.Realtime", "Orvane.Manual", "Alpha.Realtime",
                                      "Alpha.Offline", "Beta.Realtime", "Beta.Cloud"}));
  // The refused Beta factory makes no types, so success here proves that the earlier one still
  // answers.
  EXPECT_EQ(OrvaneObjectFactory::createNode("m", "Beta.Hush", OZAnyMap()) != nullptr, true);
  // This node was not given to keep(), so the test has to delete it itself.
  delete store().findObjectByID("m").value();
}

// Descriptions follow the order in which factories were added and, within a factory, the order it
// lists them. Reordering either changes what callers see.
TEST_F(OrvaneObjectFactoryTest, AddedEngineFactoryRegistersItsDescriptionsInOrder) {
  std::vector<std::string> engineSubtypes;
  for (const OZAnyMap& description : OrvaneObjectRegistry::getInstance()->getObjectTypesForType("engine")) {
    engineSubtypes.push_back(description.get<std::string>("subtype"));
  }
  EXPECT_EQ(engineSubtypes,
            (std::vector<std::string>{"Orvane.Offline", "Orvane.Realtime", "Orvane.Manual", "Alpha.Realtime",
                                      "Alpha.Offline", "Beta.Realtime", "Beta.Cloud"}));
}

TEST_F(OrvaneObjectFactoryTest, NodeTypesAreReadBackFromTheTypeRegistry) {
  std::vector<std::string> listed;
  for (const NodeTypeInfo& info : OrvaneObjectFactory::getNodeTypes()) {
    if (info.typeNamespace == "Orvane") continue;  // the built-in types come first
    listed.push_back(info.getFQTypeName());
    // Checks that the description survived the way through the registry and still belongs to this
    // type: "Fader" is listed under two prefixes, and the two entries must not be mixed up.
    EXPECT_EQ(info.description, info.typeNamespace + " makes " + info.type + ".");
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"Alpha.Fader", "Beta.Fader", "Beta.Hush"}));
}
