/*
 * Checks how the singleton registry accepts, refuses and lists object type descriptions, which are
 * plain OZAnyMap values. Every test registers descriptions through getInstance(), then compares
 * what the listing calls return, and the first two also compare the log lines that the recording
 * fixture captured. A refused or duplicate description is reported only in the log, while a key of
 * the wrong kind throws. The expected counts and empty lists hold only if the registry has no
 * entries when a test begins.
 */
#include "Object/OrvaneObjectRegistry.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "RecordingLogDestination.h"

using namespace orvane;

namespace {

// Fills in the three required keys, so the result passes the missing-key check. The text argument
// lets a test tell which of two colliding descriptions was kept.
OZAnyMap describe(const std::string& type, const std::string& subtype, const std::string& text = "d") {
  return OZAnyMap{{"type", type}, {"subtype", subtype}, {"description", text}};
}

// Keeps the order of the input, so comparing the result with a literal list checks the listing
// order as well as the contents.
std::vector<std::string> subtypes(const std::vector<OZAnyMap>& descriptions) {
  std::vector<std::string> result;
  for (const OZAnyMap& d : descriptions) result.push_back(d.get<std::string>("subtype"));
  return result;
}

using OrvaneObjectRegistryTest = LogRecordingTest;

}  // namespace

TEST_F(OrvaneObjectRegistryTest, RefusesADescriptionMissingARequiredKeyNamingOnlyTheFirst) {
  struct Case {
    OZAnyMap description;
    std::string missing;
  };
  const std::vector<Case> cases = {
      {OZAnyMap{}, "type"},
      {OZAnyMap{{"subtype", "Orvane.X"}}, "type"},  // no type and no description: only 'type' is told
      {OZAnyMap{{"type", "node"}, {"displayName", "X"}}, "subtype"},
      {OZAnyMap{{"type", "node"}, {"subtype", "Orvane.X"}, {"displayName", "X"}}, "description"},
  };
  for (const Case& c : cases) {
    // Without this, lines from earlier rows would pile up and break the one-line count below.
    log.lines.clear();
    OrvaneObjectRegistry::getInstance()->registerObjectType(c.description);
    const std::string expected = "[OrvaneObjectRegistry] Object info is missing required '" + c.missing + "' field.";
    EXPECT_EQ(log.at(LogLevel::error), std::vector<std::string>{expected});
    // The count covers all levels. The empty map lacks all three keys, yet must give one line,
    // about 'type'.
    EXPECT_EQ(log.lines.size(), 1u) << c.missing;
  }
  // None of the refused descriptions may have been stored on the way.
  EXPECT_TRUE(OrvaneObjectRegistry::getInstance()->getObjectTypes().empty());
}

TEST_F(OrvaneObjectRegistryTest, KeepsTheFirstOfTwoDescriptionsWithTheSameTypeAndSubtype) {
  OrvaneObjectRegistry* registry = OrvaneObjectRegistry::getInstance();
  EXPECT_EQ(registry, OrvaneObjectRegistry::getInstance());

  registry->registerObjectType(describe("node", "Orvane.Gain", "first"));
  registry->registerObjectType(describe("node", "Orvane.Gain", "second"));
  // Same subtype under another type is a different object type.
  registry->registerObjectType(describe("engine", "Orvane.Gain"));
  // Type and subtype are compared as text, so an int 5 and the text "5" collide.
  registry->registerObjectType(OZAnyMap{{"type", 5}, {"subtype", "n"}, {"description", "int"}});
  // The int 5 came first, so this text "5" is the duplicate and is dropped.
  registry->registerObjectType(describe("5", "n", "text"));

  const std::vector<OZAnyMap> all = registry->getObjectTypes();
  // Five registrations minus two duplicates leave three: node, engine, and the one with type 5.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].get<std::string>("description"), "first");
  EXPECT_EQ(all[1].get<std::string>("type"), "engine");
  EXPECT_EQ(all[2].get<std::string>("description"), "int");
  EXPECT_EQ(log.at(LogLevel::warning),
            (std::vector<std::string>{
                "[OrvaneObjectRegistry] Object type 'node' with subtype 'Orvane.Gain' has already been registered.",
                "[OrvaneObjectRegistry] Object type '5' with subtype 'n' has already been registered."}));
  EXPECT_TRUE(log.at(LogLevel::error).empty());
}

TEST_F(OrvaneObjectRegistryTest, ListsByTypeInRegistrationOrderAndKeepsOptionalFields) {
  OrvaneObjectRegistry* registry = OrvaneObjectRegistry::getInstance();
  EXPECT_TRUE(registry->getObjectTypesForType("node").empty());

  // The order the SDK produces: extension node types, SDK, engines, graph, built-in node types.
  registry->registerObjectType(describe("node", "Ext.Echo"));
  registry->registerObjectType(describe("orvane", "Orvane.SDK"));
  registry->registerObjectType(describe("engine", "Orvane.RealTime"));
  registry->registerObjectType(describe("graph", "Orvane.AudioGraph"));
  OZAnyMap gain = describe("node", "Orvane.Gain");
  // A nested optional field, to show that the registry keeps more than the required keys.
  gain.set("configuration", OZAnyMap{{"gain", OZAnyMap{{"type", "float"}}}});
  registry->registerObjectType(gain);
  registry->registerObjectType(describe("node", "Orvane.Mute"));

  EXPECT_EQ(subtypes(registry->getObjectTypes()),
            (std::vector<std::string>{"Ext.Echo", "Orvane.SDK", "Orvane.RealTime", "Orvane.AudioGraph", "Orvane.Gain",
                                      "Orvane.Mute"}));
  const std::vector<OZAnyMap> nodes = registry->getObjectTypesForType("node");
  EXPECT_EQ(subtypes(nodes), (std::vector<std::string>{"Ext.Echo", "Orvane.Gain", "Orvane.Mute"}));
  // Index 1 is Orvane.Gain: the three non-node entries registered between it and Ext.Echo are
  // filtered out without disturbing the order.
  EXPECT_EQ(nodes[1].get<OZAnyMap>("configuration").get<OZAnyMap>("gain").get<std::string>("type"), "float");
  EXPECT_EQ(subtypes(registry->getObjectTypesForType("graph")), std::vector<std::string>{"Orvane.AudioGraph"});
  // The type filter is case-sensitive, so "Node" does not match "node".
  EXPECT_TRUE(registry->getObjectTypesForType("Node").empty());
}

TEST_F(OrvaneObjectRegistryTest, TypeOrSubtypeThatIsNotTextThrowsAndStoresNothing) {
  OrvaneObjectRegistry* registry = OrvaneObjectRegistry::getInstance();
  // Both rows have all required keys, so it is the conversion to text that fails: a map as type in
  // the first, an empty value as subtype in the second.
  for (const OZAnyMap& description :
       {OZAnyMap{{"type", OZAnyMap{}}, {"subtype", "x"}, {"description", "d"}},
        OZAnyMap{{"type", "node"}, {"subtype", OZAny()}, {"description", "d"}}}) {
    EXPECT_THROW(registry->registerObjectType(description), std::bad_any_cast);
  }
  EXPECT_TRUE(registry->getObjectTypes().empty());
}
