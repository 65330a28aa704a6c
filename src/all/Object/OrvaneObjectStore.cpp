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
  for (OrvaneObjectStoreDelegate* delegate : toTell) {
    if (contains(delegates, delegate)) call(delegate);
  }
}

bool OrvaneObjectStore::addObject(OrvaneObject* object) {
  if (object == nullptr || object->getObjectID().empty()) {
    Logger::error("[OrvaneObjectStore] Cannot add object with empty ID.");
    return false;
  }
  if (contains(objects, object)) return true;
  if (Logger::isEnabled(LogLevel::trace)) {
    Logger::trace("[OrvaneObjectStore] Adding object with ID '" + object->getObjectID() + "' and URI '" +
                  object->getURI() + "'.");
  }
  objects.push_back(object);
  tellDelegates([object](OrvaneObjectStoreDelegate* delegate) { delegate->objectStoreDidAddObject(object); });
  Logger::LogStream(Logger::traceStream) << "[OrvaneObjectStore] Added object with ID '" << object->getObjectID()
                                         << "'.";
  return true;
}

bool OrvaneObjectStore::deleteObject(OrvaneObject* object) {
  if (object == nullptr) return true;
  if (Logger::isEnabled(LogLevel::debug)) {
    Logger::debug("[OrvaneObjectStore] Deleting object with ID '" + object->getObjectID() + "' and URI '" +
                  object->getURI() + "'.");
  }
  for (OrvaneObject* child : getChildObjects(object)) deleteObject(child);
  tellDelegates([object](OrvaneObjectStoreDelegate* delegate) { delegate->objectStoreWillRemoveObject(object); });
  std::erase(objects, object);
  return true;
}

std::optional<OrvaneObject*> OrvaneObjectStore::findObjectByID(const std::string& id) const {
  for (OrvaneObject* object : objects) {
    if (object->getObjectID() == id) return object;
  }
  return std::nullopt;
}

std::optional<OrvaneObject*> OrvaneObjectStore::findObjectByURI(const std::string& uri) const {
  for (OrvaneObject* object : objects) {
    if (object->getURI() == uri) return object;
  }
  return findObjectByID(uri);
}

std::vector<OrvaneObject*> OrvaneObjectStore::getChildObjects(OrvaneObject* parent) const {
  std::vector<OrvaneObject*> children;
  for (OrvaneObject* object : objects) {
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
    if (object->getObjectType() == objectType) ids.push_back(object->getObjectID());
  }
  return ids;
}

std::vector<OrvaneObject*> OrvaneObjectStore::getAllObjects() const { return objects; }

void OrvaneObjectStore::addDelegate(OrvaneObjectStoreDelegate* delegate) {
  if (delegate != nullptr && !contains(delegates, delegate)) delegates.push_back(delegate);
}

void OrvaneObjectStore::removeDelegate(OrvaneObjectStoreDelegate* delegate) { std::erase(delegates, delegate); }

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
