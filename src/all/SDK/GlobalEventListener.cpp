#include "SDK/GlobalEventListener.h"

#include <atomic>
#include <vector>

#include "Logging/Logger.h"
#include "Object/OrvaneObject.h"
#include "Object/OrvaneObjectStore.h"

namespace orvane {

struct GlobalEventListener::CallbackSlot {
  // What deliveries run; null while no callback is set.
  std::atomic<const Callback*> current{nullptr};
  // Every callback ever set, owned until the last "*" listener copy is gone
  // (control side only).
  std::vector<std::unique_ptr<const Callback>> owned;
};

GlobalEventListener::GlobalEventListener() : slot(std::make_shared<CallbackSlot>()) {
  OrvaneObjectStore* store = OrvaneObjectStore::getInstance();
  for (OrvaneObject* object : store->getAllObjects()) attach(object);
  store->addDelegate(this);
}

GlobalEventListener::~GlobalEventListener() {
  OrvaneObjectStore::getInstance()->removeDelegate(this);
  const std::map<OrvaneObject*, uint32_t> tracked = std::move(trackedObjects);
  trackedObjects.clear();
  for (const auto& [object, listenerID] : tracked) detach(object, listenerID);
  // Only now, with no "*" listener left that could start a delivery, is the
  // callback dropped (unless a delivery on this very thread still runs it, in
  // which case the emitter's copy of the listener keeps the slot alive).
  slot->current.store(nullptr);
}

void GlobalEventListener::objectStoreDidAddObject(OrvaneObject* object) {
  if (!trackedObjects.contains(object)) attach(object);
}

void GlobalEventListener::objectStoreWillRemoveObject(OrvaneObject* object) {
  const auto found = trackedObjects.find(object);
  if (found == trackedObjects.end()) return;
  const uint32_t listenerID = found->second;
  trackedObjects.erase(found);
  detach(object, listenerID);
}

void GlobalEventListener::setCallback(Callback callback) {
  auto owned = std::make_unique<const Callback>(std::move(callback));
  slot->current.store(owned.get());
  slot->owned.push_back(std::move(owned));
}

void GlobalEventListener::clearCallback() { slot->current.store(nullptr); }

void GlobalEventListener::attach(OrvaneObject* object) {
  // The object is alive whenever its own emitter calls this listener.
  const uint32_t listenerID =
      object->addEventListener("*", [slot = slot, object](const std::string& eventName, const OZAny& data) {
        const Callback* callback = slot->current.load();
        if (callback != nullptr) (*callback)(object->getURI(), eventName, data);
      });
  trackedObjects[object] = listenerID;
}

void GlobalEventListener::detach(OrvaneObject* object, uint32_t listenerID) {
  if (object->removeEventListener(listenerID)) return;
  Logger::warning("[GlobalEventListener] Could not remove event listener with ID: " + std::to_string(listenerID) +
                  " from object with URI: " + object->getURI());
}

}  // namespace orvane
