#pragma once
// A pluggable maker of engines, identified by its type prefix.
//
// The object factory keeps a list of engine factories (the SDK's own,
// OrvaneAudioEngineFactory with prefix "Orvane", is added during
// initialisation). Adding a factory registers the object type description of
// each engine type it makes; a createEngine request "<prefix>.<type>" reaches
// the factory of that prefix (every factory, in order, without a prefix) with
// the bare type. The object factory then sets the new engine's identifier,
// subtype, parent and store entry.
//
//   class CloudEngineFactory : public AudioEngineFactory {
//    public:
//     std::string getEngineTypePrefix() const override { return "Cloud"; }
//     std::vector<OZAnyMap> getEngineObjectTypeInfos() const override { return {CloudEngine::getObjectTypeInfo()}; }
//     Engine* createEngine(const std::string& id, const std::string& type, const OZAnyMap& config) override {
//       return type == "Stream" ? new CloudEngine(id, config) : nullptr;
//     }
//   };
//
// Ownership: factories are shared (std::shared_ptr) with the object factory,
// which keeps them until the process ends. An engine from createEngine is
// owned by the caller.
//
// Threads: control thread only; no locks.

#include <string>
#include <vector>

#include "Values/OZAnyMap.h"

namespace orvane {

class Engine;

class AudioEngineFactory {
 public:
  virtual ~AudioEngineFactory();

  /// The prefix of this factory's subtypes, without the dot.
  virtual std::string getEngineTypePrefix() const = 0;

  /// One object type description per engine type ("type": "engine",
  /// "subtype": "<prefix>.<type>", "description", optional schema sections).
  virtual std::vector<OZAnyMap> getEngineObjectTypeInfos() const = 0;

  /// The bare type of each description, in order: its "subtype" after the
  /// first "." (the whole subtype when it has none).
  virtual std::vector<std::string> getEngineTypes() const;

  /// The "description" of the first description whose "subtype" equals
  /// "<prefix>.<type>" exactly; "" when none does.
  virtual std::string getEngineTypeDescription(const std::string& type) const;

  /// A new engine of the bare `type`, owned by the caller, or null for a type
  /// this factory does not make. What the engine's constructor throws
  /// propagates (the allocation is released).
  virtual Engine* createEngine(const std::string& id, const std::string& type, const OZAnyMap& config) = 0;
};

}  // namespace orvane
