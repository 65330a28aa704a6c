#pragma once
// Directed adjacency over node indices: the shape of an audio graph, with the
// path and cycle tests its editing and ordering need.
//
// Indices are handed out from 0 upwards and never reused: a removed index
// stays dead for good. Every query first checks that its indices are live.
// Each live index keeps the sets of its out-neighbours and in-neighbours, so
// memory follows the live edges (a dense matrix would grow with the square of
// every index ever handed out, which repeated add/remove would make
// unbounded).
//
// Cycles. The graph keeps a topological order of its live indices for as
// long as it is acyclic, updated edge by edge (only the indices between the
// two ends of an edge that goes against the order are reordered), so that
// adding an edge that keeps the graph acyclic costs nothing like a search of
// the whole graph, and a chain built in order costs constant time per edge.
// addEdgeUnlessCycle refuses an edge that would close a cycle and leaves the
// graph as it was; addEdge adds any edge, and a cycle it closes is found by
// isCyclic (which then searches the whole graph until it is acyclic again).
//
// getOutNodes and getInNodes answer in one list held by the Graph, which the
// next call of either overwrites; a caller needing two lists copies the first.
//
// Threads: control thread only (editing and ordering a stopped graph).

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace orvane {

class Graph {
 public:
  Graph() = default;

  /// Hands out the next index and makes it live.
  unsigned addNode();
  /// False for an index that is not live; else the index and its edges go.
  bool removeNode(unsigned index);
  bool hasNode(unsigned index) const;
  /// Number of live indices.
  unsigned getNumberOfNodes() const;
  /// Number of indices ever handed out (every index is below it).
  unsigned getIndexCount() const { return nextIndex; }

  /// False when either index is not live; else adds a → b (also when present).
  bool addEdge(unsigned a, unsigned b);
  /// False, changing nothing, when either index is not live or a → b would
  /// close a cycle (a self-loop included); else adds a → b.
  bool addEdgeUnlessCycle(unsigned a, unsigned b);
  /// False when either index is not live or there is no edge a → b.
  bool removeEdge(unsigned a, unsigned b);
  /// An edge a → b exists (callers check liveness).
  bool isConnected(unsigned a, unsigned b) const;
  /// Both live and connected.
  bool hasDirectedEdge(unsigned a, unsigned b) const;

  /// Live e, ascending, with an edge a → e; empty for a dead index.
  std::vector<unsigned>& getOutNodes(unsigned a);
  /// Live e, ascending, with an edge e → a; empty for a dead index.
  std::vector<unsigned>& getInNodes(unsigned a);

  /// Both live and (a == b, or a path following edges from a to b).
  bool hasDirectedPath(unsigned a, unsigned b) const;
  /// The same with edges followed in either direction.
  bool hasUndirectedPath(unsigned a, unsigned b) const;
  /// The live indices linked to any of `roots` by edges followed in either
  /// direction (the live roots included), ascending. One search for all.
  std::vector<unsigned> getUndirectedComponent(const std::vector<unsigned>& roots) const;
  /// Some directed cycle exists (a self-loop included).
  bool isCyclic();

 private:
  struct Edges {
    std::set<unsigned> out;
    std::set<unsigned> in;
    /// Position in the topological order (meaningful while `ordered`).
    std::uint64_t position = 0;
    /// Search mark: visited by the search numbered so.
    std::uint64_t mark = 0;
  };

  bool hasPath(unsigned a, unsigned b, bool followIncoming) const;
  std::vector<unsigned>& collectLive(const std::set<unsigned>& neighbours);
  /// With `ordered`: whether a → b would close a cycle; when it would not,
  /// reorders the indices between the two so that a comes before b.
  bool reorderFindsCycle(unsigned a, unsigned b);
  /// A topological order from scratch; false (and `ordered` stays false)
  /// when the graph has a cycle.
  bool rebuildOrder();

  /// Live index -> its edges; the keys are exactly the live indices.
  std::map<unsigned, Edges> liveNodes;
  unsigned nextIndex = 0;
  std::uint64_t nextPosition = 0;
  std::uint64_t searches = 0;
  /// Every edge goes from a lower to a higher position.
  bool ordered = true;
  std::vector<unsigned> scratch;
};

}  // namespace orvane
