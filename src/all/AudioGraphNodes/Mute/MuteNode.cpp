/*
 * Forwards or silences a stream one block at a time, depending on a single atomic flag. The
 * property setter and both actions end in setIsMuted, while process loads the flag once per block,
 * so a block is either handled as muted or copied, with no switch in its middle. The type
 * description also feeds the constructor, which looks up the property's entry there and registers
 * it with accessors bound to this object.
 */
#include "AudioGraphNodes/Mute/MuteNode.h"

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kIsMuted = "isMuted";

}  // namespace

NodeTypeInfo MuteNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "Mute",
      .displayName = "Mute",
      .description = "Node that mutes and unmutes an audio stream.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_UTILITY},
      .configuration = OZAnyMap(),
      .properties = OZAnyMap{{kIsMuted, OZAnyMap{{PROPERTY_FIELD_DESCRIPTION, "Enables or disables muting."},
                                                 {PROPERTY_FIELD_TYPE, PROPERTY_TYPE_BOOLEAN},
                                                 {PROPERTY_FIELD_READ_ONLY, false},
                                                 {PROPERTY_FIELD_DEFAULT_VALUE, false}}}},
      .actions = OZAnyMap(),
      .events = OZAnyMap(),
  };
}

MuteNode::MuteNode() {
  registerProperty(kIsMuted, getNodeTypeInfo().getProperty(kIsMuted),
                   OZAny(OZAny::Getter([this] { return OZAny(getIsMuted()); })),
                   OZAny(OZAny::Setter([this](const OZAny& value) { setIsMuted(OZAny::convert<bool>(value)); })));
}

MuteNode::~MuteNode() = default;

void MuteNode::setIsMuted(bool muted) { isMuted.store(muted); }

bool MuteNode::getIsMuted() const { return isMuted.load(); }

Result<OZAny> MuteNode::callAction(const std::string& name, const OZAnyMap& params) {
  // Both names share one branch, and the comparison supplies the value: "mute" stores true,
  // "unmute" stores false.
  if (name == "mute" || name == "unmute") {
    setIsMuted(name == "mute");
    return makeSuccess<OZAny>(OZAny());
  }
  return Node::callAction(name, params);
}

bool MuteNode::setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) {
  return refusal::matchInputAndOutput("MuteNode", inputFormat, outputFormat);
}

bool MuteNode::process(AudioBus& input, AudioBus& output) {
  // Relaxed order is enough because the flag stands alone: no other data is published through it.
  if (isMuted.load(std::memory_order_relaxed))
    output.clear();
  else
    copyBusSamples(input, output, ShapeMismatch::copyOverlap);
  return true;
}

}  // namespace orvane
