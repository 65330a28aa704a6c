/*
 * Checks how a NodeTypeInfo turns into a map and how its entries are looked up by key. toMap must
 * give a fixed set of keys, with empty schemas present as empty maps and the full type name joined
 * from namespace and type. The getters either return the entry or throw a runtime_error naming the
 * key and that full name. A filled-in Mute description serves as the shared sample, next to a
 * minimal one with three fields set.
 */
#include "AudioGraph/Nodes/NodeTypeInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ExceptionText.h"
#include "Schema/SchemaConstants.h"

using namespace orvane;

namespace {

// Leaves events unset on purpose of the getter test: with an empty schema, getEvent has no key it
// could find. Designated initialisers must follow the order in which the struct declares its
// fields, so a new one cannot go just anywhere.
NodeTypeInfo muteInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "Mute",
      .displayName = "Mute",
      .description = "Mutes its input.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_UTILITY},
      .configuration = OZAnyMap{{"muted", OZAnyMap{{"name", "muted"}, {"type", "boolean"}}}},
      .properties = OZAnyMap{{"isMuted", OZAnyMap{{"type", "boolean"}, {"readOnly", false}}}},
      .actions = OZAnyMap{{"toggle", OZAnyMap{{"description", "Flips the mute state."}}}},
  };
}

}  // namespace

TEST(NodeTypeInfo, ToMapHasTheTenKeysEvenWithEmptySchemas) {
  const NodeTypeInfo pipeSource{.typeNamespace = "Orvane", .type = "PipeSource", .displayName = "Pipe Source"};
  const OZAnyMap map = pipeSource.toMap();

  // The vectors are compared element by element, so this pins the map's iteration order,
  // alphabetical here, as well as the set of keys.
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"actions", "categories", "configuration", "description", "displayName",
                                            "events", "fqType", "namespace", "properties", "type"}));
  EXPECT_EQ(map.get<std::string>("fqType"), "Orvane.PipeSource");
  EXPECT_EQ(map.get<std::string>("namespace"), "Orvane");
  EXPECT_EQ(map.get<std::string>("type"), "PipeSource");
  EXPECT_EQ(map.get<std::string>("displayName"), "Pipe Source");
  EXPECT_EQ(map.get<std::string>("description"), "");
  EXPECT_EQ(map.get<OZAnyVector>("categories").size(), 0u);
  for (const char* schema : {"configuration", "properties", "actions", "events"}) {
    EXPECT_TRUE(map.get<OZAnyMap>(schema).empty()) << schema;
  }
}

TEST(NodeTypeInfo, ToMapKeepsCategoryOrderAndSchemas) {
  const OZAnyMap map = muteInfo().toMap();
  const OZAnyVector categories = map.get<OZAnyVector>("categories");
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(OZAny::convert<std::string>(categories[0]), "Audio Processing");
  EXPECT_EQ(OZAny::convert<std::string>(categories[1]), "Utility");
  EXPECT_EQ(map.get<OZAnyMap>("configuration").get<OZAnyMap>("muted").get<std::string>("type"), "boolean");
  EXPECT_FALSE(map.get<OZAnyMap>("properties").get<OZAnyMap>("isMuted").get<bool>("readOnly"));
  EXPECT_TRUE(map.get<OZAnyMap>("actions").hasKey("toggle"));
  EXPECT_EQ(map.get<std::string>("fqType"), "Orvane.Mute");
}

TEST(NodeTypeInfo, EntryGettersReturnTheEntryOrThrowNamingKeyAndType) {
  using Getter = std::function<OZAnyMap(const NodeTypeInfo&, const std::string&)>;
  // One row per getter. The opening differs from schema to schema, while the rest of the message
  // is the same for the four.
  struct Case {
    Getter get;
    std::string presentKey;  // empty: the schema has no entries
    std::string opening;
  };
  const std::vector<Case> cases = {
      {&NodeTypeInfo::getConfiguration, "muted", "[NodeTypeInfo] Configuration key '"},
      {&NodeTypeInfo::getProperty, "isMuted", "[NodeTypeInfo] Property key '"},
      {&NodeTypeInfo::getAction, "toggle", "[NodeTypeInfo] Action key '"},
      {&NodeTypeInfo::getEvent, "", "[NodeTypeInfo] Event key '"},
  };
  const NodeTypeInfo mute = muteInfo();
  for (const Case& c : cases) {
    if (!c.presentKey.empty()) EXPECT_FALSE(c.get(mute, c.presentKey).empty()) << c.opening;
    // The key "gain" is in none of the sample's schemas, so each getter must throw. For actions
    // the text reads "[NodeTypeInfo] Action key 'gain' not found for node type 'Orvane.Mute'."
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { c.get(mute, "gain"); }),
              c.opening + "gain' not found for node type 'Orvane.Mute'.");
  }
  EXPECT_EQ(mute.getProperty("isMuted").get<std::string>("type"), "boolean");
}
