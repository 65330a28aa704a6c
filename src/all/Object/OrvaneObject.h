#pragma once
// The base class of every addressable thing: the SDK object, engines, graphs,
// nodes and extensions.
//
// An object has an identity (identifier, type, optional subtype, parent and
// the dotted URI derived from them) and a declared schema: configuration
// entries, properties, actions and events, each in its own registry. The
// three virtual operations setValue, getValue and callAction are the single
// road by which the facade, the JSON-RPC processor, data connections and the
// JVM natives reach any object. A subclass overrides them for the keys and
// actions it handles and ends in the base version for every other one:
//
//   Result<void> GainNode::setValue(const std::string& key, const OZAny& value) {
//     if (key == "gain") { gain.store(OZAny::convert<float>(value)); return {}; }
//     return OrvaneObject::setValue(key, value);
//   }
//
// Base behaviour:
//   setValue  "objectID" sets the identifier (an empty text is refused with
//             EMPTY_OBJECT_ID_ERROR); a registered property is written through
//             its setter; anything else is "Key `<key>` is not a valid key."
//   getValue  "objectID", "objectType", then registered properties (stored
//             value, getter, then this object's own getValue for properties
//             declared without either; see PropertyRegistry); anything else is
//             "Key `<key>` is not a valid key."
//   callAction  the built-in actions "getConfiguration", "getProperties",
//             "getActions", "getEvents" and "getState" (they ignore their
//             parameters and win over registered actions of the same name),
//             then registered actions; anything else is
//             "Action `<name>` is not a valid action."
// Every object declares two read-only properties, "hasActions" and
// "hasEvents".
//
// Lifecycle and ownership: an object is constructed without identifier and
// outside the object store; its creator (the object factory, a graph for its
// input and output nodes, the extension manager, the SDK for itself) sets
// identifier, subtype and parent and adds it to OrvaneObjectStore. Schema
// registration happens in constructors. The parent is borrowed, never owned;
// the object never frees its children or its parent. The destructor removes
// the object, and before it its stored children, from the store (observers are
// told while only this base part is left), then makes the objects whose parent
// it was parentless, so that an object outliving its parent (a graph shared
// past its engine) never reads the freed parent when its URI is computed; its
// URI then reads as its identifier alone.
//
// Threads: control thread only, one call at a time; no locks. The event
// emitter base is the exception (see EventEmitter). Exceptions thrown by
// getters, setters and action handlers propagate to the caller.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Object/EventEmitter.h"
#include "Values/OZAnyMap.h"

namespace orvane {

/// The failure of setting an empty identifier: the object store refuses
/// objects without identifier, so an empty one is never accepted as success.
/// Creators that read an identifier from a configuration answer this failure
/// for an empty one too.
inline const std::string EMPTY_OBJECT_ID_ERROR = "Object ID must not be empty.";

class OrvaneObject : public EventEmitter {
 public:
  /// `objectType` is "orvane", "engine", "graph", "node" or "extension" in
  /// this system. Empty identifier, no subtype, no parent; registers
  /// "hasActions" and "hasEvents". Does not enter the object store.
  explicit OrvaneObject(const std::string& objectType);
  /// Removes this object and its stored children from the object store (see
  /// above) and detaches it from its parent and children.
  ~OrvaneObject() override;

  OrvaneObject(const OrvaneObject&) = delete;
  OrvaneObject& operator=(const OrvaneObject&) = delete;

  virtual Result<void> setValue(const std::string& key, const OZAny& value);
  virtual Result<OZAny> getValue(const std::string& key);
  virtual Result<OZAny> callAction(const std::string& name, const OZAnyMap& params);

  // Identity.
  const std::string& getObjectID() const;
  void setObjectID(const std::string& objectID);
  const std::string& getObjectType() const;
  std::optional<std::string> getObjectSubtype() const;
  /// An empty optional clears the subtype.
  void setObjectSubtype(std::optional<std::string> objectSubtype);
  /// Borrowed; null when the object has no parent (or its parent was destroyed).
  OrvaneObject* getParentObject() const;
  void setParentObject(OrvaneObject* parent);
  /// The objects whose parent this object is (stored or not), in the order
  /// they got it; borrowed.
  const std::vector<OrvaneObject*>& getChildren() const;
  /// "<parent URI>.<identifier>", or the identifier alone without a parent;
  /// computed on every call. Without parent and identifier: logs the warning
  /// "[OrvaneObject] URI requested but objectID is not set." and returns "".
  std::string getURI() const;

  // Declaring the schema, from subclass constructors (entries usually come
  // from the class's object type description through ObjectSchemaLookup.h).
  // Entry checks throw std::invalid_argument (see the registries).

  /// Stores a copy of `entry` with "value" set to `value`.
  void registerConfiguration(const std::string& name, const OZAnyMap& entry, const OZAny& value);
  /// Sets "value" of a registered entry; std::runtime_error
  /// "Configuration key not found: <name>" for an unknown one.
  void setConfigurationValue(const std::string& name, const OZAny& value);
  /// `getter` (OZAny::FallibleGetter or OZAny::Getter) and `setter`
  /// (OZAny::FallibleSetter or OZAny::Setter) are put into the entry when
  /// not empty.
  void registerProperty(const std::string& name, const OZAnyMap& entry, const OZAny& getter = OZAny(),
                        const OZAny& setter = OZAny());
  /// `handler` is put into the entry when not empty.
  void registerAction(const std::string& name, const OZAnyMap& entry, const OZAny::ActionHandler& handler = nullptr);
  void registerEvent(const std::string& name, const OZAnyMap& entry);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace orvane
