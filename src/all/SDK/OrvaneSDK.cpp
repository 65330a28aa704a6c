/*
 * Builds the single SDK object on demand and takes it from bare construction to a working system.
 * The constructor installs the platform provider, picks a first temporary directory and registers
 * properties and actions from one type description. initialize then checks paths, fixes the
 * directories, creates the asset manager, starts extensions, registers types and factories, and
 * raises the atomic flag last. Engine operations test that flag and go through the object factory
 * and the object store. The static getters fetch the instance first where they need its state,
 * while getValue and setValue map property keys onto members and the logger.
 */
#include "SDK/OrvaneSDK.h"

#include <stdexcept>

#include "AudioEngine/OrvaneAudioEngineFactory.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/Nodes/OrvaneNodeFactory.h"
#include "AudioGraphNodes/Recorder/StaleRecordings.h"
#include "FileSystem/FileSystem.h"
#include "FileSystem/HostPath.h"
#include "Logging/Logger.h"
#include "Object/OrvaneObjectFactory.h"
#include "Object/OrvaneObjectRegistry.h"
#include "Object/OrvaneObjectStore.h"
#include "SDK/ExtensionManager.h"
#include "SDK/PlatformInfo.h"
#include "Schema/SchemaConstants.h"
#include "Values/OZAnyVector.h"

#if defined(ORVANE_MACOS_LAYER)
#include "SDK/ApplePlatformInfoProvider.h"
#else
#include "SDK/LinuxPlatformInfoProvider.h"
#endif

namespace orvane {

using filesystem::FileSystem;

namespace {

const std::string kSDKObjectID = "orvane";

/// `name` below `directory`, with a "/" between them unless the directory
/// already ends with one; an empty directory gives the relative `name`.
std::string joinPath(const std::string& directory, const std::string& name) {
  // For example, "/var/tmp/app/" with "system" gives "/var/tmp/app/system", and "/tmp" with "user"
  // gives "/tmp/user".
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string unusableTemporaryDirectory(const std::string& path) { return "Could not use temporary directory: " + path; }

/// The directories a configuration names, checked before any of them is
/// created or used.
Result<void> checkConfiguredDirectories(const OZAnyMap& config) {
  for (const char* key : {"tempDirPath", "systemAssetsDirPath", "userAssetsDirPath", "outputAssetsDirPath"}) {
    if (!config.hasKey(key)) continue;
    // A value that is not text makes the typed read throw, which leaves initialize at this point,
    // before it has touched a directory.
    const Result<void> checked = filesystem::checkHostPath(key, config.get<std::string>(key));
    if (checked.isError()) return checked;
  }
  return {};
}

}  // namespace

OrvaneSDK* OrvaneSDK::instance = nullptr;

OrvaneSDK* OrvaneSDK::getInstance() {
  // Never destroyed: nodes and engines destroyed during process exit still
  // ask it. The pointer is set before the store is told, so a store observer
  // that asks for the SDK object gets it.
  if (instance == nullptr) {
    // The pointer is still null while the constructor runs, so code reached from the constructor
    // must not call getInstance: it would start constructing another SDK object.
    instance = new OrvaneSDK();
    instance->setObjectID(kSDKObjectID);
    instance->setParentObject(nullptr);
    OrvaneObjectStore::getInstance()->addObject(instance);
  }
  return instance;
}

bool OrvaneSDK::isInitialized() { return getInstance()->initialized.load(); }

std::string OrvaneSDK::getTemporaryDirectoryPath() { return getInstance()->temporaryDirectoryPath; }

std::string OrvaneSDK::getVersionName() { return ORVANE_VERSION_NAME; }

unsigned int OrvaneSDK::getBuildNumber() { return ORVANE_BUILD_NUMBER; }

unsigned int OrvaneSDK::getMaxNumberOfFrames() { return 48000; }

OrvaneSDK::OrvaneSDK() : OrvaneObject("orvane") {
  setObjectID(kSDKObjectID);
#if defined(ORVANE_MACOS_LAYER)
  PlatformInfo::setProvider(ApplePlatformInfoProvider::getInstance());
#else
  PlatformInfo::setProvider(LinuxPlatformInfoProvider::getInstance());
#endif
  const std::string platformDirectory = PlatformInfo::getTemporaryDirectoryPath();
  // An empty platform answer is skipped without a warning. If no directory can be set the member
  // stays empty, and the default asset directories become the relative names "system", "user" and
  // "output".
  if (!platformDirectory.empty() && !setTemporaryDirectoryPath(platformDirectory)) {
    Logger::warning("[OrvaneSDK] " + unusableTemporaryDirectory(platformDirectory));
  }
  const OZAnyMap typeInfo = getObjectTypeInfo();
  registerProperties(typeInfo);
  registerActions(typeInfo);
}

OrvaneSDK::~OrvaneSDK() = default;

// Each name in the list must also be a key of the "properties" map built by getObjectTypeInfo.
// "maxNumberOfFrames" and "engines" are answered by getValue but are not declared here.
void OrvaneSDK::registerProperties(const OZAnyMap& typeInfo) {
  const OZAnyMap properties = typeInfo.get<OZAnyMap>(OBJECT_TYPE_FIELD_PROPERTIES);
  // Declared without getter or setter: reads and writes reach getValue and
  // setValue below.
  for (const char* name :
       {"versionName", "buildNumber", "logLevel", "tempDirPath", "isInitialized", "androidNativeLibraryDir"}) {
    registerProperty(name, properties.get<OZAnyMap>(name));
  }
}

bool OrvaneSDK::setTemporaryDirectoryPath(const std::string& path) {
  // The system would create and use the text before the NUL.
  if (filesystem::holdsNul(path)) return false;
  if (!FileSystem::isDirectory(path)) FileSystem::createDirectory(path);
  // The second test decides the outcome, not the result of the creation: it covers a failed
  // creation as well as a path that already names a plain file. The member changes only after it,
  // so a failure keeps the previous directory.
  if (!FileSystem::isDirectory(path)) return false;
  temporaryDirectoryPath = path;
  return true;
}

Result<void> OrvaneSDK::initialize(const OZAnyMap& configuration) {
  // Because the flag is set at the very end, an attempt that returned an error can be repeated
  // with a corrected configuration.
  if (initialized.load()) return makeError<void>("OrvaneSDK has already been initialized.");
  const OZAnyMap config = configuration;

  // A destination the host has already set is kept. This comes first so that the messages logged
  // further down have somewhere to go.
  if (Logger::getLogDestination() == nullptr) Logger::setLogDestination(ConsoleLogDestination::getInstance());

  if (const Result<void> checked = checkConfiguredDirectories(config); checked.isError()) return checked;
  if (config.hasKey("tempDirPath")) {
    const std::string path = config.get<std::string>("tempDirPath");
    if (!path.empty() && !setTemporaryDirectoryPath(path)) {
      return makeError<void>(unusableTemporaryDirectory(path));
    }
  }

  // Needs the final temporary directory, so it must stay below the "tempDirPath" block; above it,
  // the sweep would run in the directory that is about to be replaced.
  removeStaleRecordings(temporaryDirectoryPath);

  // A key that is present is used as given, without joining it to the temporary directory, and
  // even when its text is empty. Only an absent key leads to the default name.
  auto assetDirectory = [&](const std::string& key, const std::string& name) {
    return config.hasKey(key) ? config.get<std::string>(key) : joinPath(temporaryDirectoryPath, name);
  };
  const std::string systemDirectory = assetDirectory("systemAssetsDirPath", "system");
  const std::string userDirectory = assetDirectory("userAssetsDirPath", "user");
  const std::string outputDirectory = assetDirectory("outputAssetsDirPath", "output");
  assetManager = std::make_unique<AssetManager>(systemDirectory, userDirectory, outputDirectory);

  if (config.hasKey("extensions")) {
    // The asset manager already exists here, but the flag is still down: an extension that calls
    // createEngine while it is being initialised gets the not-initialized error.
    for (const auto& [name, extensionConfig] : config.get<OZAnyMap>("extensions")) {
      const Result<void> result =
          ExtensionManager::getInstance()->initializeExtension(name, OZAny::convert<OZAnyMap>(extensionConfig));
      if (result.isError()) {
        Logger::error("[OrvaneSDK] Failed to initialize extension '" + name + "': " + result.error());
      } else {
        Logger::info("[OrvaneSDK] Initialized extension '" + name + "'.");
      }
    }
  }

  OrvaneObjectRegistry::getInstance()->registerObjectType(getObjectTypeInfo());
  OrvaneObjectFactory::addAudioEngineFactory(std::make_shared<OrvaneAudioEngineFactory>());
  OrvaneObjectRegistry::getInstance()->registerObjectType(AudioGraph::getObjectTypeInfo());
  // After the extensions' factories: for a type without prefix they are asked first.
  OrvaneObjectFactory::addNodeFactory(std::make_shared<OrvaneNodeFactory>());

  initialized.store(true);
  Logger::info("[OrvaneSDK] Initialized Orvane SDK");
  return Result<void>();
}

Result<void> OrvaneSDK::deinitialize() {
  if (!initialized.load()) return makeError<void>(SDK_NOT_INITIALIZED_ERROR);
  // The flag stays up, so a repeated call passes the check above and reaches the extension manager
  // again.
  ExtensionManager::getInstance()->deinitializeAllExtensions();
  return Result<void>();
}

Result<std::string> OrvaneSDK::createEngine(const OZAnyMap& config) {
  if (!initialized.load()) return makeError<std::string>(SDK_NOT_INITIALIZED_ERROR);
  const Result<OrvaneObject*> created = OrvaneObjectFactory::createEngine(config);
  if (created.isError()) return makeError<std::string>("Could not create engine: " + created.error());
  // The identifier is read back from the new engine, because the configuration may leave it out.
  return makeSuccess<std::string>(OZAny::convert<std::string>(created.value()->getValue("objectID").value()));
}

Result<void> OrvaneSDK::destroyEngine(std::string engineID) {
  if (!initialized.load()) return makeError<void>(SDK_NOT_INITIALIZED_ERROR);
  OrvaneObjectStore* store = OrvaneObjectStore::getInstance();
  const std::optional<OrvaneObject*> found = store->findObjectByURI(engineID);
  if (!found || (*found)->getObjectType() != "engine") {
    return makeError<void>("Could not find engine with ID: " + engineID);
  }
  // The store gives up its entry before the memory is freed, so a lookup cannot return a pointer
  // to a deleted engine. The order of these two lines matters.
  store->deleteObject(*found);
  delete *found;
  return Result<void>();
}

Result<void> OrvaneSDK::setValue(const std::string& key, const OZAny& value) {
  if (key == "tempDirPath") {
    const std::string path = OZAny::convert<std::string>(value);
    // setTemporaryDirectoryPath would refuse a NUL as well, but its false carries no reason;
    // checking first returns the specific text. Unlike in initialize, an empty path is not skipped
    // here.
    if (const Result<void> checked = filesystem::checkHostPath("tempDirPath", path); checked.isError()) return checked;
    if (!setTemporaryDirectoryPath(path)) return makeError<void>(unusableTemporaryDirectory(path));
    return Result<void>();
  }
  if (key == "logLevel") {
    const std::string name = OZAny::convert<std::string>(value);
    try {
      // The name is converted before the logger is called, so an unknown name throws first and the
      // current level stays.
      Logger::setLogLevel(logLevelFromString(name));
    } catch (const std::invalid_argument&) {
      return makeError<void>("Unknown log level: " + name);
    }
    return Result<void>();
  }
  return OrvaneObject::setValue(key, value);
}

Result<OZAny> OrvaneSDK::getValue(const std::string& key) {
  if (key == "isInitialized") return makeSuccess<OZAny>(OZAny(initialized.load()));
  if (key == "tempDirPath") return makeSuccess<OZAny>(OZAny(temporaryDirectoryPath));
  if (key == "logLevel") return makeSuccess<OZAny>(OZAny(logLevelToString(Logger::getLogLevel())));
  if (key == "versionName") return makeSuccess<OZAny>(OZAny(getVersionName()));
  if (key == "buildNumber") return makeSuccess<OZAny>(OZAny(getBuildNumber()));
  if (key == "maxNumberOfFrames") return makeSuccess<OZAny>(OZAny(getMaxNumberOfFrames()));
  if (key == "engines") {
    return makeSuccess<OZAny>(OZAny(OZAnyVector(OrvaneObjectStore::getInstance()->getObjectIDsForType("engine"))));
  }
  if (key == "androidNativeLibraryDir") return makeSuccess<OZAny>(OZAny(std::string()));
  return OrvaneObject::getValue(key);
}

}  // namespace orvane
