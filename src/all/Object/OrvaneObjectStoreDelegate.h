#pragma once
// Observer of the object store: told when an object enters it and before one
// leaves it. The facade's global event listeners implement it to attach to
// every object.
//
// Threads: called synchronously on the control thread, inside
// OrvaneObjectStore::addObject and deleteObject.
//
// What an observer may rely on:
//   - objectStoreDidAddObject: the object is stored and has its identifier;
//     its parent may not be set yet (a node gets its parent just after it
//     enters the store), so compute the URI when it is needed, not here.
//   - objectStoreWillRemoveObject: the object's stored children have been
//     removed already (each told first). It is also called for an object that
//     is not (or no longer) stored, and again when an object removed together
//     with its parent is destroyed later. When the removal comes from the
//     object's destructor, only the OrvaneObject part is left: virtual calls
//     reach the base versions, and its listeners are still present.

namespace orvane {

class OrvaneObject;

class OrvaneObjectStoreDelegate {
 public:
  virtual ~OrvaneObjectStoreDelegate() = default;
  virtual void objectStoreDidAddObject(OrvaneObject* object) = 0;
  virtual void objectStoreWillRemoveObject(OrvaneObject* object) = 0;
};

}  // namespace orvane
