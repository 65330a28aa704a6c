/*
 * Runs the asset manager's list, download, upload and delete operations on real files in
 * throw-away directories, and checks the answers, the exact error texts and what is left on disk.
 * A test usually builds a Sandbox, gets a manager for its three asset directories, calls an
 * operation with a parameter map and reads the Result. Where a call must change nothing, a
 * snapshot of the sandbox from before it is compared with one from after. Tests that change
 * process-wide settings, such as the working directory, note the old value first and set it again
 * later.
 */
#include "SDK/AssetManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ExceptionText.h"
#include "OutputNames.h"
#include "Logging/Logger.h"
#include "RecordingLogDestination.h"
#include "NonRegularFiles.h"
#include "Values/OZAnyVector.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives the same result as a file without content, so callers that
// must tell the two apart need a check of their own.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Creates the file or cuts an old one to nothing first. The stream is a temporary, so it is
// flushed and closed by the end of the statement and the next call sees the whole content.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

/// A private directory holding the three asset directories and, around them,
/// what a client must never reach:
///   system/ user/ output/        the asset directories
///   user/inside.txt              "inside"
///   user/sub/                    an empty subdirectory
///   user/link-in  -> user/inside.txt
///   user/link-out -> outside.txt
///   user/dir-out  -> (the sandbox itself)
///   user/dangling -> nothing-here.txt (missing, outside)
///   user2/secret.txt             a sibling whose name begins with "user"
///   outside.txt                  "outside"
struct Sandbox {
  std::string root;

  Sandbox() {
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/orvane-assets-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Resolves links in the temporary directory's own path. Expected texts are built from root and
    // compared with paths the manager has made canonical, which would differ if /tmp were itself a
    // link.
    root = fs::canonical(pattern).string();
    // The order matters: create_directory makes one level only, so "user" must exist before
    // "user/sub".
    for (const char* directory : {"system", "user", "output", "user/sub", "user2"}) fs::create_directory(at(directory));
    writeFile(at("user/inside.txt"), "inside");
    writeFile(at("user2/secret.txt"), "secret");
    writeFile(at("outside.txt"), "outside");
    fs::create_symlink(at("user/inside.txt"), at("user/link-in"));
    fs::create_symlink(at("outside.txt"), at("user/link-out"));
    // This link leads from inside an asset directory back to the sandbox, so
    // user/dir-out/outside.txt begins like an inside path but ends at an outside file. It also
    // forms a loop for any walk that follows links.
    fs::create_directory_symlink(root, at("user/dir-out"));
    fs::create_symlink(at("nothing-here.txt"), at("user/dangling"));
  }
  // remove_all deletes links themselves and not what they point to, so the loop through
  // user/dir-out does no harm.
  ~Sandbox() { fs::remove_all(root); }
  // The destructor deletes the directory, so a copy would remove it while the other object still
  // uses it.
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // A plain text join that tidies nothing: at("user/../x.txt") keeps its dots and at("user/sub/")
  // its slash, as the expected error texts need.
  std::string at(const std::string& relative) const { return root + "/" + relative; }

  /// Every entry below the root (links not followed) with its kind and
  /// content or link target; entries below the asset directories only when
  /// `includeAssets`.
  std::map<std::string, std::string> snapshot(bool includeAssets) const {
    std::map<std::string, std::string> entries;
    // By default this iterator does not enter linked directories, which keeps it from going round
    // through user/dir-out for ever.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string relative = fs::relative(it->path(), root).string();
      const std::string top = relative.substr(0, relative.find('/'));
      // Compares the whole first component, so "user/inside.txt" is skipped but "user2/secret.txt"
      // is kept. The test relative != top keeps the entries for the asset directories themselves,
      // so losing one still shows.
      if (!includeAssets && relative != top && (top == "system" || top == "user" || top == "output")) continue;
      // Links are asked about first because is_regular_file() follows them: user/link-in would
      // otherwise be recorded as a file holding "inside", and its replacement by a real copy would
      // go unnoticed.
      if (it->is_symlink()) {
        entries[relative] = "link:" + fs::read_symlink(it->path()).string();
      } else if (it->is_regular_file()) {
        entries[relative] = "file:" + readFile(it->path().string());
      } else {
        // Directories, FIFOs, sockets and devices are noted but not opened, since reading a FIFO
        // without a writer would block the test.
        entries[relative] = "other";
      }
    }
    return entries;
  }

  // Every call makes a new manager on the same directories, so aliases changed on one are not
  // carried over to the next.
  AssetManager manager() const { return AssetManager(at("system"), at("user"), at("output")); }
};

// GoogleTest makes a new fixture object for each test, so the recorded lines start empty. The
// debug level is needed because the expected lines for creating directories and for uploads are
// debug messages.
struct AssetManagerTest : ::testing::Test {
  LogRecorder logs{LogLevel::debug};
};

OZAnyMap pathParams(const std::string& path) { return OZAnyMap{{"path", path}}; }

/// "hi" as an upload.
OZAnyMap uploadParams(const std::string& path) {
  return OZAnyMap{{"path", path}, {"size", 2}, {"data", "aGk="}};
}

}  // namespace

// ---------------------------------------------------------------------------
// Confinement: one table of hostile and ordinary paths through all four
// operations, each on a fresh sandbox.

namespace {

// refused: a path holding NUL, refused before it is resolved or looked at.
enum class Outcome { refused, denied, failed, succeeded };

// One path with the outcome wanted from each of the four operations. An OperationCase points at
// the column that belongs to it, so the columns must stay in the order the rows fill them: list,
// download, upload, remove.
struct PathCase {
  const char* label;
  std::string path;  // "{root}" stands for the sandbox directory
  Outcome list, download, upload, remove;
  /// What an upload that fails here says the path names ("a directory").
  const char* uploadRefusedAs = nullptr;
};

// Replaces the first "{root}" only, 6 being its length. It works on std::string throughout, so a
// NUL later in the path is carried along and does not cut it short.
std::string withRoot(std::string path, const std::string& root) {
  const auto at = path.find("{root}");
  if (at != std::string::npos) path.replace(at, 6, root);
  return path;
}

using Operation = Result<OZAny> (AssetManager::*)(const OZAnyMap&) const;

// Pairs an operation with its column in PathCase and its error texts, both through member
// pointers, so that a single loop can run all operations over all paths.
struct OperationCase {
  const char* name;
  Operation run;
  Outcome PathCase::*expected;
  // Followed by the resolved path for every operation, listing included.
  std::string deniedText;
  std::string failedText;  // followed by the resolved path, except for listing
  bool failedTextHasPath;
};

}  // namespace

// Runs every operation on every path and compares the answer with the table. For a refused, denied
// or failed call the entire sandbox must be unchanged; for a successful one, everything outside
// the asset directories.
TEST_F(AssetManagerTest, NoOperationReachesOutsideTheAssetDirectories) {
  using enum Outcome;
  // The explicit lengths 33 and 17 keep the NUL, which a string made from a plain literal would
  // stop at. In the first NUL row a reading of the whole text ends at user/x.txt, inside, while a
  // system call stops at the NUL and would open outside.txt. The row below a missing directory is
  // denied although dropping "missing/.." as text would give user/inside.txt.
  const std::vector<PathCase> paths = {
      {"dot-dot out of user", "@user/../outside.txt", denied, denied, denied, denied},
      {"dot-dot into the sibling", "@user/../user2/secret.txt", denied, denied, denied, denied},
      {"absolute path outside", "{root}/outside.txt", denied, denied, denied, denied},
      {"sibling sharing the prefix", "{root}/user2/secret.txt", denied, denied, denied, denied},
      {"sibling directory", "{root}/user2", denied, denied, denied, denied},
      {"sibling directory with slash", "{root}/user2/", denied, denied, denied, denied},
      {"relative path", "outside.txt", denied, denied, denied, denied},
      {"unregistered alias", "@nosuch/inside.txt", denied, denied, denied, denied},
      {"NUL hiding the real target", std::string("{root}/outside.txt\0/../user/x.txt", 33), refused, refused,
       refused, refused},
      {"NUL after an inside path", std::string("@user/inside.txt\0", 17), refused, refused, refused, refused},
      {"longer than the system allows", "@user/" + std::string(8192, 'a'), denied, denied, denied, denied},
      {"deeper than the system allows", "@user/" + [] {
         // Makes 200,000 characters out of one-letter names: here each name is short and only the
         // path as a whole is too long, whereas the row before has one name of 8192 characters.
         std::string deep;
         for (int i = 0; i < 100000; ++i) deep += "a/";
         return deep;
       }(), denied, denied, denied, denied},
      {"link to an outside file", "@user/link-out", denied, denied, denied, denied},
      {"through a link to outside", "@user/dir-out/outside.txt", denied, denied, denied, denied},
      {"dot-dot below a missing directory", "@user/missing/../inside.txt", denied, denied, denied, denied},
      {"file written as a directory", "@user/inside.txt/", denied, denied, denied, denied},
      {"dangling link pointing out", "@user/dangling", failed, failed, failed, failed, "a symbolic link"},
      {"the directory itself", "@user", succeeded, failed, failed, failed},
      {"the directory with a slash", "@user/", succeeded, failed, failed, failed},
      {"a subdirectory", "@user/sub", succeeded, failed, failed, failed, "a directory"},
      {"link to an inside file", "@user/link-in", failed, succeeded, failed, failed, "a symbolic link"},
      {"inside file", "@user/inside.txt", failed, succeeded, succeeded, succeeded},
      {"inside file, absolute", "{root}/user/inside.txt", failed, succeeded, succeeded, succeeded},
      {"dot-dot that stays inside", "@user/sub/../inside.txt", failed, succeeded, succeeded, succeeded},
      {"dot-dot across asset directories", "@output/../user/inside.txt", failed, succeeded, succeeded, succeeded},
  };
  // The texts are compared exactly, so a change of wording in the manager has to be made here too.
  // Listing is the one operation whose failure text names no path.
  const std::vector<OperationCase> operations = {
      {"list", &AssetManager::listFiles, &PathCase::list, "Permission denied to list files in directory: ",
       "Failed to list asset files.", false},
      {"download", &AssetManager::downloadFile, &PathCase::download,
       "Permission denied to download file at path: ", "File cannot be read at path: ", true},
      {"upload", &AssetManager::uploadFile, &PathCase::upload, "Permission denied to upload file at path: ",
       "Failed to create file at path: ", true},
      {"delete", &AssetManager::deleteFile, &PathCase::remove, "Permission denied to delete file at path: ",
       "Failed to delete file at path: ", true},
  };

  for (const auto& operation : operations) {
    for (const auto& row : paths) {
      SCOPED_TRACE(std::string(operation.name) + ": " + row.label);
      Sandbox sandbox;
      const AssetManager manager = sandbox.manager();
      const std::string path = withRoot(row.path, sandbox.root);
      // Error texts show the path with its alias replaced but its dots kept:
      // "@user/../outside.txt" is reported as user/../outside.txt below the root.
      const std::string resolved = manager.resolvePath(path);
      // Two snapshots because the outcomes differ: the full one must hold after an error, while
      // the one without asset contents must hold even after a success.
      const auto everythingBefore = sandbox.snapshot(true);
      const auto outsideBefore = sandbox.snapshot(false);

      // Only an upload needs size and data. With the path alone it would answer about a missing
      // parameter and not reach the outcome under test.
      const OZAnyMap params = operation.run == &AssetManager::uploadFile ? uploadParams(path) : pathParams(path);
      const Result<OZAny> result = (manager.*operation.run)(params);

      // Picks this operation's column from the row, so for "delete" it reads row.remove.
      switch (row.*operation.expected) {
        case refused: {
          std::string shown;
          // Builds the path as the message shows it, with each NUL written as a backslash and a
          // zero. The 17 characters of "@user/inside.txt" plus NUL become 18. The message quotes
          // the path as the client sent it, alias included.
          for (const char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
          ASSERT_TRUE(result.isError());
          EXPECT_EQ(result.error(), "Refused path \"" + shown + "\": a path cannot hold a NUL character.");
          EXPECT_EQ(sandbox.snapshot(true), everythingBefore);
          break;
        }
        case denied:
          ASSERT_TRUE(result.isError());
          EXPECT_EQ(result.error(), operation.deniedText + resolved);
          EXPECT_EQ(sandbox.snapshot(true), everythingBefore);
          break;
        case failed: {
          ASSERT_TRUE(result.isError());
          const std::string expected = operation.failedText + (operation.failedTextHasPath ? resolved : "");
          if (operation.run == &AssetManager::uploadFile && row.uploadRefusedAs != nullptr) {
            // Only the beginning is compared, up to the semicolon: for "@user/sub" the text goes
            // on after the path with ": it is a directory;" and then a remainder left open here.
            EXPECT_THAT(result.error(), ::testing::StartsWith(expected + ": it is " + row.uploadRefusedAs + ";"));
          } else {
            EXPECT_EQ(result.error(), expected);
          }
          EXPECT_EQ(sandbox.snapshot(true), everythingBefore);
          break;
        }
        case succeeded:
          EXPECT_TRUE(result.isSuccess()) << result.error();
          break;
      }
      // Checked after every outcome, so an operation that reports success must not have reached
      // outside either.
      EXPECT_EQ(sandbox.snapshot(false), outsideBefore);
      // The snapshot records a directory only as "other", so that "user" is still a directory is
      // checked separately.
      EXPECT_TRUE(fs::is_directory(sandbox.at("user")));
    }
  }
}

// Asks the permission tests directly, without running an operation, to show which spellings of a
// path count as inside.
TEST_F(AssetManagerTest, PermissionTestComparesCanonicalPathsByWholeComponents) {
  Sandbox sandbox;
  const AssetManager manager = sandbox.manager();
  EXPECT_TRUE(manager.isPathWithinAssetDirectories(sandbox.at("user")));
  EXPECT_TRUE(manager.isPathWithinAssetDirectories(sandbox.at("user/")));
  // A name that does not exist yet has to pass, or no new file could be uploaded.
  EXPECT_TRUE(manager.isPathWithinAssetDirectories(sandbox.at("user/not-yet.wav")));
  EXPECT_TRUE(manager.isPathWithinAssetDirectories(sandbox.at("user//sub/./../inside.txt")));
  EXPECT_TRUE(manager.isPathWithinAssetDirectories(sandbox.at("output/../system/a.wav")));
  // "user2" begins with "user", and "use" below is itself a beginning of "user". Neither may
  // match, so a comparison of leading characters would not do.
  EXPECT_FALSE(manager.isPathWithinAssetDirectories(sandbox.at("user2/secret.txt")));
  EXPECT_FALSE(manager.isPathWithinAssetDirectories(sandbox.at("use")));
  EXPECT_FALSE(manager.isPathWithinAssetDirectories(sandbox.root));
  EXPECT_FALSE(manager.isPathWithinAssetDirectories("/"));
  EXPECT_FALSE(manager.isPathWithinAssetDirectories(""));
  // The link lies in user but its target does not, and the target decides.
  EXPECT_FALSE(manager.isPathWithinAssetDirectories(sandbox.at("user/link-out")));

  // The size plays no part in the upload test.
  EXPECT_TRUE(manager.canUploadFile(sandbox.at("user/x.wav"), 0xFFFFFFFFu));
  EXPECT_FALSE(manager.canUploadFile(sandbox.at("user2/x.wav"), 1));
  // The tests take real paths: aliases are resolved before them.
  EXPECT_FALSE(manager.canListFiles("@output"));
  EXPECT_TRUE(manager.canListFiles(manager.resolvePath("@output")));
  // With the alias resolved, an existing inside file passes, while the dots in the next path lead
  // up to the sandbox and are refused.
  EXPECT_TRUE(manager.canDownloadFile(manager.resolvePath("@user/inside.txt")));
  EXPECT_FALSE(manager.canDeleteFile(manager.resolvePath("@user/../outside.txt")));

  // An asset directory given as the empty text grants nothing, not even the
  // working directory.
  const AssetManager empty("", "", "");
  for (const std::string& path : std::vector<std::string>{"", ".", "x.wav", "/", sandbox.at("user/inside.txt")}) {
    EXPECT_FALSE(empty.isPathWithinAssetDirectories(path)) << path;
  }
}

TEST_F(AssetManagerTest, RelativeAssetDirectoriesAreTakenFromTheWorkingDirectory) {
  Sandbox sandbox;
  // The working directory belongs to the whole process, so the old one is noted before the change
  // and set again as the last step.
  const fs::path previous = fs::current_path();
  fs::current_path(sandbox.root);
  {
    const AssetManager manager("system", "user", "output");
    // Resolving an alias is a matter of text: relative asset directories give a relative path, and
    // the working directory comes in only with the permission test and the operations.
    EXPECT_EQ(manager.resolvePath("@user/inside.txt"), "user/inside.txt");
    EXPECT_TRUE(manager.isPathWithinAssetDirectories("user/inside.txt"));
    // The same file by its absolute path must pass as well, so both sides are compared in absolute
    // form.
    EXPECT_TRUE(manager.isPathWithinAssetDirectories(sandbox.at("user/inside.txt")));
    EXPECT_FALSE(manager.isPathWithinAssetDirectories("user2/secret.txt"));
    EXPECT_FALSE(manager.isPathWithinAssetDirectories("outside.txt"));

    const Result<OZAny> download = manager.downloadFile(pathParams("@user/inside.txt"));
    ASSERT_TRUE(download.isSuccess()) << download.error();
    // The answer carries the absolute path even though the directory was given as a relative one.
    EXPECT_EQ(OZAny::convert<OZAnyMap>(download.value()).get<std::string>("path"), sandbox.at("user/inside.txt"));
  }
  fs::current_path(previous);
}

// ---------------------------------------------------------------------------
// Construction

TEST_F(AssetManagerTest, ConstructorCreatesMissingDirectoriesAndRegistersTheAliases) {
  Sandbox sandbox;
  const std::string system = sandbox.at("new-system");
  const std::string user = sandbox.at("no-parent/user");  // cannot be made: one level only
  const std::string output = sandbox.at("new-output/");

  // The second directory cannot be made because its parent is missing. That is logged and does not
  // throw, and the third directory is still created.
  const AssetManager manager(system, user, output);

  EXPECT_TRUE(fs::is_directory(system));
  EXPECT_FALSE(fs::exists(user));
  EXPECT_TRUE(fs::is_directory(output));
  // The lines come in the order system, user, output. Each attempt is logged before it is made, so
  // the failed one has a debug line followed by an error line.
  const std::vector<std::pair<LogLevel, std::string>> expected = {
      {LogLevel::debug, "[AssetsManager] Creating assets directory at path: " + system},
      {LogLevel::debug, "[AssetsManager] Creating assets directory at path: " + user},
      {LogLevel::error, "[AssetsManager] Failed to create assets directory at path: " + user},
      {LogLevel::debug, "[AssetsManager] Creating assets directory at path: " + output},
  };
  EXPECT_EQ(logs.lines, expected);

  EXPECT_EQ(manager.getOutputDirectory(), output);  // the text as given
  // The alias drops the trailing slash of the directory it was given, so "@output/recording.wav"
  // resolves with a single slash.
  EXPECT_EQ(manager.getPathResolver().getAliasPath("output"), sandbox.at("new-output"));
  EXPECT_EQ(manager.resolvePath("@system/a.wav"), system + "/a.wav");
  // An alias resolves even when its directory could not be created.
  EXPECT_EQ(manager.resolvePath("@user"), user);
  EXPECT_EQ(manager.resolvePath("@output/recording.wav"), sandbox.at("new-output/recording.wav"));

  // Existing directories are left alone and logged about not at all.
  logs.lines.clear();
  // Uses the sandbox's own "user" this time, since the earlier one was not created and would be
  // tried and logged again.
  const AssetManager again(system, sandbox.at("user"), output);
  EXPECT_TRUE(logs.lines.empty());
}

TEST_F(AssetManagerTest, AliasesCanBeChangedThroughTheResolver) {
  Sandbox sandbox;
  AssetManager manager = sandbox.manager();
  // Registering a known name again replaces its path, so "@user" now leads to the output
  // directory.
  manager.getPathResolver().registerAlias("user", sandbox.at("output"));
  EXPECT_EQ(manager.resolvePath("@user/a.wav"), sandbox.at("output/a.wav"));
  manager.getPathResolver().registerAlias("media", sandbox.at("user/sub"));
  // A new alias works for an operation because the directory behind it lies inside an asset
  // directory.
  ASSERT_TRUE(manager.uploadFile(uploadParams("@media/clip.txt")).isSuccess());
  EXPECT_EQ(readFile(sandbox.at("user/sub/clip.txt")), "hi");
  // An alias is only text: it grants nothing beyond the asset directories.
  manager.getPathResolver().registerAlias("escape", sandbox.root);
  EXPECT_EQ(manager.downloadFile(pathParams("@escape/outside.txt")).error(),
            "Permission denied to download file at path: " + sandbox.at("outside.txt"));
}

// ---------------------------------------------------------------------------
// The four operations

TEST_F(AssetManagerTest, EveryOperationNamesItsMissingParameters) {
  Sandbox sandbox;
  const AssetManager manager = sandbox.manager();
  // With several parameters missing only one is reported. The checks go path, size, data, so an
  // empty map is always answered with the path.
  EXPECT_EQ(manager.listFiles({}).error(), "Missing 'path' parameter in listFiles action.");
  EXPECT_EQ(manager.downloadFile({}).error(), "Missing 'path' parameter in downloadFile action.");
  EXPECT_EQ(manager.deleteFile({}).error(), "Missing 'path' parameter in deleteFile action.");
  EXPECT_EQ(manager.uploadFile({}).error(), "Missing 'path' parameter in uploadFile action.");
  EXPECT_EQ(manager.uploadFile({{"size", 2}, {"data", "aGk="}}).error(),
            "Missing 'path' parameter in uploadFile action.");
  EXPECT_EQ(manager.uploadFile({{"path", "@user/a"}, {"data", "aGk="}}).error(),
            "Missing 'size' parameter in uploadFile action.");
  EXPECT_EQ(manager.uploadFile({{"path", "@user/a"}, {"size", 2}}).error(),
            "Missing 'data' parameter in uploadFile action.");
}

TEST_F(AssetManagerTest, ListingGivesTheFilesOfADirectoryWithoutData) {
  Sandbox sandbox;
  const AssetManager manager = sandbox.manager();
  // Fills output with six entries, of which three are to be listed: two regular files and a link
  // to an inside file. The directory, the link to the outside file and the link to a directory
  // must be left out.
  writeFile(sandbox.at("output/take.wav"), "12345");
  writeFile(sandbox.at("output/notes"), "");
  fs::create_directory(sandbox.at("output/folder"));
  fs::create_symlink(sandbox.at("user/inside.txt"), sandbox.at("output/shortcut.txt"));
  fs::create_symlink(sandbox.at("outside.txt"), sandbox.at("output/escape.txt"));
  fs::create_directory_symlink(sandbox.at("user"), sandbox.at("output/user-dir"));

  // Both spellings must give the same paths: a slash at the end of the directory may not show up
  // doubled in output/take.wav.
  for (const std::string path : {"@output", "@output/"}) {
    SCOPED_TRACE(path);
    const Result<OZAny> result = manager.listFiles(pathParams(path));
    ASSERT_TRUE(result.isSuccess()) << result.error();
    std::map<std::string, OZAnyMap> byName;
    for (const OZAny& entry : OZAny::convert<OZAnyVector>(result.value())) {
      const auto info = OZAny::convert<OZAnyMap>(entry);
      // Collected by name because a directory is read in no fixed order.
      byName[info.get<std::string>("name")] = info;
    }
    ASSERT_EQ(byName.size(), 3u);  // no directories, no link that leads out
    const OZAnyMap& take = byName.at("take.wav");
    EXPECT_EQ(take.get<std::string>("path"), sandbox.at("output/take.wav"));
    EXPECT_EQ(take.get<std::string>("mimeType"), "audio/wav");
    // Looks at the type as it is stored, not just at the number get() returns, so that a host
    // receives an unsigned int.
    EXPECT_EQ(take.getAny("size").toAny().type(), typeid(unsigned int));
    EXPECT_EQ(take.get<unsigned int>("size"), 5u);
    EXPECT_FALSE(take.hasKey("data"));
    // The four are path, name, size and mimeType. The absent data is a key left out, not a key
    // with an empty value.
    EXPECT_EQ(take.size(), 4u);
    // A name without an extension gets the general binary type.
    EXPECT_EQ(byName.at("notes").get<std::string>("mimeType"), "application/octet-stream");
    EXPECT_EQ(byName.at("notes").get<unsigned int>("size"), 0u);
    // 6 is the length of "inside": the size is that of the file the link leads to, not of the
    // link.
    EXPECT_EQ(byName.at("shortcut.txt").get<unsigned int>("size"), 6u);
  }

  // An empty directory is a success with an empty vector, which a caller can tell from the error
  // for a file or a missing directory below.
  EXPECT_EQ(manager.listFiles(pathParams("@system")).value().type(), OZAny::kindVector);
  EXPECT_EQ(OZAny::convert<OZAnyVector>(manager.listFiles(pathParams("@system")).value()).size(), 0u);
  EXPECT_EQ(manager.listFiles(pathParams("@output/take.wav")).error(), "Failed to list asset files.");
  EXPECT_EQ(manager.listFiles(pathParams("@output/none")).error(), "Failed to list asset files.");
}

TEST_F(AssetManagerTest, DownloadGivesTheFileAsBase64) {
  Sandbox sandbox;
  const AssetManager manager = sandbox.manager();
  writeFile(sandbox.at("user/hello.mp3"), "hello");

  const Result<OZAny> result = manager.downloadFile(pathParams("@user/hello.mp3"));
  ASSERT_TRUE(result.isSuccess()) << result.error();
  const auto info = OZAny::convert<OZAnyMap>(result.value());
  EXPECT_EQ(info.get<std::string>("path"), sandbox.at("user/hello.mp3"));
  EXPECT_EQ(info.get<std::string>("name"), "hello.mp3");
  // The size counts the 5 bytes of the file, not the 8 characters of its Base64 text.
  EXPECT_EQ(info.get<unsigned int>("size"), 5u);
  EXPECT_EQ(info.get<std::string>("mimeType"), "audio/mpeg");
  EXPECT_EQ(info.get<std::string>("data"), "aGVsbG8=");  // RFC 4648 test vector for "hello"

  writeFile(sandbox.at("user/empty.wav"), "");
  // Has to be asserted: a missing file gives the same error text as a FIFO, so without the pipe in
  // place the last check would pass for the wrong reason.
  ASSERT_EQ(::mkfifo(sandbox.at("user/pipe.wav").c_str(), 0600), 0);
  // An existing file without content is an error with a text of its own for a download, although
  // listing reports such a file with size 0.
  EXPECT_EQ(manager.downloadFile(pathParams("@user/empty.wav")).error(),
            "File is empty at path: " + sandbox.at("user/empty.wav"));
  EXPECT_EQ(manager.downloadFile(pathParams("@user/none.wav")).error(),
            "File cannot be read at path: " + sandbox.at("user/none.wav"));
  // A FIFO would block the control thread until a writer came along.
  EXPECT_EQ(manager.downloadFile(pathParams("@user/pipe.wav")).error(),
            "File cannot be read at path: " + sandbox.at("user/pipe.wav"));
}

TEST_F(AssetManagerTest, DownloadRefusesAFileWhoseSizeDoesNotFitTheSizeField) {
  Sandbox sandbox;
  const AssetManager manager = sandbox.manager();
  // Sparse: 4 GiB and one byte that take no room on the disk.
  const std::string huge = sandbox.at("user/huge.wav");
  writeFile(huge, "");
  // The size is 2^32 + 1 = 4294967297. Cut to 32 bits it would be 1 and look like an ordinary
  // small file, so it has to be compared at full width before it goes into the unsigned int field.
  fs::resize_file(huge, 0x100000001ull);
  EXPECT_EQ(manager.downloadFile(pathParams("@user/huge.wav")).error(),
            "File is too large to download at path: " + huge + " (4294967297 bytes; at most 4294967295)");
}

TEST_F(AssetManagerTest, ListingReplacesTheBytesOfANameThatAreNotUtf8) {
  Sandbox sandbox;
  const AssetManager manager = sandbox.manager();
  // Neither byte is valid here: 0xFF never occurs in UTF-8, and 0xC3 starts a two-byte character
  // but is followed by a dot.
  writeFile(sandbox.at("output/take\xff\xc3.wav"), "12");
  writeFile(sandbox.at("output/caf\xc3\xa9.wav"), "345");  // valid UTF-8 stays as it is
  const Result<OZAny> result = manager.listFiles(pathParams("@output"));
  ASSERT_TRUE(result.isSuccess()) << result.error();
  std::map<std::string, OZAnyMap> byName;
  for (const OZAny& entry : OZAny::convert<OZAnyVector>(result.value())) {
    const auto info = OZAny::convert<OZAnyMap>(entry);
    byName[info.get<std::string>("name")] = info;
  }
  ASSERT_EQ(byName.size(), 2u);
  // Each bad byte becomes one U+FFFD, written EF BF BD, so two bad bytes give two of them. The
  // path is treated in the same way as the name.
  const OZAnyMap& replaced = byName.at("take\xef\xbf\xbd\xef\xbf\xbd.wav");
  EXPECT_EQ(replaced.get<std::string>("path"), sandbox.at("output/take\xef\xbf\xbd\xef\xbf\xbd.wav"));
  EXPECT_EQ(replaced.get<unsigned int>("size"), 2u);
  EXPECT_EQ(byName.at("caf\xc3\xa9.wav").get<unsigned int>("size"), 3u);
}

TEST_F(AssetManagerTest, UploadWritesTheDecodedBytesAndReplacesAnOldFile) {
  Sandbox sandbox;
  const AssetManager manager = sandbox.manager();
  const std::string target = sandbox.at("user/take.wav");

  // The length 9 is given because the first byte is a NUL, where a plain literal would end. The
  // encoded form uses both "+" and "/", the two signs in which Base64 alphabets differ.
  const std::string bytes("\x00\x01\xFEhello\xFF", 9);
  ASSERT_TRUE(manager.uploadFile({{"path", "@user/take.wav"}, {"size", 9}, {"data", "AAH+aGVsbG//"}}).isSuccess());
  EXPECT_EQ(readFile(target), bytes);
  // Of the lines logged so far, the upload's own must be the last.
  EXPECT_EQ(logs.lines.back(),
            std::make_pair(LogLevel::debug, "[AssetsManager] Uploaded file to path: " + target));

  ::chmod(target.c_str(), 0640);
  // The old content of 9 bytes is replaced by 2, so a write over the old bytes without shortening
  // the file would leave a tail and fail the next check.
  ASSERT_TRUE(manager.uploadFile(uploadParams("@user/take.wav")).isSuccess());
  EXPECT_EQ(readFile(target), "hi");
  // The replaced file must keep the mode 0640 set just before. A new file under the common umask
  // 022 would have 0644, which tells the two apart.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // The size may come as any value that converts to an unsigned integer.
  ASSERT_TRUE(manager.uploadFile({{"path", "@output/empty"}, {"size", "0"}, {"data", ""}}).isSuccess());
  EXPECT_EQ(readFile(sandbox.at("output/empty")), "");

  // No temporary file stays behind.
  for (const char* directory : {"user", "output"}) {
    for (const auto& entry : fs::directory_iterator(sandbox.at(directory))) {
      // A partial file is hidden, so its name would start with a dot. The iterator itself does not
      // report "." and "..".
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
  }
}

// An upload may have any name its directory takes: one near the longest the
// file system takes, whose hidden partial file must still fit beside it, and
// one in a drop box below an asset directory, a directory its user may write
// and search but not read. Otherwise it fails with the reason.
TEST_F(AssetManagerTest, UploadWritesUnderEveryNameItsDirectoryTakes) {
  Sandbox sandbox;
  // mkdtemp makes the directory with mode 0700. Another user needs the search bit to reach
  // anything below it, and 0711 gives that without letting the user list the sandbox.
  ASSERT_EQ(::chmod(sandbox.root.c_str(), 0711), 0);
  const AssetManager manager = sandbox.manager();
  for (const outputnames::Case& c : outputnames::prepare(sandbox.at("user"))) {
    SCOPED_TRACE(c.label);
    // Returns text instead of a Result, so the answer compares in the same way whether the upload
    // ran as this user or as nobody.
    const auto upload = [&] {
      const Result<OZAny> result = manager.uploadFile(uploadParams(c.path));
      return result.isError() ? result.error() : "written";
    };
    // Cases marked asNobody run under another user because permission bits do not hold back a
    // privileged one.
    EXPECT_EQ(c.asNobody ? test::answerAsNobody(upload) : upload(),
              c.isWritten() ? "written" : "Failed to create file at path: " + c.path + ": " + c.refusal);
    EXPECT_EQ(readFile(c.path), c.isWritten() ? "hi" : "");
    for (const auto& entry : fs::directory_iterator(fs::path(c.path).parent_path())) {
      // Partial files carry ".part-" in their names. None may remain, whether the upload was
      // written or refused.
      EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(AssetManagerTest, RejectedUploadsWriteNothing) {
  Sandbox sandbox;
  const AssetManager manager = sandbox.manager();
  // One snapshot covers all the rejected calls below, so none of them may leave even an empty file
  // or a new directory.
  const auto before = sandbox.snapshot(true);

  // The data decodes to the 5 bytes of "hello", so a declared size of 3 is refused, and so is 4,
  // which is short by just one.
  EXPECT_EQ(manager.uploadFile({{"path", "@user/new.txt"}, {"size", 3}, {"data", "aGVsbG8="}}).error(),
            "File size does not match expected size.");
  EXPECT_EQ(manager.uploadFile({{"path", "@user/new.txt"}, {"size", 4}, {"data", "aGVsbG8="}}).error(),
            "File size does not match expected size.");
  // "aGk" lacks the closing "=". Malformed data comes out as an exception and not as an error
  // Result, so code that calls uploadFile must be ready for both.
  EXPECT_EQ(exceptionText<std::runtime_error>(
                [&] { manager.uploadFile({{"path", "@user/new.txt"}, {"size", 2}, {"data", "aGk"}}); }),
            "Failed to decode Base64 string.");
  // A size that does not convert to a number also throws, with a type of its own.
  EXPECT_THROW(manager.uploadFile({{"path", "@user/new.txt"}, {"size", "two"}, {"data", "aGk="}}),
               std::bad_any_cast);
  // The permission test comes before the data is even decoded.
  EXPECT_EQ(manager.uploadFile({{"path", "@user/../x.txt"}, {"size", 2}, {"data", "!!"}}).error(),
            "Permission denied to upload file at path: " + sandbox.at("user/../x.txt"));
  // Uploading does not create missing directories on the way.
  EXPECT_EQ(manager.uploadFile(uploadParams("@user/no-dir/new.txt")).error(),
            "Failed to create file at path: " + sandbox.at("user/no-dir/new.txt"));
  EXPECT_EQ(manager.uploadFile(uploadParams("@output")).error(),
            "Failed to create file at path: " + sandbox.at("output"));

  EXPECT_EQ(sandbox.snapshot(true), before);
}

TEST_F(AssetManagerTest, UploadThatCannotBeWrittenKeepsTheOldFile) {
  // A file-size limit makes the write fail the way a full disk does.
  Sandbox sandbox;
  const AssetManager manager = sandbox.manager();
  const auto before = sandbox.snapshot(true);

  struct rlimit previous {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Crossing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets write()
  // fail with EFBIG instead, the "File too large" in the expected text.
  const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  // Four bytes are fewer than the 12 to be written, so the write breaks off partway. Only the soft
  // limit is lowered, because an unprivileged process could not raise the hard one again.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Result<OZAny> result =
      manager.uploadFile({{"path", "@user/inside.txt"}, {"size", 12}, {"data", "bmV3IGNvbnRlbnRz"}});
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previousHandler);

  // The checks wait until the limit and the handler are back, since ASSERT leaves the test at once
  // and GoogleTest's own output may go to a file that the limit would also stop.
  ASSERT_TRUE(result.isError());
  EXPECT_EQ(result.error(), "Failed to create file at path: " + sandbox.at("user/inside.txt") +
                                ": writing failed (File too large)");
  EXPECT_EQ(sandbox.snapshot(true), before);  // old content kept, no temporary file left
}

// A name in an asset directory that is not a regular file: a character
// device is written to in place; a FIFO, socket, directory or link is refused
// with what it is, and left as it is.
TEST_F(AssetManagerTest, UploadWritesToADeviceAndRefusesOtherNonRegularFiles) {
  Sandbox sandbox;
  const AssetManager manager = sandbox.manager();
  const std::string path = sandbox.at("user/special.wav");
  nonregular::forEachKind(path, sandbox.at("user/inside.txt"), [&](const nonregular::Kind& kind) {
    // Taken inside the callback, when the special file is already in place, so the comparison also
    // shows that it was not removed or swapped for a regular file.
    const auto before = sandbox.snapshot(true);
    const Result<OZAny> result = manager.uploadFile(uploadParams("@user/special.wav"));
    if (kind.isWrittenTo()) {
      EXPECT_TRUE(result.isSuccess()) << result.error();
    } else {
      // ASSERT returns from the lambda only, so a failure ends the check of this kind and not the
      // whole test.
      ASSERT_TRUE(result.isError());
      EXPECT_THAT(result.error(),
                  ::testing::StartsWith("Failed to create file at path: " + nonregular::refusal(path, kind)));
    }
    EXPECT_EQ(sandbox.snapshot(true), before);  // nothing else touched, no temporary file left
  });
}

// An asset directory removed after the manager was made is still the
// directory itself, not a path below it: no operation may create a plain
// file in its place (the next start would find a file where its output
// directory belongs) or touch anything else.
TEST_F(AssetManagerTest, AnAssetDirectoryRemovedAfterInitialisationIsNotBelowItself) {
  Sandbox sandbox;
  const AssetManager manager = sandbox.manager();
  // Works because output is empty in a new sandbox: remove() deletes a directory only when nothing
  // is in it.
  fs::remove(sandbox.at("output"));
  // Taken after the removal, so an output directory or file that reappears counts as a change.
  const auto before = sandbox.snapshot(true);
  const std::string directory = manager.resolvePath("@output");
  ASSERT_EQ(directory, sandbox.at("output"));
  // Gives success a text of its own, so that an operation which wrongly succeeds shows as a plain
  // mismatch, without asking a successful Result for its error.
  const auto errorOf = [](const Result<OZAny>& result) {
    return result.isError() ? result.error() : std::string("(succeeded)");
  };

  EXPECT_EQ(errorOf(manager.uploadFile(uploadParams("@output"))), "Failed to create file at path: " + directory);
  EXPECT_EQ(errorOf(manager.deleteFile(pathParams("@output"))), "Failed to delete file at path: " + directory);
  EXPECT_EQ(errorOf(manager.downloadFile(pathParams("@output"))), "File cannot be read at path: " + directory);
  EXPECT_EQ(errorOf(manager.listFiles(pathParams("@output"))), "Failed to list asset files.");
  // Below it, a file cannot be made either: its directory is missing.
  EXPECT_EQ(errorOf(manager.uploadFile(uploadParams("@output/take.wav"))),
            "Failed to create file at path: " + directory + "/take.wav");

  EXPECT_EQ(sandbox.snapshot(true), before);
  EXPECT_FALSE(fs::exists(sandbox.at("output")));
}

TEST_F(AssetManagerTest, DeleteRemovesOnlyRegularFilesBelowAnAssetDirectory) {
  Sandbox sandbox;
  const AssetManager manager = sandbox.manager();

  ASSERT_TRUE(manager.deleteFile(pathParams("@user/inside.txt")).isSuccess());
  EXPECT_FALSE(fs::exists(sandbox.at("user/inside.txt")));
  // Deleting a file twice is an error the second time, with the same text as for a file that never
  // existed.
  EXPECT_EQ(manager.deleteFile(pathParams("@user/inside.txt")).error(),
            "Failed to delete file at path: " + sandbox.at("user/inside.txt"));
  EXPECT_EQ(manager.deleteFile(pathParams("@user/missing.wav")).error(),
            "Failed to delete file at path: " + sandbox.at("user/missing.wav"));

  // An empty asset directory would be removed by a plain remove().
  EXPECT_EQ(manager.deleteFile(pathParams("@system")).error(),
            "Failed to delete file at path: " + sandbox.at("system"));
  EXPECT_TRUE(fs::is_directory(sandbox.at("system")));
  // "sub" is empty too, so a plain remove() would take it. The path in the message keeps the slash
  // the client wrote.
  EXPECT_EQ(manager.deleteFile(pathParams("@user/sub/")).error(),
            "Failed to delete file at path: " + sandbox.at("user/sub/"));
  EXPECT_TRUE(fs::is_directory(sandbox.at("user/sub")));
}

// ---------------------------------------------------------------------------
// File descriptions

TEST_F(AssetManagerTest, FileInfoDescribesAFileAndCarriesDataOnlyWhenAsked) {
  Sandbox sandbox;
  writeFile(sandbox.at("user/song.ogg"), "abc");

  // Called on the class, so it needs no manager and no alias: it takes a real path.
  const FileInfo plain = AssetManager::getFileInfo(sandbox.at("user/song.ogg"), false);
  EXPECT_EQ(plain.path, sandbox.at("user/song.ogg"));
  EXPECT_EQ(plain.name, "song.ogg");
  EXPECT_EQ(plain.size, 3u);
  EXPECT_EQ(plain.mimeType, "audio/ogg");
  EXPECT_FALSE(plain.data.has_value());
  // A data field that is not set leaves its key out of the map, which then has the same four
  // entries as a listing.
  const OZAnyMap plainMap = plain.toMap();
  EXPECT_EQ(plainMap.size(), 4u);
  EXPECT_FALSE(plainMap.hasKey("data"));

  const FileInfo full = AssetManager::getFileInfo(sandbox.at("user/song.ogg"), true);
  // The 3 bytes of "abc" make exactly 4 Base64 characters, without padding.
  EXPECT_EQ(full.data, std::optional<std::string>("YWJj"));
  EXPECT_EQ(full.toMap().get<std::string>("data"), "YWJj");

  // A missing file is described and not reported as an error: its size is 0 and the type comes
  // from the unknown extension. A size of 0 therefore does not tell a missing file from an empty
  // one.
  const FileInfo missing = AssetManager::getFileInfo(sandbox.at("user/gone.xyz"), false);
  EXPECT_EQ(missing.size, 0u);
  EXPECT_EQ(missing.mimeType, "application/octet-stream");
}

TEST_F(AssetManagerTest, AbsoluteAssetFilePathJoinsRelativeNamesOnce) {
  Sandbox sandbox;
  const std::string user = sandbox.at("user");
  EXPECT_EQ(AssetManager::getAbsoluteAssetFilePath(user, "a.wav"), user + "/a.wav");
  // A directory that already ends in a slash gets no second one.
  EXPECT_EQ(AssetManager::getAbsoluteAssetFilePath(user + "/", "a.wav"), user + "/a.wav");
  // An absolute file name is returned as it is and the directory is ignored. The join alone
  // therefore keeps nobody inside the directory; that is left to the permission tests.
  EXPECT_EQ(AssetManager::getAbsoluteAssetFilePath(user, "/elsewhere/a.wav"), "/elsewhere/a.wav");

  const fs::path previous = fs::current_path();
  fs::current_path(sandbox.root);
  // A relative directory is completed from the working directory, so the result is absolute in
  // this case too.
  EXPECT_EQ(AssetManager::getAbsoluteAssetFilePath("user", "a.wav"), sandbox.at("user/a.wav"));
  fs::current_path(previous);
}
