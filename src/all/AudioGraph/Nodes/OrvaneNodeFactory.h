#pragma once
// The node factory of every node type the library ships, prefix "Orvane".
//
// The constructor registers each built-in node type, in a fixed order that
// getNodeTypes follows (it reads the object type registry in registration
// order); each type is filed under its bare name ("Gain"). The graph's own
// input and output nodes are made by the graph, not here.
//
// OrvaneSDK::initialize shares one instance with the object factory after
// the node factories of extensions, so for a type without prefix the
// extensions are asked first.
//
// Threads: control thread only.

#include <string>

#include "AudioGraph/Nodes/NodeFactory.h"

namespace orvane {

class OrvaneNodeFactory : public NodeFactory {
 public:
  /// Registers the built-in node types.
  OrvaneNodeFactory();
  ~OrvaneNodeFactory() override;

  /// "Orvane".
  std::string getNodeTypePrefix() const override;
};

}  // namespace orvane
