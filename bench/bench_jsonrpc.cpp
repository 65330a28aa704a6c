// Commands per second through the JSON-RPC command processor.
//
// The contender answers one "getValue" command (the SDK object's version
// name) with OrvaneJSONRPC::processCommand: parsing into a value map, dispatch
// through the facade and the object store, the object's getValue, and the
// response written as text. The baseline parses the same command text with
// nlohmann JSON and writes it back, the least any JSON-RPC server does per
// command. The ratio is processor time over baseline time (target: within 3).

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "BenchTiming.h"
#include "SDK/OrvaneJSONRPC.h"

int main() {
  const std::string command = R"({"id":1,"jsonrpc":"2.0","method":"getValue","params":{"objectURI":"orvane","key":"versionName"}})";
  orvane::OrvaneJSONRPC rpc;
  const std::string expected = R"({"id":1,"jsonrpc":"2.0","result":"1.0.0"})";
  if (rpc.processCommand(command) != expected) {
    std::fprintf(stderr, "unexpected response: %s\n", rpc.processCommand(command).c_str());
    return 1;
  }

  std::string response;
  auto processor = [&] {
    response = rpc.processCommand(command);
    bench::doNotOptimize(response.data());
  };
  auto bareJson = [&] {
    response = nlohmann::json::parse(command).dump();
    bench::doNotOptimize(response.data());
  };

  bench::printHeader("JSON-RPC getValue round trip");
  const auto times = bench::timeAgainst(bareJson, processor);
  bench::report("processCommand vs nlohmann parse+dump", times);
  std::printf("  commands per second: processCommand %.0f, nlohmann parse+dump %.0f\n", 1e9 / times.second,
              1e9 / times.first);
  return 0;
}
