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
/// AudioGraph (then it is destroyed): the renderers answer that case with
/// their "Could not create audio graph." error. A description the graph
/// refuses throws the graph's own exception ("Could not cast nodes field to
/// array.", an unknown node type, ...), which passes through the renderer's
/// setValue, action and constructor to the host, so it learns the reason and
/// a refused "graph" in an engine's configuration fails the engine's
/// creation instead of leaving an engine without graph. Whatever the build
/// made before it failed has been destroyed by then.
std::unique_ptr<AudioGraph> buildRendererGraph(const OZAny& description, OrvaneObject& parent);

}  // namespace orvane
