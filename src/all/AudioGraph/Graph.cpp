#include "AudioGraph/Graph.h"

#include <algorithm>
#include <deque>

namespace orvane {

unsigned Graph::addNode() {
  const unsigned index = nextIndex++;
  Edges edges;
  edges.position = nextPosition++;  // last: it has no edges yet
  liveNodes.emplace(index, std::move(edges));
  // Room for any neighbour list, grown by doubling: reserving the exact size
  // on every add would copy the list each time.
  if (scratch.capacity() < liveNodes.size()) scratch.reserve(2 * liveNodes.size());
  return index;
}

bool Graph::removeNode(unsigned index) {
  const auto found = liveNodes.find(index);
  if (found == liveNodes.end()) return false;
  for (unsigned e : found->second.out) liveNodes.at(e).in.erase(index);
  for (unsigned e : found->second.in) liveNodes.at(e).out.erase(index);
  liveNodes.erase(found);
  return true;
}

bool Graph::hasNode(unsigned index) const { return liveNodes.count(index) != 0; }

unsigned Graph::getNumberOfNodes() const { return static_cast<unsigned>(liveNodes.size()); }

bool Graph::addEdge(unsigned a, unsigned b) {
  if (!hasNode(a) || !hasNode(b)) return false;
  if (ordered && (a == b || (liveNodes.at(a).position > liveNodes.at(b).position && reorderFindsCycle(a, b)))) {
    ordered = false;  // isCyclic searches again from scratch
  }
  liveNodes.at(a).out.insert(b);
  liveNodes.at(b).in.insert(a);
  return true;
}

bool Graph::addEdgeUnlessCycle(unsigned a, unsigned b) {
  if (!hasNode(a) || !hasNode(b) || a == b) return false;
  if (!ordered && !rebuildOrder()) {
    // Already cyclic (through addEdge): no order to keep, so search.
    if (hasDirectedPath(b, a)) return false;
  } else if (liveNodes.at(a).position > liveNodes.at(b).position && reorderFindsCycle(a, b)) {
    return false;
  }
  liveNodes.at(a).out.insert(b);
  liveNodes.at(b).in.insert(a);
  return true;
}

bool Graph::removeEdge(unsigned a, unsigned b) {
  if (!hasDirectedEdge(a, b)) return false;
  liveNodes.at(a).out.erase(b);
  liveNodes.at(b).in.erase(a);
  return true;
}

bool Graph::isConnected(unsigned a, unsigned b) const {
  const auto found = liveNodes.find(a);
  return found != liveNodes.end() && found->second.out.count(b) != 0;
}

bool Graph::hasDirectedEdge(unsigned a, unsigned b) const { return hasNode(b) && isConnected(a, b); }

std::vector<unsigned>& Graph::collectLive(const std::set<unsigned>& neighbours) {
  scratch.clear();
  for (unsigned e : neighbours)
    if (hasNode(e)) scratch.push_back(e);
  return scratch;
}

std::vector<unsigned>& Graph::getOutNodes(unsigned a) {
  const auto found = liveNodes.find(a);
  if (found == liveNodes.end()) {
    scratch.clear();
    return scratch;
  }
  return collectLive(found->second.out);
}

std::vector<unsigned>& Graph::getInNodes(unsigned a) {
  const auto found = liveNodes.find(a);
  if (found == liveNodes.end()) {
    scratch.clear();
    return scratch;
  }
  return collectLive(found->second.in);
}

bool Graph::hasPath(unsigned a, unsigned b, bool followIncoming) const {
  if (!hasNode(a) || !hasNode(b)) return false;
  if (a == b || isConnected(a, b)) return true;
  std::deque<unsigned> queue{a};
  std::set<unsigned> visited{a};
  const auto visit = [&](unsigned e) {
    if (visited.count(e) != 0 || !hasNode(e)) return false;
    if (e == b) return true;
    queue.push_back(e);
    visited.insert(e);
    return false;
  };
  while (!queue.empty()) {
    const unsigned u = queue.front();
    queue.pop_front();
    const Edges& edges = liveNodes.at(u);
    for (unsigned e : edges.out)
      if (visit(e)) return true;
    if (followIncoming) {
      for (unsigned e : edges.in)
        if (visit(e)) return true;
    }
  }
  return false;
}

bool Graph::hasDirectedPath(unsigned a, unsigned b) const { return hasPath(a, b, false); }

bool Graph::hasUndirectedPath(unsigned a, unsigned b) const { return hasPath(a, b, true); }

std::vector<unsigned> Graph::getUndirectedComponent(const std::vector<unsigned>& roots) const {
  std::vector<char> seen(nextIndex, 0);
  std::vector<unsigned> pending;
  std::vector<unsigned> component;
  for (unsigned root : roots) {
    if (!hasNode(root) || seen[root]) continue;
    seen[root] = 1;
    pending.push_back(root);
  }
  while (!pending.empty()) {
    const unsigned u = pending.back();
    pending.pop_back();
    component.push_back(u);
    const Edges& edges = liveNodes.at(u);
    for (const std::set<unsigned>* side : {&edges.out, &edges.in}) {
      for (unsigned e : *side) {
        if (seen[e] || !hasNode(e)) continue;
        seen[e] = 1;
        pending.push_back(e);
      }
    }
  }
  std::sort(component.begin(), component.end());
  return component;
}

// The dynamic topological order of Pearce and Kelly: an edge a → b with a
// after b can only close a cycle through the indices positioned between b
// and a. Search forward from b among those (reaching a means a cycle) and
// backward from a among those; then give the indices that reach a the lowest
// of the positions involved and those reachable from b the highest, each
// group keeping its own order. Nothing else moves.
bool Graph::reorderFindsCycle(unsigned a, unsigned b) {
  const std::uint64_t lower = liveNodes.at(b).position;
  const std::uint64_t upper = liveNodes.at(a).position;
  // The indices reached from `start` along out-edges (or in-edges) without
  // leaving the positions from `lower` to `upper`; false when `a` is reached
  // from b, which closes the cycle.
  const auto search = [&](unsigned start, bool forwardSearch, std::vector<unsigned>& reached) {
    const std::uint64_t mark = ++searches;
    std::vector<unsigned> pending{start};
    liveNodes.at(start).mark = mark;
    while (!pending.empty()) {
      const unsigned u = pending.back();
      pending.pop_back();
      reached.push_back(u);
      const Edges& edges = liveNodes.at(u);
      for (unsigned e : forwardSearch ? edges.out : edges.in) {
        if (forwardSearch && e == a) return false;
        Edges& next = liveNodes.at(e);
        if (next.mark == mark || next.position > upper || next.position < lower) continue;
        next.mark = mark;
        pending.push_back(e);
      }
    }
    return true;
  };
  std::vector<unsigned> forward;
  std::vector<unsigned> backward;
  if (!search(b, true, forward)) return true;
  search(a, false, backward);

  const auto byPosition = [this](unsigned x, unsigned y) { return liveNodes.at(x).position < liveNodes.at(y).position; };
  std::sort(forward.begin(), forward.end(), byPosition);
  std::sort(backward.begin(), backward.end(), byPosition);
  std::vector<std::uint64_t> positions;
  positions.reserve(forward.size() + backward.size());
  for (unsigned u : backward) positions.push_back(liveNodes.at(u).position);
  for (unsigned u : forward) positions.push_back(liveNodes.at(u).position);
  std::sort(positions.begin(), positions.end());
  std::size_t next = 0;
  for (unsigned u : backward) liveNodes.at(u).position = positions[next++];
  for (unsigned u : forward) liveNodes.at(u).position = positions[next++];
  return false;
}

bool Graph::rebuildOrder() {
  // Kahn's algorithm: an index goes once all its in-neighbours have.
  std::map<unsigned, std::size_t> waitingFor;
  std::vector<unsigned> ready;
  for (const auto& [index, edges] : liveNodes) {
    waitingFor[index] = edges.in.size();
    if (edges.in.empty()) ready.push_back(index);
  }
  std::uint64_t position = 0;
  while (!ready.empty()) {
    const unsigned u = ready.back();
    ready.pop_back();
    liveNodes.at(u).position = position++;
    for (unsigned e : liveNodes.at(u).out) {
      if (--waitingFor.at(e) == 0) ready.push_back(e);
    }
  }
  if (position != liveNodes.size()) return false;
  nextPosition = position;
  ordered = true;
  return true;
}

bool Graph::isCyclic() { return !ordered && !rebuildOrder(); }

}  // namespace orvane
