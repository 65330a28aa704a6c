// How the cost of building grows with the number of objects: a graph chain
// built from a description, pipes made, named, renamed and destroyed, and
// event subscriptions made and removed through JSON-RPC.
//
// Graph: input node -> N gain nodes in a chain -> output node, from one
// description through the object factory (nodes entered into the object
// store, connections checked for cycles), then started (execution order),
// stopped and destroyed. Subscriptions: M "addEventListener" commands on one
// object, then the M matching "removeEventListener" commands, in the order
// they were made.
//
// The chain is also set against making and destroying its nodes alone,
// without a graph, so the share the graph itself adds shows.
//
// Pipes: one description of N pipe sources followed by N pipe sinks, so
// every sink is created while all the sources exist; then each source is
// pointed at its sink's pipe, each pipe renamed (its source follows), and
// the graph destroyed, which destroys every pipe.
//
// Each is measured at a small and a ten times larger size in the same run;
// the baseline of the large size is ten times the small one, so the ratio
// printed is 1 for cost that grows linearly and 10 for cost that grows with
// the square.
//
// Run: scripts/bench (or build/bench/bench/bench_building after it built).

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioGraph/AudioGraph.h"
#include "Logging/Logger.h"
#include "Object/OrvaneObjectFactory.h"
#include "SDK/OrvaneJSONRPC.h"
#include "SDK/OrvaneSDK.h"

namespace {

using namespace orvane;

double secondsOf(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

OZAnyMap chainDescription(int nodes) {
  OZAnyVector nodeList;
  OZAnyVector connections;
  std::string previous = "inputNode";
  for (int i = 0; i < nodes; ++i) {
    const std::string id = "gain" + std::to_string(i);
    nodeList.push_back(OZAny(OZAnyMap{{"id", id}, {"type", "Orvane.Gain"}}));
    connections.push_back(OZAny(OZAnyMap{{"sourceNode", previous}, {"destinationNode", id}}));
    previous = id;
  }
  connections.push_back(OZAny(OZAnyMap{{"sourceNode", previous}, {"destinationNode", "outputNode"}}));
  return OZAnyMap{{"maxNumberOfFrames", 512}, {"nodes", OZAny(nodeList)}, {"connections", OZAny(connections)}};
}

/// Build, start, stop and destroy one chain; the description is made
/// beforehand and not timed.
double chainSeconds(int nodes) {
  const OZAnyMap description = chainDescription(nodes);
  return secondsOf([&] {
    std::unique_ptr<OrvaneObject> graph(OrvaneObjectFactory::createGraph(description, OrvaneSDK::getInstance()));
    auto* audioGraph = dynamic_cast<AudioGraph*>(graph.get());
    if (audioGraph == nullptr || audioGraph->getNodes().size() != static_cast<std::size_t>(nodes) + 2 ||
        audioGraph->start().isError()) {
      std::fprintf(stderr, "the chain of %d nodes did not build\n", nodes);
      std::exit(1);
    }
    (void)audioGraph->stop();
  });
}

/// The same N gain nodes made through the object factory and destroyed,
/// without a graph: what the chain costs beyond the nodes themselves.
double nodesAloneSeconds(int nodes) {
  std::vector<OZAnyMap> entries;
  for (int i = 0; i < nodes; ++i) entries.push_back(OZAnyMap{{"id", "alone" + std::to_string(i)}, {"type", "Orvane.Gain"}});
  return secondsOf([&] {
    std::vector<std::unique_ptr<OrvaneObject>> made;
    for (const OZAnyMap& entry : entries) made.emplace_back(OrvaneObjectFactory::createNode(entry, nullptr).value());
    while (!made.empty()) made.pop_back();
  });
}

/// N pipe sources and N pipe sinks from one description, each source then
/// reading its sink's pipe through a rename, and all destroyed.
double pipesSeconds(int pipes) {
  OZAnyVector nodeList;
  for (int i = 0; i < pipes; ++i)
    nodeList.push_back(OZAny(OZAnyMap{{"id", "source" + std::to_string(i)}, {"type", "Orvane.PipeSource"}}));
  for (int i = 0; i < pipes; ++i)
    nodeList.push_back(OZAny(OZAnyMap{{"id", "sink" + std::to_string(i)}, {"type", "Orvane.PipeSink"}}));
  const OZAnyMap description{{"nodes", OZAny(nodeList)}};
  return secondsOf([&] {
    std::unique_ptr<OrvaneObject> graph(OrvaneObjectFactory::createGraph(description, OrvaneSDK::getInstance()));
    auto* audioGraph = dynamic_cast<AudioGraph*>(graph.get());
    if (audioGraph == nullptr) {
      std::fprintf(stderr, "the %d pipes did not build\n", pipes);
      std::exit(1);
    }
    for (int i = 0; i < pipes; ++i) {
      Node* sink = audioGraph->getNodeByID("sink" + std::to_string(i));
      Node* source = audioGraph->getNodeByID("source" + std::to_string(i));
      const std::string name = "renamed" + std::to_string(i);
      if (source->setValue("pipeID", sink->getValue("pipeID").value()).isError() ||
          sink->setValue("pipeID", name).isError() || source->setValue("pipeID", name).isError()) {
        std::fprintf(stderr, "pipe %d was not named\n", i);
        std::exit(1);
      }
    }
  });
}

struct SubscriptionSeconds {
  double add;
  double remove;
};

SubscriptionSeconds subscriptionSeconds(int count) {
  OrvaneJSONRPC rpc;
  SubscriptionSeconds seconds{};
  seconds.add = secondsOf([&] {
    for (int i = 0; i < count; ++i) {
      rpc.processCommand(R"({"id":1,"method":"addEventListener","params":{"objectURI":"orvane","eventName":"tick"}})");
    }
  });
  // The identifiers of the SDK object's emitter continue from earlier runs:
  // read back the first one made here.
  const std::string first =
      rpc.processCommand(R"({"id":1,"method":"addEventListener","params":{"objectURI":"orvane","eventName":"tick"}})");
  const unsigned last = static_cast<unsigned>(std::stoul(first.substr(first.find("\"result\":") + 9)));
  const unsigned start = last - static_cast<unsigned>(count);
  seconds.remove = secondsOf([&] {
    for (unsigned id = start; id <= last; ++id) {
      const std::string response = rpc.processCommand(
          R"({"id":1,"method":"removeEventListener","params":{"objectURI":"orvane","listenerID":)" +
          std::to_string(id) + "}}");
      if (response.find("\"result\"") == std::string::npos) {
        std::fprintf(stderr, "removal failed: %s\n", response.c_str());
        std::exit(1);
      }
    }
  });
  return seconds;
}

void reportGrowth(const char* name, int small, double smallSeconds, int large, double largeSeconds) {
  const double baseline = smallSeconds * large / small;
  std::printf("  %-34s %7d: %9.3f s   %7d: %9.3f s  baseline %9.3f s  ratio %6.2f\n", name, small, smallSeconds,
              large, largeSeconds, baseline, largeSeconds / baseline);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/orvane-bench-building-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  Logger::setLogLevel(LogLevel::error);
  if (OrvaneSDK::getInstance()->initialize(OZAnyMap{{"tempDirPath", std::string(pattern)}}).isError()) return 1;

  std::printf("\n== Building many objects (ratio 1: linear growth, 10: quadratic) ==\n");
  // Each figure is the second of two runs: the first touches the memory the
  // run needs, whose first use costs page faults that would otherwise make
  // whichever run comes first look slower.
  const auto warm = [](double (*run)(int), int size) {
    (void)run(size);
    return run(size);
  };
  const double chain1k = warm(chainSeconds, 1000);
  const double chain10k = warm(chainSeconds, 10000);
  reportGrowth("graph chain, build+start+destroy", 1000, chain1k, 10000, chain10k);
  const double alone10k = warm(nodesAloneSeconds, 10000);
  std::printf("  %-34s %7d: %9.3f s   nodes alone %9.3f s  ratio %6.2f (the graph's share: ratio - 1)\n",
              "graph chain against its nodes alone", 10000, chain10k, alone10k, chain10k / alone10k);

  const double pipes2k = warm(pipesSeconds, 2000);
  const double pipes20k = warm(pipesSeconds, 20000);
  reportGrowth("pipes, build+name+rename+destroy", 2000, pipes2k, 20000, pipes20k);

  const SubscriptionSeconds subscriptions20k = subscriptionSeconds(20000);
  const SubscriptionSeconds subscriptions200k = subscriptionSeconds(200000);
  reportGrowth("JSON-RPC subscriptions, add", 20000, subscriptions20k.add, 200000, subscriptions200k.add);
  reportGrowth("JSON-RPC subscriptions, remove", 20000, subscriptions20k.remove, 200000, subscriptions200k.remove);

  std::filesystem::remove_all(pattern);
  return 0;
}
