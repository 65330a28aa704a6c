#pragma once
// Test nodes for data connections: a node that declares one action and
// records every call of it (or throws from it), and one that answers any
// action name without declaring it.

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "GraphTestNodes.h"
#include "Values/OZAnyMap.h"

namespace graphtest {

/// Declares the action "setGain" with one required float parameter "gain";
/// each call is recorded as JSON text. `onCall` runs inside the handler.
struct ActionNode : TestGain {
  std::vector<std::string> calls;
  std::atomic<int> callCount{0};
  std::atomic<bool> inside{false};
  std::function<void()> onCall;

  explicit ActionNode(const std::string& id) {
    setObjectID(id);
    registerAction("setGain",
                   OZAnyMap{{"description", "Sets the gain."},
                            {"parameters", OZAnyMap{{"gain", OZAnyMap{{"name", "gain"},
                                                                      {"description", "Linear gain."},
                                                                      {"type", "float"},
                                                                      {"isOptional", false}}}}}},
                   [this](const OZAnyMap& params) -> Result<OZAny> {
                     inside = true;
                     if (onCall) onCall();
                     calls.push_back(OZAnyMap::mapToJson(params));
                     ++callCount;
                     inside = false;
                     return makeSuccess(OZAny());
                   });
  }
};

/// Answers every action that is not built in by recording "<name> <params>".
struct AnyActionNode : TestGain {
  std::vector<std::string> calls;
  explicit AnyActionNode(const std::string& id) { setObjectID(id); }
  Result<OZAny> callAction(const std::string& name, const OZAnyMap& params) override {
    if (name == "getActions" || name == "getState") return TestGain::callAction(name, params);
    calls.push_back(name + " " + OZAnyMap::mapToJson(params));
    return makeSuccess(OZAny());
  }
};

}  // namespace graphtest
