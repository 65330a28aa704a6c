#include "AudioGraph/GraphChanges.h"

#include <algorithm>
#include <mutex>

namespace orvane {

namespace {

// The links of every count, and the walks of note. Control side only.
std::mutex& linksMutex() {
  static std::mutex mutex;
  return mutex;
}

std::uint64_t walks = 0;  // under the mutex

void eraseOne(std::vector<GraphChanges*>& links, const GraphChanges* link) {
  const auto found = std::find(links.begin(), links.end(), link);
  if (found != links.end()) links.erase(found);
}

}  // namespace

GraphChanges::~GraphChanges() {
  const std::lock_guard<std::mutex> lock(linksMutex());
  for (GraphChanges* container : containers) container->contained.erase(this);
  for (const auto& [item, links] : contained)
    item->containers.erase(std::remove(item->containers.begin(), item->containers.end(), this),
                           item->containers.end());
}

void GraphChanges::note() {
  const std::lock_guard<std::mutex> lock(linksMutex());
  // Walked without recursion (subgraphs nest to any depth) on a stack kept
  // between walks, and for the whole process (a pipe may go at its exit); a
  // count reached twice (a node in two graphs that one graph runs) counts
  // once.
  static std::vector<GraphChanges*>& stack = *new std::vector<GraphChanges*>();
  const std::uint64_t walk = ++walks;
  stack.assign(1, this);
  while (!stack.empty()) {
    GraphChanges* at = stack.back();
    stack.pop_back();
    if (at->lastWalk == walk) continue;
    at->lastWalk = walk;
    at->changes.fetch_add(1, std::memory_order_release);
    stack.insert(stack.end(), at->containers.begin(), at->containers.end());
  }
}

void GraphChanges::passTo(GraphChanges& container) {
  const std::lock_guard<std::mutex> lock(linksMutex());
  containers.push_back(&container);
  ++container.contained[this];
}

void GraphChanges::stopTaking(GraphChanges* item) {
  const std::lock_guard<std::mutex> lock(linksMutex());
  const auto found = contained.find(item);
  if (found == contained.end()) return;
  eraseOne(item->containers, this);
  if (--found->second == 0) contained.erase(found);
}

}  // namespace orvane
