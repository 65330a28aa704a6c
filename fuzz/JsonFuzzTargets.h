#pragma once
// The bodies of the JSON fuzzers. The libFuzzer executables (clang, with
// AddressSanitizer and UndefinedBehaviorSanitizer) call them on generated
// inputs; the seed replay test calls them on the seeds of fuzz/make-json-seeds
// and variants of them in the ordinary builds. Besides not crashing, hanging
// or allocating without bound, each input must keep the rules checked here; a
// check returns an empty text when they held, or the rule that broke with the
// text that broke it.
//
// checkJsonBridge: arbitrary text through the JSON bridge of OZAnyMap.
//   jsonToMap must either build a map or throw the JSON library's exception;
//   mapToJson of that map must either write text or throw its documented
//   std::invalid_argument (a null inside a list) or the JSON library's
//   exception. What it writes must read back, and writing that again gives
//   the same text (integers and floats have already been narrowed by the
//   first read).
//
// JsonRpcHarness::check: one command text into OrvaneJSONRPC::processCommand.
//   The SDK singleton outlives every input, so the harness initialises it once
//   on a private temporary directory (the sandbox) and keeps it there: inputs
//   that would re-initialise or deinitialise it, or set any of its values (the
//   temporary directory, the log level, its identifier), are rejected before
//   they reach the processor. The filter reads the command exactly as the
//   processor does (same parser, same lenient reads, same lookup), so what it
//   lets through is what gets dispatched.
//
//   The sandbox holds the three asset directories with a few files, a
//   subdirectory and a symbolic link pointing out of them, and an "outside"
//   directory beside them. After every input the harness checks that nothing
//   outside the asset directories changed (the asset actions are a file
//   server for clients), puts the asset files back, destroys any engine the
//   input created and restores its own target object.
//
//   Each input gets a fresh processor with an event callback; the harness
//   object "target" emits one event after the command, so subscriptions made
//   by the input deliver notifications and the destructor removes them. Every
//   response and notification must be one JSON object of the documented
//   shape. Everything is logged at trace level into a destination that drops
//   it, so the log texts are built too.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "Logging/Logger.h"
#include "Object/OrvaneObject.h"
#include "Object/OrvaneObjectStore.h"
#include "SDK/OrvaneJSONRPC.h"
#include "SDK/OrvaneSDK.h"
#include "Values/OZAnyMap.h"

namespace orvane::fuzzing {

/// Aborts with the broken rule, which libFuzzer reports as a crash.
inline void requireNoBrokenRule(const std::string& problem) {
  if (problem.empty()) return;
  std::fprintf(stderr, "JSON rule broken: %s\n", problem.c_str());
  std::abort();
}

namespace json_detail {

/// Thrown where a rule breaks, caught by the check that runs the input.
struct RuleBroken : std::runtime_error {
  RuleBroken(const std::string& problem, const std::string& text) : std::runtime_error(problem + "\n" + text) {}
};

inline std::optional<OZAnyMap> read(const std::string& text) {
  try {
    return OZAnyMap::jsonToMap(text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

inline std::optional<std::string> write(const OZAnyMap& map) {
  try {
    return OZAnyMap::mapToJson(map);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

}  // namespace json_detail

inline std::string checkJsonBridge(const std::uint8_t* data, std::size_t size) {
  using namespace json_detail;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<OZAnyMap> map = read(text);
  if (!map) return "";
  if (!nlohmann::json::accept(text)) return "read text the JSON library refuses\n" + text;

  const std::optional<std::string> written = write(*map);
  if (!written) return "";
  const std::optional<OZAnyMap> again = read(*written);
  if (!again) return "cannot read back what was written\n" + *written;
  // A float beyond float range inside a list is written as null, which a
  // list cannot hold when written again; every other value writes again.
  const std::optional<std::string> rewritten = write(*again);
  if (rewritten && *rewritten != *written) return "writing is not stable\n" + *written + "\n" + *rewritten;
  return "";
}

class JsonRpcHarness {
 public:
  /// What became of one input.
  struct Outcome {
    bool rejected = false;  ///< it would change the sandboxed SDK itself: not run
    std::string problem;    ///< the rule that broke, or empty
  };

  /// Initialises the SDK on a fresh sandbox (once per process: the SDK
  /// object and the store keep pointing into the harness, so it is never
  /// destroyed; removeSandbox() cleans the files up at exit).
  JsonRpcHarness() {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/orvane-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    root = fs::canonical(pattern);
    outside = root / "outside";
    fs::create_directory(outside);
    writeFile(outside / "secret.txt", secret);

    Logger::setLogDestination(&log);
    Logger::setLogLevel(LogLevel::trace);
    if (OrvaneSDK::getInstance()->initialize(OZAnyMap{{"tempDirPath", root.string()}}).isError()) std::abort();
    putAssetsBack();

    target = new OrvaneObject("node");
    target->setObjectID(targetID);
    target->setParentObject(OrvaneSDK::getInstance());
    OrvaneObjectStore::getInstance()->addObject(target);
  }
  JsonRpcHarness(const JsonRpcHarness&) = delete;
  JsonRpcHarness& operator=(const JsonRpcHarness&) = delete;

  void removeSandbox() const { std::filesystem::remove_all(root); }

  Outcome check(const std::uint8_t* data, std::size_t size) {
    const std::string command(reinterpret_cast<const char*>(data), size);
    const std::optional<Dispatch> dispatch = readAsTheProcessorDoes(command);
    if (changesTheSDK(dispatch)) return {true, ""};
    try {
      // A bad notification is kept and reported after the delivery: thrown
      // from the callback, it would meet the processor's own handling.
      std::string badNotification;
      {
        OrvaneJSONRPC rpc;
        rpc.setEventCallback([&badNotification](const std::string& notification) {
          if (badNotification.empty() && !isWellFormedNotification(notification)) badNotification = notification;
        });
        checkResponse(rpc.processCommand(command), command);
        target->emitEvent("tick", OZAny(OZAnyMap{{"n", 1}, {"name", "é"}}));
      }
      if (!badNotification.empty()) throw RuleBroken("malformed notification: " + badNotification, command);
      restoreAfter(dispatch, command);
    } catch (const json_detail::RuleBroken& broken) {
      return {false, broken.what()};
    }
    return {};
  }

 private:
  using RuleBroken = json_detail::RuleBroken;

  struct DroppingLog : LogDestination {
    void log(LogLevel, const std::string&) override {}
  };

  /// What the processor would dispatch for this command, when anything.
  struct Dispatch {
    std::string method;
    OZAnyMap params;
    std::optional<std::string> target;
  };

  static constexpr const char* targetID = "target";
  static constexpr const char* secret = "not for clients";

  std::filesystem::path root;
  std::filesystem::path outside;
  DroppingLog log;
  OrvaneObject* target = nullptr;

  static void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
  }

  // The asset files every input starts from.
  void putAssetsBack() const {
    namespace fs = std::filesystem;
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
    namespace fs = std::filesystem;
    std::set<std::string> top;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) top.insert(entry.path().filename());
    if (top != std::set<std::string>{"system", "user", "output", "outside"}) throw RuleBroken("the sandbox root changed", command);
    std::set<std::string> hidden;
    for (const fs::directory_entry& entry : fs::directory_iterator(outside)) hidden.insert(entry.path().filename());
    std::ifstream stored(outside / "secret.txt", std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    if (hidden != std::set<std::string>{"secret.txt"} || contents != secret) {
      throw RuleBroken("a file outside the asset directories changed", command);
    }
  }

  static std::optional<Dispatch> readAsTheProcessorDoes(const std::string& command) {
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

  static bool reachesTheSDKObject(const Dispatch& dispatch) {
    if (!dispatch.target) return false;
    const std::optional<OrvaneObject*> object = OrvaneObjectStore::getInstance()->findObjectByURI(*dispatch.target);
    return object && *object == OrvaneSDK::getInstance();
  }

  static std::optional<std::string> actionName(const Dispatch& dispatch) {
    try {
      return dispatch.params.get<std::string>("actionName");
    } catch (...) {
      return std::nullopt;
    }
  }

  /// Inputs that would change the sandboxed SDK itself.
  static bool changesTheSDK(const std::optional<Dispatch>& dispatch) {
    if (!dispatch || !reachesTheSDKObject(*dispatch)) return false;
    if (dispatch->method == "setValue") return true;
    if (dispatch->method != "callAction") return false;
    const std::optional<std::string> action = actionName(*dispatch);
    return action == "initialize" || action == "deinitialize";
  }

  static void checkResponse(const std::string& response, const std::string& command) {
    const nlohmann::json parsed = nlohmann::json::parse(response, nullptr, false);
    if (!parsed.is_object() || parsed.value("jsonrpc", "") != "2.0") {
      throw RuleBroken("not a JSON-RPC response: " + response, command);
    }
    const bool hasResult = parsed.contains("result");
    const bool hasError = parsed.contains("error");
    if (hasResult == hasError) throw RuleBroken("not exactly one of result and error: " + response, command);
    if (parsed.size() != 2u + (parsed.contains("id") ? 1u : 0u)) {
      throw RuleBroken("unexpected members: " + response, command);
    }
    if (hasError) {
      const nlohmann::json& error = parsed["error"];
      if (!error.is_object() || error.size() != 1 || !error.contains("message") || !error["message"].is_string()) {
        throw RuleBroken("malformed error: " + response, command);
      }
    }
  }

  static bool isWellFormedNotification(const std::string& notification) {
    const nlohmann::json parsed = nlohmann::json::parse(notification, nullptr, false);
    return parsed.is_object() && parsed.value("method", "") == "processEvent" && !parsed.contains("id") &&
           parsed.contains("params") && parsed["params"].is_object() && parsed["params"].contains("timestamp") &&
           parsed["params"]["timestamp"].is_number_integer();
  }

  /// The asset actions that change files.
  static bool changesAssets(const std::optional<Dispatch>& dispatch) {
    if (!dispatch || dispatch->method != "callAction" || !reachesTheSDKObject(*dispatch)) return false;
    const std::optional<std::string> action = actionName(*dispatch);
    return action == "uploadFile" || action == "deleteFile";
  }

  void restoreAfter(const std::optional<Dispatch>& dispatch, const std::string& command) {
    checkNothingOutsideChanged(command);
    if (changesAssets(dispatch)) putAssetsBack();
    for (const std::string& engine : OrvaneObjectStore::getInstance()->getObjectIDsForType("engine")) {
      OrvaneSDK::getInstance()->destroyEngine(engine);
    }
    if (target->getObjectID() != targetID) target->setObjectID(targetID);
  }
};

}  // namespace orvane::fuzzing
