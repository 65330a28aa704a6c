#pragma once
// The graph of a renderer, built from the description a host sets as
// "graph" (or passes to one offline "process" call).
//
// Threads: control thread (the renderer's caller).

#include <memory>

#include "Values/OZAny.h"

namespace orvane {

class AudioGraph;
class OrvaneObject;

/// Builds the description (a map; another value throws std::bad_any_cast as
/// OZAny::convert does) through the object factory with `parent` as the
/// graph's parent. Null when nothing was built or what was built is not an
/// AudioGraph (then it is destroyed); a build that throws is logged and
/// answered null too, so callers report their one "Could not create audio
/// graph." error.
std::unique_ptr<AudioGraph> buildRendererGraph(const OZAny& description, OrvaneObject& parent);

}  // namespace orvane
