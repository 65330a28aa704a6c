/*
 * Routes one input bus to the output whose index sits in an atomic. The index arrives from the
 * configuration, the property setter or setSelectedBus, and only the property setter refuses one
 * that is out of range, so process has to check it again in every block. Negotiation never looks
 * at the selection, so moving the input to another output needs no new formats.
 */
#include "AudioGraphNodes/BusSwitch/BusSwitchNode.h"

#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/BusRouting/BusRouting.h"
#include "Logging/Logger.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {
const std::string kNumberOfOutputs = "numberOfOutputs";
const std::string kSelectedBusIndex = "selectedBusIndex";
}  // namespace

// The base is initialised before the members, so getNumberOfOutputs() already gives the configured
// count when numberOfOutputs copies it.
BusSwitchNode::BusSwitchNode(const OZAnyMap& config)
    : AudioProcessorNode(1, BusRouting::readBusCount(config, kNumberOfOutputs, 2, "BusSwitchNode")),
      numberOfOutputs(getNumberOfOutputs()),
      selectedBus(OZAnyMap::get<unsigned int>(config, kSelectedBusIndex, 0u)) {
  registerProperty(
      kSelectedBusIndex, getNodeTypeInfo().getProperty(kSelectedBusIndex),
      OZAny(OZAny::Getter([this] { return OZAny(static_cast<int>(getSelectedBus())); })),
      OZAny(OZAny::FallibleSetter([this](const OZAny& value) -> Result<void> {
        const auto busIndex = OZAny::convert<unsigned int>(value);
        // The check precedes the store, so a refused index leaves the earlier selection in force:
        // with 3 outputs, 2 is stored and 3 returns the error.
        if (busIndex >= numberOfOutputs) {
          return makeError<void>("SelectedBus cannot be bigger than or equal than number of output buses.");
        }
        // Relaxed order is enough because the index is a single value and no other data is
        // published along with it.
        selectedBus.store(busIndex, std::memory_order_relaxed);
        return {};
      })));
}

OZAnyMap BusSwitchNode::getNumberOfOutputsConfiguration() {
  return OZAnyMap{{CONFIGURATION_FIELD_TYPE, CONFIGURATION_TYPE_INT},
                  {CONFIGURATION_FIELD_NAME, "Number of Output Buses"},
                  {CONFIGURATION_FIELD_DESCRIPTION, "The number of output audio buses to select from."},
                  {CONFIGURATION_FIELD_DEFAULT, 2},
                  {CONFIGURATION_FIELD_MIN_VALUE, 2},
                  {CONFIGURATION_FIELD_MAX_VALUE, 64}};
}

// The description is static and cannot know one node's output count, so the property's maximum of
// 63 is the last index of the largest node, 64 outputs; the setter applies the node's real limit.
NodeTypeInfo BusSwitchNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "BusSwitch",
      .displayName = "Bus Switch",
      .description =
          "Forwards a single input audio bus to a single output audio bus out of multiple output audio buses.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_MIXING},
      .configuration = OZAnyMap{{kNumberOfOutputs, getNumberOfOutputsConfiguration()}},
      .properties = OZAnyMap{{kSelectedBusIndex,
                              OZAnyMap{{PROPERTY_FIELD_DESCRIPTION,
                                        "The index of the output bus to which the input audio will be routed."},
                                       {PROPERTY_FIELD_TYPE, PROPERTY_TYPE_INT},
                                       {PROPERTY_FIELD_READ_ONLY, false},
                                       {PROPERTY_FIELD_MIN_VALUE, 0},
                                       {PROPERTY_FIELD_MAX_VALUE, 63},
                                       {PROPERTY_FIELD_DEFAULT_VALUE, 0}}}},
      .actions = {},
      .events = {},
  };
}

bool BusSwitchNode::setSelectedBus(unsigned busIndex) {
  // The store comes before the comparison: with 2 outputs, setSelectedBus(5) returns false, yet
  // getSelectedBus() then gives 5 and blocks stay silent until a valid index is stored.
  selectedBus.store(busIndex, std::memory_order_relaxed);
  return busIndex < numberOfOutputs;
}

bool BusSwitchNode::setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  if (inputFormats.getNumberOfBuses() != 1 || outputFormats.getNumberOfBuses() != numberOfOutputs) return false;
  AudioBusFormat& input = inputFormats.getBusFormat(0);
  if (input.isSet()) {
    // A set input wins outright: outputs that already hold a different format are overwritten, not
    // refused.
    for (unsigned i = 0; i < numberOfOutputs; ++i) outputFormats.getBusFormat(i) = input;
    return true;
  }
  // The input is still unset here and is written only once the outputs have been accepted, so a
  // refusal leaves it unset.
  if (!refusal::matchAll("BusSwitchNode", "outputs", outputFormats)) return false;
  input = outputFormats.getBusFormat(0);
  return true;
}

bool BusSwitchNode::process(AudioBusList& inputs, AudioBusList& outputs) {
  if (inputs.getNumberOfBuses() != 1 || outputs.getNumberOfBuses() != numberOfOutputs) return false;
  // Loaded once into a local, so the range check and the copy use the same index even when another
  // thread changes the selection in between.
  const unsigned busIndex = getSelectedBus();
  // Clearing must come before the copy. It silences an output that was selected in an earlier
  // block, and done afterwards it would erase the signal just copied.
  outputs.clear();
  if (busIndex < numberOfOutputs) {
    copyBusSamples(inputs.getBus(0), outputs.getBus(busIndex), ShapeMismatch::clear);
    return true;
  }
  Logger::warning(
      "[BusSwitchNode][process] Current selected bus is bigger than number of output buses, outputting silence...");
  return false;
}

}  // namespace orvane
