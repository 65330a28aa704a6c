/*
 * A sink that accepts every negotiation and every block without looking at them, plus its type
 * description.
 */
#include "AudioGraphNodes/Discard/DiscardNode.h"

#include "Schema/SchemaConstants.h"

namespace orvane {

NodeTypeInfo DiscardNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "Discard",
      .displayName = "Discard",
      .description =
          "Does no operation, use it for closing open ends in a graph, where you want no processing to "
          "happen.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

// The list goes back exactly as it came, unset entries included, so this node cannot cause a
// negotiation to fail.
bool DiscardNode::setBusFormats(AudioBusFormatList&) { return true; }

bool DiscardNode::consume(AudioBusList&) { return true; }

}  // namespace orvane
