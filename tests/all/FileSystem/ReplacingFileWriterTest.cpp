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

#include "TemporaryDirectory.h"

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
