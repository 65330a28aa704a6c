#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Another user and another group than root's (nobody and nogroup).
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

/// A copy of a fixture library in `directory`, 0755: the loader refuses a
/// library that others could replace, and the build tree may lie where they
/// could (a checkout its group may write to); these tests are about the
/// libraries, not about where they were built.
std::string copyInto(const std::string& directory, const std::string& library) {
  const std::filesystem::path copy = std::filesystem::path(directory) / std::filesystem::path(library).filename();
  std::filesystem::copy_file(library, copy);
  ::chmod(copy.c_str(), 0755);
  return copy.string();
}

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

class ExtensionLoaderTest : public LogRecordingTest {
 protected:
  // Our own directory under /tmp, closed to others.
  SDKSandbox scratch;
  const std::string good = copyInto(scratch.directory, ORVANE_FIXTURE_GOODEXTENSIONLIBRARY);
  const std::string noEntryPoint = copyInto(scratch.directory, ORVANE_FIXTURE_NOENTRYPOINTLIBRARY);
  const std::string unresolved = copyInto(scratch.directory, ORVANE_FIXTURE_UNRESOLVEDSYMBOLLIBRARY);
  const std::string throwing = copyInto(scratch.directory, ORVANE_FIXTURE_THROWINGEXTENSIONLIBRARY);

  /// A directory (its parents made as needed) holding a copy of the good
  /// library as libgood.so, then given `mode`.
  std::filesystem::path directoryWithLibrary(const std::filesystem::path& directory, mode_t mode) const {
    std::filesystem::create_directories(directory);
    std::filesystem::copy_file(good, directory / "libgood.so");
    ::chmod(directory.c_str(), mode);
    return directory;
  }

  /// A library path, and the reason the loader gives for refusing it (empty:
  /// it loads).
  struct Placement {
    std::string what;
    std::string path;
    std::string refusal;
  };
  void expectPlacements(const std::vector<Placement>& placements) {
    for (const Placement& placement : placements) {
      log.lines.clear();
      const bool loaded = ExtensionLoader::loadExtensionLibrary(placement.path, OZAnyMap());
      EXPECT_EQ(loaded, placement.refusal.empty()) << placement.what;
      std::vector<std::string> expected;
      if (!placement.refusal.empty())
        expected.push_back("error: [ExtensionManager] Cannot open library: " + placement.path + ": " +
                           placement.refusal);
      expectLines(problems(), expected, placement.what);
    }
  }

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

}  // namespace

// Each failing entry is followed by the good library in the same list: the
// failure is reported, the host goes on, and the next entry still loads.
TEST_F(ExtensionLoaderTest, ReportsEveryFailureAndLoadsTheNextEntry) {
  const std::filesystem::path directory = scratch.at("tree");
  // Directories of two modes, each holding a copy of the good library,
  // and links to those copies.
  const std::filesystem::path closed = directoryWithLibrary(directory / "closed", 0755);
  const std::filesystem::path open = directoryWithLibrary(directory / "open", 0777);
  std::filesystem::create_symlink(open / "libgood.so", closed / "libleads-out.so");
  std::filesystem::create_symlink(closed / "libgood.so", open / "liblink.so");
  ::chmod(directory.c_str(), 0755);
  const std::string worldWritable = (closed / "libopen.so").string();
  std::filesystem::copy_file(good, worldWritable);
  ::chmod(worldWritable.c_str(), 0777);
  const std::string inOpen = (open / "libgood.so").string();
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
       OZAnyMap{{"libraryPath", noEntryPoint}},
       {"error: [ExtensionManager] Could not load symbol from library.", failed + noEntryPoint}},
      {"unresolved symbol",
       OZAnyMap{{"libraryPath", unresolved}},
       {"error: [ExtensionManager] Cannot open library: " + unresolved + ": undefined symbol: ...",
        failed + unresolved}},
      {"throwing entry point",
       OZAnyMap{{"libraryPath", throwing}},
       {"error: [ExtensionManager] Extension entry point failed: fixture refuses to start", failed + throwing}},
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
       OZAnyMap{{"libraryPath", good + std::string(1, '\0') + "x"}},
       {"error: [ExtensionManager] Cannot open library: Refused libraryPath \"" + good +
            "\\0x\": a path cannot hold a NUL character.",
        failed + good + "\\0x"}},
      {"path of the wrong kind",
       OZAnyMap{{"libraryPath", OZAnyMap{{"path", good}}}},
       {"warning: [OrvaneSDK] Invalid libraryPath in extension config: ..."}},
      {"config of the wrong kind",
       OZAnyMap{{"libraryPath", good}, {"config", "name=other"}},
       {"warning: [OrvaneSDK] Invalid config in extension config: ..."}},
      {"no path", OZAnyMap{{"config", OZAnyMap{{"name", "other"}}}},
       {"warning: [OrvaneSDK] Missing libraryPath in extension config."}},
      {"empty path", OZAnyMap{{"libraryPath", ""}}, {"warning: [OrvaneSDK] Missing libraryPath in extension config."}},
  };

  OrvaneSDK* sdk = OrvaneSDK::getInstance();
  std::size_t calls = 0;
  for (const Case& c : cases) {
    log.lines.clear();
    sdk->loadExtensions({c.entry, OZAnyMap{{"libraryPath", good}}});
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
}

// Every directory the path passes through, from the root down and after
// links, must belong to root or us and be writable by nobody else (a sticky
// one only holding an entry of root's or ours); so must the file. (What the
// group may write to: TrustsWhatOnlyTheAdministratorsGroupMayWriteTo.)
TEST_F(ExtensionLoaderTest, RefusesALibraryThatOthersMayReplaceAlongItsPath) {
  const std::filesystem::path tree = scratch.at("tree");
  const std::filesystem::path own = directoryWithLibrary(tree / "own", 0755);
  const std::filesystem::path open = tree / "open";
  directoryWithLibrary(open / "inner", 0755);
  ::chmod(open.c_str(), 0777);
  const std::filesystem::path sticky = directoryWithLibrary(tree / "sticky", 01777);
  std::filesystem::create_directory_symlink(open / "inner", own / "inner");
  std::filesystem::create_symlink("../sticky/libgood.so", own / "libsticky.so");
  const std::string everyone = " is writable by everyone";

  expectPlacements({
      {"our own 0755 directory", (own / "libgood.so").string(), ""},
      {"0755 directory under a 0777 parent", (open / "inner/libgood.so").string(),
       "its directory " + open.string() + everyone},
      {"link to a directory under a 0777 parent", (own / "inner/libgood.so").string(),
       "its directory " + open.string() + everyone},
      {"our own entry of a sticky directory", (sticky / "libgood.so").string(), ""},
      {"relative link to our own entry of a sticky directory", (own / "libsticky.so").string(), ""},
      {"a name not taken yet in a sticky directory", (sticky / "libmissing.so").string(),
       "its directory " + sticky.string() + everyone + " and holds no libmissing.so"},
  });
}

// What belongs to another user (nobody, uid 65534) is refused on the way
// to the library too: a directory, the file, the link a sticky directory holds.
TEST_F(ExtensionLoaderTest, RefusesALibraryWhosePathAnotherUserOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user (chown) needs root";
  const std::filesystem::path tree = scratch.at("tree");
  const std::filesystem::path own = directoryWithLibrary(tree / "own", 0755);
  const std::filesystem::path theirs = directoryWithLibrary(tree / "theirs", 0755);
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  std::filesystem::copy_file(good, own / "libtheirs.so");
  ASSERT_EQ(::chown((own / "libtheirs.so").c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  std::filesystem::create_symlink("../theirs/libgood.so", own / "libleads-to-theirs.so");
  const std::filesystem::path sticky = tree / "sticky";
  std::filesystem::create_directories(sticky);
  ::chmod(sticky.c_str(), 01777);
  std::filesystem::create_symlink(own / "libgood.so", sticky / "liblink.so");
  ASSERT_EQ(::lchown((sticky / "liblink.so").c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  const std::string theirsRefused = "its directory " + theirs.string() + " belongs to another user (uid 65534)";

  expectPlacements({
      {"directory of another user", (theirs / "libgood.so").string(), theirsRefused},
      {"link to a directory of another user", (own / "libleads-to-theirs.so").string(), theirsRefused},
      {"file of another user", (own / "libtheirs.so").string(), "belongs to another user (uid 65534)"},
      {"link of another user in a sticky directory", (sticky / "liblink.so").string(),
       "its directory " + sticky.string() + " is writable by everyone and its entry liblink.so belongs to another "
       "user (uid 65534)"},
      {"our own library beside them", (own / "libgood.so").string(), ""},
  });
}

// Besides its owner only the administrators' group (root's, gid 0) may
// write to a directory or file on the way, whose members can act as root
// anyway (on Apple systems admin too: /Applications is root:admin 0775);
// another group may not, and nobody else may write to it either.
TEST_F(ExtensionLoaderTest, TrustsWhatOnlyTheAdministratorsGroupMayWriteTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another group (chown) needs root";
  const std::filesystem::path tree = scratch.at("tree");
  const std::filesystem::path own = directoryWithLibrary(tree / "own", 0755);
  // Root's and `group`'s, with `mode`.
  const auto giveGroup = [](const std::filesystem::path& path, gid_t group, mode_t mode) {
    EXPECT_EQ(::chown(path.c_str(), 0, group), 0);
    ::chmod(path.c_str(), mode);
    return path;
  };
  const std::filesystem::path administrators = giveGroup(directoryWithLibrary(tree / "admin", 0755), 0, 0775);
  const std::filesystem::path others = giveGroup(directoryWithLibrary(tree / "others", 0755), kNogroup, 0775);
  const std::filesystem::path everyone = giveGroup(directoryWithLibrary(tree / "everyone", 0755), 0, 0777);
  std::filesystem::copy_file(good, own / "libadmin.so");
  std::filesystem::copy_file(good, own / "libothers.so");
  giveGroup(own / "libadmin.so", 0, 0775);
  giveGroup(own / "libothers.so", kNogroup, 0775);

  expectPlacements({
      {"directory only root's group may write to", (administrators / "libgood.so").string(), ""},
      {"directory another group may write to", (others / "libgood.so").string(),
       "its directory " + others.string() + " is writable by its group (gid 65534)"},
      {"directory of root's group anyone may write to", (everyone / "libgood.so").string(),
       "its directory " + everyone.string() + " is writable by everyone"},
      {"file only root's group may write to", (own / "libadmin.so").string(), ""},
      {"file another group may write to", (own / "libothers.so").string(), "writable by its group (gid 65534)"},
  });
}

// The owner of the running program already decides what runs in it (an app
// installed by one user and run by another), so what belongs to them is
// trusted like what belongs to root or the user the process runs as. Copies
// of a loading program, one root's and one nobody's, both run as root: a
// directory, file and sticky entry of nobody's are refused to the first and
// load for the second; what a third user owns, or another group may write to,
// stays refused to the second too.
TEST_F(ExtensionLoaderTest, TrustsWhatTheOwnerOfTheRunningProgramOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user (chown) needs root";
  const std::filesystem::path tree = scratch.at("tree");
  const std::filesystem::path programs = tree / "programs";
  std::filesystem::create_directories(programs);
  ::chmod(programs.c_str(), 0755);
  const auto programOf = [&](const std::string& name, uid_t owner, gid_t group) {
    const std::filesystem::path copy = programs / name;
    std::filesystem::copy_file(ORVANE_FIXTURE_EXTENSIONLOADINGPROGRAM, copy);
    EXPECT_EQ(::chown(copy.c_str(), owner, group), 0);
    ::chmod(copy.c_str(), 0755);
    return copy.string();
  };
  const std::string rootsProgram = programOf("roots", 0, 0), nobodysProgram = programOf("nobodys", kNobody, kNogroup);

  // `owner`'s and nogroup's, with `mode` (a link keeps its own).
  const auto giveTo = [](const std::filesystem::path& path, uid_t owner, mode_t mode) {
    EXPECT_EQ(::lchown(path.c_str(), owner, kNogroup), 0);
    if (!std::filesystem::is_symlink(path)) ::chmod(path.c_str(), mode);
    return path;
  };
  const std::filesystem::path nobodys = giveTo(directoryWithLibrary(tree / "nobodys", 0755), kNobody, 0755);
  giveTo(nobodys / "libgood.so", kNobody, 0755);
  const std::filesystem::path sticky = tree / "sticky";
  std::filesystem::create_directories(sticky);
  ::chmod(sticky.c_str(), 01777);
  std::filesystem::create_symlink(nobodys / "libgood.so", sticky / "liblink.so");
  giveTo(sticky / "liblink.so", kNobody, 0);
  constexpr uid_t kThirdUser = 65533;
  const std::filesystem::path thirds = giveTo(directoryWithLibrary(tree / "thirds", 0755), kThirdUser, 0755);
  const std::filesystem::path grouped = giveTo(directoryWithLibrary(tree / "grouped", 0755), kNobody, 0775);

  struct Run {
    std::string what;
    std::string program;
    std::string path;
    std::string refusal;  // empty: it loads
  };
  const std::vector<Run> runs = {
      {"nobody's directory and file, root's program", rootsProgram, (nobodys / "libgood.so").string(),
       "its directory " + nobodys.string() + " belongs to another user (uid 65534)"},
      {"nobody's entry of a sticky directory, root's program", rootsProgram, (sticky / "liblink.so").string(),
       "its directory " + sticky.string() + " is writable by everyone and its entry liblink.so belongs to another "
       "user (uid 65534)"},
      {"nobody's directory and file, nobody's program", nobodysProgram, (nobodys / "libgood.so").string(), ""},
      {"nobody's entry of a sticky directory, nobody's program", nobodysProgram, (sticky / "liblink.so").string(),
       ""},
      {"a third user's directory, nobody's program", nobodysProgram, (thirds / "libgood.so").string(),
       "its directory " + thirds.string() + " belongs to another user (uid 65533)"},
      {"nobody's directory another group may write to, nobody's program", nobodysProgram,
       (grouped / "libgood.so").string(),
       "its directory " + grouped.string() + " is writable by its group (gid 65534)"},
  };
  for (const Run& run : runs) {
    // The paths hold no quote: the shell passes each as one argument.
    FILE* pipe = ::popen((run.program + " '" + run.path + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr) << run.what;
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << run.what << ": " << output;
    EXPECT_EQ(WEXITSTATUS(status), run.refusal.empty() ? 0 : 1) << run.what << ": " << output;
    EXPECT_EQ(output, run.refusal.empty() ? ""
                                          : "error: [ExtensionManager] Cannot open library: " + run.path + ": " +
                                                run.refusal + "\n")
        << run.what;
  }
}

TEST_F(ExtensionLoaderTest, HandsTheConfigToTheEntryPointOnEveryLoad) {
  OrvaneSDK::getInstance()->loadExtensions(
      {OZAnyMap{{"libraryPath", good}, {"config", OZAnyMap{{"name", "fixture"}, {"gain", 2}}}, {"priority", 1}},
       OZAnyMap{{"libraryPath", good}, {"config", OZAnyMap{{"name", "fixture"}, {"gain", 3}}}}});
  expectLines(problems(), {"warning: [OrvaneSDK] Unknown parameter: priority"}, "unknown key");
  const OZAnyVector calls = entryCalls();
  ASSERT_EQ(calls.size(), 2u);  // the same library twice: its entry point runs twice
  EXPECT_EQ(OZAnyMap::mapToJson(OZAny::convert<OZAnyMap>(calls[0])), R"({"gain":2,"name":"fixture"})");
  EXPECT_EQ(OZAnyMap::mapToJson(OZAny::convert<OZAnyMap>(calls[1])), R"({"gain":3,"name":"fixture"})");

  EXPECT_TRUE(ExtensionLoader::loadExtensionLibrary(good, OZAnyMap()));
  EXPECT_FALSE(ExtensionLoader::loadExtensionLibrary(noEntryPoint, OZAnyMap()));
  EXPECT_FALSE(ExtensionLoader::loadExtensionLibrary(throwing, OZAnyMap()));
  EXPECT_EQ(entryCalls().size(), 3u);
}

// The loaded extension registered itself; initialize then initialises it by
// name with its "extensions" configuration.
TEST_F(ExtensionLoaderTest, SDKInitializesAnExtensionLoadedFromALibrary) {
  OrvaneSDK::getInstance()->loadExtensions({OZAnyMap{{"libraryPath", good}, {"config", OZAnyMap{{"name", "echo"}}}}});
  SDKSandbox sandbox;
  ASSERT_TRUE(sandbox.initialize(OZAnyMap{{"extensions", OZAnyMap{{"echo", OZAnyMap{{"wet", 0.5f}}}}}}).isSuccess());
  const OZAnyVector initializations =
      OZAny::convert<OZAnyVector>(Orvane::getValue("orvane.echo", "initializations").value());
  ASSERT_EQ(initializations.size(), 1u);
  EXPECT_EQ(OZAnyMap::mapToJson(OZAny::convert<OZAnyMap>(initializations[0])), R"({"wet":0.5})");
  EXPECT_TRUE(problems().empty()) << ::testing::PrintToString(problems());
}
