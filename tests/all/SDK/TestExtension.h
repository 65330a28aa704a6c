/*
 * Gives tests an extension that is scripted through public fields and keeps a record of the calls
 * made on it. Configurations and factory requests are recorded in the object itself, while
 * deinitialisations go to a list the test owns.
 */
#pragma once
// An extension whose answers a test sets: its initialisation result, its node
// factory, and a shared record of deinitialisations.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AudioGraph/Nodes/NodeFactory.h"
#include "SDK/Extension.h"

struct TestNodeFactory : orvane::NodeFactory {
  std::string prefix;
  explicit TestNodeFactory(std::string prefix) : prefix(std::move(prefix)) {}
  std::string getNodeTypePrefix() const override { return prefix; }
};

struct TestExtension : orvane::Extension {
  std::string name;
  orvane::Result<void> initializeResult;
  std::shared_ptr<orvane::NodeFactory> nodeFactory;
  // Not owned, and null means nothing is recorded. Extensions sharing one list reveal the order
  // they were deinitialised in, so the list must outlive their last deinitialize call.
  std::vector<std::string>* deinitialized = nullptr;
  std::vector<orvane::OZAnyMap> configurations;  // one per initialize call
  int nodeFactoryRequests = 0;

  explicit TestExtension(std::string name, std::shared_ptr<orvane::NodeFactory> nodeFactory = nullptr,
                         orvane::Result<void> initializeResult = {})
      : name(std::move(name)), initializeResult(std::move(initializeResult)), nodeFactory(std::move(nodeFactory)) {}

  orvane::Result<void> initialize(const orvane::OZAnyMap& config) override {
    // Recorded before the preset result is returned, so failed initialisations are counted too.
    configurations.push_back(config);
    return initializeResult;
  }
  orvane::Result<void> deinitialize() override {
    if (deinitialized != nullptr) deinitialized->push_back(name);
    // Fails even though the name was recorded: a caller that stops at the first error leaves later
    // extensions out of the list.
    return orvane::makeError<void>("deinitialize results are ignored");
  }
  std::string getName() override { return name; }
  std::string getDescription() override { return "The " + name + " extension."; }
  std::shared_ptr<orvane::NodeFactory> getNodeFactory() override {
    ++nodeFactoryRequests;
    return nodeFactory;
  }
};
