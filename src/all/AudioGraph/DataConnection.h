#pragma once
// Control wiring between nodes: an event of one node calls an action of
// another.
//
// A data connection is a listener on the source node's event emitter. When
// the source emits, the listener turns the event data into parameters (a map
// as it is, anything else as {"data": value}), fits them to the parameters
// the destination declares for the action, and calls the action:
//
//   schema {"gain": {"type": "float", "isOptional": false}}
//   event data 0.5          -> {"gain": 0.5}   (first float among {"data": 0.5})
//   event data {"gain": "0.25"} -> {"gain": 0.25}  (text converted to float)
//   event data {"gain": "loud"} -> {"gain": "loud"} (not convertible: kept)
//
// The graph keeps the records (Connection) and adds and removes the listeners
// (AudioGraph::addConnection / removeConnection); this unit holds the mapping
// functions and the listener itself.
//
// Threads: the mapping functions are pure and may run on any thread (they
// allocate). The listener runs on the thread that emits the event (the audio
// thread for the timer and voice-activity nodes); it lets no exception out:
// every failure is logged as "[AudioGraph] Could not call action on audio
// node. <reason>" and delivery to the event's other listeners goes on.

#include <optional>
#include <string>

#include "Object/EventEmitter.h"
#include "Values/OZAny.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class OrvaneObject;

/// The kind word of a value: "boolean", "int" (any integer), "float" (float
/// or double), "string", or "unknown" for anything else (nothing, a list, a
/// map, a callable, a pointer).
std::string getTypeOfParameterValue(const OZAny& value);

/// The value converted leniently (the AnyValue rules) to the kind `type`
/// names, as a bool, a 32-bit int, a float or a text; nothing for any other
/// type word and whenever the conversion fails.
std::optional<OZAny> convertParameterValueToType(const OZAny& value, const std::string& type);

/// The "parameters" map the object declares for `actionName` in its
/// "getActions" answer; empty when that fails, the action is not listed or
/// its entry has no parameters.
OZAnyMap getActionParametersForObject(OrvaneObject& object, const std::string& actionName);

/// Fits `parameters` to `parameterSchema` (parameter name -> {"type",
/// "isOptional"}), taking the schema's names in ascending order:
///  - a supplied name keeps its value when the kinds agree, else gets the
///    converted value, else the value unchanged;
///  - a missing required name takes the first supplied value (ascending key
///    order) of the same kind, else the first one that converts; else it
///    stays out;
///  - a missing optional name stays out.
/// Supplied names the schema does not declare are dropped.
OZAnyMap mapActionParameters(const OZAnyMap& parameterSchema, const OZAnyMap& parameters);

/// The listener of one data connection: calls `actionName` on `destination`
/// (borrowed: the graph removes the listener before the node goes) with the
/// mapped event data. Never throws.
EventListener makeDataConnectionListener(OrvaneObject& destination, const std::string& actionName);

}  // namespace orvane
