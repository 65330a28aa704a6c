/*
 * Turns an emitted event into an action call on another node. On each event the listener makes a
 * parameter map of the event data, asks the destination which parameters the action declares, fits
 * the one to the other and makes the call. Nothing is kept between events but the target pointer
 * and the action name. Where "getActions" answers with an error or does not list the action, the
 * schema is empty, and the action is still called, with an empty map.
 */
#include "AudioGraph/DataConnection.h"

#include <any>
#include <exception>

#include "Logging/Logger.h"
#include "Object/OrvaneObject.h"
#include "Schema/SchemaConstants.h"
#include "Values/AnyValue.h"

namespace orvane {

namespace {

const std::string kUnknownKind = "unknown";

// Logging must not become the way an exception escapes the listener.
void logActionFailure(const std::string& reason) noexcept {
  try {
    Logger::error("[AudioGraph] Could not call action on audio node. " + reason);
  } catch (...) {
  }
}

OZAnyMap eventParameters(const OZAny& data) {
  if (data.type() == OZAny::kindMap) return OZAny::convert<OZAnyMap>(data);
  return OZAnyMap{{"data", data}};
}

}  // namespace

std::string getTypeOfParameterValue(const OZAny& value) {
  switch (value.type()) {
    case OZAny::kindBool:
      return ACTION_PARAMETER_TYPE_BOOLEAN;
    case OZAny::kindInteger:
      return ACTION_PARAMETER_TYPE_INT;
    case OZAny::kindFloat:
    case OZAny::kindDouble:
      return ACTION_PARAMETER_TYPE_FLOAT;
    case OZAny::kindString:
      return ACTION_PARAMETER_TYPE_STRING;
    default:
      return kUnknownKind;
  }
}

std::optional<OZAny> convertParameterValueToType(const OZAny& value, const std::string& type) {
  const std::any held = value.toAny();
  // Only a bad cast counts as not convertible here; any other exception passes on to the caller,
  // and in a running connection the listener's handlers log it.
  try {
    if (type == ACTION_PARAMETER_TYPE_BOOLEAN) return OZAny(AnyValue::toBool(held));
    if (type == ACTION_PARAMETER_TYPE_INT) return OZAny(AnyValue::toInt(held));
    if (type == ACTION_PARAMETER_TYPE_FLOAT) return OZAny(AnyValue::toFloat(held));
    if (type == ACTION_PARAMETER_TYPE_STRING) return OZAny(AnyValue::toString(held));
  } catch (const std::bad_any_cast&) {
  }
  return std::nullopt;
}

OZAnyMap getActionParametersForObject(OrvaneObject& object, const std::string& actionName) {
  const Result<OZAny> actions = object.callAction("getActions", OZAnyMap());
  if (actions.isError()) return OZAnyMap();
  const OZAnyMap entries = OZAny::convert<OZAnyMap>(actions.value());
  if (!entries.hasKey(actionName)) return OZAnyMap();
  const OZAnyMap entry = OZAny::convert<OZAnyMap>(entries[actionName]);
  if (!entry.hasKey(ACTION_FIELD_PARAMETERS)) return OZAnyMap();
  return OZAny::convert<OZAnyMap>(entry[ACTION_FIELD_PARAMETERS]);
}

OZAnyMap mapActionParameters(const OZAnyMap& parameterSchema, const OZAnyMap& parameters) {
  OZAnyMap mapped;
  // Maps iterate in ascending key order, which both the schema walk and the
  // fallback searches rely on.
  for (const auto& [name, schemaValue] : parameterSchema) {
    const OZAnyMap entry = OZAny::convert<OZAnyMap>(schemaValue);
    const std::string type = OZAnyMap::get<std::string>(entry, ACTION_PARAMETER_FIELD_TYPE, "");
    const bool optional = OZAnyMap::get<bool>(entry, ACTION_PARAMETER_FIELD_IS_OPTIONAL, false);

    if (parameters.hasKey(name)) {
      const OZAny& value = parameters[name];
      if (getTypeOfParameterValue(value) == type) {
        mapped.set(name, value);
      } else {
        // An integer supplied for a float parameter differs in kind too, so it goes through the
        // conversion.
        mapped.set(name, convertParameterValueToType(value, type).value_or(value));
      }
      continue;
    }
    if (optional) continue;

    bool found = false;
    // A value taken here is not used up, so one value can fill several names: two missing required
    // floats given {"data": 0.5} both become 0.5.
    for (const auto& [key, value] : parameters) {
      if (getTypeOfParameterValue(value) == type) {
        mapped.set(name, value);
        found = true;
        break;
      }
    }
    if (found) continue;
    // Reached only when no value has the right kind, so a later exact match beats an earlier
    // convertible one: for a missing float, {"a": "0.25", "b": 0.5} gives 0.5, not 0.25.
    for (const auto& [key, value] : parameters) {
      if (std::optional<OZAny> converted = convertParameterValueToType(value, type)) {
        mapped.set(name, *converted);
        break;
      }
    }
  }
  return mapped;
}

EventListener makeDataConnectionListener(OrvaneObject& destination, const std::string& actionName) {
  // The lambda copies this pointer and the name, so it may outlive this call but must not run once
  // the destination is gone.
  OrvaneObject* target = &destination;
  return [target, actionName](const std::string& eventName, const OZAny& data) {
    try {
      if (Logger::isEnabled(LogLevel::debug))
        Logger::debug("[AudioGraph] Data connection triggered: event '" + eventName + "' -> action '" + actionName +
                      "'");
      const OZAnyMap mapped =
          mapActionParameters(getActionParametersForObject(*target, actionName), eventParameters(data));
      const Result<OZAny> called = target->callAction(actionName, mapped);
      if (called.isError()) logActionFailure(called.error());
    } catch (const std::exception& e) {
      logActionFailure(e.what());
    } catch (...) {
      logActionFailure("unknown exception");
    }
  };
}

}  // namespace orvane
