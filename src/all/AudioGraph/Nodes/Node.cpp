/*
 * Adds bus counts, a title and a type to the object model, and counts accepted value changes for
 * the graphs that contain the node. Reads and actions are checked here first, for what the node
 * itself must answer or add, and otherwise go to the base class. A write goes the other way: the
 * base applies it, then its result decides whether the change is counted.
 */
#include "AudioGraph/Nodes/Node.h"

#include <stdexcept>

#include "Logging/Logger.h"
#include "SDK/OrvaneSDK.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kNodeObjectType = "node";
const std::string kNotInitializedError = "[Node] Orvane SDK has not been initialized.";

// Runs before the object-model base is built, so a refused node never
// constructs (and so never destroys) an OrvaneObject: store observers hear
// nothing of it.
const std::string& nodeObjectTypeAfterSDKCheck() {
  if (!OrvaneSDK::isInitialized()) {
    // Logged as well as thrown, so the cause stays in the log even if a caller swallows the
    // exception.
    Logger::error(kNotInitializedError);
    throw std::runtime_error(kNotInitializedError);
  }
  return kNodeObjectType;
}

// The count is copied into the entry at registration, with no getter behind it; getValue answers
// the same keys from the members.
OZAnyMap busCountEntry(const char* description, unsigned int count) {
  return OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_INT},
                  {PROPERTY_FIELD_READ_ONLY, true},
                  {PROPERTY_FIELD_DESCRIPTION, description},
                  {PROPERTY_FIELD_VALUE, count}};
}

}  // namespace

Node::Node(unsigned int numberOfInputs, unsigned int numberOfOutputs)
    : OrvaneObject(nodeObjectTypeAfterSDKCheck()), numberOfInputs(numberOfInputs), numberOfOutputs(numberOfOutputs) {
  registerProperty("numberOfInputs", busCountEntry("The number of inputs of the node.", numberOfInputs));
  registerProperty("numberOfOutputs", busCountEntry("The number of outputs of the node.", numberOfOutputs));
  // Both callbacks capture this, so they must not be called after the node is gone. The setter
  // only stores the title; counting the change is left to setValue.
  registerProperty("title",
                   OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_STRING},
                            {PROPERTY_FIELD_READ_ONLY, false},
                            {PROPERTY_FIELD_DESCRIPTION, "The title of the node."},
                            {PROPERTY_FIELD_DEFAULT_VALUE, ""}},
                   OZAny(OZAny::Getter([this] { return OZAny(title); })),
                   OZAny(OZAny::Setter([this](const OZAny& value) { title = OZAny::convert<std::string>(value); })));
}

Node::~Node() = default;

// The type is empty until a subtype is set, which derived classes such as the graph's input node
// do in their own constructor bodies.
std::string Node::getType() const { return getObjectSubtype().value_or(""); }

Result<OZAny> Node::getValue(const std::string& key) {
  if (key == "numberOfInputs") return makeSuccess<OZAny>(OZAny(numberOfInputs));
  if (key == "numberOfOutputs") return makeSuccess<OZAny>(OZAny(numberOfOutputs));
  // Read from the subtype on each call, so a subtype set after construction shows up.
  if (key == "type") return makeSuccess<OZAny>(OZAny(getType()));
  return OrvaneObject::getValue(key);
}

// Success alone decides the count: an accepted write counts even when it repeats the old value.
Result<void> Node::setValue(const std::string& key, const OZAny& value) {
  const Result<void> set = OrvaneObject::setValue(key, value);
  // Noted once the value is in place, so a graph refusing its blocks is
  // asked again with it; a refused value changed nothing.
  if (set.isSuccess()) changes.note();
  return set;
}

Result<OZAny> Node::callAction(const std::string& name, const OZAnyMap& params) {
  if (name == "getState") {
    // The base builds the state first and its error is returned as it is; on success the type is
    // added to a local map, which becomes the answer.
    const Result<OZAny> base = OrvaneObject::callAction(name, params);
    if (base.isError()) return base;
    OZAnyMap state = OZAny::convert<OZAnyMap>(base.value());
    state.set("type", OZAny(getType()));
    return makeSuccess<OZAny>(OZAny(state));
  }
  return OrvaneObject::callAction(name, params);
}

}  // namespace orvane
