#include "FileSystem/ReplacingFileWriter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileSystem/DirectoryHandle.h"
#include "TemporaryDirectory.h"

using orvane::filesystem::DirectoryHandle;
using orvane::filesystem::ReplacingFileWriter;
namespace fs = std::filesystem;

namespace {

struct ReplacingFileWriterTest : TemporaryDirectoryTest {
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  static bool writeText(ReplacingFileWriter& writer, const std::string& text) {
    return writer.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
};

}  // namespace

TEST_F(ReplacingFileWriterTest, TargetChangesOnlyAtCommit) {
  const std::string target = put("take.wav", "old");
  ::chmod(target.c_str(), 0640);
  {
    ReplacingFileWriter writer(target);
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writeText(writer, "new "));
    ASSERT_TRUE(writeText(writer, "content"));
    EXPECT_EQ(contents(target), "old");  // nothing visible before the commit
    EXPECT_EQ(entries(), 2u);
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(writer.getBytesWritten(), 11u);
  }
  EXPECT_EQ(contents(target), "new content");
  EXPECT_EQ(entries(), 1u);  // no temporary file left
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);  // a replaced file keeps its mode
}

TEST_F(ReplacingFileWriterTest, AbandonedOrDestroyedWriterLeavesTheTargetAndNoTemporaryFile) {
  const std::string target = put("take.wav", "old");
  {
    ReplacingFileWriter writer(target);
    ASSERT_TRUE(writer.open());
    writeText(writer, "partial");
  }
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(entries(), 1u);

  ReplacingFileWriter writer(path("fresh.wav"));
  ASSERT_TRUE(writer.open());
  writer.abandon();
  EXPECT_FALSE(writer.commit());
  EXPECT_FALSE(fs::exists(path("fresh.wav")));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplacingFileWriterTest, FailedWriteRefusesTheCommitAndKeepsTheOldFile) {
  // A file-size limit makes the write fail the way a full disk does.
  const std::string target = put("take.wav", "old content");
  struct rlimit previous {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ReplacingFileWriter writer(target);
  const bool opened = writer.open();
  const bool written = opened && writeText(writer, "longer than four bytes");
  const bool later = writeText(writer, "x");
  const bool committed = writer.commit();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previousHandler);

  ASSERT_TRUE(opened);
  EXPECT_FALSE(written);
  EXPECT_FALSE(later);  // stays failed
  EXPECT_FALSE(committed);
  EXPECT_EQ(contents(target), "old content");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplacingFileWriterTest, RefusesWhatCannotHoldAFile) {
  fs::create_directory(path("folder"));
  for (const std::string& target : {std::string(), path("folder"), path("missing/take.wav")}) {
    ReplacingFileWriter writer(target);
    EXPECT_FALSE(writer.open()) << target;
    EXPECT_FALSE(writer.commit()) << target;
  }
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplacingFileWriterTest, ALinkAtTheTargetIsReplacedNotFollowed) {
  const std::string elsewhere = put("elsewhere.txt", "keep me");
  ASSERT_EQ(::symlink(elsewhere.c_str(), path("take.wav").c_str()), 0);
  ReplacingFileWriter writer(path("take.wav"));
  ASSERT_TRUE(writer.open());
  ASSERT_TRUE(writeText(writer, "recording"));
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(contents(elsewhere), "keep me");
  EXPECT_FALSE(fs::is_symlink(path("take.wav")));
  EXPECT_EQ(contents(path("take.wav")), "recording");
}

// The directory form writes into the directory it was given, even when that
// directory's path has meanwhile been taken over by a link to elsewhere.
TEST_F(ReplacingFileWriterTest, TheDirectoryFormWritesIntoTheOpenedDirectoryWhateverItsPathNamesLater) {
  fs::create_directory(path("sub"));
  fs::create_directory(path("elsewhere"));
  const DirectoryHandle sub = DirectoryHandle::openNoFollow(path("sub"));
  ASSERT_TRUE(sub.isOpen());
  fs::rename(path("sub"), path("moved"));
  fs::create_directory_symlink(path("elsewhere"), path("sub"));

  ReplacingFileWriter writer(sub.get(), "take.wav");
  ASSERT_TRUE(writer.open());
  ASSERT_TRUE(writeText(writer, "recording"));
  ASSERT_TRUE(writer.commit());
  EXPECT_EQ(contents(path("moved/take.wav")), "recording");
  EXPECT_TRUE(fs::is_empty(path("elsewhere")));

  // Only a regular file is replaced: not a link, a directory or a FIFO.
  ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("moved/link").c_str()), 0);
  fs::create_directory(path("moved/folder"));
  ASSERT_EQ(::mkfifo(path("moved/pipe").c_str(), 0600), 0);
  for (const char* name : {"link", "folder", "pipe", "", ".", "..", "a/b"}) {
    ReplacingFileWriter refused(sub.get(), name);
    EXPECT_FALSE(refused.open()) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(path("moved")), fs::directory_iterator()), 4);
}

TEST(DirectoryHandle, OpensOnlyWhatThePathNamesWithoutFollowingALink) {
  char pattern[] = "/tmp/orvane-handle-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = fs::canonical(pattern).string();
  fs::create_directories(root + "/a/b");
  std::ofstream(root + "/a/b/file") << "x";
  fs::create_directory_symlink(root + "/a", root + "/link");
  EXPECT_TRUE(DirectoryHandle::openNoFollow(root + "/a/b").isOpen());
  EXPECT_TRUE(DirectoryHandle::openNoFollow(root + "//a/b/").isOpen());
  for (const std::string& refused : {root + "/link/b", root + "/link", root + "/a/b/file", root + "/a/../a/b",
                                     root + "/a/./b", root + "/missing", std::string()}) {
    EXPECT_FALSE(DirectoryHandle::openNoFollow(refused).isOpen()) << refused;
  }
  EXPECT_EQ(DirectoryHandle::openNoFollow(root + "/a/b").listNames(), std::vector<std::string>{"file"});
  EXPECT_FALSE(DirectoryHandle().listNames().has_value());
  fs::remove_all(root);
}
