#pragma once
// The process-wide root object "orvane".
//
// The SDK object is created on first use and lives until the process ends.
// It is the parent of every engine and extension, owns the temporary
// directory and the asset manager, and wires the system together in
// initialize: log destination, directories, asset manager, extensions, the
// object type descriptions, the engine factory and the node factory. Until
// initialize has succeeded no node can be constructed, and the engine and
// asset operations answer "OrvaneSDK has not been initialized yet.".
//
//   OrvaneSDK* sdk = OrvaneSDK::getInstance();
//   sdk->initialize(OZAnyMap{{"tempDirPath", "/var/tmp/app/"}});
//   Result<std::string> id = sdk->createEngine(OZAnyMap{{"type", "Orvane.Realtime"}});
//   sdk->callAction("resolveFilePath", OZAnyMap{{"path", "@output/take.wav"}});
//
// Properties (reads and writes reach getValue and setValue): "versionName",
// "buildNumber", "isInitialized", "androidNativeLibraryDir" (read-only),
// "logLevel" and "tempDirPath". getValue also answers "maxNumberOfFrames" and
// "engines" (the identifiers of all stored engines).
//
// Actions: "initialize", "deinitialize", "getEngineTypes", "getNodeTypes",
// "getObjectTypes", "createEngine", "destroyEngine", "resolveFilePath",
// "listAssetFiles", "downloadFile", "uploadFile", "deleteFile" (see
// getObjectTypeInfo and OrvaneSDKActions.cpp).
//
// Initialisation configuration (every key optional, others ignored):
//   "tempDirPath"          new temporary directory, created when missing; ""
//                          keeps the current one
//   "systemAssetsDirPath", "userAssetsDirPath", "outputAssetsDirPath"
//                          asset directories; by default the temporary
//                          directory joined with "system", "user", "output"
//   "extensions"           map: extension name -> its configuration map
//
// deinitialize deinitialises the extensions and leaves the SDK initialised:
// nodes, engines and assets keep working, and a second initialize is refused.
//
// The macOS build (ORVANE_MACOS_LAYER) installs ApplePlatformInfoProvider
// instead of the Linux one, reports its own build constants and can load
// extension libraries (loadExtensions).
//
// The platform provider is installed by the constructor; a provider installed
// before the first getInstance wins (PlatformInfo keeps the first).
//
// Ownership: the SDK owns its asset manager and the engines it creates until
// destroyEngine deletes them.
//
// Threads: control thread only, one call at a time; the first getInstance
// must not race with another. isInitialized may be read from any thread.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Object/OrvaneObject.h"
#include "SDK/AssetManager.h"

namespace orvane {

class OrvaneSDK : public OrvaneObject {
 public:
  /// The SDK object; the first call constructs it, gives it the identifier
  /// "orvane", no parent, and enters it into the object store.
  static OrvaneSDK* getInstance();
  /// The initialised flag (constructs the SDK object when needed).
  static bool isInitialized();
  /// A copy of the temporary directory; "" when none could be set.
  static std::string getTemporaryDirectoryPath();

  /// "1.0.0" ("3.2.2" in the macOS build).
  static std::string getVersionName();
  /// 1 (493 in the macOS build).
  static unsigned int getBuildNumber();
  /// 48000.
  static unsigned int getMaxNumberOfFrames();
  /// A fresh copy of the SDK's object type description: "type" "orvane",
  /// "subtype" "Orvane.SDK", "description", "properties", "actions" (the
  /// twelve actions with their parameters) and empty "events".
  static OZAnyMap getObjectTypeInfo();

  ~OrvaneSDK() override;

  /// Wires the system together (see the class comment). Errors: "OrvaneSDK
  /// has already been initialized."; a "tempDirPath" or asset directory
  /// holding a NUL character (checkHostPath's text, before anything is
  /// created or changed); a temporary directory that cannot be used.
  /// Extension failures are logged and skipped. A "tempDirPath",
  /// asset directory or "extensions" value of the wrong kind throws the
  /// map's typed-read exception; the SDK then stays uninitialised. Once the
  /// temporary directory is fixed, the temporary recordings that processes
  /// now gone left in it are removed (see StaleRecordings.h).
  Result<void> initialize(const OZAnyMap& config);
  /// Deinitialises every extension (their errors are ignored).
  Result<void> deinitialize();

#if defined(ORVANE_MACOS_LAYER)
  /// macOS build only: loads extension libraries, one OZAnyMap per library
  /// with "libraryPath" (an absolute path) and optionally "config" (the map
  /// handed to the library's entry point, see SDK/ExtensionLibrary.h), in
  /// order. Every failure is logged as a warning and the next entry is still
  /// loaded: a missing or wrong-kind "libraryPath", a wrong-kind "config", a
  /// library that does not load ("[OrvaneSDK] Failed to load extension
  /// library: <path>"); other keys log "[OrvaneSDK] Unknown parameter: <key>".
  /// Uses none of the SDK's state; an extension the entry point registers
  /// is then initialised by initialize's "extensions".
  void loadExtensions(std::vector<OZAnyMap> extensions);
#endif

  /// Creates an engine through the object factory ("type", optional "id" or
  /// "objectID", optional "config"/"configuration") and returns its
  /// identifier; the SDK owns it. Errors: not initialised, "Could not create
  /// engine: " + the factory's message.
  Result<std::string> createEngine(const OZAnyMap& config);
  /// Removes and deletes the engine found by URI or identifier. Errors: not
  /// initialised, "Could not find engine with ID: <engineID>" (also for an
  /// object that is not an engine, which is left alone).
  Result<void> destroyEngine(std::string engineID);

  /// Creates `path` when missing (one level); when it is then a directory it
  /// becomes the temporary directory (true). Otherwise, and for a path
  /// holding a NUL character, nothing changes (false).
  /// Asset directories already made by initialize do not move.
  bool setTemporaryDirectoryPath(const std::string& path);

  /// The asset manager made by initialize; null before.
  AssetManager* getAssetManager() const { return assetManager.get(); }

  /// "tempDirPath" (failure when the directory cannot be used or the path
  /// holds a NUL character), "logLevel"
  /// (one of "none", "error", "warning", "info", "debug", "trace"; any other
  /// text fails and leaves the level); other keys as OrvaneObject.
  Result<void> setValue(const std::string& key, const OZAny& value) override;
  /// The keys listed in the class comment; other keys as OrvaneObject.
  Result<OZAny> getValue(const std::string& key) override;

 private:
  OrvaneSDK();
  void registerProperties(const OZAnyMap& typeInfo);
  void registerActions(const OZAnyMap& typeInfo);

  static OrvaneSDK* instance;

  std::atomic<bool> initialized{false};
  std::string temporaryDirectoryPath;
  std::unique_ptr<AssetManager> assetManager;
};

/// The failure of every operation that needs an initialised SDK.
inline const std::string SDK_NOT_INITIALIZED_ERROR = "OrvaneSDK has not been initialized yet.";

}  // namespace orvane
