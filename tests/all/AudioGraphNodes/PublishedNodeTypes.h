#pragma once
// Checks rows of the built-in node factory's table: the nodes it creates by
// type name, and the node type descriptions it publishes in the object type
// registry.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioGraph/Nodes/Node.h"
#include "AudioGraph/Nodes/OrvaneNodeFactory.h"
#include "Object/OrvaneObjectRegistry.h"

namespace orvane::test {

/// True when the factory made a node of exactly this class (or a subclass).
template <typename NodeClass>
bool is(Node* node) {
  return dynamic_cast<NodeClass*>(node) != nullptr;
}

struct CreatedRow {
  std::string type;
  OZAnyMap config;
  std::function<bool(Node*)> isRightNode;
  unsigned inputs, outputs;
};

/// Expects the factory to create each row's type from its configuration as a
/// node of the right class with the row's numbers of inputs and outputs.
inline void expectCreatesEachRow(const std::vector<CreatedRow>& rows) {
  OrvaneNodeFactory factory;
  for (const CreatedRow& row : rows) {
    SCOPED_TRACE(row.type);
    std::unique_ptr<Node> node(factory.createNode(row.type, row.config));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(row.isRightNode(node.get()));
    EXPECT_EQ(node->getNumberOfInputs(), row.inputs);
    EXPECT_EQ(node->getNumberOfOutputs(), row.outputs);
  }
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
