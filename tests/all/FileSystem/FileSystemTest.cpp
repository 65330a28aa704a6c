/*
 * Checks the static FileSystem helpers and the MIME type lookup. The type, extension and name
 * functions are given paths that need not exist, while the other tests act on real entries in a
 * temporary directory. Failures come back as false, 0 or an empty string, except from listFiles,
 * which throws when its path is not a directory.
 */
#include "FileSystem/FileSystem.h"
#include "FileSystem/MimeTypes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TemporaryDirectory.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace orvane::filesystem;
namespace fs = std::filesystem;

using FileSystemTest = TemporaryDirectoryTest;

// The text after the last dot picks the type, so "archive.tar.gz" is looked up as "gz". An
// extension that is unknown, missing or in another case falls back to application/octet-stream,
// and the media type is the part before the slash.
TEST(MimeTypes, FirstPairWinsAndLookupIsCaseSensitive) {
  struct Case {
    const char* path;
    const char* mimeType;
    const char* mediaType;
  };
  for (const Case& c : {
           Case{"song.mp3", "audio/mpeg", "audio"},
           Case{"song.MP3", "application/octet-stream", "application"},
           Case{"clip.mp4", "audio/mp4", "audio"},     // the later video pair is ignored
           Case{"clip.webm", "audio/webm", "audio"},   // likewise
           Case{"clip.3gp", "audio/3gpp", "audio"},    // likewise
           Case{"clip.m4v", "video/mp4", "video"},
           Case{"clip.mpg", "video/mpeg", "video"},
           Case{"notes.txt", "text/plain", "text"},
           Case{"photo.svg", "image/svg+xml", "image"},
           Case{"deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation",
                "application"},
           Case{"archive.tar.gz", "application/gzip", "application"},
           Case{"no-extension", "application/octet-stream", "application"},
       }) {
    EXPECT_EQ(FileSystem::getMimeType(c.path), c.mimeType) << c.path;
    EXPECT_EQ(FileSystem::getMediaType(c.path), c.mediaType) << c.path;
  }
  // 73 pairs, three of them repeated extensions.
  EXPECT_EQ(getMimeTypeTable().size(), 70u);
}

// One leading dot at most is dropped: "..wav" is still looked up as ".wav", which finds nothing.
TEST(MimeTypes, ExtensionWithOrWithoutDot) {
  EXPECT_EQ(getMimeTypeForExtension("wav"), "audio/wav");
  EXPECT_EQ(getMimeTypeForExtension(".wav"), "audio/wav");
  EXPECT_EQ(getMimeTypeForExtension(""), "application/octet-stream");
  EXPECT_EQ(getMimeTypeForExtension("..wav"), "application/octet-stream");
}

// The extension is whatever follows the last dot of the whole path, directories included, so
// "dir.d/file" gives "d/file". The name is what follows the last slash, so it is empty for
// "/tmp/x/".
TEST(FileSystemPaths, NamesExtensionsAndAbsoluteness) {
  struct Case {
    const char* path;
    const char* extension;
    const char* name;
    bool absolute;
  };
  for (const Case& c : {
           Case{"archive.tar.gz", "gz", "archive.tar.gz", false},
           Case{"/data/README", "", "README", true},
           Case{"dir.d/file", "d/file", "file", false},
           Case{"/tmp/x/", "", "", true},
           Case{"", "", "", false},
       }) {
    EXPECT_EQ(FileSystem::getFileExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(FileSystem::getFileName(c.path), c.name) << c.path;
    EXPECT_EQ(FileSystem::isAbsolutePath(c.path), c.absolute) << c.path;
    // Relative is the exact opposite of absolute, so the empty path counts as relative.
    EXPECT_EQ(FileSystem::isRelativePath(c.path), !c.absolute) << c.path;
  }
}

TEST_F(FileSystemTest, CreateDirectoryMakesOneLevelOnce) {
  const std::string sub = dir + "/sub";
  EXPECT_TRUE(FileSystem::createDirectory(sub));
  EXPECT_TRUE(FileSystem::isDirectory(sub));
  // False here means that nothing was made by this call, not that the directory is missing.
  EXPECT_FALSE(FileSystem::createDirectory(sub));
  EXPECT_FALSE(FileSystem::createDirectory(dir + "/a/b"));  // no parents
  EXPECT_FALSE(FileSystem::isDirectory(put("plain")));
  EXPECT_FALSE(FileSystem::isDirectory(dir + "/missing"));
}

TEST_F(FileSystemTest, ListFilesLeavesOutDirectoriesAndLinksToThemUnlessAsked) {
  put("a.wav");
  ASSERT_TRUE(FileSystem::createDirectory(dir + "/sub"));
  fs::create_directory_symlink(dir + "/sub", dir + "/sublink");
  fs::create_symlink(dir + "/a.wav", dir + "/filelink");

  std::vector<std::string> files = FileSystem::listFiles(dir, false);
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(files.begin(), files.end());
  // Names come without their directory. A link is judged by what it leads to: "filelink" stays,
  // and "sublink" is left out along with "sub".
  EXPECT_EQ(files, (std::vector<std::string>{"a.wav", "filelink"}));

  std::vector<std::string> all = FileSystem::listFiles(dir, true);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"a.wav", "filelink", "sub", "sublink"}));

  const std::string file = dir + "/a.wav";
  try {
    FileSystem::listFiles(file, true);
    // Reached only when listFiles did not throw; without it, a call that returned normally would
    // let the test pass.
    FAIL() << "expected an exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Path is not a directory: " + file);
  }
}

TEST_F(FileSystemTest, ExistenceSizeDeleteAndRename) {
  const std::string file = put("f.bin", "12345");
  const std::string missing = dir + "/missing";
  EXPECT_TRUE(FileSystem::fileExists(file));
  EXPECT_FALSE(FileSystem::fileExists(missing));
  EXPECT_EQ(FileSystem::getFileSize(file), 5u);
  // A missing file has size 0, just as an empty one does, so the size alone does not show that a
  // file exists.
  EXPECT_EQ(FileSystem::getFileSize(missing), 0u);

  const std::string moved = dir + "/g.bin";
  EXPECT_TRUE(FileSystem::renameFile(file, moved));
  EXPECT_FALSE(FileSystem::fileExists(file));
  // The failed rename must leave "g.bin" in place, since the next line expects to delete it.
  EXPECT_FALSE(FileSystem::renameFile(missing, moved));
  EXPECT_TRUE(FileSystem::deleteFile(moved));
  EXPECT_FALSE(FileSystem::deleteFile(moved));
}

// With no writer on the FIFO, a check that opened it for reading in blocking mode would never
// return.
TEST_F(FileSystemTest, FileExistsDoesNotWaitOnAFifo) {
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(FileSystem::fileExists(fifo));  // returns at once rather than waiting for a writer
}

TEST_F(FileSystemTest, AbsoluteFilePath) {
  put("here.txt");
  // The working directory belongs to the whole process, so it is put back before the test ends;
  // later tests would otherwise run from a temporary directory.
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  // The expected path is built from current_path() rather than `dir`, because the system may
  // report the directory with its symbolic links resolved.
  EXPECT_EQ(FileSystem::getAbsoluteFilePath("here.txt"), (fs::current_path() / "here.txt").string());
  EXPECT_EQ(FileSystem::getAbsoluteFilePath("not-here.txt"), "");
  fs::current_path(previous);
  // An absolute path is returned as given, even when nothing exists there; a relative one that
  // names nothing gives "".
  EXPECT_EQ(FileSystem::getAbsoluteFilePath("/does/not/exist"), "/does/not/exist");
}
