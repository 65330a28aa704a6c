#include "AudioGraph/AudioGraph.h"

#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

OZAnyMap listEntry(const std::string& name, const std::string& description) {
  return OZAnyMap{{CONFIGURATION_FIELD_NAME, name},
                  {CONFIGURATION_FIELD_TYPE, CONFIGURATION_TYPE_ARRAY},
                  {CONFIGURATION_FIELD_DESCRIPTION, description}};
}

}  // namespace

OZAnyMap AudioGraph::getObjectTypeInfo() {
  return OZAnyMap{
      {OBJECT_TYPE_FIELD_TYPE, "graph"},
      {OBJECT_TYPE_FIELD_SUBTYPE, "Orvane.AudioGraph"},
      {OBJECT_TYPE_FIELD_DESCRIPTION,
       "A directed graph of audio nodes connected by buses, the core Orvane processing unit."},
      {OBJECT_TYPE_FIELD_CONFIGURATION,
       OZAnyMap{
           {"nodes", listEntry("nodes", "List of nodes in the audio graph.")},
           {"connections",
            listEntry("connections", "List of audio connections between audio nodes in the audio graph.")},
           {"dataConnections",
            listEntry("dataConnections", "List of data connections between nodes in the audio graph.")},
       }},
  };
}

}  // namespace orvane
