// The JSON-RPC example of README.md, read from the README itself and run in
// its order, and the subgraph node of its nesting section, built and reached
// at the URIs the README names, so the README and the library cannot drift
// apart. Each case runs in a process of its own, as a reader's program would:
// the SDK is not yet initialised, no listener has been added and no engine
// made.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "SDK/OrvaneJSONRPC.h"
#include "SDK/OrvaneSDK.h"
#include "SDKSandbox.h"

using namespace orvane;

namespace {

struct Example {
  std::string command;
  std::string answer;  // empty when the README shows none
};

/// The text from the start of `text` to the end of the JSON object it begins
/// with (empty when it begins with none).
std::string leadingObject(const std::string& text) {
  if (text.empty() || text.front() != '{') return {};
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return text.substr(0, i + 1);
    }
  }
  return {};
}

/// The commands of the first code block of the README's "## JSON-RPC"
/// section, each with the answer shown in the comment line after it.
std::vector<Example> readmeExamples() {
  std::ifstream readme(std::string(ORVANE_TEST_SOURCE_DIR) + "/README.md");
  std::vector<Example> examples;
  const std::string open = "rpc.processCommand(R\"(", close = ")\");";
  bool inSection = false, inBlock = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("## ")) {
      if (inSection) break;
      inSection = line == "## JSON-RPC";
    } else if (inSection && line.starts_with("```")) {
      if (inBlock) break;
      inBlock = true;
    } else if (inBlock && line.starts_with(open) && line.ends_with(close)) {
      examples.push_back({line.substr(open.size(), line.size() - open.size() - close.size()), ""});
    } else if (inBlock && line.starts_with("// ") && !examples.empty() && examples.back().answer.empty()) {
      examples.back().answer = leadingObject(line.substr(3));
    }
  }
  return examples;
}

/// The lines of README.md's section whose heading begins with `heading`.
std::vector<std::string> readmeSection(const std::string& heading) {
  std::ifstream readme(std::string(ORVANE_TEST_SOURCE_DIR) + "/README.md");
  std::vector<std::string> lines;
  bool inSection = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("## ")) {
      if (inSection) break;
      inSection = line.starts_with(heading);
    } else if (inSection) {
      lines.push_back(line);
    }
  }
  return lines;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// Sent in order through one processor, each command answers exactly the text
// the README shows. The README's temporary directory stands for one of the
// test's own, in the commands and in the answers alike.
TEST(ReadmeJSONRPCExampleTest, EachCommandAnswersAsTheReadmeShows) {
  std::vector<Example> examples = readmeExamples();
  ASSERT_GE(examples.size(), 2u) << "no JSON-RPC example found in README.md";
  std::smatch directory;
  ASSERT_TRUE(std::regex_search(examples.front().command, directory, std::regex(R"re("tempDirPath":"([^"]+)")re")))
      << "the first command does not initialise the SDK with a tempDirPath: " << examples.front().command;
  const std::string readmeDirectory = directory[1];
  SDKSandbox sandbox;
  const std::string ours = sandbox.at("app");

  OrvaneJSONRPC rpc;
  rpc.setEventCallback([](const std::string&) {});
  for (Example& example : examples) {
    SCOPED_TRACE(example.command);
    ASSERT_FALSE(example.answer.empty()) << "the README shows no answer for this command";
    replaceAll(example.command, readmeDirectory, ours);
    replaceAll(example.answer, readmeDirectory, ours);
    // The README shows this build's version; the macOS layer reports its bundle's.
    replaceAll(example.answer, R"("result":"1.0.0")", R"("result":")" + OrvaneSDK::getVersionName() + R"(")");
    EXPECT_EQ(rpc.processCommand(example.command), example.answer);
  }
}

// The nesting section's subgraph node, placed in the first engine's graph,
// answers at every URI the section names for it and its inner graph.
TEST(ReadmeJSONRPCExampleTest, TheSubgraphNodeAnswersAtTheURIsTheNestingSectionNames) {
  const std::vector<std::string> section = readmeSection("## Nesting");
  std::string node, prose;
  bool inBlock = false;
  for (const std::string& line : section) {
    const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (text.starts_with("```")) {
      if (inBlock) break;
      inBlock = node.empty();
    } else if (inBlock) {
      node += text;
    } else {
      prose += text + " ";
    }
  }
  ASSERT_FALSE(node.empty()) << "no node description in README.md's nesting section";
  std::vector<std::string> uris;
  const std::regex quoted(R"re("(orvane\.engine1\.graph1\.sub[.A-Za-z0-9]*)")re");
  for (std::sregex_iterator it(prose.begin(), prose.end(), quoted), end; it != end; ++it) uris.push_back((*it)[1]);
  ASSERT_GE(uris.size(), 2u) << "the nesting section names no URI of the node's inner graph: " << prose;

  SDKSandbox sandbox;
  OrvaneJSONRPC rpc;
  const std::string initialize = R"({"id":1,"method":"callAction","params":{"objectURI":"orvane",)"
                                 R"("actionName":"initialize","params":{"tempDirPath":")" + sandbox.at("app") + R"("}}})";
  ASSERT_EQ(rpc.processCommand(initialize), R"({"id":1,"jsonrpc":"2.0","result":"orvane"})");
  const std::string create =
      R"({"id":2,"method":"createEngine","params":{"config":{"type":"Orvane.Manual","config":{"graph":{"nodes":[)" +
      node +
      R"(],"connections":[{"sourceNode":"inputNode","destinationNode":"sub"},)"
      R"({"sourceNode":"sub","destinationNode":"outputNode"}]}}}}})";
  ASSERT_EQ(rpc.processCommand(create), R"({"id":2,"jsonrpc":"2.0","result":"engine1"})");
  for (const std::string& uri : uris) {
    SCOPED_TRACE(uri);
    const std::string state = rpc.processCommand(R"({"id":3,"method":"callAction","params":{"objectURI":")" + uri +
                                                 R"(","actionName":"getState","params":{}}})");
    EXPECT_TRUE(state.starts_with(R"({"id":3,"jsonrpc":"2.0","result":{)")) << state;
  }
}
