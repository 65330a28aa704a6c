#include "Object/OrvaneObjectFactory.h"

#include <any>
#include <utility>

#include "AudioEngine/AudioEngineFactory.h"
#include "AudioEngine/Engine.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/AudioGraphFactory.h"
#include "AudioGraph/Nodes/Node.h"
#include "AudioGraph/Nodes/NodeFactory.h"
#include "AudioGraph/Nodes/NodeRegistry.h"
#include "Logging/Logger.h"
#include "Object/OrvaneObject.h"
#include "Object/OrvaneObjectRegistry.h"
#include "Object/OrvaneObjectStore.h"
#include "SDK/OrvaneSDK.h"

namespace orvane {

std::vector<std::shared_ptr<NodeFactory>> OrvaneObjectFactory::nodeFactories;
std::vector<std::shared_ptr<AudioEngineFactory>> OrvaneObjectFactory::engineFactories;

namespace {

/// A requested type cut at its first ".": prefix (empty: ask every factory)
/// and bare type.
struct TypeRequest {
  std::string prefix;
  std::string bareType;

  explicit TypeRequest(const std::string& type) {
    const std::size_t dot = type.find('.');
    if (dot == std::string::npos) {
      bareType = type;
    } else {
      prefix = type.substr(0, dot);
      bareType = type.substr(dot + 1);
    }
  }
  bool asks(const std::string& factoryPrefix) const { return prefix.empty() || prefix == factoryPrefix; }
};

/// The text under `key`, else under `alternative` (read only when `key` is
/// absent); a value that does not convert logs `castWarning` and gives nothing.
std::optional<std::string> readText(const OZAnyMap& config, const std::string& key, const std::string& alternative,
                                    const char* castWarning) {
  const std::string* present = config.hasKey(key) ? &key : config.hasKey(alternative) ? &alternative : nullptr;
  if (present == nullptr) return std::nullopt;
  try {
    return OZAny::convert<std::string>(config[*present]);
  } catch (const std::bad_any_cast&) {
    Logger::warning(castWarning);
    return std::nullopt;
  }
}

/// The map under `key`, read in place; a value that is not a map logs
/// `castError` and gives null.
const OZAnyMap* readMap(const OZAnyMap& config, const std::string& key, const char* castError) {
  try {
    return &OZAny::mapView(config[key]);
  } catch (const std::bad_any_cast&) {
    Logger::error(castError);
    return nullptr;
  }
}

/// The object's own configuration ("configuration", else "config"), read in
/// place: an engine's or node's configuration may hold a whole graph
/// description, nested to any depth. Null when absent or not a map.
const OZAnyMap* configurationIn(const OZAnyMap& config) {
  if (config.hasKey("configuration")) {
    return readMap(config, "configuration", "Could not cast node configuration to map.");
  }
  if (config.hasKey("config")) return readMap(config, "config", "Could not cast node config to map.");
  return nullptr;
}

const OZAnyMap& configurationOrEmpty(const OZAnyMap& config) {
  static const OZAnyMap empty;
  const OZAnyMap* found = configurationIn(config);
  return found != nullptr ? *found : empty;
}

/// The configured identifier, else the next generated one of its kind. The
/// number is drawn before anything else can fail, so a failed request still
/// uses it up.
std::string configuredOrNextID(const OZAnyMap& config, std::string (OrvaneObjectStore::*next)()) {
  std::optional<std::string> id = OrvaneObjectFactory::getObjectIDFromConfig(config);
  return id ? *id : (OrvaneObjectStore::getInstance()->*next)();
}

// The objects below are held by a unique_ptr until they are stored, so one
// that the store refuses, or whose entry throws in a store observer, is
// destroyed again (its destructor takes it out of the store).
bool enterIntoStore(OrvaneObject* object) { return OrvaneObjectStore::getInstance()->addObject(object); }

/// Appends `factory` unless it is null or a factory of the same prefix is
/// listed already (then warns and keeps the first). True when appended.
template <typename Factory>
bool appendUnlessPrefixTaken(std::vector<std::shared_ptr<Factory>>& factories, const std::shared_ptr<Factory>& factory,
                             std::string (Factory::*prefixOf)() const, const std::string& kind) {
  if (!factory) return false;
  const std::string prefix = ((*factory).*prefixOf)();
  for (const std::shared_ptr<Factory>& present : factories) {
    if (((*present).*prefixOf)() == prefix) {
      Logger::warning("[OrvaneObjectFactory] " + kind + " with " + prefix + " prefix has been already added.");
      return false;
    }
  }
  factories.push_back(factory);
  return true;
}

}  // namespace

std::optional<std::string> OrvaneObjectFactory::getObjectIDFromConfig(const OZAnyMap& config) {
  return readText(config, "objectID", "id", "[OrvaneObjectFactory] Could not cast object ID to string.");
}

std::optional<std::string> OrvaneObjectFactory::getObjectSubtypeFromConfig(const OZAnyMap& config) {
  return readText(config, "objectSubtype", "type", "[OrvaneObjectFactory] Could not cast object subtype to string.");
}

std::optional<OZAnyMap> OrvaneObjectFactory::getObjectConfigurationFromConfig(const OZAnyMap& config) {
  const OZAnyMap* found = configurationIn(config);
  if (found == nullptr) return std::nullopt;
  return *found;
}

Result<OrvaneObject*> OrvaneObjectFactory::createEngine(const OZAnyMap& config) {
  const std::string id = configuredOrNextID(config, &OrvaneObjectStore::getNextEngineID);
  if (id.empty()) return makeError<OrvaneObject*>(EMPTY_OBJECT_ID_ERROR);
  const std::optional<std::string> subtype = getObjectSubtypeFromConfig(config);
  if (!subtype) return makeError<OrvaneObject*>("The provided engine config does not contain a type field.");
  return createEngine(id, *subtype, configurationOrEmpty(config));
}

Result<OrvaneObject*> OrvaneObjectFactory::createEngine(const std::string& id, const std::string& type,
                                                        const OZAnyMap& config) {
  if (id.empty()) return makeError<OrvaneObject*>(EMPTY_OBJECT_ID_ERROR);
  OrvaneObjectStore* store = OrvaneObjectStore::getInstance();
  if (store->findObjectByID(id)) return makeError<OrvaneObject*>("An engine with ID \"" + id + "\" already exists.");

  const TypeRequest request(type);
  for (const std::shared_ptr<AudioEngineFactory>& factory : engineFactories) {
    const std::string prefix = factory->getEngineTypePrefix();
    if (!request.asks(prefix)) continue;
    std::unique_ptr<OrvaneObject> engine(factory->createEngine(id, request.bareType, config));
    if (!engine) continue;
    engine->setObjectID(id);
    engine->setParentObject(OrvaneSDK::getInstance());
    engine->setObjectSubtype(prefix + "." + request.bareType);
    if (!enterIntoStore(engine.get())) {
      return makeError<OrvaneObject*>("Could not add engine with ID \"" + id + "\" to the object store.");
    }
    return makeSuccess<OrvaneObject*>(engine.release());
  }
  return makeError<OrvaneObject*>("Could not create engine with type \"" + type + "\".");
}

OrvaneObject* OrvaneObjectFactory::createGraph(const OZAnyMap& config, OrvaneObject* parent) {
  const std::string id = configuredOrNextID(config, &OrvaneObjectStore::getNextGraphID);
  if (id.empty()) {
    Logger::error("[OrvaneObjectFactory] Could not create graph: " + EMPTY_OBJECT_ID_ERROR);
    return nullptr;
  }
  std::unique_ptr<OrvaneObject> graph(AudioGraphFactory::createGraph(id, config));
  if (!graph) return nullptr;
  graph->setObjectID(id);
  graph->setParentObject(parent);
  if (!enterIntoStore(graph.get())) return nullptr;
  return graph.release();
}

Result<OrvaneObject*> OrvaneObjectFactory::createNode(const OZAnyMap& config, OrvaneObject* parent) {
  const std::string id = configuredOrNextID(config, &OrvaneObjectStore::getNextNodeID);
  if (id.empty()) return makeError<OrvaneObject*>(EMPTY_OBJECT_ID_ERROR);
  const std::optional<std::string> subtype = getObjectSubtypeFromConfig(config);
  if (!subtype) return makeError<OrvaneObject*>("Node type not provided in configuration.");
  if (*subtype == INPUT_NODE_TYPE || *subtype == OUTPUT_NODE_TYPE) {
    return makeError<OrvaneObject*>("Cannot create input or output nodes using this method.");
  }
  // Every node factory makes Nodes, so what comes back is always a Node.
  Node* node = makeNode(id, *subtype, configurationOrEmpty(config));
  if (node == nullptr) return makeError<OrvaneObject*>("Could not create node with type \"" + *subtype + "\".");
  node->setParentObject(parent);
  return makeSuccess<OrvaneObject*>(node);
}

OrvaneObject* OrvaneObjectFactory::createNode(const std::string& id, const std::string& type, const OZAnyMap& config) {
  return makeNode(id, type, config);
}

Node* OrvaneObjectFactory::makeNode(const std::string& id, const std::string& type, const OZAnyMap& config) {
  if (id.empty()) {
    Logger::error("[OrvaneObjectFactory] Could not create node: " + EMPTY_OBJECT_ID_ERROR);
    return nullptr;
  }
  const TypeRequest request(type);
  for (const std::shared_ptr<NodeFactory>& factory : nodeFactories) {
    const std::string prefix = factory->getNodeTypePrefix();
    if (!request.asks(prefix)) continue;
    std::unique_ptr<Node> node(factory->createNode(request.bareType, config));
    if (!node) continue;
    node->setObjectID(id);
    node->setObjectSubtype(prefix + "." + request.bareType);
    if (!enterIntoStore(node.get())) return nullptr;
    return node.release();
  }
  return nullptr;
}

void OrvaneObjectFactory::addNodeFactory(std::shared_ptr<NodeFactory> factory) {
  appendUnlessPrefixTaken(nodeFactories, factory, &NodeFactory::getNodeTypePrefix, "Node factory");
}

void OrvaneObjectFactory::addAudioEngineFactory(std::shared_ptr<AudioEngineFactory> factory) {
  if (!appendUnlessPrefixTaken(engineFactories, factory, &AudioEngineFactory::getEngineTypePrefix,
                               "Audio engine factory")) {
    return;
  }
  for (const OZAnyMap& description : factory->getEngineObjectTypeInfos()) {
    OrvaneObjectRegistry::getInstance()->registerObjectType(description);
  }
}

std::vector<std::string> OrvaneObjectFactory::getEngineTypes() {
  std::vector<std::string> types;
  for (const std::shared_ptr<AudioEngineFactory>& factory : engineFactories) {
    const std::string prefix = factory->getEngineTypePrefix();
    for (const std::string& type : factory->getEngineTypes()) types.push_back(prefix + "." + type);
  }
  return types;
}

std::vector<NodeTypeInfo> OrvaneObjectFactory::getNodeTypes() { return NodeRegistry::getRegisteredNodeTypes(); }

}  // namespace orvane
