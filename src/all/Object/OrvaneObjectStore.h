#pragma once
// The process-wide index of live objects, and the generator of object
// identifiers.
//
// Every engine, graph, node and extension that the system or a host creates
// through the factories, and the SDK object, is entered here; the control
// roads (facade, JSON-RPC, the SDK's "destroyEngine") find their targets here
// by URI or by identifier. Observers (OrvaneObjectStoreDelegate) are told when
// objects come and go.
//
// URIs: an object without parent has its identifier as URI (the SDK object,
// identifier "orvane", is the root); an object with a parent has
// "<parent URI>.<identifier>", computed on every request
// ("orvane.engine1.graph1.inputNode"). Identifiers are free text; a "." inside
// one is not escaped. Uniqueness is not enforced: every graph has an
// "inputNode" and an "outputNode".
//
// Generated identifiers read "engine<N>", "graph<N>", "node<N>" and
// "connection<N>", N from a counter per kind starting at 1. A candidate that
// is the identifier of a stored object (of any type) is skipped, and a number
// once drawn is never handed out again, even after its object is destroyed.
//
// Ownership: the store borrows every pointer; it never owns, frees or copies
// an object or an observer. Objects are entered by their creators and leave
// through deleteObject, which OrvaneObject's destructor calls.
//
// Objects without identifier: addObject refuses them (error log, returns
// false, no observer is told). A creator that reads an identifier from a
// configuration must not answer success for an empty one (it would leave an
// object nobody can reach or destroy): it answers EMPTY_OBJECT_ID_ERROR
// (OrvaneObject.h), as OrvaneObject::setValue("objectID", "") does.
//
// Threads: control thread only, one call at a time; no locks. Observers run
// synchronously inside addObject and deleteObject and may call the store.
// The vectors returned are in no defined order (currently insertion order).
//
// Cost: entering, removing and finding an object by identifier take constant
// time (indexes by pointer and by identifier; an object tells the store when
// its identifier changes), so building and destroying graphs of many nodes
// grows linearly. Removal finds the stored children through the object's own
// list of children rather than a walk of the whole store. Finding by URI
// still walks the store, computing each URI.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Object/Counter.h"
#include "Object/OrvaneObjectStoreDelegate.h"

namespace orvane {

class OrvaneObject;

class OrvaneObjectStore {
 public:
  /// The single store, created on first use (thread-safe). It is never
  /// destroyed, so objects destroyed during process exit can still leave it.
  static OrvaneObjectStore* getInstance();

  OrvaneObjectStore(const OrvaneObjectStore&) = delete;
  OrvaneObjectStore& operator=(const OrvaneObjectStore&) = delete;

  /// Enters the object and tells every observer. Returns false, with the error
  /// log "[OrvaneObjectStore] Cannot add object with empty ID.", for an object
  /// without identifier (or null): nothing changes and no observer is told.
  /// An object already stored is left as it is (true, no observer is told).
  bool addObject(OrvaneObject* object);
  /// Removes the object and, first, every stored object below it (deepest
  /// first); each observer hears of each removal before it happens, also for
  /// an object that is not stored. Does not free anything. Always true.
  bool deleteObject(OrvaneObject* object);

  /// A stored object with this identifier.
  std::optional<OrvaneObject*> findObjectByID(const std::string& id) const;
  /// A stored object whose current URI is `uri`; failing that, findObjectByID(uri).
  std::optional<OrvaneObject*> findObjectByURI(const std::string& uri) const;
  /// The stored objects whose parent is `parent`. Logs the warning
  /// "[OrvaneObjectStore] Object with ID <id> has no parent object." for each
  /// stored parentless object other than "orvane".
  std::vector<OrvaneObject*> getChildObjects(OrvaneObject* parent) const;
  /// Identifiers of the stored objects of this type ("engine", "node", ...).
  std::vector<std::string> getObjectIDsForType(const std::string& objectType) const;
  std::vector<OrvaneObject*> getAllObjects() const;

  /// Told by OrvaneObject::setObjectID: keeps the identifier index of a
  /// stored object current (an object not stored is ignored).
  void objectIDDidChange(OrvaneObject* object, const std::string& previousID);

  /// Observers are borrowed; adding one twice has no effect, removing an
  /// unknown one is ignored.
  void addDelegate(OrvaneObjectStoreDelegate* delegate);
  void removeDelegate(OrvaneObjectStoreDelegate* delegate);

  std::string getNextEngineID();
  std::string getNextGraphID();
  std::string getNextNodeID();
  /// Data connections are not stored objects; their identifiers are still
  /// kept apart from every stored object's identifier.
  std::string getNextConnectionID();

 private:
  OrvaneObjectStore() = default;
  ~OrvaneObjectStore() = default;

  std::string nextFreeID(Counter& counter, const std::string& prefix) const;
  template <typename Call>
  void tellDelegates(Call call);

  bool isStored(const OrvaneObject* object) const { return positions.count(object) != 0; }
  /// Drops the holes removals left in `objects`, keeping the order.
  void compact();

  /// In insertion order, with a null hole where an object was removed.
  std::vector<OrvaneObject*> objects;
  std::size_t holes = 0;
  /// Stored object -> its place in `objects`.
  std::unordered_map<const OrvaneObject*, std::size_t> positions;
  /// Identifier -> the stored objects that have it, in insertion order.
  std::unordered_map<std::string, std::vector<OrvaneObject*>> byID;
  std::vector<OrvaneObjectStoreDelegate*> delegates;
  Counter engineIDs;
  Counter graphIDs;
  Counter nodeIDs;
  Counter connectionIDs;
};

}  // namespace orvane
