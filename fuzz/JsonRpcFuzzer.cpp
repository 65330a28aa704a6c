// libFuzzer target: one command text into OrvaneJSONRPC::processCommand.
//
// The SDK singleton outlives every input, so the harness initialises it once
// on a private temporary directory (the sandbox) and keeps it there: inputs
// that would re-initialise or deinitialise it, or set any of its values (the
// temporary directory, the log level, its identifier), are rejected before
// they reach the processor. The filter reads the command exactly as the
// processor does (same parser, same lenient reads, same lookup), so what it
// lets through is what gets dispatched.
//
// The sandbox holds the three asset directories with a few files, a
// subdirectory and a symbolic link pointing out of them, and an "outside"
// directory beside them. After every input the harness checks that nothing
// outside the asset directories changed (the asset actions are a file
// server for clients), puts the asset files back, destroys any engine the
// input created and restores its own target object.
//
// Each input gets a fresh processor with an event callback; the harness
// object "target" emits one event after the command, so subscriptions made by
// the input deliver notifications and the destructor removes them. Every
// response and notification must be one JSON object of the documented shape.
// Everything is logged at trace level into a destination that drops it, so
// the log texts are built too.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Logging/Logger.h"
#include "Object/OrvaneObject.h"
#include "Object/OrvaneObjectStore.h"
#include "SDK/OrvaneJSONRPC.h"
#include "SDK/OrvaneSDK.h"
#include "Values/OZAnyMap.h"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

[[noreturn]] void fail(const std::string& problem, const std::string& text) {
  std::fprintf(stderr, "JSON-RPC rule broken: %s\n%s\n", problem.c_str(), text.c_str());
  std::abort();
}

struct DroppingLog : LogDestination {
  void log(LogLevel, const std::string&) override {}
};

const char* const kTargetID = "target";
const char* const kSecret = "not for clients";

struct Harness {
  fs::path root;
  fs::path outside;
  DroppingLog log;
  OrvaneObject* target = nullptr;

  void writeFile(const fs::path& path, const std::string& contents) const {
    std::ofstream(path, std::ios::binary) << contents;
  }

  // The asset files every input starts from.
  void putAssetsBack() const {
    for (const char* name : {"system", "user", "output"}) {
      fs::remove_all(root / name);
      fs::create_directory(root / name);
    }
    writeFile(root / "system" / "tone.wav", "RIFF");
    writeFile(root / "user" / "seed.txt", "abc");
    fs::create_directory(root / "user" / "sub");
    writeFile(root / "user" / "sub" / "inner.txt", "inner");
    fs::create_directory_symlink(outside, root / "user" / "outside");
    fs::create_symlink(outside / "secret.txt", root / "output" / "secret-link.txt");
  }

  void checkNothingOutsideChanged(const std::string& command) const {
    std::set<std::string> top;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) top.insert(entry.path().filename());
    if (top != std::set<std::string>{"system", "user", "output", "outside"}) fail("the sandbox root changed", command);
    std::set<std::string> hidden;
    for (const fs::directory_entry& entry : fs::directory_iterator(outside)) hidden.insert(entry.path().filename());
    std::ifstream secret(outside / "secret.txt", std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(secret)), std::istreambuf_iterator<char>());
    if (hidden != std::set<std::string>{"secret.txt"} || contents != kSecret) {
      fail("a file outside the asset directories changed", command);
    }
  }

  Harness() {
    char pattern[] = "/tmp/orvane-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    root = fs::canonical(pattern);
    outside = root / "outside";
    fs::create_directory(outside);
    writeFile(outside / "secret.txt", kSecret);

    Logger::setLogDestination(&log);
    Logger::setLogLevel(LogLevel::trace);
    if (OrvaneSDK::getInstance()->initialize(OZAnyMap{{"tempDirPath", root.string()}}).isError()) std::abort();
    putAssetsBack();

    target = new OrvaneObject("node");
    target->setObjectID(kTargetID);
    target->setParentObject(OrvaneSDK::getInstance());
    OrvaneObjectStore::getInstance()->addObject(target);
  }
};

Harness* harness = nullptr;

/// What the processor would dispatch for this command, when anything.
struct Dispatch {
  std::string method;
  OZAnyMap params;
  std::optional<std::string> target;
};

std::optional<Dispatch> readAsTheProcessorDoes(const std::string& command) {
  try {
    const OZAnyMap request = OZAnyMap::jsonToMap(command);
    Dispatch dispatch{request.get<std::string>("method"), request.get<OZAnyMap>("params"), std::nullopt};
    if (dispatch.params.hasKey("objectURI")) {
      dispatch.target = dispatch.params.get<std::string>("objectURI");
    } else if (dispatch.params.hasKey("objectID")) {
      dispatch.target = dispatch.params.get<std::string>("objectID");
    }
    return dispatch;
  } catch (...) {
    return std::nullopt;  // answered before anything is called
  }
}

bool reachesTheSDKObject(const Dispatch& dispatch) {
  if (!dispatch.target) return false;
  const std::optional<OrvaneObject*> object = OrvaneObjectStore::getInstance()->findObjectByURI(*dispatch.target);
  return object && *object == OrvaneSDK::getInstance();
}

std::optional<std::string> actionName(const Dispatch& dispatch) {
  try {
    return dispatch.params.get<std::string>("actionName");
  } catch (...) {
    return std::nullopt;
  }
}

/// Inputs that would change the sandboxed SDK itself.
bool changesTheSDK(const std::optional<Dispatch>& dispatch) {
  if (!dispatch || !reachesTheSDKObject(*dispatch)) return false;
  if (dispatch->method == "setValue") return true;
  if (dispatch->method != "callAction") return false;
  const std::optional<std::string> action = actionName(*dispatch);
  return action == "initialize" || action == "deinitialize";
}

void checkResponse(const std::string& response, const std::string& command) {
  const nlohmann::json parsed = nlohmann::json::parse(response, nullptr, false);
  if (!parsed.is_object() || parsed.value("jsonrpc", "") != "2.0") fail("not a JSON-RPC response: " + response, command);
  const bool hasResult = parsed.contains("result");
  const bool hasError = parsed.contains("error");
  if (hasResult == hasError) fail("not exactly one of result and error: " + response, command);
  if (parsed.size() != 2u + (parsed.contains("id") ? 1u : 0u)) fail("unexpected members: " + response, command);
  if (hasError) {
    const nlohmann::json& error = parsed["error"];
    if (!error.is_object() || error.size() != 1 || !error.contains("message") || !error["message"].is_string()) {
      fail("malformed error: " + response, command);
    }
  }
}

void checkNotification(const std::string& notification, const std::string& command) {
  const nlohmann::json parsed = nlohmann::json::parse(notification, nullptr, false);
  if (!parsed.is_object() || parsed.value("method", "") != "processEvent" || parsed.contains("id") ||
      !parsed["params"].is_object() || !parsed["params"]["timestamp"].is_number_integer()) {
    fail("malformed notification: " + notification, command);
  }
}

void restoreAfter(const std::optional<Dispatch>& dispatch, const std::string& command) {
  harness->checkNothingOutsideChanged(command);
  if (dispatch && reachesTheSDKObject(*dispatch)) harness->putAssetsBack();
  for (const std::string& engine : OrvaneObjectStore::getInstance()->getObjectIDsForType("engine")) {
    OrvaneSDK::getInstance()->destroyEngine(engine);
  }
  if (harness->target->getObjectID() != kTargetID) harness->target->setObjectID(kTargetID);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Never deleted: the SDK object and the store keep pointing into it.
  harness = new Harness();
  std::atexit([] { fs::remove_all(harness->root); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string command(reinterpret_cast<const char*>(data), size);
  const std::optional<Dispatch> dispatch = readAsTheProcessorDoes(command);
  if (changesTheSDK(dispatch)) return -1;  // not kept in the corpus either
  {
    OrvaneJSONRPC rpc;
    rpc.setEventCallback([&command](const std::string& notification) { checkNotification(notification, command); });
    checkResponse(rpc.processCommand(command), command);
    harness->target->emitEvent("tick", OZAny(OZAnyMap{{"n", 1}, {"name", "é"}}));
  }
  restoreAfter(dispatch, command);
  return 0;
}
