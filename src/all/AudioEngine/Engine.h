#pragma once
// The object that drives one audio graph: the common base of the real-time,
// offline and manual renderers.
//
// An engine is an OrvaneObject of object type "engine". Engine factories
// (AudioEngineFactory) make engines; the object factory gives each its
// identifier, subtype ("<prefix>.<type>"), the SDK object as parent and its
// store entry. Its owner is the SDK, which deletes it on "destroyEngine".
//
// Every engine declares:
//   "isRunning"    read-only boolean without getter: a renderer that tracks a
//                  run state answers it in its own getValue; the others
//                  answer "Property `isRunning` does not have a value."
//   "title", "description"  writable texts, initially "".
//   "start", "stop"  actions without handler: a renderer answers them in its
//                  own callAction, otherwise they fail with the registry's
//                  "Action `start` is not implemented."
// getValue("type") gives the subtype ("" without one); the "getState" map's
// "type" entry is this object's getValue("type"), so a renderer's override
// shows there too.
//
// Threads: control thread only.

#include <string>

#include "Object/OrvaneObject.h"

namespace orvane {

class Engine : public OrvaneObject {
 public:
  /// Object type "engine", identifier `id`; registers the shared engine schema.
  explicit Engine(const std::string& id);
  ~Engine() override;

  Result<OZAny> getValue(const std::string& key) override;
  Result<OZAny> callAction(const std::string& name, const OZAnyMap& params) override;

 private:
  std::string title;
  std::string description;
};

}  // namespace orvane
