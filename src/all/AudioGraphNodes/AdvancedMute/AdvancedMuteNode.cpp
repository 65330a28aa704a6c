/*
 * Mutes or solos buses by copying or clearing each output in every block. The public constructor
 * checks the configured count, then delegates to the private one, which sizes both the base class
 * and the flag table with it. After that the count is fixed, and the setters reach process through
 * atomics alone.
 */
#include "AudioGraphNodes/AdvancedMute/AdvancedMuteNode.h"

#include <algorithm>
#include <stdexcept>

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"

namespace orvane {

namespace {

// Bounded before anything is sized by it: the count reaches the graph's bus
// lists as well as this node's own table.
unsigned readNumberOfBuses(const OZAnyMap& config) {
  const unsigned count = OZAnyMap::get<unsigned int>(config, "numberOfBuses", 4u);
  if (count > AdvancedMuteNode::kMaxNumberOfBuses) throw std::invalid_argument("numberOfBuses <= 64");
  return count;
}

}  // namespace

AdvancedMuteNode::AdvancedMuteNode(const OZAnyMap& config) : AdvancedMuteNode(readNumberOfBuses(config)) {}

// make_unique value-initialises the array, so every flag starts false, meaning unmuted.
AdvancedMuteNode::AdvancedMuteNode(unsigned numberOfBuses)
    : AudioProcessorNode(numberOfBuses, numberOfBuses),
      numberOfBuses(numberOfBuses),
      muteStatuses(std::make_unique<std::atomic<bool>[]>(numberOfBuses)) {}

AdvancedMuteNode::~AdvancedMuteNode() = default;

unsigned AdvancedMuteNode::getNumberOfBuses() const { return numberOfBuses; }

void AdvancedMuteNode::checkBusId(unsigned busId) const {
  if (busId >= numberOfBuses) throw std::out_of_range("busId < getNumberOfBuses()");
}

void AdvancedMuteNode::setIsMuted(unsigned busId, bool muted) {
  checkBusId(busId);
  muteStatuses[busId].store(muted);
}

bool AdvancedMuteNode::getIsMuted(unsigned busId) const {
  checkBusId(busId);
  if (solo.load()) return busId != soloBus.load();
  return muteStatuses[busId].load();
}

void AdvancedMuteNode::setSolo(unsigned busId) {
  checkBusId(busId);
  // The bus is stored before the flag, and process loads them in the opposite order. A block that
  // sees solo switched on by this call therefore can't still use the previous solo bus.
  soloBus.store(busId);
  solo.store(true);
}

void AdvancedMuteNode::clearSolo() { solo.store(false); }

bool AdvancedMuteNode::setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) {
  // Longer lists are accepted; their extra entries are left alone.
  if (inputFormats.getNumberOfBuses() < numberOfBuses || outputFormats.getNumberOfBuses() < numberOfBuses)
    return false;
  for (unsigned i = 0; i < numberOfBuses; ++i) {
    if (!AudioBusFormat::matchBusFormats(inputFormats.getBusFormat(i), outputFormats.getBusFormat(i)))
      return refusal::refuse("AdvancedMuteNode", "Its input %u and output %u must have the same format", i, i);
  }
  return true;
}

bool AdvancedMuteNode::process(AudioBusList& inputs, AudioBusList& outputs) {
  // Solo state is loaded once per block, so all buses follow one decision even if it changes
  // during the loop.
  const bool soloOn = solo.load();
  const unsigned soloIndex = soloBus.load();
  const unsigned buses = std::min({numberOfBuses, inputs.getNumberOfBuses(), outputs.getNumberOfBuses()});
  for (unsigned i = 0; i < buses; ++i) {
    const AudioBus& input = inputs.getBus(i);
    const AudioBus& output = outputs.getBus(i);
    // Solo overrides mute: with solo on bus 2 of 4, bus 2 passes even when muted, and 0, 1 and 3
    // are cleared.
    const bool passes = soloOn ? i == soloIndex : !muteStatuses[i].load(std::memory_order_relaxed);
    if (passes)
      copyBusSamples(input, output, ShapeMismatch::copyOverlap);
    else
      output.clear();
  }
  return true;
}

}  // namespace orvane
