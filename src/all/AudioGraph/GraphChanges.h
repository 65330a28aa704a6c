#pragma once
// A process-wide count of the changes outside any one graph that may let a
// graph take blocks it refused: a pipe registered, renamed or removed, the
// pipe a source reads changed. Any graph may read any pipe, so each of these
// counts for every graph. Values set on a graph or on the nodes it runs
// count for that graph alone (AudioGraph::getChangeCount).
//
// A caller that hands a graph blocks of one shape and had one refused (the
// real-time engine's stream thread) asks again only once this count or the
// graph's own has moved, or the shape of its blocks has changed: until then
// nothing the graph's answer depends on is different, and asking would
// negotiate formats and build the refusal's texts on every block.
//
//   const std::uint64_t seen = GraphChanges::count() + graph.getChangeCount();   // before asking
//   if (!graph.processBuffer(in, out)) refusedAt = seen;
//   ...
//   if (GraphChanges::count() + graph.getChangeCount() == refusedAt) /* play silence, ask nothing */;
//
// Whatever a node's refusal waits for outside its graph
// (AudioNode::refusalWaitsOutsideGraph) must be noted here when it changes.
// Actions called on nodes are not noted: hosts poll them ("getState") as
// often as they draw, and none of them can bring what a refusal waits for.
//
// Threads: noted on the control side once the change is in place, with
// release order; read on the processing thread with acquire order before the
// graph is asked. A reader that saw a count, then a refusal, therefore sees
// the change by the time it sees the count move. Neither allocates nor locks.

#include <cstdint>

namespace orvane {

class GraphChanges {
 public:
  /// Control side, after the change is visible to the processing thread.
  static void note() noexcept;
  /// Any thread: how many changes were noted so far.
  static std::uint64_t count() noexcept;
};

}  // namespace orvane
