/*
 * Gives an object an ID, a type, a place in a parent tree and a schema of configuration,
 * properties, actions and events. Access goes by name: setValue, getValue and callAction answer a
 * few built-in names themselves and pass other names to the registries held in the Impl. The store
 * is told when the ID changes and when the object is destroyed. Parent and child links are plain
 * pointers, kept in step on both sides.
 */
#include "Object/OrvaneObject.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

#include "Logging/Logger.h"
#include "Object/ActionRegistry.h"
#include "Object/ConfigurationList.h"
#include "Object/EventRegistry.h"
#include "Object/OrvaneObjectStore.h"
#include "Object/PropertyRegistry.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kObjectIDKey = "objectID";
const std::string kObjectTypeKey = "objectType";

const std::string kGetConfigurationAction = "getConfiguration";
const std::string kGetPropertiesAction = "getProperties";
const std::string kGetActionsAction = "getActions";
const std::string kGetEventsAction = "getEvents";
const std::string kGetStateAction = "getState";

// The entries of `entries` (name -> entry map) without the given keys.
OZAnyMap withoutKeys(const OZAnyMap& entries, std::initializer_list<const std::string*> keys) {
  // Builds a new map from copies, so the stored entries keep their getters, setters and handlers.
  OZAnyMap result;
  for (const auto& [name, value] : entries) {
    OZAnyMap entry = OZAny::convert<OZAnyMap>(value);
    for (const std::string* key : keys) entry.erase(*key);
    result.set(name, OZAny(entry));
  }
  return result;
}

}  // namespace

struct OrvaneObject::Impl : PropertyRegistryValueDelegate {
  Impl(OrvaneObject& ownerObject, const std::string& type) : owner(ownerObject), objectType(type) {}

  // Properties declared without value or getter are answered by the owner's
  // own (virtual) getValue.
  Result<OZAny> getValueForProperty(const std::string& key) override { return owner.getValue(key); }

  // Children usually go newest first: look from the end.
  void forgetChild(OrvaneObject* child) {
    const auto found = std::find(children.rbegin(), children.rend(), child);
    // The base() of a reverse iterator lies one element after the one it refers to, hence the
    // std::next. With children A, B, C and B to forget, found.base() points to C and
    // std::next(found).base() to B, which is erased; the others keep their order.
    if (found != children.rend()) children.erase(std::next(found).base());
  }

  // Configuration is reduced to name and value here, unlike the full entries that the
  // getConfiguration action returns. The ID appears under both "objectID" and "id".
  OZAnyMap getState() {
    OZAnyMap state;
    state.set("objectID", OZAny(objectID));
    state.set("objectURI", OZAny(owner.getURI()));
    state.set("objectType", OZAny(objectType));
    state.set("objectSubtype", objectSubtype ? OZAny(*objectSubtype) : OZAny());
    state.set("id", OZAny(objectID));
    state.set("configuration", OZAny(configuration.getConfigurationValues()));
    state.set("properties", OZAny(properties.getPropertyValues()));
    return state;
  }

  OZAnyMap describeProperties() {
    OZAnyMap described = withoutKeys(properties.getProperties(), {&PROPERTY_FIELD_GETTER, &PROPERTY_FIELD_SETTER});
    for (auto& [name, entryValue] : described) {
      const Result<OZAny> current = properties.getPropertyValue(name);
      // A property that cannot be read stays in the description with the entry it was declared
      // with, so one error result does not spoil the whole answer.
      if (current.isError()) continue;
      OZAnyMap entry = OZAny::convert<OZAnyMap>(entryValue);
      entry.set(PROPERTY_FIELD_VALUE, current.value());
      entryValue = OZAny(entry);
    }
    return described;
  }

  OrvaneObject& owner;
  std::string objectID;
  const std::string objectType;
  std::optional<std::string> objectSubtype;
  // Not owned, and neither are the children: setParentObject and the destructor keep this pointer
  // and the parent's `children` in step.
  OrvaneObject* parent = nullptr;
  // The objects whose parent this object is, so that they can be detached
  // when this object goes first.
  std::vector<OrvaneObject*> children;
  ConfigurationList configuration;
  PropertyRegistry properties;
  ActionRegistry actions;
  EventRegistry events;
};

OrvaneObject::OrvaneObject(const std::string& objectType) : impl(std::make_unique<Impl>(*this, objectType)) {
  impl->properties.setValueDelegate(impl.get());
  // The getter captures `this` and asks the registry when it is called, so actions registered
  // after construction count too.
  registerProperty("hasActions",
                   OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_BOOLEAN},
                            {PROPERTY_FIELD_READ_ONLY, true},
                            {PROPERTY_FIELD_DESCRIPTION, "Whether the node has actions."}},
                   OZAny(OZAny::Getter([this] { return OZAny(impl->actions.hasActions()); })));
  registerProperty("hasEvents",
                   OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_BOOLEAN},
                            {PROPERTY_FIELD_READ_ONLY, true},
                            {PROPERTY_FIELD_DESCRIPTION, "Whether the node has events."}},
                   OZAny(OZAny::Getter([this] { return OZAny(impl->events.hasEvents()); })));
}

// Leaves the store first, while the ID, type and tree links are still intact, and unlinks from the
// tree afterwards.
OrvaneObject::~OrvaneObject() {
  Logger::LogStream(Logger::debugStream) << "[OrvaneObject] Destructing " << impl->objectType
                                         << " object with ID: " << impl->objectID;
  try {
    OrvaneObjectStore::getInstance()->deleteObject(this);
  } catch (const std::exception& e) {
    // A destructor cannot report it; an observer's failure must not end the process.
    Logger::error("[OrvaneObject] Removing object with ID " + impl->objectID + " from the store failed: " + e.what());
  }
  Logger::LogStream(Logger::debugStream) << "[OrvaneObject] Destructed object with ID: " << impl->objectID;
  // Children are not destroyed, they become roots. Their pointers are cleared directly because
  // setParentObject would erase from the vector this loop is walking.
  for (OrvaneObject* child : impl->children) child->impl->parent = nullptr;
  if (impl->parent != nullptr) impl->parent->impl->forgetChild(this);
}

Result<void> OrvaneObject::setValue(const std::string& key, const OZAny& value) {
  if (key == kObjectIDKey) {
    const std::string objectID = OZAny::convert<std::string>(value);
    // setObjectID has no such check itself, so this is where an empty ID is refused for callers
    // that set it by key.
    if (objectID.empty()) return makeError<void>(EMPTY_OBJECT_ID_ERROR);
    setObjectID(objectID);
    return Result<void>();
  }
  if (impl->properties.hasProperty(key)) return impl->properties.setPropertyValue(key, value);
  return makeError<void>("Key `" + key + "` is not a valid key.");
}

Result<OZAny> OrvaneObject::getValue(const std::string& key) {
  if (key == kObjectIDKey) return makeSuccess<OZAny>(OZAny(impl->objectID));
  if (key == kObjectTypeKey) return makeSuccess<OZAny>(OZAny(impl->objectType));
  if (impl->properties.hasProperty(key)) return impl->properties.getPropertyValue(key);
  return makeError<OZAny>("Key `" + key + "` is not a valid key.");
}

// The built-in names come first, so a registered action with one of those names is not reached
// through here, and `params` is ignored for them.
Result<OZAny> OrvaneObject::callAction(const std::string& name, const OZAnyMap& params) {
  if (name == kGetConfigurationAction) return makeSuccess<OZAny>(OZAny(impl->configuration.getConfigurations()));
  if (name == kGetPropertiesAction) return makeSuccess<OZAny>(OZAny(impl->describeProperties()));
  if (name == kGetActionsAction) {
    return makeSuccess<OZAny>(OZAny(withoutKeys(impl->actions.getActions(), {&ACTION_FIELD_HANDLER})));
  }
  if (name == kGetEventsAction) return makeSuccess<OZAny>(OZAny(impl->events.getEvents()));
  if (name == kGetStateAction) return makeSuccess<OZAny>(OZAny(impl->getState()));
  if (impl->actions.hasAction(name)) return impl->actions.callAction(name, params);
  return makeError<OZAny>("Action `" + name + "` is not a valid action.");
}

const std::string& OrvaneObject::getObjectID() const { return impl->objectID; }

void OrvaneObject::setObjectID(const std::string& objectID) {
  if (objectID == impl->objectID) return;
  // The new ID is in place before the store is called; the old one is passed along because the
  // object no longer holds it.
  const std::string previous = std::exchange(impl->objectID, objectID);
  OrvaneObjectStore::getInstance()->objectIDDidChange(this, previous);
}

const std::string& OrvaneObject::getObjectType() const { return impl->objectType; }

std::optional<std::string> OrvaneObject::getObjectSubtype() const { return impl->objectSubtype; }

void OrvaneObject::setObjectSubtype(std::optional<std::string> objectSubtype) {
  impl->objectSubtype = std::move(objectSubtype);
}

OrvaneObject* OrvaneObject::getParentObject() const { return impl->parent; }

const std::vector<OrvaneObject*>& OrvaneObject::getChildren() const { return impl->children; }

void OrvaneObject::setParentObject(OrvaneObject* parent) {
  if (impl->parent == parent) return;
  // Leaves the old parent's list before joining the new one, so the object is in one list at most.
  // A null parent only detaches.
  if (impl->parent != nullptr) impl->parent->impl->forgetChild(this);
  impl->parent = parent;
  if (parent != nullptr) parent->impl->children.push_back(this);
}

std::string OrvaneObject::getURI() const {
  // Recurses up to the root, so the parent chain must not contain a cycle. IDs are joined from the
  // root down: "gain" under "mixer" under "main" gives "main.mixer.gain".
  if (impl->parent != nullptr) return impl->parent->getURI() + "." + impl->objectID;
  if (impl->objectID.empty()) {
    Logger::warning("[OrvaneObject] URI requested but objectID is not set.");
    return "";
  }
  return impl->objectID;
}

void OrvaneObject::registerConfiguration(const std::string& name, const OZAnyMap& entry, const OZAny& value) {
  OZAnyMap configured = entry;
  configured.set(CONFIGURATION_FIELD_VALUE, value);
  impl->configuration.addConfiguration(name, std::move(configured));
}

void OrvaneObject::setConfigurationValue(const std::string& name, const OZAny& value) {
  impl->configuration.setConfigurationValue(name, value);
}

void OrvaneObject::registerProperty(const std::string& name, const OZAnyMap& entry, const OZAny& getter,
                                    const OZAny& setter) {
  OZAnyMap declared = entry;
  // An empty OZAny means that none was given. The key is then left out instead of stored empty,
  // since a property without value or getter is answered through getValue.
  if (getter.type() != OZAny::kindEmpty) declared.set(PROPERTY_FIELD_GETTER, getter);
  if (setter.type() != OZAny::kindEmpty) declared.set(PROPERTY_FIELD_SETTER, setter);
  impl->properties.registerProperty(name, std::move(declared));
}

void OrvaneObject::registerAction(const std::string& name, const OZAnyMap& entry, const OZAny::ActionHandler& handler) {
  OZAnyMap declared = entry;
  // With an empty handler the action is still declared, but unless `entry` brings a handler of its
  // own, calling it gives the "not implemented" error of ActionRegistry.
  if (handler) declared.set(ACTION_FIELD_HANDLER, OZAny(handler));
  impl->actions.registerAction(name, std::move(declared));
}

void OrvaneObject::registerEvent(const std::string& name, const OZAnyMap& entry) {
  impl->events.registerEvent(name, entry);
}

}  // namespace orvane
