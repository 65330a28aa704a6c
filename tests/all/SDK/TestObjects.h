#pragma once
// Objects for tests of the control roads. No built-in object emits events on
// request, so EmittingObject does; it also answers a few actions that show
// how errors travel back, and keeps one value.
//
//   EmittingObject thing("thing");            // child of the SDK object: "orvane.thing"
//   thing.emitEvent("tick", OZAny(1));

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioEngine/AudioEngineFactory.h"
#include "AudioEngine/Engine.h"
#include "Object/OrvaneObject.h"
#include "Object/OrvaneObjectStore.h"
#include "SDK/OrvaneSDK.h"

/// A stored object of type "node". Parent: the SDK object unless given.
/// `enterStoreFirst` enters the store before the parent is set, as a graph
/// does with its nodes (so store observers see the object before its URI is
/// final).
class EmittingObject : public orvane::OrvaneObject {
 public:
  explicit EmittingObject(const std::string& id, orvane::OrvaneObject* parent = orvane::OrvaneSDK::getInstance(),
                          bool enterStoreFirst = false)
      : OrvaneObject("node") {
    setObjectID(id);
    if (!enterStoreFirst) setParentObject(parent);
    orvane::OrvaneObjectStore::getInstance()->addObject(this);
    if (enterStoreFirst) setParentObject(parent);
  }

  /// The parameter maps "echo" was called with.
  std::vector<orvane::OZAnyMap> echoed;
  /// The value of "level".
  orvane::OZAny level = orvane::OZAny(0);

  /// Run by the action "run", on the caller's thread.
  std::function<void()> onRun;

  /// "echo" answers its parameters; "throw" throws std::runtime_error "boom";
  /// "invalidText" answers a text that is not UTF-8; "callable" answers a
  /// callable, which JSON cannot hold; "emit" emits "tick" with its
  /// parameters on the caller's thread; "run" calls onRun.
  orvane::Result<orvane::OZAny> callAction(const std::string& name, const orvane::OZAnyMap& params) override {
    using orvane::OZAny;
    if (name == "emit") {
      emitEvent("tick", OZAny(params));
      return orvane::makeSuccess<OZAny>(OZAny(true));
    }
    if (name == "run") {
      if (onRun) onRun();
      return orvane::makeSuccess<OZAny>(OZAny(true));
    }
    if (name == "echo") {
      echoed.push_back(params);
      return orvane::makeSuccess<OZAny>(OZAny(params));
    }
    if (name == "throw") throw std::runtime_error("boom");
    if (name == "invalidText") return orvane::makeSuccess<OZAny>(OZAny(std::string("a\xff")));
    if (name == "callable") return orvane::makeSuccess<OZAny>(OZAny(OZAny::Getter([] { return OZAny(); })));
    return OrvaneObject::callAction(name, params);
  }
  orvane::Result<void> setValue(const std::string& key, const orvane::OZAny& value) override {
    if (key != "level") return OrvaneObject::setValue(key, value);
    level = value;
    return {};
  }
  orvane::Result<orvane::OZAny> getValue(const std::string& key) override {
    if (key == "level") return orvane::makeSuccess<orvane::OZAny>(level);
    return OrvaneObject::getValue(key);
  }
};

/// Makes plain engines of the types "Test.Manual" and "Test.Offline".
struct TestEngineFactory : orvane::AudioEngineFactory {
  std::string getEngineTypePrefix() const override { return "Test"; }
  std::vector<orvane::OZAnyMap> getEngineObjectTypeInfos() const override {
    return {orvane::OZAnyMap{{"type", "engine"}, {"subtype", "Test.Manual"}, {"description", "Manual."}},
            orvane::OZAnyMap{{"type", "engine"}, {"subtype", "Test.Offline"}, {"description", "Offline."}}};
  }
  orvane::Engine* createEngine(const std::string& id, const std::string& type, const orvane::OZAnyMap&) override {
    return type == "Manual" || type == "Offline" ? new orvane::Engine(id) : nullptr;
  }
};
