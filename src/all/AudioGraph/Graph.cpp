#include "AudioGraph/Graph.h"

#include <deque>

namespace orvane {

unsigned Graph::addNode() {
  const unsigned index = nextIndex++;
  liveNodes.emplace(index, Edges());
  scratch.reserve(liveNodes.size());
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
  while (!queue.empty()) {
    const unsigned u = queue.front();
    queue.pop_front();
    const Edges& edges = liveNodes.at(u);
    // Ascending over the union of both neighbour sets, as the search order
    // only decides which path is found first, not whether one is.
    std::set<unsigned> next = edges.out;
    if (followIncoming) next.insert(edges.in.begin(), edges.in.end());
    for (unsigned e : next) {
      if (visited.count(e) != 0 || !hasNode(e)) continue;
      if (e == b) return true;
      queue.push_back(e);
      visited.insert(e);
    }
  }
  return false;
}

bool Graph::hasDirectedPath(unsigned a, unsigned b) const { return hasPath(a, b, false); }

bool Graph::hasUndirectedPath(unsigned a, unsigned b) const { return hasPath(a, b, true); }

bool Graph::visitFindsCycle(unsigned index, std::map<unsigned, NodeState>& states) const {
  states[index] = NodeState::visiting;
  for (unsigned e : liveNodes.at(index).out) {
    if (!hasNode(e)) continue;
    const NodeState state = states[e];
    if (state == NodeState::visiting) return true;
    if (state == NodeState::unvisited && visitFindsCycle(e, states)) return true;
  }
  states[index] = NodeState::done;
  return false;
}

bool Graph::isCyclic() {
  std::map<unsigned, NodeState> states;
  for (const auto& [index, edges] : liveNodes) {
    (void)edges;
    if (states[index] == NodeState::unvisited && visitFindsCycle(index, states)) return true;
  }
  return false;
}

}  // namespace orvane
