#include "FileSystem/MainBundle.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileSystem/FileSystem.h"
#include "StandinControl.h"

using orvane::filesystem::FileSystem;
using orvane::filesystem::getAbsoluteFilePathForFileInMainBundle;
using orvane::standins::ResourceLookup;
namespace standins = orvane::standins;
namespace fs = std::filesystem;

namespace {

// A bundle whose resource directory holds a few files, and an empty working
// directory, so that every relative name has to come from the bundle.
class MainBundleTest : public ::testing::Test {
 protected:
  fs::path root;
  fs::path resources;
  fs::path previousWorkingDirectory;

  void SetUp() override {
    char pattern[] = "/tmp/orvane-bundle-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    // /tmp can itself be a link, as on macOS. Resolving it here keeps the expected paths equal to
    // those built from the current directory, which the system reports without links.
    root = fs::canonical(pattern);
    resources = root / "My App.app" / "Contents" / "Resources";
    fs::create_directories(resources / "sounds");
    fs::create_directories(root / "work");
    for (const char* name : {"sound.wav", "archive.tar.gz", "README", "Grüße aus Köln.wav", "sounds/kick.wav"})
      std::ofstream(resources / name) << name;
    previousWorkingDirectory = fs::current_path();
    fs::current_path(root / "work");
    standins::setMainBundleResourceDirectory(resources.string());
    standins::resetCounters();
  }

  void TearDown() override {
    // The process has to leave the tree before it is removed, as its working directory lies
    // inside.
    fs::current_path(previousWorkingDirectory);
    fs::remove_all(root);
  }

  std::string resource(const std::string& name) const { return (resources / name).string(); }
};

}  // namespace

TEST_F(MainBundleTest, RelativeNameMissingFromTheWorkingDirectoryResolvesToTheResource) {
  EXPECT_EQ(FileSystem::getAbsoluteFilePath("sound.wav"), resource("sound.wav"));
  EXPECT_EQ(standins::resourceLookups(), (std::vector<ResourceLookup>{{"sound", "wav", true}}));
  EXPECT_EQ(standins::liveObjects(), 0u);
}

// The resource directory's path holds a space, so these also pass through
// the percent escapes of the resource URL.
TEST_F(MainBundleTest, SplitsAtTheLastDotOfTheLastPathComponent) {
  struct Case {
    std::string fileName;
    ResourceLookup lookup;
    std::string found;  // "" when the bundle has no such resource
  };
  // archive.tar.gz splits into archive.tar and gz. The dot in sounds.v2/README belongs to the
  // directory, so the extension stays empty.
  const std::vector<Case> cases = {
      {"archive.tar.gz", {"archive.tar", "gz", true}, resource("archive.tar.gz")},
      {"README", {"README", "", true}, resource("README")},
      {"sounds/kick.wav", {"sounds/kick", "wav", true}, resource("sounds/kick.wav")},
      {"sounds.v2/README", {"sounds.v2/README", "", true}, ""},
      {"Grüße aus Köln.wav", {"Grüße aus Köln", "wav", true}, resource("Grüße aus Köln.wav")},
      {"missing.wav", {"missing", "wav", true}, ""},
  };
  for (const Case& c : cases) {
    standins::resetCounters();
    EXPECT_EQ(getAbsoluteFilePathForFileInMainBundle(c.fileName), c.found) << c.fileName;
    EXPECT_EQ(standins::resourceLookups(), std::vector<ResourceLookup>{c.lookup}) << c.fileName;
    EXPECT_EQ(standins::liveObjects(), 0u) << c.fileName;
    // A path with an escape left in it, such as %20 for the space, would name no file.
    if (!c.found.empty()) EXPECT_TRUE(FileSystem::fileExists(c.found)) << c.found;
  }
}

// Every way out releases what it created and never the main bundle (the
// stand-in stops the process on a release of an object not owned).
TEST_F(MainBundleTest, EveryPathReleasesWhatItCreated) {
  struct Case {
    std::string what;
    std::string fileName;
    bool bundlePresent;
    // How often the bundle must be asked; 0 means that the call gives up before the lookup.
    std::size_t lookups;
  };
  // The last name is built with its length, 9 + 1 + 4 = 14 bytes, because a plain literal would
  // end at the NUL and become the valid sound.wav.
  const std::vector<Case> cases = {
      {"found", "sound.wav", true, 1},
      {"not found", "nothing.wav", true, 1},
      {"no main bundle", "sound.wav", false, 0},
      {"name not UTF-8", "so\xff" "und.wav", true, 0},
      {"extension not UTF-8", "sound.w\xe4v", true, 0},
      {"NUL in the name", std::string("sound.wav\0.txt", 14), true, 0},
  };
  for (const Case& c : cases) {
    standins::setMainBundlePresent(c.bundlePresent);
    standins::resetCounters();
    const std::string path = FileSystem::getAbsoluteFilePath(c.fileName);
    EXPECT_EQ(path, c.what == "found" ? resource("sound.wav") : "") << c.what;
    EXPECT_EQ(standins::resourceLookups().size(), c.lookups) << c.what;
    EXPECT_EQ(standins::liveObjects(), 0u) << c.what;
  }
  // SetUp does not set this flag, so a later test in the same process would otherwise depend on
  // the last case here.
  standins::setMainBundlePresent(true);
}

TEST_F(MainBundleTest, PresentFilesAndAbsolutePathsNeverAskTheBundle) {
  // The relative name puts this file into the work directory, where it hides the bundle's resource
  // of the same name.
  std::ofstream("sound.wav") << "local";
  EXPECT_EQ(FileSystem::getAbsoluteFilePath("sound.wav"), (root / "work" / "sound.wav").string());
  // An absolute path comes back unchanged even if no such file exists.
  EXPECT_EQ(FileSystem::getAbsoluteFilePath("/tmp/orvane-no-such-file.wav"), "/tmp/orvane-no-such-file.wav");
  EXPECT_EQ(FileSystem::getAbsoluteFilePath(resource("sound.wav")), resource("sound.wav"));
  EXPECT_EQ(standins::mainBundleRequests(), 0u);
  EXPECT_TRUE(standins::resourceLookups().empty());
}
