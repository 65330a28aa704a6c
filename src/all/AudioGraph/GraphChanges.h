#pragma once
// The count of changes that may let a graph take blocks it refused, kept by
// every graph and every node and passed on to the counts that contain it: a
// node's to each graph it was added to, an inner graph's to the subgraph
// node that runs it, a hosted node's to the resampled node that hosts it.
// A graph's count therefore moves with every change of the graph, of its
// nodes and of whatever they run or host, and with nothing else: changes of
// other graphs and their nodes cost a waiting graph nothing.
//
// Counted: a value set on a node or a graph (setValue; a value refused counts
// nothing); a public setter that changes what a node answers to formats
// without setValue, as its key would (a pipe source's identifier, a subgraph
// node's inner graph, a resampled node's hosted node or rate, a resampler
// node's rates); a graph started or stopped (an inner graph its owner stops
// leaves the subgraph node in its fallback); and for a pipe source, a pipe
// made, renamed or removed under the name it reads (the pipe registry notes
// only the readers of the names a change touches).
//
// A caller that hands a graph blocks of one shape and had one refused (the
// real-time engine's stream thread) asks again only once the graph's count
// has moved or the shape of its blocks has changed: until then nothing the
// graph's answer depends on is different, and asking would negotiate
// formats and build the refusal's texts on every block.
//
//   const std::uint64_t seen = graph.getChangeCount();   // before asking
//   if (!graph.processBuffer(in, out)) refusedAt = seen;
//   ...
//   if (graph.getChangeCount() == refusedAt) /* play silence, ask nothing */;
//
// Whatever a node's refusal waits for outside its graph
// (AudioNode::refusalWaitsOutsideGraph) must be noted in its count when it
// changes. Actions called on nodes are not noted: hosts poll them
// ("getState") as often as they draw, and none of them can bring what a
// refusal waits for.
//
// Threads: note and the links on control threads, under one process-wide
// mutex that no processing thread takes; a note walks the links up to every
// count that contains this one, each counted once, with release order, once
// the change is in place. count on any thread with acquire order: one
// atomic load, no lock, no allocation. A reader that saw a count, then a
// refusal, therefore sees the change by the time it sees the count move.
// A count that is destroyed leaves every link it had, in either direction.

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orvane {

class GraphChanges {
 public:
  GraphChanges() = default;
  /// Control side: leaves every link (the counts it passed to and those
  /// passed to it live on).
  ~GraphChanges();
  GraphChanges(const GraphChanges&) = delete;
  GraphChanges& operator=(const GraphChanges&) = delete;

  /// Any thread: the changes counted so far.
  std::uint64_t count() const noexcept { return changes.load(std::memory_order_acquire); }
  /// Control side, after the change is visible to the processing thread:
  /// counts one change here and in every count this one is passed to,
  /// directly or through others, each once.
  void note();
  /// Control side: from now on, changes counted here count in `container`
  /// too. Links add up: each is taken back by one stopTaking.
  void passTo(GraphChanges& container);
  /// Control side: takes back one link from `contained` to this count, when
  /// there is one. Judged from this count's own records, so `contained` may
  /// already be gone (its links went with it) and is then not touched.
  void stopTaking(GraphChanges* contained);

 private:
  std::atomic<std::uint64_t> changes{0};
  // Under the process-wide mutex: the counts this one is passed to (one
  // entry per link), the counts passed to it with their links, and the last
  // walk that counted here.
  std::vector<GraphChanges*> containers;
  std::unordered_map<GraphChanges*, unsigned> contained;
  std::uint64_t lastWalk = 0;
};

}  // namespace orvane
