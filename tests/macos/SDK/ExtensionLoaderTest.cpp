#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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

/// Lets `user` (with `tag` ACL_GROUP: the group `user`) do `permissions`
/// (ACL_READ | ACL_WRITE | ACL_EXECUTE) to `path` through a POSIX access
/// control list, the mode's bits kept (with `name`
/// "system.posix_acl_default": the list a directory hands down to what is
/// made in it). The group bits then show the list's mask. False where the
/// file system keeps no such lists.
bool giveAccessList(const std::filesystem::path& path, uid_t user, unsigned permissions,
                    const char* name = "system.posix_acl_access", unsigned tag = ACL_USER) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  const unsigned group = (info.st_mode >> 3) & 7;
  posix_acl_xattr_entry entries[] = {
      {htole16(ACL_USER_OBJ), htole16((info.st_mode >> 6) & 7), htole32(ACL_UNDEFINED_ID)},
      {htole16(tag), htole16(permissions), htole32(user)},
      {htole16(ACL_GROUP_OBJ), htole16(group), htole32(ACL_UNDEFINED_ID)},
      {htole16(ACL_MASK), htole16(group | permissions), htole32(ACL_UNDEFINED_ID)},
      {htole16(ACL_OTHER), htole16(info.st_mode & 7), htole32(ACL_UNDEFINED_ID)},
  };
  // The system takes the entries in the order of their tags only.
  std::sort(std::begin(entries), std::end(entries),
            [](const auto& a, const auto& b) { return le16toh(a.e_tag) < le16toh(b.e_tag); });
  std::string value(sizeof(posix_acl_xattr_header), '\0');
  const posix_acl_xattr_header header{htole32(POSIX_ACL_XATTR_VERSION)};
  std::memcpy(value.data(), &header, sizeof header);
  value.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

/// How a run of a program ended: why the system refused to run it as asked
/// (empty when it ran), its exit status and what it printed (stdout and
/// stderr).
struct Ending {
  std::string refused;
  int status = 0;
  std::string output;
};

/// Runs `program` with the one argument `argument` in a child process. The
/// child first calls `inChild` (system calls only: it runs in a copy of a
/// process that may have threads), which answers 0 or the errno value of
/// what was refused; then the parent calls `fromParent` with the child's
/// pid, which answers why it could not do its part (empty when it did); then
/// the child runs the program.
Ending runProgram(const std::string& program, const std::string& argument, const std::function<int()>& inChild,
                  const std::function<std::string(pid_t)>& fromParent) {
  std::vector<char*> arguments{const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  int output[2], ready[2], go[2];
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) {
    ADD_FAILURE() << program << ": no pipe";
    return {"no pipe"};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    const int refused = inChild();
    char byte = 0;
    if (::write(ready[1], &refused, sizeof refused) != sizeof refused || refused != 0 || ::read(go[0], &byte, 1) != 1)
      ::_exit(126);
    ::dup2(output[1], 1);
    ::dup2(output[1], 2);
    ::execv(arguments[0], arguments.data());
    ::_exit(127);
  }
  for (const int fd : {output[1], ready[1], go[0]}) ::close(fd);
  Ending ending;
  int refused = 0;
  if (child < 0 || ::read(ready[0], &refused, sizeof refused) != sizeof refused) {
    ADD_FAILURE() << program << ": no child process, or it ended before running it";
    ending.refused = "no child process";
  } else if (refused != 0) {
    ending.refused = std::strerror(refused);
  } else if (ending.refused = fromParent(child); ending.refused.empty() && ::write(go[1], "", 1) == 1) {
    char buffer[4096];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;)
      ending.output.append(buffer, static_cast<std::size_t>(got));
  }
  for (const int fd : {output[0], ready[0], go[1]}) ::close(fd);
  if (child > 0 && ::waitpid(child, &ending.status, 0) != child) ADD_FAILURE() << program << ": the child was lost";
  return ending;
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
// another group may not, and nobody else may write to it either. Group
// bits that show the mask of an access control list are not the group's,
// the list tells who may write: one that lets nobody or nogroup write is
// refused, made on purpose or handed down by a directory above, naming
// them; one that lets nobody only read, or root write, changes nothing,
// the group bits of root's group letting write or not.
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
  std::vector<Placement> placements = {
      {"directory only root's group may write to", (administrators / "libgood.so").string(), ""},
      {"directory another group may write to", (others / "libgood.so").string(),
       "its directory " + others.string() + " is writable by its group (gid 65534)"},
      {"directory of root's group anyone may write to", (everyone / "libgood.so").string(),
       "its directory " + everyone.string() + " is writable by everyone"},
      {"file only root's group may write to", (own / "libadmin.so").string(), ""},
      {"file another group may write to", (own / "libothers.so").string(), "writable by its group (gid 65534)"},
  };

  // Root's and root's group's, 0755 (0644 the file) before the lists, 0775
  // (0664) those root's group may write to.
  const std::filesystem::path listed = directoryWithLibrary(tree / "listed", 0755);
  const std::filesystem::path grouped = directoryWithLibrary(tree / "grouped", 0755);
  const std::filesystem::path reading = directoryWithLibrary(tree / "reading", 0755);
  const std::filesystem::path adminReading = directoryWithLibrary(tree / "admin-reading", 0775);
  const std::filesystem::path rootWriting = directoryWithLibrary(tree / "root-writing", 0775);
  std::filesystem::copy_file(good, own / "liblisted.so");
  ::chmod((own / "liblisted.so").c_str(), 0644);
  std::filesystem::copy_file(good, own / "libadmin-reading.so");
  ::chmod((own / "libadmin-reading.so").c_str(), 0664);
  const std::filesystem::path shared = tree / "shared";
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 0755);
  const bool lists = giveAccessList(listed, kNobody, ACL_READ | ACL_WRITE | ACL_EXECUTE) &&
                     giveAccessList(own / "liblisted.so", kNobody, ACL_READ | ACL_WRITE) &&
                     giveAccessList(grouped, kNogroup, ACL_READ | ACL_WRITE | ACL_EXECUTE, "system.posix_acl_access",
                                    ACL_GROUP) &&
                     giveAccessList(reading, kNobody, ACL_READ | ACL_EXECUTE) &&
                     giveAccessList(adminReading, kNobody, ACL_READ | ACL_EXECUTE) &&
                     giveAccessList(own / "libadmin-reading.so", kNobody, ACL_READ) &&
                     giveAccessList(rootWriting, 0, ACL_READ | ACL_WRITE | ACL_EXECUTE) &&
                     giveAccessList(shared, kNobody, ACL_READ | ACL_WRITE | ACL_EXECUTE, "system.posix_acl_default");
  if (lists) {
    // Made as an installer would, taking what the directory above hands down.
    std::filesystem::create_directory(shared / "extension");
    std::filesystem::copy_file(good, shared / "extension/libgood.so");
    const std::string listedRefused = "writable by user 65534 through its access control list";
    placements.insert(
        placements.end(),
        {{"directory of root's group whose access control list lets nobody write", (listed / "libgood.so").string(),
          "its directory " + listed.string() + " is " + listedRefused},
         {"file of root's group whose access control list lets nobody write", (own / "liblisted.so").string(),
          listedRefused},
         {"directory of root's group made under a list handed down that lets nobody write",
          (shared / "extension/libgood.so").string(),
          "its directory " + (shared / "extension").string() + " is " + listedRefused},
         {"directory of root's group whose access control list lets nogroup write", (grouped / "libgood.so").string(),
          "its directory " + grouped.string() + " is writable by group 65534 through its access control list"},
         {"directory of root's group whose access control list lets nobody read", (reading / "libgood.so").string(),
          ""},
         {"directory root's group may write to whose access control list lets nobody read",
          (adminReading / "libgood.so").string(), ""},
         {"file root's group may write to whose access control list lets nobody read",
          (own / "libadmin-reading.so").string(), ""},
         {"directory root's group may write to whose access control list lets root write",
          (rootWriting / "libgood.so").string(), ""}});
  } else {
    std::printf("[  SKIPPED ] access control lists: the file system under /tmp keeps none\n");
  }
  expectPlacements(placements);
}

// The owner of the running program already decides what runs in it (an app
// installed by one user and run by another), so what belongs to them is
// trusted like what belongs to root or the user the process runs as. Copies
// of a loading program, root's, nobody's and a third user's, run as root: a
// directory, file and sticky entry of nobody's are refused to the first and
// load for the second; what a third user owns, or another group may write to,
// stays refused to the second too. The owner counts only as the system tells
// it: in a user namespace an unmapped owner shows as the overflow uid (65534,
// nobody's), as every other unmapped user does, and a /proc that is not
// procfs tells nothing.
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
  constexpr uid_t kThirdUser = 65533;
  const std::string rootsProgram = programOf("roots", 0, 0), nobodysProgram = programOf("nobodys", kNobody, kNogroup),
                    thirdsProgram = programOf("thirds", kThirdUser, kNogroup);

  // `owner`'s and nogroup's, with `mode`.
  const auto giveTo = [](const std::filesystem::path& path, uid_t owner, mode_t mode) {
    EXPECT_EQ(::chown(path.c_str(), owner, kNogroup), 0);
    ::chmod(path.c_str(), mode);
    return path;
  };
  const std::filesystem::path nobodys = giveTo(directoryWithLibrary(tree / "nobodys", 0755), kNobody, 0755);
  giveTo(nobodys / "libgood.so", kNobody, 0755);
  // Nobody's file, not a link: where fs.protected_symlinks is set the
  // system itself follows no link of another user's in a sticky directory.
  const std::filesystem::path sticky = tree / "sticky";
  std::filesystem::create_directories(sticky);
  ::chmod(sticky.c_str(), 01777);
  std::filesystem::copy_file(good, sticky / "libnobodys.so");
  giveTo(sticky / "libnobodys.so", kNobody, 0755);
  const std::filesystem::path thirds = giveTo(directoryWithLibrary(tree / "thirds", 0755), kThirdUser, 0755);
  const std::filesystem::path grouped = giveTo(directoryWithLibrary(tree / "grouped", 0755), kNobody, 0775);

  // Where the program runs.
  enum class Setting { host, userNamespace, procNotProcfs };
  struct Run {
    std::string what;
    std::string program;
    std::string path;
    std::string refusal;  // empty: it loads
    Setting setting = Setting::host;
    std::string userMap = "";  // a user namespace's uid_map (its gid_map maps root's group only)
  };
  const std::string nobodysRefused = "its directory " + nobodys.string() + " belongs to another user (uid 65534)";
  const std::vector<Run> runs = {
      {"nobody's directory and file, root's program", rootsProgram, (nobodys / "libgood.so").string(), nobodysRefused},
      {"nobody's entry of a sticky directory, root's program", rootsProgram, (sticky / "libnobodys.so").string(),
       "its directory " + sticky.string() + " is writable by everyone and its entry libnobodys.so belongs to "
       "another user (uid 65534)"},
      {"nobody's directory and file, nobody's program", nobodysProgram, (nobodys / "libgood.so").string(), ""},
      {"nobody's entry of a sticky directory, nobody's program", nobodysProgram,
       (sticky / "libnobodys.so").string(), ""},
      {"a third user's directory, nobody's program", nobodysProgram, (thirds / "libgood.so").string(),
       "its directory " + thirds.string() + " belongs to another user (uid 65533)"},
      {"nobody's directory another group may write to, nobody's program", nobodysProgram,
       (grouped / "libgood.so").string(),
       "its directory " + grouped.string() + " is writable by its group (gid 65534)"},
      // The third user's program and nobody's directory both show as 65534.
      {"nobody's directory, the third user's program, a namespace mapping root only", thirdsProgram,
       (nobodys / "libgood.so").string(), nobodysRefused, Setting::userNamespace, "0 0 1\n"},
      // Nobody is mapped, and the third user's directory shows as nobody's.
      {"the third user's directory, nobody's program, a namespace mapping root and nobody", nobodysProgram,
       (thirds / "libgood.so").string(), "its directory " + thirds.string() + " belongs to another user (uid 65534)",
       Setting::userNamespace, "0 0 1\n65534 65534 1\n"},
      {"the third user's directory, the third user's program, a namespace mapping root and them", thirdsProgram,
       (thirds / "libgood.so").string(), "", Setting::userNamespace, "0 0 1\n65533 65533 1\n"},
      {"nobody's directory, root's program, a tmpfs on /proc whose self/exe leads to nobody's file", rootsProgram,
       (nobodys / "libgood.so").string(), nobodysRefused, Setting::procNotProcfs},
  };

  // What a tmpfs on /proc holds, made in the child: self/exe leading to
  // nobody's file, and a self/uid_map mapping every user. The sanitizers
  // read their options from self/environ, and their leak check at exit needs
  // the real /proc: that run goes without it.
  const std::string exe = (nobodys / "libgood.so").string();
  const std::pair<const char*, std::string> files[] = {
      {"/proc/self/uid_map", "0 0 4294967295\n"},
      {"/proc/self/environ", std::string("ASAN_OPTIONS=detect_leaks=0") + '\0'}};
  const auto procNotProcfs = [&] {
    if (::unshare(CLONE_NEWNS) != 0) return errno;
    // Private first: the host's /proc stays as it is.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
    if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) return errno;
    if (::mkdir("/proc/self", 0755) != 0 || ::symlink(exe.c_str(), "/proc/self/exe") != 0) return errno;
    for (const auto& [name, text] : files) {
      const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, text.data(), text.size()) < 0) return errno;
      ::close(fd);
    }
    return 0;
  };
  for (const Run& run : runs) {
    const auto inChild = [&] {
      if (run.setting == Setting::userNamespace) return ::unshare(CLONE_NEWUSER) == 0 ? 0 : errno;
      if (run.setting == Setting::procNotProcfs) return procNotProcfs();
      return 0;
    };
    // Written from outside, where root may map more than itself.
    const auto fromParent = [&](pid_t child) -> std::string {
      if (run.setting != Setting::userNamespace) return "";
      for (const auto& [name, map] :
           {std::pair<std::string, std::string>{"uid_map", run.userMap}, {"gid_map", "0 0 1\n"}}) {
        const std::string path = "/proc/" + std::to_string(child) + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && ::write(fd, map.data(), map.size()) == static_cast<ssize_t>(map.size());
        const std::string why = written ? "" : path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        if (!written) return why;
      }
      return "";
    };
    const Ending ending = runProgram(run.program, run.path, inChild, fromParent);
    if (!ending.refused.empty()) {
      std::printf("[  SKIPPED ] %s: %s\n", run.what.c_str(), ending.refused.c_str());
      continue;
    }
    ASSERT_TRUE(WIFEXITED(ending.status)) << run.what << ": " << ending.output;
    EXPECT_EQ(WEXITSTATUS(ending.status), run.refusal.empty() ? 0 : 1) << run.what << ": " << ending.output;
    EXPECT_EQ(ending.output, run.refusal.empty() ? ""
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
