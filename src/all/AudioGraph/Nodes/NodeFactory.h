#pragma once
// A pluggable maker of nodes, identified by its type prefix.
//
// A concrete factory answers its prefix ("Orvane" for the built-in one) and
// registers each node type it makes from its constructor with registerNode.
// The object factory picks a factory by the prefix of a requested subtype
// ("Orvane.Gain"), or asks every factory in order when there is none, and
// calls createNode with the bare type ("Gain").
//
//   class EchoNodeFactory : public NodeFactory {
//    public:
//     EchoNodeFactory() {
//       registerNode(EchoNode::getNodeTypeInfo(), [](const OZAnyMap& c) -> Node* { return new EchoNode(c); });
//     }
//     std::string getNodeTypePrefix() const override { return "Echo"; }
//   };
//
// Ownership: factories are shared (std::shared_ptr) between the SDK and the
// object factory; each owns its NodeRegistry. A node from createNode is owned
// by the caller. Types a factory registered stay listed after it is destroyed.
//
// Threads: control thread only; no locks.

#include <memory>
#include <string>
#include <vector>

#include "AudioGraph/Nodes/NodeRegistry.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class Node;

class NodeFactory {
 public:
  NodeFactory();
  virtual ~NodeFactory();
  NodeFactory(const NodeFactory&) = delete;
  NodeFactory& operator=(const NodeFactory&) = delete;

  /// The prefix of this factory's subtypes, without the dot.
  virtual std::string getNodeTypePrefix() const = 0;

  /// Every node type of the process, whichever factory registered it
  /// (NodeRegistry::getNodeTypes): configuration schemas only.
  virtual std::vector<NodeTypeInfo> getNodeTypes() const;

  /// A new node of the bare `type`, owned by the caller; null for a type this
  /// factory does not make. What the node's creator throws propagates.
  virtual Node* createNode(const std::string& type, const OZAnyMap& config);

  /// Files `creator` under info.type and enters the description in the object
  /// type registry (NodeRegistry::registerNode). Called from constructors of
  /// concrete factories.
  void registerNode(const NodeTypeInfo& info, NodeCreator creator);

 private:
  std::unique_ptr<NodeRegistry> registry;
};

}  // namespace orvane
