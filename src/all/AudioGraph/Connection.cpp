/*
 * Builds the map form of a connection, leaving listenerID out.
 */
#include "AudioGraph/Connection.h"

namespace orvane {

OZAnyMap Connection::toMap() const { return OZAnyMap{{"id", id}, {"source", source}, {"destination", destination}}; }

}  // namespace orvane
