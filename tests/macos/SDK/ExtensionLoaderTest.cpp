#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RecordingLogDestination.h"
#include "SDK/ExtensionLoader.h"
#include "SDK/Orvane.h"
#include "SDK/OrvaneSDK.h"
#include "SDKSandbox.h"
#include "Values/OZAnyVector.h"

using namespace orvane;

namespace {

const std::string kGood = ORVANE_FIXTURE_GOODEXTENSIONLIBRARY;
const std::string kNoEntryPoint = ORVANE_FIXTURE_NOENTRYPOINTLIBRARY;
const std::string kUnresolved = ORVANE_FIXTURE_UNRESOLVEDSYMBOLLIBRARY;
const std::string kThrowing = ORVANE_FIXTURE_THROWINGEXTENSIONLIBRARY;

class ExtensionLoaderTest : public LogRecordingTest {
 protected:
  /// Errors and warnings in order, as "error: <text>" and "warning: <text>",
  /// less the two lines of the good library's repeated registration (the
  /// refusal, and the refused extension's destruction outside the store).
  std::vector<std::string> problems() const {
    std::vector<std::string> lines;
    for (const auto& [level, text] : log.lines) {
      if (text == "[ExtensionManager] Extension with fixture name has been already registered." ||
          text == "[OrvaneObject] URI requested but objectID is not set.")
        continue;
      if (level == LogLevel::error) lines.push_back("error: " + text);
      if (level == LogLevel::warning) lines.push_back("warning: " + text);
    }
    return lines;
  }

  /// The configurations the good library's entry point was called with.
  static OZAnyVector entryCalls() {
    const Result<OZAny> calls = Orvane::getValue("orvane.fixture", "entryCalls");
    return calls.isSuccess() ? OZAny::convert<OZAnyVector>(calls.value()) : OZAnyVector();
  }
};

// Lines are compared whole, except that a line ending in "..." matches any
// text with that beginning (the loader's own messages differ by system).
void expectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                 const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what << ": " << ::testing::PrintToString(actual);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].ends_with("...")) {
      EXPECT_TRUE(actual[i].starts_with(expected[i].substr(0, expected[i].size() - 3))) << what << ": " << actual[i];
    } else {
      EXPECT_EQ(actual[i], expected[i]) << what;
    }
  }
}

}  // namespace

// Each failing entry is followed by the good library in the same list: the
// failure is reported, the host goes on, and the next entry still loads.
TEST_F(ExtensionLoaderTest, ReportsEveryFailureAndLoadsTheNextEntry) {
  const std::filesystem::path directory = std::filesystem::path(testing::TempDir()) / "extension-loader";
  std::filesystem::remove_all(directory);
  // Directories of the given modes, each holding a copy of the good library,
  // and links to those copies.
  auto directoryOf = [&](const std::string& name, mode_t mode) {
    const std::filesystem::path made = directory / name;
    std::filesystem::create_directories(made);
    std::filesystem::copy_file(kGood, made / "libgood.so");
    ::chmod(made.c_str(), mode);
    return made;
  };
  const std::filesystem::path closed = directoryOf("closed", 0755);
  const std::filesystem::path open = directoryOf("open", 0777);
  const std::filesystem::path sticky = directoryOf("sticky", 01777);
  std::filesystem::create_symlink(open / "libgood.so", closed / "libleads-out.so");
  std::filesystem::create_symlink(closed / "libgood.so", open / "liblink.so");
  ::chmod(directory.c_str(), 0755);
  const std::string worldWritable = (closed / "libopen.so").string();
  std::filesystem::copy_file(kGood, worldWritable);
  ::chmod(worldWritable.c_str(), 0777);
  const std::string inOpen = (open / "libgood.so").string(), inSticky = (sticky / "libgood.so").string();
  const std::string leadsOut = (closed / "libleads-out.so").string(), link = (open / "liblink.so").string();
  const std::string fifo = (closed / "libfifo.so").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  struct Case {
    std::string what;
    OZAnyMap entry;
    std::vector<std::string> lines;
  };
  const std::string failed = "warning: [OrvaneSDK] Failed to load extension library: ";
  const std::vector<Case> cases = {
      {"missing file",
       OZAnyMap{{"libraryPath", "/nonexistent/libmissing.so"}},
       {"error: [ExtensionManager] Cannot open library: /nonexistent/libmissing.so: ...",
        failed + "/nonexistent/libmissing.so"}},
      {"no entry point",
       OZAnyMap{{"libraryPath", kNoEntryPoint}},
       {"error: [ExtensionManager] Could not load symbol from library.", failed + kNoEntryPoint}},
      {"unresolved symbol",
       OZAnyMap{{"libraryPath", kUnresolved}},
       {"error: [ExtensionManager] Cannot open library: " + kUnresolved + ": undefined symbol: ...",
        failed + kUnresolved}},
      {"throwing entry point",
       OZAnyMap{{"libraryPath", kThrowing}},
       {"error: [ExtensionManager] Extension entry point failed: fixture refuses to start", failed + kThrowing}},
      {"relative path",
       OZAnyMap{{"libraryPath", "libgood.so"}},
       {"error: [ExtensionManager] Cannot open library: libgood.so: not an absolute path", failed + "libgood.so"}},
      {"world-writable file",
       OZAnyMap{{"libraryPath", worldWritable}},
       {"error: [ExtensionManager] Cannot open library: " + worldWritable + ": writable by everyone",
        failed + worldWritable}},
      {"directory anyone may write to",
       OZAnyMap{{"libraryPath", inOpen}},
       {"error: [ExtensionManager] Cannot open library: " + inOpen + ": its directory " + open.string() +
            " is writable by everyone",
        failed + inOpen}},
      {"sticky directory anyone may write to",
       OZAnyMap{{"libraryPath", inSticky}},
       {"error: [ExtensionManager] Cannot open library: " + inSticky + ": its directory " + sticky.string() +
            " is writable by everyone",
        failed + inSticky}},
      {"link to a library in a directory anyone may write to",
       OZAnyMap{{"libraryPath", leadsOut}},
       {"error: [ExtensionManager] Cannot open library: " + leadsOut + ": its directory " +
            std::filesystem::canonical(open).string() + " is writable by everyone",
        failed + leadsOut}},
      {"link in a directory anyone may write to",
       OZAnyMap{{"libraryPath", link}},
       {"error: [ExtensionManager] Cannot open library: " + link + ": its directory " + open.string() +
            " is writable by everyone",
        failed + link}},
      {"FIFO", OZAnyMap{{"libraryPath", fifo}},
       {"error: [ExtensionManager] Cannot open library: " + fifo + ": not a regular file", failed + fifo}},
      {"path holding NUL",
       OZAnyMap{{"libraryPath", kGood + std::string(1, '\0') + "x"}},
       {"error: [ExtensionManager] Cannot open library: Refused libraryPath \"" + kGood +
            "\\0x\": a path cannot hold a NUL character.",
        failed + kGood + "\\0x"}},
      {"path of the wrong kind",
       OZAnyMap{{"libraryPath", OZAnyMap{{"path", kGood}}}},
       {"warning: [OrvaneSDK] Invalid libraryPath in extension config: ..."}},
      {"config of the wrong kind",
       OZAnyMap{{"libraryPath", kGood}, {"config", "name=other"}},
       {"warning: [OrvaneSDK] Invalid config in extension config: ..."}},
      {"no path", OZAnyMap{{"config", OZAnyMap{{"name", "other"}}}},
       {"warning: [OrvaneSDK] Missing libraryPath in extension config."}},
      {"empty path", OZAnyMap{{"libraryPath", ""}}, {"warning: [OrvaneSDK] Missing libraryPath in extension config."}},
  };

  OrvaneSDK* sdk = OrvaneSDK::getInstance();
  std::size_t calls = 0;
  for (const Case& c : cases) {
    log.lines.clear();
    sdk->loadExtensions({c.entry, OZAnyMap{{"libraryPath", kGood}}});
    expectLines(problems(), c.lines, c.what);
    EXPECT_EQ(entryCalls().size(), ++calls) << c.what << ": the next entry was not loaded";
  }
  // Only the good library's configurations reached an entry point.
  for (std::size_t i = 0; i < calls; ++i) EXPECT_TRUE(OZAny::convert<OZAnyMap>(entryCalls()[i]).empty());

  // The same library in a directory closed to others loads, named directly
  // or through a link there (a copy, whose entry point registers the names given).
  log.lines.clear();
  EXPECT_TRUE(ExtensionLoader::loadExtensionLibrary((closed / "libgood.so").string(), OZAnyMap{{"name", "closed"}}));
  EXPECT_TRUE(Orvane::getValue("orvane.closed", "entryCalls").isSuccess());
  std::filesystem::create_symlink(closed / "libgood.so", closed / "liblink.so");
  EXPECT_TRUE(ExtensionLoader::loadExtensionLibrary((closed / "liblink.so").string(), OZAnyMap{{"name", "linked"}}));
  EXPECT_TRUE(problems().empty()) << ::testing::PrintToString(problems());
  std::filesystem::remove_all(directory);
}

TEST_F(ExtensionLoaderTest, HandsTheConfigToTheEntryPointOnEveryLoad) {
  OrvaneSDK::getInstance()->loadExtensions(
      {OZAnyMap{{"libraryPath", kGood}, {"config", OZAnyMap{{"name", "fixture"}, {"gain", 2}}}, {"priority", 1}},
       OZAnyMap{{"libraryPath", kGood}, {"config", OZAnyMap{{"name", "fixture"}, {"gain", 3}}}}});
  expectLines(problems(), {"warning: [OrvaneSDK] Unknown parameter: priority"}, "unknown key");
  const OZAnyVector calls = entryCalls();
  ASSERT_EQ(calls.size(), 2u);  // the same library twice: its entry point runs twice
  EXPECT_EQ(OZAnyMap::mapToJson(OZAny::convert<OZAnyMap>(calls[0])), R"({"gain":2,"name":"fixture"})");
  EXPECT_EQ(OZAnyMap::mapToJson(OZAny::convert<OZAnyMap>(calls[1])), R"({"gain":3,"name":"fixture"})");

  EXPECT_TRUE(ExtensionLoader::loadExtensionLibrary(kGood, OZAnyMap()));
  EXPECT_FALSE(ExtensionLoader::loadExtensionLibrary(kNoEntryPoint, OZAnyMap()));
  EXPECT_FALSE(ExtensionLoader::loadExtensionLibrary(kThrowing, OZAnyMap()));
  EXPECT_EQ(entryCalls().size(), 3u);
}

// The loaded extension registered itself; initialize then initialises it by
// name with its "extensions" configuration.
TEST_F(ExtensionLoaderTest, SDKInitializesAnExtensionLoadedFromALibrary) {
  OrvaneSDK::getInstance()->loadExtensions({OZAnyMap{{"libraryPath", kGood}, {"config", OZAnyMap{{"name", "echo"}}}}});
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize(OZAnyMap{{"extensions", OZAnyMap{{"echo", OZAnyMap{{"wet", 0.5f}}}}}}).isSuccess());
  const OZAnyVector initializations =
      OZAny::convert<OZAnyVector>(Orvane::getValue("orvane.echo", "initializations").value());
  ASSERT_EQ(initializations.size(), 1u);
  EXPECT_EQ(OZAnyMap::mapToJson(OZAny::convert<OZAnyMap>(initializations[0])), R"({"wet":0.5})");
  EXPECT_TRUE(problems().empty()) << ::testing::PrintToString(problems());
}
