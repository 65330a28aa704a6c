#pragma once
// An add-on that brings node types (and whatever else it carries) into the
// system from outside the library.
//
// Extensions are implemented by hosts or extension libraries and registered
// with the ExtensionManager, which makes each an object "orvane.<name>" and
// initialises it when the SDK initialisation names it under "extensions":
//
//   class EchoExtension : public Extension {
//    public:
//     Result<void> initialize(const OZAnyMap& config) override { ...; return {}; }
//     Result<void> deinitialize() override { return {}; }
//     std::string getName() override { return "echo"; }
//     std::string getDescription() override { return "Echo effects."; }
//     std::shared_ptr<NodeFactory> getNodeFactory() override { return std::make_shared<EchoNodeFactory>(); }
//   };
//   ExtensionManager::getInstance()->registerExtension(std::make_shared<EchoExtension>());
//   OrvaneSDK::getInstance()->initialize(OZAnyMap{{"extensions", OZAnyMap{{"echo", OZAnyMap{}}}}});
//
// After a successful initialize the manager asks getNodeFactory once and adds
// a non-null factory to the object factory, ahead of the built-in one.
//
// Ownership: shared between the host and the manager, which keeps it until
// the process ends.
//
// Threads: control thread only.

#include <memory>
#include <string>

#include "Object/OrvaneObject.h"

namespace orvane {

class NodeFactory;

class Extension : public OrvaneObject {
 public:
  /// `objectType` is the extension's own choice; "extension" matches the
  /// type description the manager registers for it.
  explicit Extension(const std::string& objectType = "extension") : OrvaneObject(objectType) {}
  ~Extension() override = default;

  /// With the configuration map the SDK initialisation gives under the
  /// extension's name.
  virtual Result<void> initialize(const OZAnyMap& config) = 0;
  virtual Result<void> deinitialize() = 0;
  /// Unique name: the manager's key and the object identifier. Not empty.
  virtual std::string getName() = 0;
  /// Text of the extension's object type description.
  virtual std::string getDescription() = 0;
  /// The extension's node types, or null when it brings none.
  virtual std::shared_ptr<NodeFactory> getNodeFactory() = 0;
};

}  // namespace orvane
