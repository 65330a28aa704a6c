#pragma once
// The shared vocabulary of object type descriptions: key texts, value type
// words, units, node categories and log-level names.
//
// The constants are inline variables defined in this header. Any translation
// unit that uses one includes this header before defining its own statics, and
// inline variables defined earlier in every such unit are initialised first,
// so a static initialiser elsewhere in the library may read them safely.
//
// An object type description is an OZAnyMap:
//   "type"          text: "orvane", "engine", "graph", "node" or "extension"   (required)
//   "subtype"       text: namespace "." type name, e.g. "Orvane.AudioGraph";
//                   an extension's name for an extension                      (required)
//   "description"   text                                                      (required)
//   "displayName"   text
//   "categories"    list of NODE_CATEGORY_* texts
//   "configuration" map: entry name -> configuration entry
//   "properties"    map: property name -> property entry
//   "actions"       map: action name -> action entry
//   "events"        map: event name -> event entry
//
// Entries (each an OZAnyMap):
//   configuration    "name" (= its key), "type" (CONFIGURATION_TYPE_*), "description",
//                    optional "default", "min", "max", "options"; the registry adds "value".
//   property         "type" (PROPERTY_TYPE_*), "description", "readOnly" (required),
//                    optional "name" (= its key), "unit" (PROPERTY_UNIT_*), "min", "max",
//                    "options", "default"; registration adds "getter", "setter" or "value".
//   action           "description", optional "name", optional "parameters"
//                    (name -> action parameter entry); registration adds "handler".
//   action parameter "name" (= its key), "description", "type" (ACTION_PARAMETER_TYPE_*),
//                    "isOptional".
//   event            "description", optional "name", optional "data"
//                    (field name -> event data entry).
//   event data       "name" (= its key), "description", "type" (EVENT_DATA_TYPE_*).

#include <string>

namespace orvane {

// Object type description keys.
inline const std::string OBJECT_TYPE_FIELD_TYPE = "type";
inline const std::string OBJECT_TYPE_FIELD_SUBTYPE = "subtype";
inline const std::string OBJECT_TYPE_FIELD_DESCRIPTION = "description";
inline const std::string OBJECT_TYPE_FIELD_DISPLAY_NAME = "displayName";
inline const std::string OBJECT_TYPE_FIELD_CATEGORIES = "categories";
inline const std::string OBJECT_TYPE_FIELD_CONFIGURATION = "configuration";
inline const std::string OBJECT_TYPE_FIELD_PROPERTIES = "properties";
inline const std::string OBJECT_TYPE_FIELD_ACTIONS = "actions";
inline const std::string OBJECT_TYPE_FIELD_EVENTS = "events";

// Configuration entry keys and value types.
inline const std::string CONFIGURATION_FIELD_TYPE = "type";
inline const std::string CONFIGURATION_FIELD_NAME = "name";
inline const std::string CONFIGURATION_FIELD_DESCRIPTION = "description";
inline const std::string CONFIGURATION_FIELD_DEFAULT = "default";
inline const std::string CONFIGURATION_FIELD_MIN_VALUE = "min";
inline const std::string CONFIGURATION_FIELD_MAX_VALUE = "max";
inline const std::string CONFIGURATION_FIELD_OPTIONS = "options";
inline const std::string CONFIGURATION_FIELD_VALUE = "value";
inline const std::string CONFIGURATION_TYPE_BOOLEAN = "boolean";
inline const std::string CONFIGURATION_TYPE_FLOAT = "float";
inline const std::string CONFIGURATION_TYPE_INT = "int";
inline const std::string CONFIGURATION_TYPE_STRING = "string";
inline const std::string CONFIGURATION_TYPE_ARRAY = "array";

// Property entry keys, value types and units.
inline const std::string PROPERTY_FIELD_TYPE = "type";
inline const std::string PROPERTY_FIELD_NAME = "name";
inline const std::string PROPERTY_FIELD_DESCRIPTION = "description";
inline const std::string PROPERTY_FIELD_DEFAULT_VALUE = "default";
inline const std::string PROPERTY_FIELD_UNIT = "unit";
inline const std::string PROPERTY_FIELD_MIN_VALUE = "min";
inline const std::string PROPERTY_FIELD_MAX_VALUE = "max";
inline const std::string PROPERTY_FIELD_OPTIONS = "options";
inline const std::string PROPERTY_FIELD_READ_ONLY = "readOnly";
inline const std::string PROPERTY_FIELD_VALUE = "value";
inline const std::string PROPERTY_FIELD_GETTER = "getter";
inline const std::string PROPERTY_FIELD_SETTER = "setter";
inline const std::string PROPERTY_TYPE_BOOLEAN = "boolean";
inline const std::string PROPERTY_TYPE_FLOAT = "float";
inline const std::string PROPERTY_TYPE_INT = "int";
inline const std::string PROPERTY_TYPE_STRING = "string";
inline const std::string PROPERTY_UNIT_MS = "ms";
inline const std::string PROPERTY_UNIT_DB = "dB";
inline const std::string PROPERTY_UNIT_PERCENT = "%";
inline const std::string PROPERTY_UNIT_HZ = "Hz";
inline const std::string PROPERTY_UNIT_SEMITONES = "semitones";
inline const std::string PROPERTY_UNIT_BPM = "BPM";
inline const std::string PROPERTY_UNIT_SAMPLES = "samples";
inline const std::string PROPERTY_UNIT_FRAMES = "frames";
inline const std::string PROPERTY_UNIT_CHANNELS = "channels";
inline const std::string PROPERTY_UNIT_BYTES = "bytes";
inline const std::string PROPERTY_UNIT_BITS = "bits";

// Action and action parameter keys and types.
inline const std::string ACTION_FIELD_NAME = "name";
inline const std::string ACTION_FIELD_DESCRIPTION = "description";
inline const std::string ACTION_FIELD_PARAMETERS = "parameters";
inline const std::string ACTION_FIELD_HANDLER = "handler";
inline const std::string ACTION_PARAMETER_FIELD_NAME = "name";
inline const std::string ACTION_PARAMETER_FIELD_DESCRIPTION = "description";
inline const std::string ACTION_PARAMETER_FIELD_TYPE = "type";
inline const std::string ACTION_PARAMETER_FIELD_IS_OPTIONAL = "isOptional";
inline const std::string ACTION_PARAMETER_TYPE_BOOLEAN = "boolean";
inline const std::string ACTION_PARAMETER_TYPE_FLOAT = "float";
inline const std::string ACTION_PARAMETER_TYPE_INT = "int";
inline const std::string ACTION_PARAMETER_TYPE_STRING = "string";
inline const std::string ACTION_PARAMETER_TYPE_OBJECT = "object";

// Event and event data keys and types.
inline const std::string EVENT_FIELD_NAME = "name";
inline const std::string EVENT_FIELD_DESCRIPTION = "description";
inline const std::string EVENT_FIELD_DATA = "data";
inline const std::string EVENT_DATA_FIELD_NAME = "name";
inline const std::string EVENT_DATA_FIELD_DESCRIPTION = "description";
inline const std::string EVENT_DATA_FIELD_TYPE = "type";
inline const std::string EVENT_DATA_TYPE_BOOLEAN = "boolean";
inline const std::string EVENT_DATA_TYPE_FLOAT = "float";
inline const std::string EVENT_DATA_TYPE_INT = "int";
inline const std::string EVENT_DATA_TYPE_STRING = "string";

// Node categories.
inline const std::string NODE_CATEGORY_AUDIO_PROCESSING = "Audio Processing";
inline const std::string NODE_CATEGORY_MIXING = "Mixing";
inline const std::string NODE_CATEGORY_MUSIC = "Music";
inline const std::string NODE_CATEGORY_VOICE = "Voice";
inline const std::string NODE_CATEGORY_GENERATION = "Generation";
inline const std::string NODE_CATEGORY_ANALYSIS = "Analysis";
inline const std::string NODE_CATEGORY_EFFECTS = "Effects";
inline const std::string NODE_CATEGORY_UTILITY = "Utility";
inline const std::string NODE_CATEGORY_AI = "AI";
inline const std::string NODE_CATEGORY_RTC = "RTC";

// Log-level names.
inline const std::string LOG_LEVEL_NONE = "none";
inline const std::string LOG_LEVEL_ERROR = "error";
inline const std::string LOG_LEVEL_WARNING = "warning";
inline const std::string LOG_LEVEL_INFO = "info";
inline const std::string LOG_LEVEL_DEBUG = "debug";
inline const std::string LOG_LEVEL_TRACE = "trace";

// Namespace of the built-in node types: a built-in node's subtype is this,
// a dot and the node type name ("Orvane.Gain").
inline const std::string ORVANE_NODE_NAMESPACE = "Orvane";

}  // namespace orvane
