/*
 * Forwards registration, creation and listing to the registry it owns; createNode finds just the
 * creators filed through this factory, whereas getNodeTypes also lists types from others.
 */
#include "AudioGraph/Nodes/NodeFactory.h"

#include <utility>

namespace orvane {

NodeFactory::NodeFactory() : registry(std::make_unique<NodeRegistry>()) {}

NodeFactory::~NodeFactory() = default;

std::vector<NodeTypeInfo> NodeFactory::getNodeTypes() const { return registry->getNodeTypes(); }

Node* NodeFactory::createNode(const std::string& type, const OZAnyMap& config) {
  return registry->createNode(type, config);
}

void NodeFactory::registerNode(const NodeTypeInfo& info, NodeCreator creator) {
  registry->registerNode(info, std::move(creator));
}

}  // namespace orvane
