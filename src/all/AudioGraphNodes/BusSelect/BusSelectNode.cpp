/*
 * Forwards one of several input buses to a single output. Negotiation gives all inputs and the
 * output one common format, so changing the selection needs no new negotiation. The selected index
 * is shared state: the property setter and setSelectedBus store it, and process reads it once per
 * block, so a change is heard from the next block that reads it.
 */
#include "AudioGraphNodes/BusSelect/BusSelectNode.h"

#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraphNodes/BusRouting/BusRouting.h"
#include "Logging/Logger.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {
const std::string kNumberOfInputs = "numberOfInputs";
const std::string kSelectedBus = "selectedBus";
}  // namespace

// The count is checked while the base class arguments are evaluated, so a bad one throws before
// any bus list is sized. The member is then read back from the base, which keeps the two equal.
BusSelectNode::BusSelectNode(const OZAnyMap& config)
    : AudioProcessorNode(BusRouting::readBusCount(config, kNumberOfInputs, 2, "BusSelectNode"), 1),
      numberOfInputs(getNumberOfInputs()) {
  registerConfiguration(kNumberOfInputs, getNumberOfInputsConfiguration(), OZAny(numberOfInputs));
  registerProperty(kSelectedBus, getNodeTypeInfo().getProperty(kSelectedBus),
                   OZAny(OZAny::Getter([this] { return OZAny(static_cast<int>(getSelectedBus())); })),
                   OZAny(OZAny::FallibleSetter([this](const OZAny& value) -> Result<void> {
                     const auto busIndex = OZAny::convert<unsigned int>(value);
                     // Tested before the store, so a rejected index leaves the current selection
                     // in place: with 4 inputs, 3 is accepted and 4 gives the error.
                     if (busIndex >= numberOfInputs) {
                       return makeError<void>("SelectedBus cannot be bigger than or equal than number of input buses.");
                     }
                     // Relaxed order is enough because the index stands alone; no other data is
                     // published along with it.
                     selectedBus.store(busIndex, std::memory_order_relaxed);
                     return {};
                   })));
}

// Used by both the type info and the constructor's registration, so the two descriptions cannot
// drift apart.
OZAnyMap BusSelectNode::getNumberOfInputsConfiguration() {
  return OZAnyMap{{CONFIGURATION_FIELD_TYPE, CONFIGURATION_TYPE_INT},
                  {CONFIGURATION_FIELD_NAME, "Number of Input Buses"},
                  {CONFIGURATION_FIELD_DESCRIPTION, "The number of input audio buses to select from."},
                  {CONFIGURATION_FIELD_DEFAULT, 2},
                  {CONFIGURATION_FIELD_MIN_VALUE, 2},
                  {CONFIGURATION_FIELD_MAX_VALUE, 64}};
}

// The property bounds describe the type, not one node: 63 is the last index when there are 64
// inputs. The setter tests against the node's own count.
NodeTypeInfo BusSelectNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "BusSelect",
      .displayName = "Bus Select",
      .description = "Selects and forwards a single audio bus from multiple input audio buses to it's output.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING, NODE_CATEGORY_MIXING},
      .configuration = OZAnyMap{{kNumberOfInputs, getNumberOfInputsConfiguration()}},
      .properties = OZAnyMap{{kSelectedBus, OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_INT},
                                                     {PROPERTY_FIELD_DESCRIPTION, "The currently selected bus index."},
                                                     {PROPERTY_FIELD_MIN_VALUE, 0},
                                                     {PROPERTY_FIELD_MAX_VALUE, 63},
                                                     {PROPERTY_FIELD_READ_ONLY, false}}}},
      .actions = {},
      .events = {},
  };
}

// Unlike the property setter, this stores the index even when it is out of range. With 2 inputs,
// selecting 5 answers false, and process outputs silence until a valid index is stored.
bool BusSelectNode::setSelectedBus(unsigned busIndex) {
  selectedBus.store(busIndex, std::memory_order_relaxed);
  return busIndex < numberOfInputs;
}

bool BusSelectNode::setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  if (inputFormats.getNumberOfBuses() != numberOfInputs || outputFormats.getNumberOfBuses() != 1) return false;
  AudioBusFormat& output = outputFormats.getBusFormat(0);
  // Set inputs take precedence, and the output is overwritten with their format. The output's own
  // format counts only when no input is set.
  if (inputFormats.isPartlySet()) {
    if (!refusal::matchAll("BusSelectNode", "inputs", inputFormats)) return false;
    output = inputFormats.getBusFormat(0);
    return true;
  }
  if (!output.isSet()) return false;
  for (unsigned i = 0; i < numberOfInputs; ++i) inputFormats.getBusFormat(i) = output;
  return true;
}

bool BusSelectNode::process(AudioBusList& inputs, AudioBusList& outputs) {
  if (inputs.getNumberOfBuses() != numberOfInputs || outputs.getNumberOfBuses() != 1) return false;
  // One read serves both the range test and the bus access, so a store in between cannot slip an
  // unchecked index through.
  const unsigned busIndex = getSelectedBus();
  if (busIndex < numberOfInputs) {
    // If the two buffers differ in shape, the output is cleared instead of partly copied.
    copyBusSamples(inputs.getBus(busIndex), outputs.getBus(0), ShapeMismatch::clear);
    return true;
  }
  Logger::warning(
      "[BusSelectNode][process] Current selected bus is bigger than number of input buses, outputting silence...");
  // The output is silenced before false is returned, so it does not keep old samples.
  outputs.getBus(0).clear();
  return false;
}

}  // namespace orvane
