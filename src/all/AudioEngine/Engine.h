#pragma once
// The object that drives one audio graph: the common base of the real-time,
// offline and manual renderers.
//
// An engine is an OrvaneObject of object type "engine". Engine factories
// (AudioEngineFactory) make engines; the object factory gives each its
// identifier, subtype ("<prefix>.<type>"), the SDK object as parent and its
// store entry. Its owner is the SDK, which deletes it on "destroyEngine".
//
// This is the part the factories rely on: construction with an identifier.
// The shared engine schema (title, description, "isRunning", "start",
// "stop") and the "type" and "getState" answers belong here too and are added
// with the renderers.
//
// Threads: control thread only.

#include <string>

#include "Object/OrvaneObject.h"

namespace orvane {

class Engine : public OrvaneObject {
 public:
  /// Object type "engine", identifier `id`.
  explicit Engine(const std::string& id);
  ~Engine() override;
};

}  // namespace orvane
