/*
 * Covers the object base class and the registries behind it: properties, actions, events,
 * configuration and schema lookups. A request enters through getValue, setValue or callAction, is
 * matched against the built-in names first, and then goes to a registry. For a property declared
 * without value or getter, the registry asks back through a delegate, which for an object leads to
 * its own getValue. Failed requests mostly come back as a Result with an exact error text, while
 * bad registrations and failed conversions throw, and the tests pin both.
 */
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ExceptionText.h"
#include "Object/ActionRegistry.h"
#include "Object/ObjectSchemaLookup.h"
#include "Object/OrvaneObject.h"
#include "Object/PropertyRegistry.h"
#include "RecordingLogDestination.h"

using namespace orvane;

namespace {

std::string text(const OZAny& value) { return OZAny::convert<std::string>(value); }
OZAnyMap asMap(const OZAny& value) { return OZAny::convert<OZAnyMap>(value); }

// Lists keys in the map's iteration order. The expected lists in the tests are alphabetical, so
// the comparisons also rely on the map iterating that way.
std::vector<std::string> keysOf(const OZAnyMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// A minimal property schema that registers without complaint; leaving out readOnly makes
// registerProperty throw. It has neither value nor getter, so reading such a property depends on
// the delegate unless a test adds one.
OZAnyMap readOnlyEntry() { return OZAnyMap{{"type", "int"}, {"readOnly", true}, {"description", "d"}}; }
// The counterpart that may be registered with a setter. A read-only entry with a setter is
// rejected.
OZAnyMap writableEntry() { return OZAnyMap{{"type", "int"}, {"readOnly", false}, {"description", "d"}}; }

// Wraps the lambda in the callable type that the registry looks for in an OZAny. Any other
// content, such as the number 5 used below, is reported as not callable.
OZAny getter(std::function<OZAny()> f) { return OZAny(OZAny::Getter(std::move(f))); }
// A getter that can fail: the error in its Result becomes the error of the property read.
OZAny fallibleGetter(std::function<Result<OZAny>()> f) { return OZAny(OZAny::FallibleGetter(std::move(f))); }

Result<OZAny> succeed(const OZAnyMap&) { return makeSuccess<OZAny>(OZAny("done")); }

}  // namespace

TEST(OrvaneObject, FreshObjectHasNoActionsOrEventsUntilOneIsRegistered) {
  OrvaneObject object("node");
  // Built-in actions such as getState can be called on this object, but they do not count here.
  EXPECT_FALSE(OZAny::convert<bool>(object.getValue("hasActions").value()));
  EXPECT_FALSE(OZAny::convert<bool>(object.getValue("hasEvents").value()));
  object.registerAction("start", OZAnyMap{{"description", "Starts."}}, succeed);
  object.registerEvent("started", OZAnyMap{{"description", "Started."}});
  EXPECT_TRUE(OZAny::convert<bool>(object.getValue("hasActions").value()));
  EXPECT_TRUE(OZAny::convert<bool>(object.getValue("hasEvents").value()));

  const OZAnyMap actions = asMap(object.callAction("getActions", {}).value());
  ASSERT_EQ(keysOf(actions), std::vector<std::string>{"start"});  // built-ins are not listed
  const OZAnyMap start = asMap(actions["start"]);
  // The schema held only a description. Registration fills in the name and an empty parameter map,
  // and the handler is not shown in the listing.
  EXPECT_EQ(keysOf(start), (std::vector<std::string>{"description", "name", "parameters"}));
  EXPECT_EQ(text(start["name"]), "start");
  EXPECT_TRUE(asMap(start["parameters"]).empty());
  EXPECT_EQ(text(object.callAction("start", {}).value()), "done");

  const OZAnyMap events = asMap(object.callAction("getEvents", {}).value());
  EXPECT_EQ(text(asMap(events["started"])["name"]), "started");
}

TEST(OrvaneObject, BaseKeysAndTheirErrors) {
  OrvaneObject object("engine");
  EXPECT_EQ(text(object.getValue("objectType").value()), "engine");
  // An unset subtype makes the key invalid, as if it did not exist. getState treats it differently
  // and lists the key with an empty value.
  EXPECT_EQ(object.getValue("objectSubtype").error(), "Key `objectSubtype` is not a valid key.");
  EXPECT_EQ(object.setValue("hasActions", OZAny(true)).error(), "Property `hasActions` is read-only.");
  EXPECT_EQ(object.setValue("nothing", OZAny(1)).error(), "Key `nothing` is not a valid key.");
  EXPECT_EQ(object.callAction("nothing", {}).error(), "Action `nothing` is not a valid action.");
  // An action may be registered without a handler. It is then known, so calling it gives a
  // different error from an unknown name.
  object.registerAction("unimplemented", OZAnyMap{{"description", "d"}});
  EXPECT_EQ(object.callAction("unimplemented", {}).error(), "Action `unimplemented` is not implemented.");

  // Writing this key changes the object's real identifier, not a separate property, as the getter
  // on the next line shows.
  EXPECT_TRUE(object.setValue("objectID", OZAny("main")).isSuccess());
  EXPECT_EQ(object.getObjectID(), "main");
  EXPECT_EQ(text(object.getValue("objectID").value()), "main");
  // A map cannot be converted to text. That surfaces as an exception, not as an error Result, so
  // callers passing outside values have to expect both.
  EXPECT_THROW(object.setValue("objectID", OZAny(OZAnyMap{{"a", 1}})), std::bad_any_cast);
}

// The store refuses objects without identifier, so an empty one is never set
// as a success.
TEST(OrvaneObject, EmptyIdentifierIsRefused) {
  OrvaneObject object("node");
  object.setObjectID("gain");
  EXPECT_EQ(object.setValue("objectID", OZAny("")).error(), EMPTY_OBJECT_ID_ERROR);
  // The refused write must leave the earlier identifier in place.
  EXPECT_EQ(object.getObjectID(), "gain");
}

TEST(OrvaneObject, IdentityAndURI) {
  // Locals are destroyed in reverse order, so each child goes before its parent.
  OrvaneObject root("orvane"), engine("engine"), graph("graph"), gain("node");
  root.setObjectID("orvane");
  engine.setObjectID("engine1");
  graph.setObjectID("graph1");
  gain.setObjectID("gain");
  engine.setParentObject(&root);
  graph.setParentObject(&engine);
  gain.setParentObject(&graph);
  EXPECT_EQ(gain.getURI(), "orvane.engine1.graph1.gain");
  EXPECT_EQ(root.getURI(), "orvane");
  // Computed anew: follows changes of identifier and parent.
  graph.setObjectID("main");
  EXPECT_EQ(gain.getURI(), "orvane.engine1.main.gain");
  // Changing the parent drops the engine and graph parts at once, because no URI is cached.
  gain.setParentObject(&root);
  EXPECT_EQ(gain.getURI(), "orvane.gain");
  EXPECT_EQ(gain.getParentObject(), &root);

  EXPECT_FALSE(gain.getObjectSubtype().has_value());
  gain.setObjectSubtype("Orvane.Gain");
  EXPECT_EQ(gain.getObjectSubtype(), "Orvane.Gain");
  // std::nullopt takes the subtype away again, back to the state of a fresh object.
  gain.setObjectSubtype(std::nullopt);
  EXPECT_FALSE(gain.getObjectSubtype().has_value());
}

TEST(OrvaneObject, URIWithoutIdentifierOrParentWarnsAndIsEmpty) {
  LogRecorder log;
  OrvaneObject object("node");
  // Without an identifier there is nothing to build a path from: the caller gets an empty string,
  // and the log is the only sign of the problem.
  EXPECT_EQ(object.getURI(), "");
  EXPECT_TRUE(log.has(LogLevel::warning, "[OrvaneObject] URI requested but objectID is not set."));
}

// A stored value wins over a getter, a getter over the value delegate.
TEST(PropertyRegistry, ValueComesFromStoredValueThenGetterThenDelegate) {
  // Succeeds for every key, so any answer other than "delegate" proves that an earlier source was
  // used.
  struct AnswersEverything : PropertyRegistryValueDelegate {
    Result<OZAny> getValueForProperty(const std::string&) override { return makeSuccess<OZAny>(OZAny("delegate")); }
  } delegate;
  PropertyRegistry properties;
  properties.setValueDelegate(&delegate);
  OZAnyMap constant = readOnlyEntry();
  constant.set("value", OZAny("stored"));
  // This entry has both sources. The expected answer "stored" shows that the getter is passed
  // over.
  constant.set("getter", getter([] { return OZAny("getter"); }));
  OZAnyMap computed = readOnlyEntry();
  computed.set("getter", getter([] { return OZAny("getter"); }));
  OZAnyMap failing = readOnlyEntry();
  failing.set("getter", fallibleGetter([] { return makeError<OZAny>("no signal"); }));
  OZAnyMap broken = readOnlyEntry();
  // Accepted at registration; the number is found not to be callable only when the property is
  // read.
  broken.set("getter", OZAny(5));
  properties.registerProperty("constant", constant);
  properties.registerProperty("computed", computed);
  properties.registerProperty("level", readOnlyEntry());
  properties.registerProperty("failing", failing);
  properties.registerProperty("broken", broken);

  struct Case {
    const char* key;
    const char* expected;  // value, or error text
    bool success;
  };
  for (const Case& c :
       {Case{"constant", "stored", true}, Case{"computed", "getter", true}, Case{"level", "delegate", true},
        Case{"failing", "no signal", false}, Case{"broken", "Getter for property `broken` is not callable.", false}}) {
    // "level" is the one key that reaches the delegate. "failing" and "broken" do not: a getter
    // that exists but fails ends the lookup with its error, though the delegate would have
    // answered.
    const Result<OZAny> result = properties.getPropertyValue(c.key);
    ASSERT_EQ(result.isSuccess(), c.success) << c.key;
    EXPECT_EQ(c.success ? text(result.value()) : result.error(), c.expected) << c.key;
  }
  // The values that can be read, for "getState".
  EXPECT_EQ(keysOf(properties.getPropertyValues()), (std::vector<std::string>{"computed", "constant", "level"}));

  // An exception from a getter passes through getPropertyValue unchanged. To report a failure as a
  // Result, use a fallible getter.
  OZAnyMap thrower = readOnlyEntry();
  thrower.set("getter", getter([]() -> OZAny { throw std::runtime_error("getter failed"); }));
  properties.registerProperty("thrower", thrower);
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { properties.getPropertyValue("thrower"); }), "getter failed");
}

// A subclass answers a property declared without value or getter in its own
// getValue; the built-in actions reach it through the registry.
TEST(OrvaneObject, SubclassAnswersDeclaredPropertyThroughItsGetValue) {
  struct Answering : OrvaneObject {
    // The declaration alone makes the property show up in listings. Its value is supplied by the
    // override below.
    Answering() : OrvaneObject("node") { registerProperty("level", readOnlyEntry()); }
    Result<OZAny> getValue(const std::string& key) override {
      if (key == "level") return makeSuccess<OZAny>(OZAny(0.5f));
      // Other keys must be handed on, or the built-in keys and registered properties would no
      // longer answer.
      return OrvaneObject::getValue(key);
    }
  } object;
  // The action collects the properties from the registry. It finds neither value nor getter for
  // "level", asks its delegate, and so ends up in the override above.
  const OZAnyMap state = asMap(object.callAction("getState", {}).value());
  EXPECT_FLOAT_EQ(OZAny::convert<float>(asMap(state["properties"])["level"]), 0.5f);
  // The description listing fetches current values by the same route.
  const OZAnyMap described = asMap(asMap(object.callAction("getProperties", {}).value())["level"]);
  EXPECT_FLOAT_EQ(OZAny::convert<float>(described["value"]), 0.5f);
}

// A declared property that the subclass does not answer comes back to the
// registry once, and then fails instead of recursing.
TEST(OrvaneObject, UnansweredDeclaredPropertyFailsWithoutRecursing) {
  struct Counting : OrvaneObject {
    Counting() : OrvaneObject("node") {}
    Result<OZAny> getValue(const std::string& key) override {
      // Counts every entry into getValue, including those the registry makes when it asks back.
      ++calls;
      return OrvaneObject::getValue(key);
    }
    int calls = 0;
  } object;
  object.registerProperty("orphan", readOnlyEntry());
  EXPECT_EQ(object.getValue("orphan").error(), "Property `orphan` does not have a value.");
  // The first call is the test's own, the second comes from the registry asking the object. That
  // second call reaches the registry again, where the guard stops it with the error instead of
  // asking a third time.
  EXPECT_EQ(object.calls, 2);
  // The guard is released: the next request asks the subclass again.
  object.calls = 0;
  EXPECT_EQ(object.getValue("orphan").error(), "Property `orphan` does not have a value.");
  // A guard left set would give 1 here, because the registry would fail at once without asking the
  // object.
  EXPECT_EQ(object.calls, 2);
}

TEST(OrvaneObject, PropertyWrites) {
  OrvaneObject object("node");
  int written = 0;
  OZAnyMap constant = writableEntry();
  // Writable by its schema, but with a stored value and no setter. The write further down shows
  // that the flag alone is not enough.
  constant.set("value", OZAny(7));
  object.registerProperty("plain", writableEntry(), OZAny(),
                          OZAny(OZAny::Setter([&](const OZAny& v) { written = OZAny::convert<int>(v); })));
  // The setter's own Result is what setValue returns: 1 passes, and -1 comes back as the error
  // "negative".
  object.registerProperty("checked", writableEntry(), OZAny(), OZAny(OZAny::FallibleSetter([](const OZAny& v) {
                            return OZAny::convert<int>(v) < 0 ? makeError<void>("negative") : Result<void>();
                          })));
  object.registerProperty("constant", constant);
  // As with getters, a setter that is not callable is accepted now and reported on the first
  // write.
  object.registerProperty("broken", writableEntry(), OZAny(), OZAny("not a function"));

  EXPECT_TRUE(object.setValue("plain", OZAny(3)).isSuccess());
  EXPECT_EQ(written, 3);
  EXPECT_TRUE(object.setValue("checked", OZAny(1)).isSuccess());
  EXPECT_EQ(object.setValue("checked", OZAny(-1)).error(), "negative");
  EXPECT_EQ(object.setValue("constant", OZAny(8)).error(), "Property `constant` does not have a value to set.");
  // The failed write must not have touched the stored 7.
  EXPECT_EQ(OZAny::convert<int>(object.getValue("constant").value()), 7);
  EXPECT_EQ(object.setValue("broken", OZAny(1)).error(), "Setter for property `broken` is not callable.");
}

TEST(OrvaneObject, SchemaRegistrationChecks) {
  OrvaneObject object("node");
  // An entry may carry its own name, but it has to equal the key it is registered under.
  OZAnyMap misnamed = readOnlyEntry();
  misnamed.set("name", OZAny("other"));
  OZAnyMap withoutReadOnly = readOnlyEntry();
  withoutReadOnly.erase("readOnly");
  // A valid setter, so the rejection in the third row can only come from the readOnly flag.
  const OZAny setter(OZAny::Setter([](const OZAny&) {}));

  struct Case {
    std::function<void()> registration;
    const char* message;
  };
  const std::vector<Case> cases = {
      {[&] { object.registerProperty("level", misnamed); }, "Property key mismatch: expected 'level', got 'other'"},
      {[&] { object.registerProperty("level", withoutReadOnly); },
       "Property `level` is missing required `readOnly` declaration in its schema."},
      {[&] { object.registerProperty("level", readOnlyEntry(), OZAny(), setter); },
       "Property `level` is marked as read-only but has a setter defined."},
      {[&] {
         object.registerAction("start", OZAnyMap{{"name", "stop"}});
       },
       "Action name mismatch: expected 'start', got 'stop'"},
      {[&] {
         object.registerEvent("tick", OZAnyMap{{"name", "tock"}});
       },
       "Event name mismatch: expected 'tick', got 'tock'"},
  };
  // All rows work on the same object, and the full message is compared, so a row that failed for
  // another reason would be noticed.
  for (const Case& c : cases) EXPECT_EQ(exceptionText<std::invalid_argument>(c.registration), c.message);
  // The checks run before anything is stored: after five failed registrations there is still no
  // property, action or event.
  EXPECT_FALSE(object.getValue("level").isSuccess());
  EXPECT_FALSE(OZAny::convert<bool>(object.getValue("hasActions").value()));
  EXPECT_FALSE(OZAny::convert<bool>(object.getValue("hasEvents").value()));
}

TEST(OrvaneObject, ReadOnlyPropertyWithDefaultIsRegisteredWithAWarning) {
  LogRecorder log;
  OrvaneObject object("node");
  OZAnyMap entry = readOnlyEntry();
  entry.set("default", OZAny(1));
  // Unlike the mismatches that throw, a default on a read-only property gives only a warning. The
  // property works, and reading it yields the getter's 4, not the default 1.
  object.registerProperty("level", entry, getter([] { return OZAny(4); }));
  EXPECT_TRUE(
      log.has(LogLevel::warning, "Property `level` is marked as read-only and should not declare a default value."));
  EXPECT_EQ(OZAny::convert<int>(object.getValue("level").value()), 4);
}

TEST(OrvaneObject, RegisteringAgainReplacesTheEntry) {
  OrvaneObject object("node");
  object.registerAction("run", OZAnyMap{{"description", "first"}},
                        [](const OZAnyMap&) { return makeSuccess<OZAny>(OZAny(1)); });
  // The second registration replaces both parts of the entry: calling gives 2, and the listing
  // shows the description "second".
  object.registerAction("run", OZAnyMap{{"description", "second"}},
                        [](const OZAnyMap&) { return makeSuccess<OZAny>(OZAny(2)); });
  EXPECT_EQ(OZAny::convert<int>(object.callAction("run", {}).value()), 2);
  EXPECT_EQ(text(asMap(asMap(object.callAction("getActions", {}).value())["run"])["description"]), "second");
}

TEST(OrvaneObject, BuiltInsWinOverRegisteredNames) {
  OrvaneObject object("node");
  object.setObjectID("n");
  // Registering under a built-in name is accepted without an error, but the entry is never reached
  // by callAction or getValue because built-in names are matched first.
  object.registerAction("getState", OZAnyMap{{"description", "d"}},
                        [](const OZAnyMap&) { return makeSuccess<OZAny>(OZAny("registered")); });
  object.registerProperty("objectID", readOnlyEntry(), getter([] { return OZAny("registered"); }));
  // getState takes no parameters, and unknown ones do not make it fail.
  const OZAny state = object.callAction("getState", OZAnyMap{{"ignored", 1}}).value();
  EXPECT_EQ(text(asMap(state)["objectID"]), "n");
  EXPECT_EQ(text(object.getValue("objectID").value()), "n");
}

TEST(OrvaneObject, StateListsIdentityConfigurationAndReadableProperties) {
  OrvaneObject parent("engine"), object("node");
  parent.setObjectID("engine1");
  object.setObjectID("gain");
  object.setParentObject(&parent);
  object.registerConfiguration("channels", OZAnyMap{{"type", "int"}, {"description", "d"}}, OZAny(2));
  object.registerProperty("level", readOnlyEntry(), getter([] { return OZAny(3); }));
  // Nothing answers this property, so it must be missing from the state without making the whole
  // call fail.
  object.registerProperty("orphan", readOnlyEntry());

  const OZAnyMap state = asMap(object.callAction("getState", OZAnyMap{{"anything", true}}).value());
  // "id" and "objectID" carry the same identifier.
  EXPECT_EQ(keysOf(state), (std::vector<std::string>{"configuration", "id", "objectID", "objectSubtype", "objectType",
                                                     "objectURI", "properties"}));
  EXPECT_EQ(text(state["objectID"]), "gain");
  EXPECT_EQ(text(state["id"]), "gain");
  EXPECT_EQ(text(state["objectURI"]), "engine1.gain");
  EXPECT_EQ(text(state["objectType"]), "node");
  // The key is present even without a subtype, so readers of the state must expect an empty value
  // here.
  EXPECT_EQ(state["objectSubtype"].type(), OZAny::kindEmpty);
  EXPECT_EQ(OZAny::convert<int>(asMap(state["configuration"])["channels"]), 2);
  const OZAnyMap properties = asMap(state["properties"]);
  // hasActions and hasEvents come from the base class, which registers them as ordinary
  // properties. "orphan" is left out because it cannot be read.
  EXPECT_EQ(keysOf(properties), (std::vector<std::string>{"hasActions", "hasEvents", "level"}));

  object.setObjectSubtype("Orvane.Gain");
  EXPECT_EQ(text(asMap(object.callAction("getState", {}).value())["objectSubtype"]), "Orvane.Gain");
}

TEST(OrvaneObject, PropertyDescriptionsCarryCurrentValuesAndNoCallables) {
  OrvaneObject object("node");
  // Registered with a getter and a setter so that the key list below can prove that neither gets
  // into the description.
  object.registerProperty("level", writableEntry(), getter([] { return OZAny(3); }),
                          OZAny(OZAny::Setter([](const OZAny&) {})));
  object.registerProperty("orphan", readOnlyEntry());
  const OZAnyMap properties = asMap(object.callAction("getProperties", {}).value());
  const OZAnyMap level = asMap(properties["level"]);
  EXPECT_EQ(keysOf(level), (std::vector<std::string>{"description", "name", "readOnly", "type", "value"}));
  // The value is read through the getter at the time of the call; the schema itself holds none.
  EXPECT_EQ(OZAny::convert<int>(level["value"]), 3);
  // An unreadable property is still described here, just without "value", whereas getState drops
  // it.
  EXPECT_FALSE(asMap(properties["orphan"]).hasKey("value"));
  // The text is built with the object's type, so an engine would not say "node".
  EXPECT_EQ(text(asMap(properties["hasEvents"])["description"]), "Whether the node has events.");
}

TEST(OrvaneObject, ConfigurationEntriesKeepTheirValues) {
  OrvaneObject object("graph");
  // The schema's 1 and the passed 48000 are both only starting values. After the set below, the
  // entry must show 44100 and keep its type.
  object.registerConfiguration("sampleRate", OZAnyMap{{"type", "int"}, {"value", 1}}, OZAny(48000));
  object.setConfigurationValue("sampleRate", OZAny(44100));
  const OZAnyMap configuration = asMap(object.callAction("getConfiguration", {}).value());
  const OZAnyMap entry = asMap(configuration["sampleRate"]);
  EXPECT_EQ(text(entry["type"]), "int");
  EXPECT_EQ(OZAny::convert<int>(entry["value"]), 44100);
  // Setting a value never creates an entry. An unknown key throws here, where setValue would
  // return an error Result.
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { object.setConfigurationValue("missing", OZAny(1)); }),
            "Configuration key not found: missing");
}

TEST(Registries, DirectErrors) {
  PropertyRegistry properties;
  // Used directly, the registry has its own wording. An object reports the same situation as "Key
  // `x` is not a valid key."
  EXPECT_EQ(properties.getPropertyValue("x").error(), "Property `x` does not exist.");
  EXPECT_EQ(properties.setPropertyValue("x", OZAny(1)).error(), "Property `x` does not exist.");
  // Asking for the description of an unknown property is no error; the result is just empty.
  EXPECT_EQ(properties.getProperty("x").type(), OZAny::kindEmpty);
  properties.registerProperty("x", readOnlyEntry());
  EXPECT_EQ(properties.getPropertyValue("x").error(), "Property `x` does not have a value.");  // no delegate
  // The name was not in the schema. Registration added it from the key.
  EXPECT_EQ(text(asMap(properties.getProperty("x"))["name"]), "x");

  ActionRegistry actions;
  EXPECT_FALSE(actions.hasActions());
  EXPECT_EQ(actions.callAction("go", {}).error(), "Action `go` is not registered.");
  // The handler sits in the schema map under "handler". A number there is accepted, so hasAction
  // is true and only the call fails.
  actions.registerAction("go", OZAnyMap{{"handler", 5}});
  EXPECT_TRUE(actions.hasAction("go"));
  EXPECT_EQ(actions.callAction("go", {}).error(), "Action `go` handler is not callable.");
}

TEST(ObjectSchemaLookup, ReadsEntriesAndNamesWhatIsMissing) {
  const OZAnyMap entry{{"description", "d"}};
  // One section for each lookup function. "bad" is an event whose entry is a number instead of a
  // map, for the conversion check at the end.
  const OZAnyMap typeInfo{{"configuration", OZAnyMap{{"rate", entry}}},
                          {"properties", OZAnyMap{{"volume", entry}}},
                          {"actions", OZAnyMap{{"play", entry}}},
                          {"events", OZAnyMap{{"ended", entry}, {"bad", 3}}}};
  const OZAnyMap empty;
  using Lookup = OZAnyMap (*)(const OZAnyMap&, const std::string&);
  // The four lookups share one signature, so a single loop can run them all through a function
  // pointer.
  struct Case {
    Lookup lookup;
    const char* present;
    const char* noSection;
    const char* noKey;
  };
  const std::vector<Case> cases = {
      {getObjectConfiguration, "rate",
       "[OrvaneObjectRegistry] Object type info has no configuration map; cannot look up 'k'.",
       "[OrvaneObjectRegistry] Configuration key 'k' not found in object type info."},
      {getObjectProperty, "volume",
       "[OrvaneObjectRegistry] Object type info has no properties map; cannot look up 'k'.",
       "[OrvaneObjectRegistry] Property key 'k' not found in object type info."},
      {getObjectAction, "play", "[OrvaneObjectRegistry] Object type info has no actions map; cannot look up 'k'.",
       "[OrvaneObjectRegistry] Action key 'k' not found in object type info."},
      {getObjectEvent, "ended", "[OrvaneObjectRegistry] Object type info has no events map; cannot look up 'k'.",
       "[OrvaneObjectRegistry] Event key 'k' not found in object type info."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.lookup(typeInfo, c.present)["description"]), "d") << c.present;
    // The empty map has no section at all, which must be told apart from a section without the
    // key, as on the next line.
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { c.lookup(empty, "k"); }), c.noSection);
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { c.lookup(typeInfo, "k"); }), c.noKey);
  }
  // The key exists, so this is not the "not found" case: converting the entry 3 to a map is what
  // throws.
  EXPECT_THROW(getObjectEvent(typeInfo, "bad"), std::bad_any_cast);
  // Here the section itself is text instead of a map. It counts as present, and the conversion
  // fails before the key is looked up.
  EXPECT_THROW(getObjectEvent(OZAnyMap{{"events", "none"}}, "ended"), std::bad_any_cast);
}
