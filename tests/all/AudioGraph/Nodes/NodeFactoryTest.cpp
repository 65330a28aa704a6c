/*
 * Exercises registering node types, creating nodes from them and listing them. Registering a type
 * gives the factory a creator and puts a description into the object registry, which all factories
 * share. Creation uses the factory's own creators, while listing reads the shared registry, so the
 * two can disagree, and several tests pin down how. Expected lists and warning counts are exact,
 * so each test relies on starting with an empty registry and log.
 */
#include "AudioGraph/Nodes/NodeFactory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AudioGraph/Nodes/NodeRegistry.h"
#include "ExceptionText.h"
#include "Object/OrvaneObjectRegistry.h"
#include "RecordingLogDestination.h"

using namespace orvane;

namespace {

// Nodes are never dereferenced here: creators hand back addresses of these
// tokens so a test can tell which creator ran.
char tokens[4];
// The result may only be compared, never used as a node. The index must be 0 to 3, the size of the
// token array.
Node* token(int i) { return reinterpret_cast<Node*>(&tokens[i]); }

// Display name and description are derived from the type, so info("Orvane", "Gain") gives "Gain
// node" and "Makes Gain.". Properties, actions and events are filled in on purpose, so that tests
// can show they do not reach the registry.
NodeTypeInfo info(const std::string& ns, const std::string& type) {
  return NodeTypeInfo{
      .typeNamespace = ns,
      .type = type,
      .displayName = type + " node",
      .description = "Makes " + type + ".",
      .categories = {"Utility", "Mixing"},
      .configuration = OZAnyMap{{"level", OZAnyMap{{"name", "level"}, {"type", "float"}}}},
      .properties = OZAnyMap{{"gain", OZAnyMap{{"type", "float"}, {"readOnly", false}}}},
      .actions = OZAnyMap{{"reset", OZAnyMap{{"description", "Resets."}}}},
      .events = OZAnyMap{{"clipped", OZAnyMap{{"description", "Clipped."}}}},
  };
}

// Registers the given types on construction, and each creator returns the token at its type's
// position: with {"Gain", "Mute"}, Gain makes token 0 and Mute token 1. More than four types would
// run past the tokens.
struct TestNodeFactory : NodeFactory {
  std::string prefix;
  explicit TestNodeFactory(std::string prefix, const std::vector<std::string>& types = {})
      : prefix(std::move(prefix)) {
    for (std::size_t i = 0; i < types.size(); ++i) {
      // Inside the constructor a plain prefix means the parameter, which has already been moved
      // from, hence this->prefix. The index is captured by value because the creator runs after
      // the loop has ended.
      registerNode(info(this->prefix, types[i]), [i](const OZAnyMap&) { return token(static_cast<int>(i)); });
    }
  }
  std::string getNodeTypePrefix() const override { return prefix; }
};

// Keeps the order of the listing, so comparisons against the result check order as well as
// content.
std::vector<std::string> fqNames(const std::vector<NodeTypeInfo>& types) {
  std::vector<std::string> names;
  for (const NodeTypeInfo& t : types) names.push_back(t.getFQTypeName());
  return names;
}

using NodeFactoryTest = LogRecordingTest;

}  // namespace

TEST_F(NodeFactoryTest, RegisteringLogsAndPublishesTheConfigurationSchemaOnly) {
  TestNodeFactory factory("Orvane", {"Gain"});

  EXPECT_EQ(log.at(LogLevel::trace),
            std::vector<std::string>{"[NodeRegistry] Registering node: fqType=Orvane.Gain displayName=Gain node"});
  const std::vector<OZAnyMap> published = OrvaneObjectRegistry::getInstance()->getObjectTypes();
  ASSERT_EQ(published.size(), 1u);
  std::vector<std::string> keys;
  // Collecting every key, instead of asking for a few, is what proves that properties, actions and
  // events are left out.
  for (const auto& [key, value] : published[0]) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"categories", "configuration", "description", "displayName", "subtype",
                                            "type"}));
  EXPECT_EQ(published[0].get<std::string>("type"), "node");
  EXPECT_EQ(published[0].get<std::string>("subtype"), "Orvane.Gain");
  EXPECT_EQ(published[0].get<std::string>("description"), "Makes Gain.");
  EXPECT_EQ(published[0].get<OZAnyVector>("categories").size(), 2u);
  EXPECT_TRUE(published[0].get<OZAnyMap>("configuration").hasKey("level"));
}

TEST_F(NodeFactoryTest, CreatesByBareTypeNameOnly) {
  TestNodeFactory factory("Orvane", {"Gain", "Mute"});
  struct Case {
    std::string type;
    Node* expected;
  };
  // The name must match exactly: the full name with its namespace, another letter case and an
  // empty name all give null.
  for (const Case& c : {Case{"Gain", token(0)}, Case{"Mute", token(1)}, Case{"Orvane.Gain", nullptr},
                        Case{"gain", nullptr}, Case{"", nullptr}, Case{"Unknown", nullptr}}) {
    EXPECT_EQ(factory.createNode(c.type, OZAnyMap{}), c.expected) << c.type;
  }
}

TEST_F(NodeFactoryTest, CreatorGetsTheConfigurationAndItsExceptionPropagates) {
  TestNodeFactory factory("Ext");
  float seenLevel = 0.0f;
  factory.registerNode(info("Ext", "Reader"), [&](const OZAnyMap& config) {
    seenLevel = config.get<float>("level");
    return token(2);
  });
  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void, which does not fit a creator.
  factory.registerNode(info("Ext", "Broken"), [](const OZAnyMap&) -> Node* { throw std::runtime_error("no memory"); });
  // Registers a type with no function behind it. Creating it is expected to give null and not to
  // throw.
  factory.registerNode(info("Ext", "Empty"), NodeCreator());

  EXPECT_EQ(factory.createNode("Reader", OZAnyMap{{"level", 0.25f}}), token(2));
  EXPECT_EQ(seenLevel, 0.25f);
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { factory.createNode("Broken", OZAnyMap{}); }), "no memory");
  EXPECT_EQ(factory.createNode("Empty", OZAnyMap{}), nullptr);
}

TEST_F(NodeFactoryTest, SecondCreatorForATypeReplacesTheFirstButTheFirstDescriptionStays) {
  TestNodeFactory factory("Orvane", {"Gain"});
  // Differs from the first registration only in its description, so the listing shows which of the
  // two was kept.
  NodeTypeInfo second = info("Orvane", "Gain");
  second.description = "Second description.";
  factory.registerNode(second, [](const OZAnyMap&) { return token(3); });

  // Token 3 comes from the second creator; the first would have given token 0. The factory takes
  // the latest creator, while the registry keeps the earliest description and logs a warning.
  EXPECT_EQ(factory.createNode("Gain", OZAnyMap{}), token(3));
  const std::vector<NodeTypeInfo> types = factory.getNodeTypes();
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].description, "Makes Gain.");
  EXPECT_EQ(log.at(LogLevel::warning),
            std::vector<std::string>{
                "[OrvaneObjectRegistry] Object type 'node' with subtype 'Orvane.Gain' has already been registered."});
}

TEST_F(NodeFactoryTest, SameFactoryBuiltTwiceKeepsTheFirstDescriptionsAndWarnsOncePerType) {
  { TestNodeFactory first("Orvane", {"Gain"}); }
  // The registry still holds the type from the destroyed factory, so this registration is the
  // duplicate that causes the single warning.
  TestNodeFactory again("Orvane", {"Gain"});
  // The first factory is gone; its type stays listed and the copy still creates.
  EXPECT_EQ(fqNames(again.getNodeTypes()), std::vector<std::string>{"Orvane.Gain"});
  // The creator belongs to this factory, so creation works even though its description was turned
  // down as a duplicate.
  EXPECT_EQ(again.createNode("Gain", OZAnyMap{}), token(0));
  EXPECT_EQ(log.at(LogLevel::warning).size(), 1u);
}

TEST_F(NodeFactoryTest, EveryFactoryListsAllNodeTypesWithConfigurationOnly) {
  TestNodeFactory extension("Ext", {"Echo"});
  // An entry that is not a node, placed between the two factories' types; the listing must pass
  // over it.
  OrvaneObjectRegistry::getInstance()->registerObjectType(
      OZAnyMap{{"type", "graph"}, {"subtype", "Orvane.AudioGraph"}, {"description", "A graph."}});
  TestNodeFactory builtIn("Orvane", {"Gain", "Mute"});

  // Each factory registered only some of these types, yet both must return the same full list.
  for (const NodeFactory* factory : std::vector<const NodeFactory*>{&extension, &builtIn}) {
    const std::vector<NodeTypeInfo> types = factory->getNodeTypes();
    EXPECT_EQ(fqNames(types), (std::vector<std::string>{"Ext.Echo", "Orvane.Gain", "Orvane.Mute"}));
    for (const NodeTypeInfo& t : types) {
      EXPECT_EQ(t.displayName, t.type + " node");
      EXPECT_EQ(t.description, "Makes " + t.type + ".");
      EXPECT_EQ(t.categories, (std::vector<std::string>{"Utility", "Mixing"}));
      EXPECT_TRUE(t.configuration.hasKey("level"));
      // Declared by the node class, but the registry holds configuration only.
      EXPECT_TRUE(t.properties.empty());
      EXPECT_TRUE(t.actions.empty());
      EXPECT_TRUE(t.events.empty());
    }
  }
  // The static listing gives the same names without any factory at hand.
  EXPECT_EQ(fqNames(NodeRegistry::getRegisteredNodeTypes()), fqNames(extension.getNodeTypes()));
}

TEST_F(NodeFactoryTest, ListedSubtypeIsCutAtItsFirstDot) {
  struct Case {
    std::string subtype, expectedNamespace, expectedType;
  };
  // Only the first dot splits: "A.B.C" becomes namespace "A" and type "B.C". Without a dot the
  // whole text is the type, and a leading dot leaves the namespace empty.
  const std::vector<Case> cases = {
      {"Orvane.Gain", "Orvane", "Gain"}, {"Bare", "", "Bare"}, {"A.B.C", "A", "B.C"}, {".Lead", "", "Lead"}};
  for (const Case& c : cases) {
    // Goes to the registry directly, since a factory would build the subtype from a separate
    // namespace and type. Display name, categories and configuration are supplied because listing
    // reads them.
    OrvaneObjectRegistry::getInstance()->registerObjectType(
        OZAnyMap{{"type", "node"}, {"subtype", c.subtype}, {"description", "d"}, {"displayName", c.subtype},
                 {"categories", OZAnyVector{}}, {"configuration", OZAnyMap{}}});
  }
  const std::vector<NodeTypeInfo> types = NodeRegistry::getRegisteredNodeTypes();
  ASSERT_EQ(types.size(), cases.size());
  // Compared by position, and the cases are not in alphabetical order, so the listing must follow
  // the order of registration.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(types[i].typeNamespace, cases[i].expectedNamespace) << cases[i].subtype;
    EXPECT_EQ(types[i].type, cases[i].expectedType) << cases[i].subtype;
  }
}

TEST_F(NodeFactoryTest, NodeTypeRegisteredWithoutItsListedFieldsMakesListingFail) {
  // The registry accepts the entry without its display name, categories and configuration; the
  // failure comes only when the types are listed.
  OrvaneObjectRegistry::getInstance()->registerObjectType(
      OZAnyMap{{"type", "node"}, {"subtype", "Ext.Sparse"}, {"description", "d"}});
  // Registers nothing itself, so one incomplete entry in the shared registry is enough to make
  // listing fail for a factory that had no part in it.
  TestNodeFactory factory("Ext");
  EXPECT_EQ(exceptionText<std::out_of_range>([&] { factory.getNodeTypes(); }),
            "Key 'displayName' not found in configuration");
}
