#pragma once
// Checks the node type descriptions the built-in factory publishes in the
// object type registry against rows of its table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioGraph/Nodes/Node.h"
#include "Object/OrvaneObjectRegistry.h"

namespace orvane::test {

/// True when the factory made a node of exactly this class (or a subclass).
template <typename NodeClass>
bool is(Node* node) {
  return dynamic_cast<NodeClass*>(node) != nullptr;
}

struct PublishedRow {
  std::string type, displayName, description;
  std::vector<std::string> categories;
};

/// Expects the registered node types named by `rows` in the rows' order
/// (other types may sit between them), each with the row's display name,
/// description and categories, and returns their descriptions in that order
/// (empty when not every row was found).
inline std::vector<OZAnyMap> expectPublishedInOrder(const std::vector<PublishedRow>& rows) {
  std::vector<OZAnyMap> published;
  for (const OZAnyMap& type : OrvaneObjectRegistry::getInstance()->getObjectTypesForType("node")) {
    for (const PublishedRow& row : rows)
      if (type.get<std::string>("subtype") == "Orvane." + row.type) published.push_back(type);
  }
  EXPECT_EQ(published.size(), rows.size());
  if (published.size() != rows.size()) return {};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].type);
    EXPECT_EQ(published[i].get<std::string>("subtype"), "Orvane." + rows[i].type);
    EXPECT_EQ(published[i].get<std::string>("displayName"), rows[i].displayName);
    EXPECT_EQ(published[i].get<std::string>("description"), rows[i].description);
    std::vector<std::string> categories;
    for (const OZAny& category : published[i].get<OZAnyVector>("categories"))
      categories.push_back(OZAny::convert<std::string>(category));
    EXPECT_EQ(categories, rows[i].categories);
  }
  return published;
}

}  // namespace orvane::test
