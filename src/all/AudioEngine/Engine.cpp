/*
 * Registers the schema shared by the renderers and routes requests to it. The constructor binds
 * the two texts by reference to members of the engine, so registry access works directly on them.
 * Later reads and calls enter through getValue and callAction, which handle "type" and "getState"
 * here and pass the rest to OrvaneObject.
 */
#include "AudioEngine/Engine.h"

#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

OZAnyMap textProperty(const std::string& description) {
  return OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_STRING},
                  {PROPERTY_FIELD_READ_ONLY, false},
                  {PROPERTY_FIELD_DESCRIPTION, description},
                  {PROPERTY_FIELD_DEFAULT_VALUE, std::string()}};
}

/// Getter and setter of one text member of the engine.
OZAny textGetter(const std::string& text) {
  // Captures a reference, not a copy, so a read sees the current text; the string must outlive the
  // closure.
  return OZAny(OZAny::Getter([&text] { return OZAny(text); }));
}

OZAny textSetter(std::string& text) {
  return OZAny(OZAny::Setter([&text](const OZAny& value) { text = OZAny::convert<std::string>(value); }));
}

}  // namespace

Engine::Engine(const std::string& id) : OrvaneObject("engine") {
  setObjectID(id);
  registerProperty("isRunning", OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_BOOLEAN},
                                         {PROPERTY_FIELD_DESCRIPTION, "Indicates whether the engine is currently running."},
                                         {PROPERTY_FIELD_READ_ONLY, true}});
  // Members are constructed before this body runs, so the references bound here are already valid.
  registerProperty("title", textProperty("The title of the engine."), textGetter(title), textSetter(title));
  registerProperty("description", textProperty("The description of the engine."), textGetter(description),
                   textSetter(description));
  registerAction("start", OZAnyMap{{ACTION_FIELD_DESCRIPTION, "Starts the engine."}});
  registerAction("stop", OZAnyMap{{ACTION_FIELD_DESCRIPTION, "Stops the engine."}});
}

Engine::~Engine() = default;

Result<OZAny> Engine::getValue(const std::string& key) {
  if (key == "type") return makeSuccess<OZAny>(OZAny(getObjectSubtype().value_or(std::string())));
  return OrvaneObject::getValue(key);
}

Result<OZAny> Engine::callAction(const std::string& name, const OZAnyMap& params) {
  if (name == "getState") {
    // value() throws the usual "Result does not contain a value" text on failure.
    OZAnyMap state = OZAny::convert<OZAnyMap>(OrvaneObject::callAction("getState", params).value());
    // Set after the base has built the map, so it replaces a "type" entry already there; value()
    // throws if a getValue override fails for "type".
    state["type"] = getValue("type").value();
    return makeSuccess<OZAny>(OZAny(state));
  }
  return OrvaneObject::callAction(name, params);
}

}  // namespace orvane
