#pragma once
// The object type description of the real-time engine ("Orvane.Realtime"),
// shared by the engine factory, which lists it, and the real-time renderer,
// which registers its secondary-output actions from it.

#include "Values/OZAnyMap.h"

namespace orvane {

/// {"type": "engine", "subtype": "Orvane.Realtime", "description", "actions"}
/// with "addSecondaryOutput", "removeSecondaryOutput" and
/// "clearSecondaryOutputs".
OZAnyMap realTimeEngineTypeInfo();

}  // namespace orvane
