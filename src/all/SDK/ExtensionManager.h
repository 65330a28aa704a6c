#pragma once
// Keeps the registered extensions by name, initialises them with their
// configuration and hooks their node factories into the object factory.
//
// Registering an extension makes it object "orvane.<name>" (identifier the
// name, parent the SDK object) in the object store and registers the type
// description {"type": "extension", "subtype": name, "description"}.
// OrvaneSDK::initialize initialises the extensions its "extensions" entry
// names; OrvaneSDK::deinitialize deinitialises all of them. Extensions are
// never removed, and a node factory once added stays.
//
// Lifetime: one instance, created on the first getInstance() and never
// destroyed.
//
// Threads: control thread only; no lock, and creation on first use is not
// guarded.

#include <map>
#include <memory>
#include <string>

#include "SDK/Extension.h"
#include "Values/OZAnyMap.h"

namespace orvane {

class ExtensionManager {
 public:
  static ExtensionManager* getInstance();

  ExtensionManager(const ExtensionManager&) = delete;
  ExtensionManager& operator=(const ExtensionManager&) = delete;

  /// Keeps the extension under its name and enters it as described above,
  /// then logs "[ExtensionManager] Registered <name> extension." (info). A
  /// name already registered logs the warning "[ExtensionManager] Extension
  /// with <name> name has been already registered." and the first stays. A
  /// null extension or an empty name is refused with an error log, since the
  /// store cannot hold an object without identifier.
  void registerExtension(std::shared_ptr<Extension> extension);

  /// Calls the extension's initialize; on success adds its node factory (when
  /// it has one) with OrvaneObjectFactory::addNodeFactory. Returns initialize's
  /// result, or "Extension <name> not found.".
  Result<void> initializeExtension(const std::string& name, const OZAnyMap& config);
  /// The extension's deinitialize result, or "Extension <name> not found.".
  Result<void> deinitializeExtension(const std::string& name);
  /// Calls deinitialize on every extension in ascending name order, also on
  /// those never initialised; results are ignored.
  void deinitializeAllExtensions();

 private:
  ExtensionManager() = default;

  std::map<std::string, std::shared_ptr<Extension>> extensions;
};

}  // namespace orvane
