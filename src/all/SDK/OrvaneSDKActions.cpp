// The SDK object's type description and its twelve actions.
//
// The handlers are thin: they check and convert their parameters and call the
// SDK's own operations or its asset manager. Exceptions of those operations
// (a parameter that does not convert, invalid Base64 in an upload) are not
// caught here; the caller of callAction deals with them.

#include <optional>
#include <vector>

#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "FileSystem/HostPath.h"
#include "Object/ObjectSchemaLookup.h"
#include "Object/OrvaneObjectFactory.h"
#include "Object/OrvaneObjectRegistry.h"
#include "SDK/OrvaneSDK.h"
#include "Schema/SchemaConstants.h"
#include "Values/OZAnyVector.h"

namespace orvane {

namespace {

// Builds a property entry without a default value. The default field is then absent altogether,
// which a reader can tell apart from a default that is present.
OZAnyMap property(const std::string& type, bool readOnly, const std::string& description) {
  return OZAnyMap{
      {PROPERTY_FIELD_TYPE, type}, {PROPERTY_FIELD_READ_ONLY, readOnly}, {PROPERTY_FIELD_DESCRIPTION, description}};
}

// Extends the entry of the shorter overload by the default field. "logLevel" uses it to carry
// LOG_LEVEL_INFO, while "versionName" has no default and uses the shorter one.
OZAnyMap property(const std::string& type, bool readOnly, const std::string& description, const OZAny& defaultValue) {
  OZAnyMap entry = property(type, readOnly, description);
  entry.set(PROPERTY_FIELD_DEFAULT_VALUE, defaultValue);
  return entry;
}

/// A parameter entry; `named` ones also carry "name" (their key).
struct Parameter {
  // Serves as the key in the action's parameter map, so it must be unique within one action: a
  // second entry of the same name would be set on the same key.
  std::string name;
  std::string type;
  bool isOptional;
  std::string description;
  // Comes last and has a default, so that most brace lists can stop after the description. The
  // four directory parameters of "initialize" pass false and therefore get no "name" field.
  bool named = true;
};

// Turns a parameter list into the nested map of an action entry. With an empty list the parameters
// field is left out rather than set to an empty map, so "deinitialize" carries just its
// description.
OZAnyMap action(const std::string& description, const std::vector<Parameter>& parameters = {}) {
  OZAnyMap entry{{ACTION_FIELD_DESCRIPTION, description}};
  if (parameters.empty()) return entry;
  OZAnyMap entries;
  for (const Parameter& parameter : parameters) {
    OZAnyMap parameterEntry{{ACTION_PARAMETER_FIELD_TYPE, parameter.type},
                            {ACTION_PARAMETER_FIELD_DESCRIPTION, parameter.description},
                            {ACTION_PARAMETER_FIELD_IS_OPTIONAL, parameter.isOptional}};
    if (parameter.named) parameterEntry.set(ACTION_PARAMETER_FIELD_NAME, parameter.name);
    entries.set(parameter.name, OZAny(parameterEntry));
  }
  entry.set(ACTION_FIELD_PARAMETERS, OZAny(entries));
  return entry;
}

// The required "path" parameter, shared by the five asset actions so that their entries differ
// only in the description.
Parameter pathParameter(const std::string& description) {
  return {"path", ACTION_PARAMETER_TYPE_STRING, false, description};
}

}  // namespace

// Single source for the declarations: the constructor registers properties and actions from this
// map, and initialize hands a newly built one to the object registry. It is static and reads no
// instance state. Renaming a key here means renaming it in registerProperties or registerActions
// too, since both look entries up by name.
OZAnyMap OrvaneSDK::getObjectTypeInfo() {
  const OZAny logLevels = OZAnyVector{OZAny(LOG_LEVEL_NONE), OZAny(LOG_LEVEL_ERROR), OZAny(LOG_LEVEL_WARNING),
                                      OZAny(LOG_LEVEL_INFO), OZAny(LOG_LEVEL_DEBUG), OZAny(LOG_LEVEL_TRACE)};
  // Built apart from the other properties because the helper has no argument for the list of
  // options, which is added to the entry afterwards.
  OZAnyMap logLevel = property(PROPERTY_TYPE_STRING, false, "The logging level of the SDK.", OZAny(LOG_LEVEL_INFO));
  logLevel.set(PROPERTY_FIELD_OPTIONS, logLevels);

  const OZAnyMap properties{
      {"versionName", property(PROPERTY_TYPE_STRING, true, "The version name of the Orvane SDK.")},
      {"buildNumber", property(PROPERTY_TYPE_INT, true, "The build number of the Orvane SDK.")},
      {"logLevel", logLevel},
      {"tempDirPath", property(PROPERTY_TYPE_STRING, false, "The path to the temporary directory used by the SDK.",
                               OZAny(std::string()))},
      {"isInitialized", property(PROPERTY_TYPE_BOOLEAN, true, "Indicates whether the SDK has been initialized.")},
      {"androidNativeLibraryDir",
       property(PROPERTY_TYPE_STRING, true,
                "The path to the directory containing bundled libraries extracted by Android installer (requires "
                "extractNativeLibs flag in AndroidManifest and useLegacyPackaging in gradle config).")},
  };

  const std::string& text = ACTION_PARAMETER_TYPE_STRING;
  // These entries describe the actions to clients. The handlers in registerActions still test for
  // required keys themselves, so a change to a parameter here needs the matching change there.
  const OZAnyMap actions{
      {"initialize", action("Initializes the Orvane SDK with the provided configuration.",
                            {{"tempDirPath", text, true, "The path to the temporary directory.", false},
                             {"systemAssetsDirPath", text, true, "The path to the system assets directory.", false},
                             {"userAssetsDirPath", text, true, "The path to the user assets directory.", false},
                             {"outputAssetsDirPath", text, true, "The path to the output assets directory.", false},
                             {"extensions", ACTION_PARAMETER_TYPE_OBJECT, true,
                              "The list of extensions to load with their configurations."}})},
      {"deinitialize", action("Deinitializes the Orvane SDK.")},
      {"getEngineTypes", action("Returns the list of all registered engine types.")},
      {"getNodeTypes", action("Returns the list of all registered node types.")},
      {"getObjectTypes",
       action("Returns the list of all registered object types, optionally filtered by object kind.",
              {{"type", text, true,
                "Optional object kind filter (e.g. \"orvane\", \"engine\", \"graph\", \"node\", \"extension\"). If "
                "omitted, returns all registered object types."}})},
      {"createEngine", action("Creates a new audio engine with the provided configuration.",
                              {{"config", ACTION_PARAMETER_TYPE_OBJECT, false, "The configuration for the engine."}})},
      {"destroyEngine", action("Destroys the audio engine with the given ObjectID.",
                               {{"engineID", text, false, "The ObjectID of the engine to destroy."}})},
      {"resolveFilePath",
       action("Resolves a file path using the asset manager.", {pathParameter("The path of the file to resolve.")})},
      {"listAssetFiles", action("Returns a list of all asset files available in the assets directory.",
                                {pathParameter("The path of the asset directory whose files to list.")})},
      {"downloadFile", action("Downloads a file.", {pathParameter("The path of the file to download.")})},
      {"uploadFile", action("Uploads a file.",
                            {pathParameter("The path of the file to upload."),
                             {"size", ACTION_PARAMETER_TYPE_INT, false, "The size of the file to upload in bytes."},
                             {"data", text, false, "The base 64 encoded data of the file to upload."}})},
      {"deleteFile", action("Deletes a file.", {pathParameter("The path of the file to delete.")})},
  };

  return OZAnyMap{
      {OBJECT_TYPE_FIELD_TYPE, "orvane"},
      {OBJECT_TYPE_FIELD_SUBTYPE, "Orvane.SDK"},
      {OBJECT_TYPE_FIELD_DESCRIPTION,
       "The top-level Orvane SDK singleton; parent of all engines, graphs, and extensions."},
      {OBJECT_TYPE_FIELD_PROPERTIES, properties},
      {OBJECT_TYPE_FIELD_ACTIONS, actions},
      {OBJECT_TYPE_FIELD_EVENTS, OZAnyMap()},
  };
}

// Pairs each handler with its description from the type information. It runs inside the
// constructor, before directories are configured or an asset manager exists, so handlers must look
// at the SDK's state when they are called, not when they are registered.
void OrvaneSDK::registerActions(const OZAnyMap& typeInfo) {
  // Captures by reference, which is fine only because it is used within this function. The
  // handlers themselves outlive the call and capture `this` or the operation by value.
  auto declare = [&](const std::string& name, OZAny::ActionHandler handler) {
    registerAction(name, getObjectAction(typeInfo, name), handler);
  };
  // The five asset actions need the asset manager that initialize creates.
  auto withAssets = [this](Result<OZAny> (*operation)(AssetManager&, const OZAnyMap&)) -> OZAny::ActionHandler {
    // Tests the manager rather than the initialised flag, so asset actions already work while
    // initialize is starting the extensions. The test precedes the operation: without a manager, a
    // call that also lacks "path" gets the not-initialized error. The operation is a plain
    // function pointer, so the lambdas passed in cannot capture anything.
    return [this, operation](const OZAnyMap& params) {
      if (!assetManager) return makeError<OZAny>(SDK_NOT_INITIALIZED_ERROR);
      return operation(*assetManager, params);
    };
  };

  // Success answers with the text "orvane", the SDK object's own identifier, instead of an empty
  // result; a failure passes on the message of initialize unchanged.
  declare("initialize", [this](const OZAnyMap& params) {
    const Result<void> result = initialize(params);
    return result.isError() ? makeError<OZAny>(result.error()) : makeSuccess<OZAny>(OZAny("orvane"));
  });
  declare("deinitialize", [this](const OZAnyMap&) { return deinitialize().toAny(); });
  declare("getEngineTypes", [](const OZAnyMap&) {
    return makeSuccess<OZAny>(OZAny(OZAnyVector(OrvaneObjectFactory::getEngineTypes())));
  });
  declare("getNodeTypes", [](const OZAnyMap&) {
    OZAnyVector types;
    // Each type description is converted to a map, because the result has to consist of generic
    // values.
    for (const NodeTypeInfo& info : OrvaneObjectFactory::getNodeTypes()) types.push_back(OZAny(info.toMap()));
    return makeSuccess<OZAny>(OZAny(types));
  });
  declare("getObjectTypes", [](const OZAnyMap& params) {
    const OrvaneObjectRegistry* registry = OrvaneObjectRegistry::getInstance();
    // The filter is applied only when the key is present: {"type": "engine"} asks the registry for
    // that kind alone, and an empty parameter map asks for all registered types.
    const std::vector<OZAnyMap> types =
        params.hasKey("type") ? registry->getObjectTypesForType(OZAny::convert<std::string>(params["type"]))
                              : registry->getObjectTypes();
    return makeSuccess<OZAny>(OZAny(OZAnyVector(types)));
  });
  // The whole parameter map is the engine configuration ("type", optional "id").
  declare("createEngine", [this](const OZAnyMap& params) { return createEngine(params).toAny(); });
  declare("destroyEngine", [this](const OZAnyMap& params) {
    // The absent key is caught before the conversion, so it gets its own message. An "engineID" of
    // "orvane" gets further but ends in "Could not find engine with ID: orvane", because the SDK
    // object is not an engine.
    if (!params.hasKey("engineID")) return makeError<OZAny>("Missing 'engineID' parameter in destroyEngine action.");
    return destroyEngine(OZAny::convert<std::string>(params["engineID"])).toAny();
  });
  // Unlike the other four asset actions, this one checks its parameter here, because resolvePath
  // takes a plain path and returns no Result that could carry an error. A path holding a NUL is
  // refused before it is resolved.
  declare("resolveFilePath", withAssets([](AssetManager& assets, const OZAnyMap& params) {
            if (!params.hasKey("path")) return makeError<OZAny>("Missing 'path' parameter.");
            const std::string path = OZAny::convert<std::string>(params["path"]);
            if (const Result<void> checked = filesystem::checkHostPath("path", path); checked.isError()) {
              return checked.toAny();
            }
            return makeSuccess<OZAny>(OZAny(assets.resolvePath(path)));
          }));
  // This action and the three below hand over the whole parameter map, and the Result of the asset
  // manager becomes the answer as it is, errors included.
  declare("listAssetFiles",
          withAssets([](AssetManager& assets, const OZAnyMap& params) { return assets.listFiles(params); }));
  declare("downloadFile",
          withAssets([](AssetManager& assets, const OZAnyMap& params) { return assets.downloadFile(params); }));
  declare("uploadFile",
          withAssets([](AssetManager& assets, const OZAnyMap& params) { return assets.uploadFile(params); }));
  declare("deleteFile",
          withAssets([](AssetManager& assets, const OZAnyMap& params) { return assets.deleteFile(params); }));
}

}  // namespace orvane
