/*
 * Keeps extensions in a map by name and leads each one from registration to shutdown. Registration
 * fills the map and makes the extension visible to the object store and the type registry.
 * Initialising and deinitialising look the name up in that map, so an extension has to be
 * registered before it can be started or stopped by name.
 */
#include "SDK/ExtensionManager.h"

#include <utility>

#include "AudioGraph/Nodes/NodeFactory.h"
#include "Logging/Logger.h"
#include "Object/OrvaneObjectFactory.h"
#include "Object/OrvaneObjectRegistry.h"
#include "Object/OrvaneObjectStore.h"
#include "SDK/OrvaneSDK.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

ExtensionManager* ExtensionManager::getInstance() {
  static ExtensionManager* const instance = new ExtensionManager();
  return instance;
}

void ExtensionManager::registerExtension(std::shared_ptr<Extension> extension) {
  if (!extension) {
    Logger::error("[ExtensionManager] Cannot register a null extension.");
    return;
  }
  const std::string name = extension->getName();
  if (name.empty()) {
    Logger::error("[ExtensionManager] Cannot register an extension with an empty name.");
    return;
  }
  if (extensions.contains(name)) {
    Logger::warning("[ExtensionManager] Extension with " + name + " name has been already registered.");
    return;
  }
  // The map holds its own share of the extension, and no entry is erased here, so the raw pointer
  // given to the store below does not dangle.
  extensions.emplace(name, extension);
  // Must come before addObject, because the store needs the identifier.
  extension->setObjectID(name);
  extension->setParentObject(OrvaneSDK::getInstance());
  OrvaneObjectStore::getInstance()->addObject(extension.get());
  OrvaneObjectRegistry::getInstance()->registerObjectType(
      OZAnyMap{{OBJECT_TYPE_FIELD_TYPE, "extension"},
               {OBJECT_TYPE_FIELD_SUBTYPE, name},
               {OBJECT_TYPE_FIELD_DESCRIPTION, extension->getDescription()}});
  Logger::info("[ExtensionManager] Registered " + name + " extension.");
}

Result<void> ExtensionManager::initializeExtension(const std::string& name, const OZAnyMap& config) {
  const auto found = extensions.find(name);
  if (found == extensions.end()) return makeError<void>("Extension " + name + " not found.");
  Result<void> result = found->second->initialize(config);
  if (result.isSuccess()) {
    if (std::shared_ptr<NodeFactory> factory = found->second->getNodeFactory()) {
      OrvaneObjectFactory::addNodeFactory(std::move(factory));
    }
  }
  return result;
}

Result<void> ExtensionManager::deinitializeExtension(const std::string& name) {
  const auto found = extensions.find(name);
  if (found == extensions.end()) return makeError<void>("Extension " + name + " not found.");
  // Whether initialize ever ran or succeeded is not checked here.
  return found->second->deinitialize();
}

void ExtensionManager::deinitializeAllExtensions() {
  // The result is discarded so that one extension's error does not stop the later ones from being
  // deinitialised.
  for (const auto& [name, extension] : extensions) (void)extension->deinitialize();
}

}  // namespace orvane
