/*
 * Tracks borrowed object pointers in three structures that must change together: a list in order
 * of entry with null holes, a map from object to its slot, and lists of objects per identifier.
 * Adding fills all three and then tells the observers; deleting tells them first and then clears
 * the entries. An identifier change has to be reported through objectIDDidChange, or lookups by
 * identifier go stale.
 */
#include "Object/OrvaneObjectStore.h"

#include <algorithm>

#include "Logging/Logger.h"
#include "Object/OrvaneObject.h"

namespace orvane {

namespace {

// The root object: the one stored object that has no parent by design.
const std::string kRootObjectID = "orvane";

bool contains(const auto& items, const auto* item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

OrvaneObjectStore* OrvaneObjectStore::getInstance() {
  // Deliberately never destroyed: objects with static storage may be destroyed
  // after any store would be, and their destructors still call deleteObject.
  static OrvaneObjectStore* const instance = new OrvaneObjectStore();
  return instance;
}

template <typename Call>
void OrvaneObjectStore::tellDelegates(Call call) {
  // An observer may add or remove observers; one removed meanwhile is not told.
  const std::vector<OrvaneObjectStoreDelegate*> toTell = delegates;
  // Walking the copy keeps the loop valid when an observer changes the list. One added during the
  // round is first told in the next.
  for (OrvaneObjectStoreDelegate* delegate : toTell) {
    if (contains(delegates, delegate)) call(delegate);
  }
}

bool OrvaneObjectStore::addObject(OrvaneObject* object) {
  if (object == nullptr || object->getObjectID().empty()) {
    Logger::error("[OrvaneObjectStore] Cannot add object with empty ID.");
    return false;
  }
  // Adding a stored object again succeeds without a second entry or notification.
  if (isStored(object)) return true;
  if (Logger::isEnabled(LogLevel::trace)) {
    Logger::trace("[OrvaneObjectStore] Adding object with ID '" + object->getObjectID() + "' and URI '" +
                  object->getURI() + "'.");
  }
  // The slot is the list size before the append, holes included: with three slots in use, the new
  // object gets slot 3.
  positions.emplace(object, objects.size());
  objects.push_back(object);
  byID[object->getObjectID()].push_back(object);
  tellDelegates([object](OrvaneObjectStoreDelegate* delegate) { delegate->objectStoreDidAddObject(object); });
  Logger::LogStream(Logger::traceStream) << "[OrvaneObjectStore] Added object with ID '" << object->getObjectID()
                                         << "'.";
  return true;
}

// Takes out the stored children first, depth first, and then the object itself. It frees nothing,
// and a null or unstored object also gives true.
bool OrvaneObjectStore::deleteObject(OrvaneObject* object) {
  if (object == nullptr) return true;
  if (Logger::isEnabled(LogLevel::debug)) {
    Logger::debug("[OrvaneObjectStore] Deleting object with ID '" + object->getObjectID() + "' and URI '" +
                  object->getURI() + "'.");
  }
  // The stored children, from the object's own list (a copy: deleting one
  // may change the list).
  std::vector<OrvaneObject*> children;
  for (OrvaneObject* child : object->getChildren()) {
    if (isStored(child)) children.push_back(child);
  }
  for (OrvaneObject* child : children) deleteObject(child);
  tellDelegates([object](OrvaneObjectStoreDelegate* delegate) { delegate->objectStoreWillRemoveObject(object); });
  // Looked up only after the children and observers are done, because their changes to the store
  // can move slots.
  const auto stored = positions.find(object);
  if (stored == positions.end()) return true;
  // Emptying the slot instead of erasing it keeps the recorded positions of later objects valid.
  objects[stored->second] = nullptr;
  positions.erase(stored);
  ++holes;
  const auto named = byID.find(object->getObjectID());
  if (named != byID.end()) {
    std::erase(named->second, object);
    if (named->second.empty()) byID.erase(named);
  }
  // Compacts once more than half the slots are holes: with five slots, the third hole triggers it
  // and two objects remain.
  if (holes > objects.size() / 2) compact();
  return true;
}

// Closes the holes without changing the order, then renumbers each remaining object to match its
// new slot.
void OrvaneObjectStore::compact() {
  std::erase(objects, nullptr);
  holes = 0;
  for (std::size_t i = 0; i < objects.size(); ++i) positions[objects[i]] = i;
}

// Expects the object to carry its new identifier already; the old one is needed to find the list
// it must leave.
void OrvaneObjectStore::objectIDDidChange(OrvaneObject* object, const std::string& previousID) {
  if (!isStored(object)) return;
  const auto named = byID.find(previousID);
  if (named != byID.end()) {
    std::erase(named->second, object);
    if (named->second.empty()) byID.erase(named);
  }
  // Kept in store order, so the first match stays the first entered.
  std::vector<OrvaneObject*>& sameID = byID[object->getObjectID()];
  const std::size_t position = positions.at(object);
  // If the list holds objects at positions 1 and 6, one at position 4 goes between them. With no
  // later object it is appended.
  const auto later = std::find_if(sameID.begin(), sameID.end(),
                                  [&](const OrvaneObject* other) { return positions.at(other) > position; });
  sameID.insert(later, object);
}

std::optional<OrvaneObject*> OrvaneObjectStore::findObjectByID(const std::string& id) const {
  const auto named = byID.find(id);
  if (named == byID.end() || named->second.empty()) return std::nullopt;
  // When several objects share an identifier, the one entered earliest wins.
  return named->second.front();
}

// URIs depend on the parents and are computed on request, so there is no index and each stored
// object is asked. A URI match wins over an object whose plain identifier equals the text.
std::optional<OrvaneObject*> OrvaneObjectStore::findObjectByURI(const std::string& uri) const {
  for (OrvaneObject* object : objects) {
    if (object != nullptr && object->getURI() == uri) return object;
  }
  return findObjectByID(uri);
}

// Finds stored children only, in store order. A null parent gives an empty result, since
// parentless objects never reach the comparison.
std::vector<OrvaneObject*> OrvaneObjectStore::getChildObjects(OrvaneObject* parent) const {
  std::vector<OrvaneObject*> children;
  for (OrvaneObject* object : objects) {
    if (object == nullptr) continue;
    OrvaneObject* objectParent = object->getParentObject();
    if (objectParent == nullptr) {
      if (object->getObjectID() != kRootObjectID) {
        Logger::LogStream(Logger::warningStream)
            << "[OrvaneObjectStore] Object with ID " << object->getObjectID() << " has no parent object.";
      }
    } else if (objectParent == parent) {
      children.push_back(object);
    }
  }
  return children;
}

std::vector<std::string> OrvaneObjectStore::getObjectIDsForType(const std::string& objectType) const {
  std::vector<std::string> ids;
  for (const OrvaneObject* object : objects) {
    if (object != nullptr && object->getObjectType() == objectType) ids.push_back(object->getObjectID());
  }
  return ids;
}

std::vector<OrvaneObject*> OrvaneObjectStore::getAllObjects() const {
  std::vector<OrvaneObject*> all;
  // The hole count equals the number of null slots, so this reserves exactly what is needed.
  all.reserve(objects.size() - holes);
  for (OrvaneObject* object : objects) {
    if (object != nullptr) all.push_back(object);
  }
  return all;
}

void OrvaneObjectStore::addDelegate(OrvaneObjectStoreDelegate* delegate) {
  if (delegate != nullptr && !contains(delegates, delegate)) delegates.push_back(delegate);
}

void OrvaneObjectStore::removeDelegate(OrvaneObjectStoreDelegate* delegate) { std::erase(delegates, delegate); }

// Draws numbers until one is free: if the counter gives 4 while "node4" is stored, the next number
// is tried. The result is not reserved; it counts as taken only once an object with it is stored.
std::string OrvaneObjectStore::nextFreeID(Counter& counter, const std::string& prefix) const {
  for (;;) {
    std::string candidate = prefix + std::to_string(counter.getNext());
    if (!findObjectByID(candidate)) return candidate;
  }
}

std::string OrvaneObjectStore::getNextEngineID() { return nextFreeID(engineIDs, "engine"); }

std::string OrvaneObjectStore::getNextGraphID() { return nextFreeID(graphIDs, "graph"); }

std::string OrvaneObjectStore::getNextNodeID() { return nextFreeID(nodeIDs, "node"); }

std::string OrvaneObjectStore::getNextConnectionID() { return nextFreeID(connectionIDs, "connection"); }

}  // namespace orvane
