#pragma once
// The record of one data connection of a graph: an event of one node wired to
// an action of another.
//
// source reads "<node id>/events/<event name>", destination
// "<node id>/actions/<action name>"; listenerID is the identifier the source
// node's event emitter gave the listener that calls the action.
//
// Threads: a plain copyable value, control thread.

#include <cstdint>
#include <string>

#include "Values/OZAnyMap.h"

namespace orvane {

struct Connection {
  std::string id;
  std::string source;
  std::string destination;
  std::uint32_t listenerID = 0;

  /// {"id", "source", "destination"}.
  OZAnyMap toMap() const;
};

}  // namespace orvane
