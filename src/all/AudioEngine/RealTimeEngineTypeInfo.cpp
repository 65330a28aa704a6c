/*
 * Builds the nested map that describes the real-time engine and its three secondary-output
 * actions. Each call assembles the map anew and returns it by value, so nothing is shared between
 * callers. The RealTimeGraphRenderer constructor looks the actions up by the keys used here, so a
 * key renamed here has to be renamed there too.
 */
#include "AudioEngine/RealTimeEngineTypeInfo.h"

#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

// Each parameter described through this helper is required, as the optional flag is fixed to
// false. The caller repeats the name as the map key, and the two have to match.
OZAnyMap parameter(const std::string& name, const std::string& type, const std::string& description) {
  return OZAnyMap{{ACTION_PARAMETER_FIELD_NAME, name},
                  {ACTION_PARAMETER_FIELD_TYPE, type},
                  {ACTION_PARAMETER_FIELD_DESCRIPTION, description},
                  {ACTION_PARAMETER_FIELD_IS_OPTIONAL, false}};
}

}  // namespace

OZAnyMap realTimeEngineTypeInfo() {
  const OZAnyMap add{
      {ACTION_FIELD_DESCRIPTION, "Add a secondary output to the RealTimeGraphRenderer."},
      {ACTION_FIELD_PARAMETERS,
       OZAnyMap{{"device", parameter("device", ACTION_PARAMETER_TYPE_OBJECT,
                                     "The system audio device to add as secondary output.")},
                {"numberOfChannels", parameter("numberOfChannels", ACTION_PARAMETER_TYPE_INT,
                                               "The number of channels to use on the secondary output.")}}}};
  const OZAnyMap remove{
      {ACTION_FIELD_DESCRIPTION, "Remove a specific secondary output of the RealTimeGraphRenderer."},
      {ACTION_FIELD_PARAMETERS,
       OZAnyMap{{"id", parameter("id", ACTION_PARAMETER_TYPE_INT,
                                 "The ID of the system audio device to remove as secondary output.")}}}};
  // An action without parameters leaves the parameters field out instead of giving an empty map.
  const OZAnyMap clear{{ACTION_FIELD_DESCRIPTION, "Clear the secondary outputs of the RealTimeGraphRenderer."}};
  return OZAnyMap{{OBJECT_TYPE_FIELD_TYPE, "engine"},
                  {OBJECT_TYPE_FIELD_SUBTYPE, "Orvane.Realtime"},
                  {OBJECT_TYPE_FIELD_DESCRIPTION,
                   "Real-time audio engine that uses the platform's audio I/O for live input and output."},
                  {OBJECT_TYPE_FIELD_ACTIONS,
                   OZAnyMap{{"addSecondaryOutput", add}, {"removeSecondaryOutput", remove}, {"clearSecondaryOutputs", clear}}}};
}

}  // namespace orvane
