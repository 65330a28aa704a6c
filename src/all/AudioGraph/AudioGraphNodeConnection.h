#pragma once
// One audio connection of a graph: an output bus of one node feeding an input
// bus of another, both named by their indices in the graph's adjacency.
//
// The two format pointers borrow the negotiation entries of the two buses;
// they are set at the start of every format pass of a started graph and used
// only during that pass (null in a new record).

#include <cstdint>

#include "AudioGraph/AudioBusFormat/AudioBusFormat.h"

namespace orvane {

struct AudioGraphNodeConnection {
  std::uint32_t sourceNodeIndex = 0;
  std::uint32_t destinationNodeIndex = 0;
  std::uint32_t sourceBusIndex = 0;
  std::uint32_t destinationBusIndex = 0;
  AudioBusFormat* sourceFormat = nullptr;
  AudioBusFormat* destinationFormat = nullptr;
};

}  // namespace orvane
