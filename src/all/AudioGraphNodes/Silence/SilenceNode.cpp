/*
 * Supplies silence by clearing the whole output list on each block; negotiation accepts without
 * touching the formats, and since nothing is kept between calls, blocks do not depend on one
 * another.
 */
#include "AudioGraphNodes/Silence/SilenceNode.h"

#include "Schema/SchemaConstants.h"

namespace orvane {

NodeTypeInfo SilenceNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "Silence",
      .displayName = "Silence",
      .description = "Puts out silence to all channels.",
      .categories = {NODE_CATEGORY_GENERATION},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

bool SilenceNode::setBusFormats(AudioBusFormatList&) { return true; }

bool SilenceNode::produce(AudioBusList& outputs) {
  outputs.clear();
  return true;
}

}  // namespace orvane
